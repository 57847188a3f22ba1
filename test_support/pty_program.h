// A program run on a pseudo-terminal of its own: its controlling terminal
// and standard output and error, and standard input too unless a file is
// given for it (batch use).  The test reads what it writes, types into
// it, signals it, and afterwards compares the terminal's modes with those
// it had before the program started.  Output on the terminal is no file,
// so a file-size limit on the program (prlimit --fsize) leaves it alone.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidings::testing {

class PtyProgram {
 public:
  struct Options {
    std::vector<std::string> argv;                           // found on PATH
    std::vector<std::pair<std::string, std::string>> env{};  // set in the child
    std::string stdin_path{};                                // empty: the terminal
    std::string working_dir{};
    winsize size{.ws_row = 25, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
    // Run as a job-control shell runs a command: in a process group of its
    // own in the foreground, below a process that waits for it (the
    // session's leader), so that a stop signal stops it.  Alone as the
    // session's leader its group is orphaned, and the kernel lets no
    // SIGTSTP stop it.
    bool as_job = false;
  };

  explicit PtyProgram(Options options) {
    controller_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0) return;
    const std::string terminal = ptsname(controller_);
    ioctl(controller_, TIOCSWINSZ, &options.size);
    observer_ = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    if (observer_ < 0 || tcgetattr(observer_, &before_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int fd = open(terminal.c_str(), O_RDWR);  // the controlling terminal
      if (fd < 0) _exit(127);
      const int in = options.stdin_path.empty() ? fd : open(options.stdin_path.c_str(), O_RDONLY);
      if (in < 0) _exit(127);
      dup2(in, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      close_range(3, ~0U, 0);  // the test's own descriptors count against --nofile
      if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) _exit(127);
      for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
      if (options.as_job) RunAsJob();
      std::vector<char*> argv;
      for (std::string& arg : options.argv) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    fcntl(controller_, F_SETFL, fcntl(controller_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyProgram() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (observer_ >= 0) close(observer_);
    if (controller_ >= 0) close(controller_);
  }
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  // Takes what the program has written, waiting up to `timeout` for it.
  void Read(std::chrono::milliseconds timeout) {
    pollfd in{controller_, POLLIN, 0};
    if (poll(&in, 1, static_cast<int>(timeout.count())) != 1) return;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = read(controller_, buffer, sizeof buffer)) > 0)
      output_.append(buffer, static_cast<std::size_t>(got));
  }
  // Reads until `text` has come, the program has ended or `timeout` has
  // passed; whether it came.
  bool ReadUntil(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
      if (Ended() || std::chrono::steady_clock::now() >= deadline) {
        Read(std::chrono::milliseconds(50));
        return output_.find(text) != std::string::npos;
      }
      Read(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Types `bytes` (all of them: a short write is retried).
  void Type(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t put = write(controller_, bytes.data(), bytes.size());
      if (put > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(put));
      } else {
        Read(std::chrono::milliseconds(10));
      }
    }
  }
  // Signals the program (with `as_job`, its process group, which holds it).
  void Signal(int signal_number) const {
    if (const pid_t job = JobGroup(); job > 0) {
      kill(-job, signal_number);
    } else {
      kill(pid_, signal_number);
    }
  }
  // The foreground process group (with `as_job`, the program's; its process
  // id is the group's).
  pid_t JobGroup() const { return tcgetpgrp(controller_) == pid_ ? 0 : tcgetpgrp(controller_); }
  // The exit code (128 + N after signal N), once it has ended.
  std::optional<int> Ended() {
    int status = 0;
    if (!status_ && pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_)
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }
  // Reads on until the program has ended or `timeout` has passed.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Ended() && std::chrono::steady_clock::now() < deadline) Read(std::chrono::milliseconds(20));
    Read(std::chrono::milliseconds(50));
    return Ended();
  }
  // The terminal's modes are those it had before the program started.
  bool ModesAsBefore() const {
    termios after{};
    if (tcgetattr(observer_, &after) != 0) return false;
    return after.c_iflag == before_.c_iflag && after.c_oflag == before_.c_oflag &&
           after.c_cflag == before_.c_cflag && after.c_lflag == before_.c_lflag &&
           std::memcmp(after.c_cc, before_.c_cc, sizeof after.c_cc) == 0;
  }

 private:
  // In the child, the session's leader: starts the program as a job in the
  // foreground, waits for it and ends as it ended.
  static void RunAsJob() {
    int ready[2];
    if (pipe(ready) != 0) _exit(127);
    const pid_t job = fork();
    if (job < 0) _exit(127);
    if (job == 0) {
      setpgid(0, 0);
      char byte = 0;
      close(ready[1]);
      if (read(ready[0], &byte, 1) != 1) _exit(127);  // in the foreground now
      close(ready[0]);
      return;  // on to exec
    }
    setpgid(job, job);
    tcsetpgrp(0, job);
    if (write(ready[1], "!", 1) != 1) _exit(127);
    int status = 0;
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }

  int controller_ = -1;
  int observer_ = -1;
  termios before_{};
  pid_t pid_ = 0;
  std::optional<int> status_;
  std::string output_;
};

}  // namespace tidings::testing
