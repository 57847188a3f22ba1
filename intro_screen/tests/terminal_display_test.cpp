// The terminal display on a pseudo-terminal, on a fake clock: the mode
// switches give the terminal's modes back, a terminal that does not take
// its bytes makes frames be skipped rather than queued, and key strokes are
// taken whole, also when their bytes arrive apart; a crash, a stack
// overflow even, gives the terminal back.
#include "terminal/terminal_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "terminal/kitty_picture.h"
#include "terminal/picture_kinds.h"
#include "test_support/stack_overflow.h"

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
  // Everything the display writes, read as it comes (from another thread)
  // while `work` runs, and what is left once it is done.
  template <typename Work>
  std::string ReadWhile(Work work) {
    std::atomic<bool> done{false};
    std::string out;
    std::thread reader([&] {
      char buffer[65536];
      while (!done) {
        pollfd in{controller_, POLLIN, 0};
        if (poll(&in, 1, 5) != 1) continue;
        const ssize_t got = read(controller_, buffer, sizeof buffer);
        if (got > 0) out.append(buffer, static_cast<std::size_t>(got));
      }
    });
    work();
    done = true;
    reader.join();
    return out + DrainSettled();
  }
  // Everything the display has written, once nothing more comes for a
  // while (the kernel hands the bytes on in the background).
  std::string DrainSettled() {
    std::string out;
    pollfd in{controller_, POLLIN, 0};
    while (poll(&in, 1, 50) == 1) {
      const std::string more = Drain();
      if (more.empty()) break;
      out += more;
    }
    return out;
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(controller_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

 private:
  int controller_ = -1;
  int terminal_ = -1;
};

// A fake clock that the frame loop on another thread and the test may
// both read and move.
class SharedClock : public Clock {
 public:
  Nanoseconds Now() override { return Nanoseconds(now_.load()); }
  void SleepUntil(Nanoseconds deadline) override {
    ++sleeps_;
    std::int64_t now = now_.load();
    while (now < deadline.count() && !now_.compare_exchange_weak(now, deadline.count())) {
    }
  }
  void Advance(Nanoseconds by) { now_ += by.count(); }
  int sleeps() const { return sleeps_; }

 private:
  std::atomic<std::int64_t> now_{0};
  std::atomic<int> sleeps_{0};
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
  SharedClock clock_;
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

// The voluntary context switches of thread `tid` so far: its wakeups.
long Wakeups(pid_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

TEST_F(TerminalDisplayTest, BehindAReaderThatStoppedItSleepsAndThenKeepsThePace) {
  vga_->SetVideoMode(kModeGraphics);
  // The frame loop on its own thread; nobody reads the terminal.
  std::atomic<int> passes{0};
  std::atomic<bool> stop{false};
  std::atomic<pid_t> tid{0};
  std::thread loop([&] {
    tid = gettid();
    for (int frame = 1; !stop; ++frame) {
      ChangeEverything(frame);
      vga_->WaitRetrace();
      ++passes;
    }
  });
  // Frames go out until the terminal's buffer is full; then the pass with
  // bytes left over sleeps, and nothing wakes it: not its deadline, nor
  // those after it.
  int seen = -1;
  for (int k = 0; k < 50 && passes != seen; ++k) {
    seen = passes;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(passes, seen) << "the frame loop never stopped";
  const long asleep = Wakeups(tid);
  clock_.Advance(std::chrono::milliseconds(5 * 1000 / 70 + 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Wakeups(tid), asleep) << "it woke behind a terminal that reads nothing";
  EXPECT_EQ(passes, seen);
  const long skipped = display_->skipped_frames();

  // The terminal reads again: the pass ends, and the passes of the
  // deadlines missed meanwhile follow at once, with no picture of their
  // own (three of them: the fourth is due now and drawn).
  const std::string after = pty_.ReadWhile([&] {
    while (passes < seen + 6) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    loop.join();
  });
  EXPECT_FALSE(after.empty());
  EXPECT_GE(display_->skipped_frames(), skipped + 3);
  EXPECT_LE(display_->skipped_frames(), skipped + 4);
  vga_->SetVideoMode(kModeText);
}

TEST_F(TerminalDisplayTest, AKeyOrASignalToEndCutsTheWaitShort) {
  vga_->SetVideoMode(kModeGraphics);
  pty_.ReadWhile([&] { vga_->WaitRetrace(); });
  // Frames pending or not, the pass ends at the key, before its deadline.
  pty_.Type("q");
  const int sleeps = clock_.sleeps();
  vga_->WaitRetrace();
  EXPECT_EQ(clock_.sleeps(), sleeps);
  EXPECT_TRUE(display_->KeyWaiting());
  display_->ReadKey();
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

using tidings::testing::Overflow;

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
    // The terminal takes a large picture in parts, while the pass waits.
    std::string first = pty.ReadWhile([&] { vga.WaitRetrace(); });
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
