// Asking the terminal what it can draw: the replies are read for what they
// say and taken out of the input, key strokes typed meanwhile are kept in
// order, a silent terminal is given up on, and replies that come too late
// are waited for and dropped before the terminal is given back; the
// negotiation takes the cell size from the answers or the window size, and
// a kind refused leaves nothing in the input.
#include "terminal/terminal_query.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "terminal/picture_negotiation.h"
#include "terminal/terminal_session.h"

namespace intro {
namespace {

std::vector<unsigned char> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(ScanReplyTest, EachReplySaysWhatItShouldAndKeysAreNoReplies) {
  struct Case {
    const char* input;
    ReplyScan scan;
    std::size_t length;
    PixelCaps caps;
  };
  const Case cases[] = {
      {"\x1b[?62;4;22c", ReplyScan::kReply, 11, {.answered = true, .sixel = true}},
      // 44 is not 4, and the terminal's class (the first number) is no feature.
      {"\x1b[?4;44;1cX", ReplyScan::kReply, 10, {.answered = true}},
      {"\x1b[6;20;10t", ReplyScan::kReply, 10, {.cell_width = 10, .cell_height = 20}},
      {"\x1b[4;480;640t", ReplyScan::kReply, 12, {.window_width = 640, .window_height = 480}},
      // A number of any length is taken up to its most.
      {"\x1b[6;123456789012345678901234567890;7t",
       ReplyScan::kReply,
       37,
       {.cell_width = 7, .cell_height = kMostReplyNumber}},
      {"\x1b_Gi=7031;OK\x1b\\", ReplyScan::kReply, 14, {.kitty = true}},
      {"\x1b_Gi=7031;ENOENT:bad\x1b\\", ReplyScan::kReply, 22, {}},
      {"\x1b[?62;4", ReplyScan::kIncomplete, 0, {}},
      {"\x1b_Gi=7031;O", ReplyScan::kIncomplete, 0, {}},
      {"\x1b", ReplyScan::kIncomplete, 0, {}},
      {"\x1b[A", ReplyScan::kNotAReply, 0, {}},    // cursor up
      {"\x1b[15~", ReplyScan::kNotAReply, 0, {}},  // F5
      {"\x1b[8;24;80t", ReplyScan::kNotAReply, 0, {}},
      {"\x1bOP", ReplyScan::kNotAReply, 0, {}},  // F1
      {"q", ReplyScan::kNotAReply, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
    const std::vector<unsigned char> input = Bytes(c.input);
    std::size_t length = 0;
    PixelCaps caps;
    EXPECT_EQ(ScanReply(input, length, caps), c.scan);
    if (c.scan == ReplyScan::kReply) {
      EXPECT_EQ(length, c.length);
    }
    EXPECT_EQ(caps, c.caps);
  }
}

TEST(ScanReplyTest, AnEndlessSequenceIsNoReply) {
  std::size_t length = 0;
  PixelCaps caps;
  EXPECT_EQ(ScanReply(Bytes("\x1b[" + std::string(500, '1')), length, caps), ReplyScan::kNotAReply);
  EXPECT_EQ(ScanReply(Bytes("\x1b_G" + std::string(2000, 'a')), length, caps), ReplyScan::kNotAReply);
}

TEST(InsideMultiplexerTest, TmuxOrScreenByTheirVariablesOrByTerm) {
  EXPECT_FALSE(InsideMultiplexer("xterm-256color", false, false));
  EXPECT_TRUE(InsideMultiplexer("xterm-256color", true, false));
  EXPECT_TRUE(InsideMultiplexer("xterm-256color", false, true));
  // Over ssh from a pane only TERM tells.
  EXPECT_TRUE(InsideMultiplexer("tmux-256color", false, false));
  EXPECT_TRUE(InsideMultiplexer("screen.xterm-256color", false, false));
}

TEST(StripRepliesTest, RepliesGoKeysStayInOrderAndAnUnfinishedReplyWaits) {
  std::vector<unsigned char> input = Bytes("a\x1b[6;16;8tb\x1b[A\x1b_Gi=1;OK\x1b\\c\x1b[?62;4");
  PixelCaps caps;
  const std::size_t settled = StripReplies(input, caps);
  EXPECT_EQ(std::string(input.begin(), input.end()), "ab\x1b[Ac\x1b[?62;4");
  EXPECT_EQ(settled, 6u);  // the unfinished DA1 starts there
  EXPECT_TRUE(caps.kitty);
  EXPECT_EQ(caps.cell_width, 8);
  EXPECT_FALSE(caps.answered);
  // The rest of it arrives; only the new part is looked at.
  input.insert(input.end(), {';', '1', 'c', 'd'});
  EXPECT_EQ(StripReplies(input, caps, settled), 7u);
  EXPECT_EQ(std::string(input.begin(), input.end()), "ab\x1b[Acd");
  EXPECT_TRUE(caps.answered);
  EXPECT_TRUE(caps.sixel);
}

// The terminal's side of a pseudo-terminal answers as `answer` says.
class QueryTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0) GTEST_SKIP();
    terminal_ = open(ptsname(controller_), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(terminal_, 0);
    termios raw{};
    tcgetattr(terminal_, &raw);
    cfmakeraw(&raw);
    tcsetattr(terminal_, TCSANOW, &raw);
  }
  void TearDown() override {
    if (terminal_ >= 0) close(terminal_);
    if (controller_ >= 0) close(controller_);
  }
  // Waits for the whole batch, then writes `answer` in two parts, the
  // first after `delay`.
  std::thread Answer(std::string first, std::string second,
                     std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    return std::thread([this, first, second, delay] {
      std::string asked;
      char buffer[256];
      while (asked.find("\x1b[c") == std::string::npos) {
        ssize_t got = read(controller_, buffer, sizeof buffer);
        if (got <= 0) return;
        asked.append(buffer, static_cast<std::size_t>(got));
      }
      EXPECT_EQ(asked, kQueryBatch);
      std::this_thread::sleep_for(delay);
      (void)!write(controller_, first.data(), first.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      (void)!write(controller_, second.data(), second.size());
    });
  }

  int controller_ = -1, terminal_ = -1;
};

TEST_F(QueryTerminalTest, AnswersSplitAnywhereWithKeysBetweenAreReadAndTheKeysKept) {
  std::thread terminal = Answer("\x1b_Gi=7031;OK\x1b\\x\x1b[6;1", "6;9ty\x1b[?65;1;4;6c");
  std::vector<unsigned char> keys;
  const PixelCaps caps = QueryTerminal(terminal_, kQueryBatch, std::chrono::milliseconds(2000), keys);
  terminal.join();
  EXPECT_EQ(caps,
            (PixelCaps{.answered = true, .sixel = true, .kitty = true, .cell_width = 9, .cell_height = 16}));
  EXPECT_EQ(std::string(keys.begin(), keys.end()), "xy");
}

TEST_F(QueryTerminalTest, ASilentTerminalIsGivenUpOn) {
  std::vector<unsigned char> keys;
  const PixelCaps caps = QueryTerminal(terminal_, kQueryBatch, std::chrono::milliseconds(50), keys);
  EXPECT_FALSE(caps.answered);
  EXPECT_TRUE(keys.empty());
}

// Input waiting on the terminal side, read within `ms`.
std::string Waiting(int fd, int ms) {
  pollfd in{fd, POLLIN, 0};
  if (poll(&in, 1, ms) != 1) return "";
  char buffer[256];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
}

TEST_F(QueryTerminalTest, RepliesTooLateForTheQueryAreWaitedForAndDropped) {
  // The DA1 reply in two parts, the first after the query has given up;
  // what the query had taken already may start it.
  struct Case {
    const char* name;
    std::string first, second, unread;
  };
  const Case cases[] = {
      {"all late", "\x1b_Gi=7031;OK\x1b\\k\x1b[6;16;9t\x1b[?62;", "c", ""},
      {"begun in time", "2;", "c", "\x1b[?6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread terminal = Answer(c.first, c.second, std::chrono::milliseconds(80));
    std::vector<unsigned char> keys;
    EXPECT_FALSE(QueryTerminal(terminal_, kQueryBatch, std::chrono::milliseconds(20), keys).answered);
    const std::vector<unsigned char> unread = Bytes(c.unread);
    EXPECT_TRUE(DropLateReplies(terminal_, std::chrono::milliseconds(5000), unread));
    terminal.join();
    EXPECT_EQ(Waiting(terminal_, 50), "") << "a reply is left in the input";
  }
}

// The answers wait in the input before the questions go out, so that no
// time limit comes into it.  Sizes come from outside: a cell size beyond
// belief is not taken, and inside a multiplexer DA1 alone is asked.
TEST_F(QueryTerminalTest, TheNegotiationTakesABelievableCellSizeFromTheAnswersOrTheWindowSize) {
  struct Case {
    const char* name;
    const char* request;  // nullptr: the best
    bool multiplexer;
    std::string answers;
    unsigned short x_pixels, y_pixels;  // of the 80x24 window
    const char* kind;                   // nullptr: refused, for `reason`
    int cell_width, cell_height;
    const char* reason = "";
  };
  const char* const kNotTold = "the terminal does not tell the size of its character cells in pixels";
  const Case cases[] = {
      {"reported", "sixel", false, "\x1b[6;16;8t\x1b[?62;4c", 0, 0, "sixel", 8, 16},
      {"from the text area", "sixel", false, "\x1b[4;480;640t\x1b[?62;4c", 0, 0, "sixel", 8, 20},
      {"from the window size", "sixel", false, "\x1b[?62;4c", 800, 480, "sixel", 10, 20},
      {"the text area first", nullptr, false, "\x1b[4;480;640t\x1b[?62;4c", 800, 600, "sixel", 8, 20},
      {"not told", "sixel", false, "\x1b[?62;4c", 0, 0, nullptr, 0, 0, kNotTold},
      {"no pixels drawn", nullptr, false, "\x1b[6;16;8t\x1b[?62c", 0, 0, "cells", 8, 16},
      {"cells of nought", "sixel", false, "\x1b[6;0;0t\x1b[?62;4c", 0, 0, nullptr, 0, 0, kNotTold},
      {"cells beyond belief", "kitty", false, "\x1b_Gi=7031;OK\x1b\\\x1b[6;20000;20000t\x1b[?62;4c", 0, 0,
       nullptr, 0, 0,
       "the terminal tells character cells of 20000x20000 pixels, more than the 256x256 there can be"},
      {"... and the best is half blocks", nullptr, false, "\x1b[6;20000;20000t\x1b[?62;4c", 0, 0, "cells", 0,
       0},
      {"... or a believable window size", "sixel", false, "\x1b[6;20000;20000t\x1b[?62;4c", 800, 480, "sixel",
       10, 20},
      {"a number past every size", "sixel", false, "\x1b[6;99999999999999999999;8t\x1b[?62;4c", 0, 0, nullptr,
       0, 0, "the terminal tells character cells of 8x1000000 pixels, more than the 256x256 there can be"},
      {"a text area past every size", nullptr, false, "\x1b[4;9999999;9999999t\x1b[?62;4c", 0, 0, "cells", 0,
       0},
      {"in a multiplexer: DA1 alone", nullptr, true, "\x1b[?1;2;4c", 800, 480, "sixel", 10, 20},
      {"in a multiplexer: no kitty", "kitty", true, "\x1b[?1;2;4c", 800, 480, nullptr, 0, 0,
       "a terminal multiplexer (tmux, screen) does not pass kitty graphics on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winsize size{.ws_row = 24, .ws_col = 80, .ws_xpixel = c.x_pixels, .ws_ypixel = c.y_pixels};
    ASSERT_EQ(ioctl(controller_, TIOCSWINSZ, &size), 0);
    // A key typed among the answers.
    const std::string typed = "k" + c.answers;
    ASSERT_EQ(write(controller_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    TerminalSession session;
    std::string reason;
    ASSERT_TRUE(session.Adopt(dup(terminal_), reason)) << reason;
    const std::optional<PictureChoice> choice = NegotiatePicture(
        session, {c.request != nullptr ? FindPictureKind(c.request) : nullptr}, c.multiplexer, reason);
    std::string asked(64, '\0');
    asked.resize(
        static_cast<std::size_t>(std::max<ssize_t>(0, read(controller_, asked.data(), asked.size()))));
    EXPECT_EQ(asked, c.multiplexer ? kMultiplexerQueryBatch : kQueryBatch);
    EXPECT_EQ(reason, c.reason);
    if (c.kind == nullptr) {
      EXPECT_FALSE(choice);
      // The key typed meanwhile went with the answers.
      EXPECT_EQ(Waiting(terminal_, 20), "");
      continue;
    }
    ASSERT_TRUE(choice) << reason;
    EXPECT_EQ(choice->kind, FindPictureKind(c.kind));
    EXPECT_EQ(choice->cell_width, c.cell_width);
    EXPECT_EQ(choice->cell_height, c.cell_height);
    EXPECT_EQ(std::string(session.input().begin(), session.input().end()), "k");
  }
}

TEST_F(QueryTerminalTest, HalfBlocksAskedForByNameAskNothing) {
  TerminalSession session;
  std::string reason;
  ASSERT_TRUE(session.Adopt(dup(terminal_), reason)) << reason;
  const std::optional<PictureChoice> choice =
      NegotiatePicture(session, {FindPictureKind("cells")}, false, reason);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->kind, FindPictureKind("cells"));
  EXPECT_EQ(Waiting(controller_, 50), "");
}

TEST_F(QueryTerminalTest, LateRepliesOfASilentTerminalAreGivenUpOn) {
  EXPECT_FALSE(DropLateReplies(terminal_, std::chrono::milliseconds(50)));
}

}  // namespace
}  // namespace intro
