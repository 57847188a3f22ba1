// System calls that fail on demand, for tests of the file layer and of
// whole runs: every call is passed to the host's own calls and counted;
// the Nth call (of all calls, or of one kind) can be made to fail with a
// chosen errno, once or from then on.
//
//   FaultSystemCalls calls;
//   calls.FailAt(3, EIO);                              // the 3rd call from now, once
//   calls.FailAt(1, ENOSPC, Persist::kFromThenOn, SystemCall::kWrite);
//   HostDosFiles files(drives, directory, calls);
//   ... calls.failed() tells whether a failure was injected.
#pragma once

#include <cerrno>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "system_call_filter.h"

namespace tidings::testing {

enum class Persist { kOnce, kFromThenOn };

class FaultSystemCalls : public SystemCallFilter {
 public:
  using SystemCallFilter::SystemCallFilter;

  // Fail the `nth` call from now (1: the very next), counting all calls or
  // only those of kind `only`, with `error`.
  void FailAt(int nth, int error, Persist persist = Persist::kOnce, std::optional<SystemCall> only = {}) {
    countdown_ = nth;
    error_ = error;
    persist_ = persist;
    only_ = only;
    failing_ = false;
  }
  // Stop failing.
  void Heal() {
    countdown_ = 0;
    failing_ = false;
  }
  // From now on every write takes at most `most` bytes (0: no limit), as a
  // write to a pipe or a large write may.
  void LimitWrites(std::size_t most) { write_limit_ = most; }
  // The paths handed to the host, in order.
  const std::vector<std::string>& paths() const { return paths_; }
  // Calls made so far, and whether any of them was made to fail.
  int calls() const { return static_cast<int>(log_.size()); }
  bool failed() const { return failures_ > 0; }
  int failures() const { return failures_; }
  const std::vector<SystemCall>& log() const { return log_; }
  std::string LogText() const {
    std::string text;
    for (SystemCall call : log_) (text += SystemCallName(call)) += ' ';
    return text;
  }

  ssize_t Write(int fd, const void* buffer, std::size_t size) override {
    if (write_limit_ != 0 && size > write_limit_) size = write_limit_;
    return SystemCallFilter::Write(fd, buffer, size);
  }

 protected:
  // Counts the call; true (with errno set) when it is to fail.
  bool Fails(SystemCall call, std::initializer_list<const char*> paths) override {
    paths_.insert(paths_.end(), paths.begin(), paths.end());
    log_.push_back(call);
    bool counted = !only_ || *only_ == call;
    if (counted && countdown_ > 0 && --countdown_ == 0) failing_ = true;
    if (!failing_ || !counted) return false;
    ++failures_;
    if (persist_ == Persist::kOnce) failing_ = false;
    errno = error_;
    return true;
  }

 private:
  std::vector<SystemCall> log_;
  std::vector<std::string> paths_;
  std::size_t write_limit_ = 0;
  int countdown_ = 0;
  int error_ = 0;
  Persist persist_ = Persist::kOnce;
  std::optional<SystemCall> only_;
  bool failing_ = false;
  int failures_ = 0;
};

}  // namespace tidings::testing
