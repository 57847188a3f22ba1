// The terminal display on a pseudo-terminal, on a fake clock: the mode
// switches give the terminal's modes back, a terminal that does not take
// its bytes makes frames be skipped rather than queued, and key strokes are
// taken whole, also when their bytes arrive apart; a crash, a stack
// overflow even, gives the terminal back.
#include "terminal/terminal_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "terminal/kitty_picture.h"
#include "terminal/picture_kinds.h"

namespace intro {
namespace {

// A pseudo-terminal of 160x60 cells: the display gets the terminal side,
// the test reads and writes the other side as the terminal emulator would.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    controller_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0) return;
    terminal_ = open(ptsname(controller_), O_RDWR | O_NOCTTY);
    winsize size{};
    size.ws_col = 160;
    size.ws_row = 60;
    ioctl(controller_, TIOCSWINSZ, &size);
    fcntl(controller_, F_SETFL, fcntl(controller_, F_GETFL) | O_NONBLOCK);
  }
  ~PseudoTerminal() {
    if (controller_ >= 0) close(controller_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool Ok() const { return controller_ >= 0 && terminal_ >= 0; }
  // Handed to the display, which closes it.
  int TakeTerminal() { return std::exchange(terminal_, -1); }
  // A second descriptor of the terminal side, for looking at its modes.
  int OpenTerminalAgain() const { return open(ptsname(controller_), O_RDWR | O_NOCTTY); }

  // Everything the display has written so far.
  std::string Drain() {
    std::string out;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = read(controller_, buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<std::size_t>(got));
    return out;
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(controller_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

 private:
  int controller_ = -1;
  int terminal_ = -1;
};

class TerminalDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pty_.Ok()) GTEST_SKIP() << "no pseudo-terminal";
    observer_ = pty_.OpenTerminalAgain();
    ASSERT_EQ(tcgetattr(observer_, &before_), 0);
    display_ = std::make_unique<TerminalDisplay>(pty_.TakeTerminal(),
                                                 TerminalCaps{ColourMode::kTrueColour, RepeatMode::kAny},
                                                 clock_, *FindPictureKind("cells"));
    ASSERT_TRUE(display_->CanShowPicture()) << display_->unavailable_reason();
    vga_ = std::make_unique<Vga>(*display_);
  }
  void TearDown() override {
    if (observer_ >= 0) close(observer_);
  }

  // A picture that differs everywhere from the one before.
  void ChangeEverything(int frame) {
    for (int y = 0; y < kScreenHeight; ++y) {
      vga_->FillRow(y, static_cast<std::uint8_t>((y + frame) % 200 + 1));
    }
    for (int i = 1; i <= 201; ++i) {
      vga_->SetDacEntry(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>((i * 7 + frame) % 64),
                        static_cast<std::uint8_t>((i * 3) % 64), static_cast<std::uint8_t>(frame % 64));
    }
  }

  PseudoTerminal pty_;
  int observer_ = -1;
  termios before_{};
  FakeClock clock_;
  std::unique_ptr<TerminalDisplay> display_;
  std::unique_ptr<Vga> vga_;
};

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

TEST_F(TerminalDisplayTest, PictureModeIsRawOnTheAlternateScreenAndTextModeGivesAllBack) {
  vga_->SetVideoMode(kModeGraphics);
  termios during{};
  ASSERT_EQ(tcgetattr(observer_, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  std::string entered = pty_.Drain();
  EXPECT_EQ(entered.rfind("\x1b[?1049h\x1b[?25l", 0), 0u) << entered;

  vga_->SetVideoMode(kModeText);
  termios after{};
  ASSERT_EQ(tcgetattr(observer_, &after), 0);
  EXPECT_TRUE(SameModes(before_, after));
  std::string left = pty_.Drain();
  EXPECT_EQ(left, "\x1b[0m\x1b[?1049l\x1b[?25h\x1b[H\x1b[2J");
}

TEST_F(TerminalDisplayTest, ATerminalThatFallsBehindMakesFramesBeSkippedNotQueued) {
  vga_->SetVideoMode(kModeGraphics);
  // Nobody reads the terminal: its buffer fills, and then frames are
  // skipped; the clock's frames go on (nothing blocks).
  int frame = 0;
  while (display_->skipped_frames() == 0 && frame < 1000) {
    ChangeEverything(++frame);
    vga_->WaitRetrace();
  }
  ASSERT_GT(display_->skipped_frames(), 0) << "the terminal never filled up";
  long skipped = display_->skipped_frames();
  for (int k = 0; k < 10; ++k) {
    ChangeEverything(++frame);
    vga_->WaitRetrace();
  }
  EXPECT_EQ(display_->skipped_frames(), skipped + 10);
  EXPECT_EQ(clock_.sleeps(), frame);

  // The terminal catches up: once it has taken the pending bytes, the
  // newest picture is drawn again.
  bool drawn = false;
  for (int k = 0; k < 100 && !drawn; ++k) {
    pty_.Drain();
    long before = display_->skipped_frames();
    ChangeEverything(++frame);
    vga_->WaitRetrace();
    drawn = display_->skipped_frames() == before;
  }
  EXPECT_TRUE(drawn);
  EXPECT_FALSE(pty_.Drain().empty());
  vga_->SetVideoMode(kModeText);
}

TEST_F(TerminalDisplayTest, KeyStrokesAreTakenWholeEvenWhenTheirBytesArriveApart) {
  vga_->SetVideoMode(kModeGraphics);
  EXPECT_FALSE(display_->KeyWaiting());
  pty_.Type("\x1b[15~");
  EXPECT_TRUE(display_->KeyWaiting());
  display_->ReadKey();
  EXPECT_FALSE(display_->KeyWaiting());

  // The rest of a cursor key arrives a little later than its ESC [.
  pty_.Type("\x1b[");
  ASSERT_TRUE(display_->KeyWaiting());
  std::thread late([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pty_.Type("A");
  });
  display_->ReadKey();
  late.join();
  EXPECT_FALSE(display_->KeyWaiting());

  // Two keys typed at once: one read takes one of them.
  pty_.Type("ab");
  display_->ReadKey();
  EXPECT_TRUE(display_->KeyWaiting());
  display_->ReadKey();
  EXPECT_FALSE(display_->KeyWaiting());
  vga_->SetVideoMode(kModeText);
}

volatile int g_keep_going = 1;

// Recurses until the stack is gone; the frame is kept large and alive so
// the compiler cannot turn the recursion into a loop.
[[gnu::noinline]] int Overflow(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (g_keep_going != 0) frame[1] = static_cast<char>(Overflow(depth + 1));
  return frame[0] + frame[1];
}

// A crash with no stack left: the crash handler still runs (on its own
// stack) and gives the terminal back before the program dies of it.
TEST_F(TerminalDisplayTest, AStackOverflowInPictureModeGivesTheTerminalBack) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    vga_->SetVideoMode(kModeGraphics);
    Overflow(0);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  termios after{};
  ASSERT_EQ(tcgetattr(observer_, &after), 0);
  EXPECT_TRUE(SameModes(before_, after));
  const std::string out = pty_.Drain();
  EXPECT_EQ(out.rfind("\x1b[?1049h\x1b[?25l", 0), 0u) << out;
  const std::string restore = "\x1b[0m\x1b[?1049l\x1b[?25h\x1b[H\x1b[2J";
  ASSERT_GE(out.size(), restore.size());
  EXPECT_EQ(out.substr(out.size() - restore.size()), restore);
}

}  // namespace
}  // namespace intro

namespace intro {
namespace {

// The pixel pictures through the display: placed in the alternate screen,
// nothing sent for a frame that did not change, and on the way out the
// kitty image deleted before the normal screen comes back.
TEST(PixelTerminalDisplayTest, PicturesGoToTheAlternateScreenAndTheKittyImageIsDeletedOnTheWayOut) {
  struct Case {
    std::string_view kind;
    std::string_view picture_start;
  };
  for (const Case& c : {Case{"sixel", "\x1bP0;1q"}, Case{"kitty", "\x1b_Ga=T,"}}) {
    SCOPED_TRACE(c.kind);
    PseudoTerminal pty;
    if (!pty.Ok()) GTEST_SKIP() << "no pseudo-terminal";
    FakeClock clock;
    TerminalDisplay display(pty.TakeTerminal(), TerminalCaps{ColourMode::kTrueColour, RepeatMode::kAny},
                            clock, *FindPictureKind(c.kind), 8, 16);
    ASSERT_TRUE(display.CanShowPicture());
    Vga vga(display);
    vga.SetVideoMode(kModeGraphics);
    vga.FillRow(100, 7);
    vga.WaitRetrace();
    // The terminal takes a large picture in parts, over the next frames.
    std::string first = pty.Drain();
    for (int k = 0; k < 50; ++k) {
      vga.WaitRetrace();
      first += pty.Drain();
    }
    const std::size_t picture = first.find(c.picture_start);
    ASSERT_NE(picture, std::string::npos);
    EXPECT_LT(first.find("\x1b[?1049h"), picture);
    // 160x60 cells of 8x16 pixels: 960x720 in 59 rows, centred.
    EXPECT_NE(first.find("\x1b[8;21H" + std::string(c.picture_start)), std::string::npos);

    vga.WaitRetrace();
    EXPECT_EQ(pty.Drain(), "") << "an unchanged frame is sent again";
    EXPECT_EQ(first.substr(first.size() - 2), "\x1b\\") << "the picture is not all through";

    vga.SetVideoMode(kModeText);
    const std::string left = pty.Drain();
    const std::size_t normal = left.find("\x1b[?1049l");
    ASSERT_NE(normal, std::string::npos);
    const std::size_t deleted = left.find("\x1b_Ga=d,d=I,i=" + std::to_string(kKittyImageId));
    if (c.kind == "kitty") {
      EXPECT_LT(deleted, normal) << left;
    } else {
      EXPECT_EQ(deleted, std::string::npos);
    }
  }
}

}  // namespace
}  // namespace intro
