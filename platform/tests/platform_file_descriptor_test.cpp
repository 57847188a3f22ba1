// The descriptor owner and the write loop: every byte written across short
// writes and interruptions, failures told by errno, closes through the
// calls given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"

namespace platform {
namespace {

// Writes at most `step` bytes a call, after `interruptions` EINTRs; then,
// once `fail_after` bytes are in, fails with `failure` (0: writes nothing).
class ScriptedCalls : public FdCalls {
 public:
  std::size_t step = 3;
  int interruptions = 2;
  // At SIZE_MAX the scripted failure is never reached.
  std::size_t fail_after = SIZE_MAX;
  int failure = ENOSPC;
  std::string written;
  std::vector<int> closed;

  ssize_t Write(int, const void* buffer, std::size_t size) override {
    if (interruptions > 0) {
      --interruptions;
      errno = EINTR;
      return -1;
    }
    if (written.size() >= fail_after) {
      if (failure == 0) return 0;
      errno = failure;
      return -1;
    }
    // The smallest of the three: with a step of 3 and fail_after 10 the calls take 3, 3, 3 and 1
    // bytes, so the failure comes at exactly 10.
    const std::size_t n = std::min({size, step, fail_after - written.size()});
    written.append(static_cast<const char*>(buffer), n);
    return static_cast<ssize_t>(n);
  }
  int Close(int fd) override {
    closed.push_back(fd);
    // Descriptor 99 stands for one whose close fails; it is recorded in `closed` like the others.
    return fd == 99 ? (errno = EIO, -1) : 0;
  }
};

TEST(WriteAllTest, WritesEveryByteOrTellsWhyNot) {
  struct Case {
    const char* name;
    std::size_t fail_after;
    int failure;
    bool ok;
    int error;
  };
  // A write that returns 0 sets no errno, and the last one set is the EINTR of the interruptions,
  // so the EIO expected in the last row has to come from WriteAll.
  const Case cases[] = {
      {"short writes and interruptions", SIZE_MAX, 0, true, 0},
      {"disk full halfway", 10, ENOSPC, false, ENOSPC},
      {"a write that takes nothing", 10, 0, false, EIO},
  };
  // 26 bytes, so that with a step of 3 the last of nine writes is a short one of 2.
  const std::string text = "twenty-six letters, a to z";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCalls calls;
    calls.fail_after = c.fail_after;
    calls.failure = c.failure;
    errno = 0;
    EXPECT_EQ(WriteAll(7, text, calls), c.ok);
    if (c.ok) {
      EXPECT_EQ(calls.written, text);
    } else {
      EXPECT_EQ(errno, c.error);
    }
  }
}

TEST(WriteAllTest, AtAnOffsetLeavesTheFileOffsetWhereItWas) {
  char name[] = "/tmp/platform-fd-XXXXXX";
  UniqueFd file(mkstemp(name));
  ASSERT_TRUE(file);
  // The open descriptor keeps the file alive without its name, so nothing stays in /tmp even when
  // an assertion ends the test early.
  unlink(name);
  ASSERT_TRUE(WriteAll(file.get(), std::string_view("abcdef")));
  ASSERT_TRUE(WriteAllAt(file.get(), "XY", 2, 2));
  EXPECT_EQ(lseek(file.get(), 0, SEEK_CUR), 6);
  // One byte more than is read, so that the text ends in a zero for EXPECT_STREQ.
  char back[7] = {};
  ASSERT_EQ(pread(file.get(), back, 6, 0), 6);
  EXPECT_STREQ(back, "abXYef");
}

TEST(UniqueFdTest, ClosesOnceThroughItsCallsAndTellsAFailedClose) {
  ScriptedCalls calls;
  {
    UniqueFd first(5, calls);
    // A move hands the descriptor on and closes nothing; 5 is closed once, by its last owner.
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), 5);
    UniqueFd third;
    third = std::move(second);
    third.Reset(6);  // closes 5
  }                  // closes 6
  EXPECT_EQ(calls.closed, (std::vector<int>{5, 6}));

  UniqueFd failing(99, calls);
  EXPECT_FALSE(failing.Close());
  EXPECT_EQ(errno, EIO);
  // The failed close has given up the descriptor too: a second try succeeds, and 99 is in the list
  // once.
  EXPECT_TRUE(failing.Close()) << "nothing held any more";
  UniqueFd released(8, calls);
  EXPECT_EQ(released.Release(), 8);
  EXPECT_EQ(calls.closed, (std::vector<int>{5, 6, 99}));
}

}  // namespace
}  // namespace platform
