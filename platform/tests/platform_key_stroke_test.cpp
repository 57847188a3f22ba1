// Key strokes taken whole from terminal input.
#include <gtest/gtest.h>

#include <string>

#include "platform/key_stroke.h"

namespace platform {
namespace {

// Checks how many bytes at the front of the input make one key stroke. Each input is measured
// twice: while more may follow, 0 means that the bytes could still grow into a longer stroke; when
// no more comes, the unfinished bytes are taken as they are. Length only turns a string into the
// span of unsigned bytes that KeyStrokeLength reads.
std::size_t Length(const std::string& bytes, bool more_may_follow) {
  return KeyStrokeLength(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
                         more_may_follow);
}

TEST(KeyStrokeLengthTest, TakesWholeStrokesAndWaitsForUnfinishedOnes) {
  struct Case {
    const char* name;
    std::string input;
    std::size_t while_more_may_follow;
    std::size_t when_no_more_comes;
  };
  // In the last row the control byte is not part of the broken sequence: the stroke has 3 of the 4
  // bytes, and 0x03 is left for the next call.
  const Case cases[] = {
      {"letter", "a", 1, 1},
      {"two letters", "ab", 1, 1},
      {"Ctrl-C", "\x03", 1, 1},
      {"UTF-8 character", "\xC3\xA9x", 2, 2},
      {"UTF-8 cut short", "\xE2\x82", 0, 2},
      {"Escape alone", "\x1b", 0, 1},
      {"cursor up", "\x1b[A", 3, 3},
      {"cursor up and a letter", "\x1b[Ab", 3, 3},
      {"F5", "\x1b[15~", 5, 5},
      {"Ctrl-Right", "\x1b[1;5C", 6, 6},
      {"CSI cut short", "\x1b[1;5", 0, 5},
      {"F1 as SS3", "\x1bOP", 3, 3},
      {"SS3 cut short", "\x1bO", 0, 2},
      {"Linux console F1", "\x1b[[A", 4, 4},
      {"Alt-x", "\x1bx", 2, 2},
      {"Alt with cursor up", "\x1b\x1b[A", 4, 4},
      {"Alt with Escape, cut short", "\x1b\x1b", 0, 2},
      {"Alt with Alt-x", "\x1b\x1b\x1bx", 4, 4},
      {"CSI broken by a control byte", "\x1b[1\x03", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Length(c.input, true), c.while_more_may_follow);
    EXPECT_EQ(Length(c.input, false), c.when_no_more_comes);
  }
  // Only with no input at all is the length 0 when nothing more comes.
  EXPECT_EQ(Length("", true), 0u);
  EXPECT_EQ(Length("", false), 0u);
}

TEST(KeyStrokeLengthTest, AFloodOfEscapeBytesIsOneStrokeWithoutDeepRecursion) {
  // Eight megabytes: far more than a call per byte could take on the stack.
  const std::string flood(8u << 20, '\x1b');
  EXPECT_EQ(Length(flood, true), 0u);
  EXPECT_EQ(Length(flood, false), flood.size());
  // The whole flood counts as a prefix of the cursor key at its end.
  EXPECT_EQ(Length(flood + "[A", true), flood.size() + 2);
}

}  // namespace
}  // namespace platform
