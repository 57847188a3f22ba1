// The terminal host in a real terminal: the probe program (terminal_probe,
// built beside this test program) runs in a private tmux server.  Keys,
// glyphs, colours, resizing, and the terminal given back on every way out:
// normal end with the final screen kept, Ctrl-C, signals, crashes, an
// exception.  Terminals it cannot drive are refused without garbage.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "base/cp437.h"
#include "hosts/terminal_console.h"
#include "test_support/tmux_session.h"

namespace tidings {
namespace {

using namespace std::chrono_literals;

std::string ProbePath() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  auto probe = self.parent_path() / "terminal_probe";
  return std::filesystem::exists(probe) ? probe.string() : std::string{};
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TerminalHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    probe_ = ProbePath();
    if (probe_.empty()) GTEST_SKIP() << "terminal_probe is not built beside this test";
    std::string pattern = (std::filesystem::temp_directory_path() / "probe-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    tmux_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Starts the probe; after it ends, the shell prints the terminal's
  // icanon and echo settings, so a test sees whether they were restored.
  void Start(std::vector<std::pair<std::string, std::string>> env = {}, int width = 80, int height = 25) {
    env.emplace_back("PROBE", probe_);
    env.emplace_back("TIDINGS_PROBE_PIDFILE", dir_ + "/pid");
    const std::string command =
        "echo earlier shell output; \"$PROBE\" 2>" + dir_ +
        "/stderr; s=$?; "
        "stty -a | tr ' ;' '\\n\\n' | grep -x -e '-*icanon' -e '-*echo' | tr '\\n' ' '; exit $s";
    tmux_.emplace(TmuxSession::Options{command, std::move(env), dir_, width, height});
    ASSERT_TRUE(tmux_->Started());
  }
  void StartReady() {
    Start();
    ASSERT_TRUE(tmux_->WaitFor("Probe ready", 5s)) << tmux_->Capture();
  }
  int ProbePid() { return std::stoi(ReadFile(dir_ + "/pid")); }
  std::string Stderr() { return ReadFile(dir_ + "/stderr"); }

  // The probe shows the keys it got on row 5.
  std::string KeysRow() { return tmux_->CaptureRow(4); }
  bool WaitForKeys(const std::string& keys) { return tmux_->WaitFor("keys:" + keys + "\n", 3s); }

  // Waits for the end and checks that the terminal is as it was.
  int ExpectRestoredExit() {
    auto status = tmux_->WaitForExit(5s);
    EXPECT_TRUE(status.has_value()) << tmux_->Capture();
    EXPECT_TRUE(tmux_->WaitFor("icanon echo", 2s)) << tmux_->Capture();
    EXPECT_FALSE(tmux_->AlternateScreen());
    EXPECT_TRUE(tmux_->CursorVisible());
    return status.value_or(-1);
  }

  std::string probe_;
  std::string dir_;
  std::optional<TmuxSession> tmux_;
};

TEST_F(TerminalHostTest, KeysArriveAsBytesAndScanCodes) {
  StartReady();
  tmux_->SendKeys({"Left", "Right", "Up", "Down", "Home", "End", "PPage", "NPage", "IC", "DC"});
  ASSERT_TRUE(WaitForKeys(" 0,75 0,77 0,72 0,80 0,71 0,79 0,73 0,81 0,82 0,83")) << KeysRow();
  tmux_->SendKeys({"F1", "F10", "F11", "F12"});
  // Esc with nothing behind it within the escape delay is Esc itself.
  tmux_->SendKeys({"Enter", "BSpace", "C-h", "C-g", "Tab", "Escape"});
  // A text that does not fit on the row starts on the next one.
  ASSERT_TRUE(tmux_->WaitFor("0,59 0,68 0,133 0,134\n 13,0 8,0 8,0 7,0 9,0 27,0\n", 3s)) << tmux_->Capture();
  // Esc and a key together are Alt and that key, with the PC's scan codes
  // (Alt-z 44, Alt-Q 16, Alt-1 120, Alt-Enter 28); Alt and a letter the PC
  // has no key for gives nothing.  A character code page 437 lacks is typed
  // as its stand-in, several keys in order: the euro sign as "EUR".
  tmux_->SendKeys({"Escape", "z", "M-Q", "M-1", "M-Enter"});
  tmux_->SendText("\x1b\u00E4");
  tmux_->SendText("\u00E4\u20AC\u2302");
  ASSERT_TRUE(tmux_->WaitFor(" 27,0 0,44 0,16 0,120 0,28 132,0 69,0 85,0 82,0 127,0\n", 3s))
      << tmux_->Capture();
}

TEST_F(TerminalHostTest, ScreenShowsGlyphsColoursAndCursor) {
  StartReady();
  std::string bytes;
  for (int b = 0x80; b < 0xD0; ++b) bytes += static_cast<char>(b);
  EXPECT_EQ(tmux_->CaptureRow(1), Cp437ToUtf8(bytes));
  EXPECT_EQ(tmux_->CaptureRow(24), "bottom row");
  const std::string escapes = tmux_->CaptureWithEscapes();
  EXPECT_NE(escapes.find("\x1b[93m\x1b[44mYellow on blue"), std::string::npos) << escapes;
  EXPECT_NE(escapes.find("\x1b[5m\x1b[91m\x1b[40m blinking red"), std::string::npos) << escapes;
  EXPECT_EQ(tmux_->Cursor(), std::make_pair(5, 4));
  EXPECT_TRUE(tmux_->AlternateScreen());
}

TEST_F(TerminalHostTest, BeepRingsTheBell) {
  StartReady();
  tmux_->SendText("b");
  ASSERT_TRUE(WaitForKeys(" 98,0"));
  EXPECT_EQ(tmux_->Tmux({"display-message", "-p", "-t", "main", "#{window_bell_flag}"}).out, "1\n");
}

TEST_F(TerminalHostTest, KeysTypedWhileTheBellSoundsArriveInOrder) {
  StartReady();
  tmux_->SendText("bkbl");
  ASSERT_TRUE(WaitForKeys(" 98,0 107,0 98,0 108,0")) << KeysRow();
}

TEST_F(TerminalHostTest, CtrlCDoesNotWaitBehindPendingBeeps) {
  StartReady();
  // Twenty beeps of 0.4 s queued, as a paste overfilling a field queues
  // them; Ctrl-C right behind them.
  tmux_->SendText(std::string(20, 'b'));
  const auto sent = std::chrono::steady_clock::now();
  tmux_->SendKeys({"C-c"});
  EXPECT_EQ(ExpectRestoredExit(), 0);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  RecordProperty("ctrl_c_to_exit_ms", static_cast<int>(took.count()));
  // Behind the beeps it would take 8 s; at once it is the first beep at most.
  EXPECT_LT(took, 3s) << "Ctrl-C waited behind the beeps";
  EXPECT_EQ(tmux_->Capture().find("Probe"), std::string::npos);
}

TEST_F(TerminalHostTest, NormalEndLeavesTheFinalScreenAsTheProgramLeftIt) {
  StartReady();
  tmux_->SendText("q");
  EXPECT_EQ(ExpectRestoredExit(), 0);
  // Drawn from row 1 of a cleared screen, the shell's earlier output kept
  // in the scrollback; the shell goes on where the cursor was left (row 4).
  const std::string screen = tmux_->Capture();
  EXPECT_EQ(screen.find("Probe ready"), std::string::npos) << screen;
  EXPECT_EQ(screen.rfind("Goodbye from the probe\n\nsecond line\nicanon echo", 0), 0u) << screen;
  const std::string history = tmux_->Tmux({"capture-pane", "-p", "-S", "-", "-E", "-1", "-t", "main"}).out;
  EXPECT_NE(history.find("earlier shell output"), std::string::npos) << history;
  // In its own colours: light green, and grey on black rather than the
  // terminal's default colours.
  const std::string escapes = tmux_->CaptureWithEscapes();
  EXPECT_EQ(escapes.rfind("\x1b[92m\x1b[40mGoodbye from the probe\x1b[37m\n", 0), 0u) << escapes;
}

TEST_F(TerminalHostTest, CtrlCEndsAtOnceKeepingNothing) {
  StartReady();
  tmux_->SendKeys({"C-c"});
  EXPECT_EQ(ExpectRestoredExit(), 0);
  EXPECT_EQ(tmux_->Capture().find("Probe"), std::string::npos);
  EXPECT_EQ(Stderr(), "");
}

TEST_F(TerminalHostTest, SignalsEndTheRunWithTheTerminalRestored) {
  const std::pair<int, int> cases[] = {
      {SIGTERM, 128 + SIGTERM}, {SIGHUP, 128 + SIGHUP}, {SIGQUIT, 128 + SIGQUIT}, {SIGINT, 0}};
  for (auto [signal_number, exit_code] : cases) {
    SCOPED_TRACE(signal_number);
    StartReady();
    ASSERT_EQ(kill(ProbePid(), signal_number), 0);
    EXPECT_EQ(ExpectRestoredExit(), exit_code);
    EXPECT_EQ(tmux_->Capture().find("Probe"), std::string::npos);
    EXPECT_EQ(Stderr(), "");
  }
}

TEST_F(TerminalHostTest, CrashesAndExceptionsGiveTheTerminalBack) {
  const std::pair<const char*, int> cases[] = {
      {"S", 128 + SIGSEGV}, {"O", 128 + SIGSEGV}, {"A", 128 + SIGABRT}, {"x", 2}};
  for (auto [key, exit_code] : cases) {
    SCOPED_TRACE(key);
    StartReady();
    tmux_->SendText(key);
    EXPECT_EQ(ExpectRestoredExit(), exit_code);
  }
  EXPECT_EQ(Stderr(), "probe exception\n");
}

TEST_F(TerminalHostTest, SmallTerminalShowsANoticeAndRedrawsWhenEnlarged) {
  StartReady();
  ASSERT_TRUE(tmux_->Resize(60, 20));
  ASSERT_TRUE(tmux_->WaitFor("Please enlarge the terminal to at least 80x24.", 3s)) << tmux_->Capture();
  EXPECT_EQ(tmux_->Capture().find("Probe ready"), std::string::npos);
  EXPECT_FALSE(tmux_->CursorVisible());
  tmux_->SendText("k");  // unseen, so not taken

  ASSERT_TRUE(tmux_->Resize(80, 24));
  ASSERT_TRUE(tmux_->WaitFor("Probe ready", 3s)) << tmux_->Capture();
  EXPECT_EQ(tmux_->Capture().find("bottom row"), std::string::npos) << "row 25 is clipped";
  tmux_->SendText("m");
  ASSERT_TRUE(WaitForKeys(" 109,0")) << KeysRow();
  EXPECT_TRUE(tmux_->CursorVisible());

  ASSERT_TRUE(tmux_->Resize(100, 30));
  ASSERT_TRUE(tmux_->WaitFor("bottom row", 3s)) << tmux_->Capture();
  EXPECT_EQ(tmux_->CaptureRow(4), "keys: 109,0");
}

TEST_F(TerminalHostTest, TerminalsItCannotDriveAreRefusedWithoutGarbage) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    const char* message;
  };
  const Case cases[] = {
      {"dumb", {{"TERM", "dumb"}}, "tidings: this terminal (TERM=dumb) cannot show the input screen"},
      {"unknown", {{"TERM", "no-such-terminal"}}, "(TERM=no-such-terminal, unknown to terminfo)"},
      {"unset", {{"TERM", ""}}, "tidings: without TERM set, this terminal cannot show"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.env);
    EXPECT_EQ(tmux_->WaitForExit(5s), 2);
    EXPECT_NE(Stderr().find(c.message), std::string::npos) << Stderr();
    EXPECT_NE(Stderr().find("pipe the nine lines into it"), std::string::npos);
    const std::string escapes = tmux_->CaptureWithEscapes();
    EXPECT_EQ(escapes.find('\x1b'), std::string::npos) << escapes;
    EXPECT_FALSE(tmux_->AlternateScreen());
  }
}

TEST_F(TerminalHostTest, ControlBytesOfTheTerminalTypeAreWrittenOutInTheMessage) {
  // The message goes to the terminal itself, as tidings' does.
  tmux_.emplace(TmuxSession::Options{"\"$PROBE\"", {{"PROBE", probe_}, {"TERM", "x\x1b]2;X\a"}}, dir_});
  ASSERT_TRUE(tmux_->Started());
  EXPECT_EQ(tmux_->WaitForExit(5s), 2);
  EXPECT_NE(tmux_->Capture().find("(TERM=x\\e]2;X\\x07, unknown to terminfo)"), std::string::npos)
      << tmux_->Capture();
  EXPECT_NE(tmux_->Tmux({"display-message", "-p", "-t", "main", "#{pane_title}"}).out, "X\n")
      << "the message retitled the terminal";
}

// A pseudo-terminal pair for the host's checks that need a real terminal
// on the input but refuse before anything is written.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return slave_ >= 0; }
  int terminal() const { return slave_; }
  // Bytes as the terminal sends them when keys are pressed.
  void Send(std::string_view bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the program wrote to the terminal so far.
  std::string Written() const {
    std::string out;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(master_, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// What the terminal sends reaches the keys through the real host: the
// terminfo entry of each kind of terminal and the common table together.
class HostOnPseudoTerminal {
 public:
  explicit HostOnPseudoTerminal(const std::string& term) : host_(term, pty_.terminal(), pty_.terminal()) {}
  // Sends `bytes` as the terminal would and returns the keys the host
  // gives for them, "byte,scan" separated by blanks.
  std::string KeysFor(std::string_view bytes) {
    pty_.Send(bytes);
    std::string keys;
    // All of it comes in one read: once the first key is there, the rest is.
    for (std::optional<Key> key = host_.ReadKey(3s); key; key = host_.ReadKey(50ms)) {
      if (!keys.empty()) keys += ' ';
      keys += std::to_string(key->byte) + "," + std::to_string(key->scan);
    }
    return keys;
  }
  TerminalConsoleHost& host() { return host_; }
  PseudoTerminal& pty() { return pty_; }

 private:
  PseudoTerminal pty_;
  TerminalConsoleHost host_;
};

TEST(TerminalHostSequenceTest, KeysOfXtermTmuxTheLinuxConsoleKittyAndRxvt) {
  struct Case {
    const char* term;
    const char* what;
    std::string bytes;
    std::string keys;
  };
  const Case cases[] = {
      {"xterm-256color", "Up, Home, End in application mode", "\x1bOA\x1bOH\x1bOF", "0,72 0,71 0,79"},
      {"xterm-256color", "Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "0,82 0,83 0,73 0,81"},
      {"xterm-256color", "F1 F5 F12, Shift-F1", "\x1bOP\x1b[15~\x1b[24~\x1b[1;2P", "0,59 0,63 0,134 0,84"},
      {"xterm-256color", "Shift-Up, Ctrl-Left, Ctrl-Del", "\x1b[1;2A\x1b[1;5D\x1b[3;5~", "0,72 0,115 0,147"},
      {"xterm-256color", "keypad 5 and keypad Enter", "\x1bOE\x1bOu\x1bOM", "0,76 0,76 13,0"},
      {"xterm-256color", "Alt-a",
       "\x1b"
       "a",
       "0,30"},
      {"tmux-256color", "Up, Home, End", "\x1bOA\x1b[1~\x1b[4~", "0,72 0,71 0,79"},
      {"tmux-256color", "keypad 5 types no u",
       "\x1bOu"
       "x",
       "0,76 120,0"},
      {"tmux-256color", "Ctrl-Alt-Shift-Up types no 1;8A",
       "\x1b[1;8A"
       "x",
       "0,152 120,0"},
      {"tmux-256color", "a paste types no 200~", "\x1b[200~ab\x1b[201~", "97,0 98,0"},
      {"tmux-256color", "Shift-F3", "\x1b[1;2R", "0,86"},
      {"linux", "Up, Home, End, keypad 5", "\x1b[A\x1b[1~\x1b[4~\x1b[G", "0,72 0,71 0,79 0,76"},
      {"linux", "F1 F5 F6", "\x1b[[A\x1b[[E\x1b[17~", "0,59 0,63 0,64"},
      {"linux", "Shift-F3 as 25~", "\x1b[25~", "0,86"},
      {"xterm-kitty", "Up, Ctrl-Up, Home", "\x1bOA\x1b[1;5A\x1bOH", "0,72 0,141 0,71"},
      {"xterm-kitty", "F3, Shift-F3", "\x1bOR\x1b[13;2~", "0,61 0,86"},
      {"xterm-kitty", "keypad 5, a paste", "\x1b[E\x1b[200~z\x1b[201~", "0,76 122,0"},
      {"rxvt-unicode-256color", "Up, Shift-Up, Ctrl-Up, Alt-Up", "\x1b[A\x1b[a\x1bOa\x1b\x1b[A",
       "0,72 0,72 0,141 0,152"},
      {"rxvt-unicode-256color", "Home End, Shift-Del, Ctrl-Del", "\x1b[7~\x1b[8~\x1b[3$\x1b[3^",
       "0,71 0,79 0,83 0,147"},
      {"rxvt-unicode-256color", "F1, Ctrl-F1, Shift-F3", "\x1b[11~\x1b[11^\x1b[25~", "0,59 0,94 0,86"},
      {"rxvt-unicode-256color", "keypad 5", "\x1bOu", "0,76"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + ": " + c.what);
    HostOnPseudoTerminal terminal(c.term);
    EXPECT_EQ(terminal.KeysFor(c.bytes), c.keys);
  }
}

TEST(TerminalHostSequenceTest, BracketedPasteIsOnWhileTheHostLivesAndItsBeepsRingOnce) {
  HostOnPseudoTerminal terminal("xterm-256color");
  EXPECT_NE(terminal.pty().Written().find("\x1b[?2004h"), std::string::npos);
  // Twenty characters too many for a field: a beep each, as the editor
  // rings them.  One bell, and no wait behind it.
  terminal.pty().Send("\x1b[200~" + std::string(20, 'p') + "\x1b[201~t");
  const auto start = std::chrono::steady_clock::now();
  int pasted = 0;
  while (true) {
    const std::optional<Key> key = terminal.host().ReadKey(300ms);
    if (!key || key->byte != 'p') break;
    ++pasted;
    terminal.host().Beep();
  }
  EXPECT_EQ(pasted, 20);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "the paste's beeps waited";
  std::string written = terminal.pty().Written();
  EXPECT_EQ(std::count(written.begin(), written.end(), '\a'), 1);
  // A typed key's beep rings on its own.
  terminal.host().Beep();
  written = terminal.pty().Written();
  EXPECT_EQ(std::count(written.begin(), written.end(), '\a'), 1);
  terminal.host().Restore();
  EXPECT_NE(terminal.pty().Written().find("\x1b[?2004l"), std::string::npos);
}

// Lines typed before the screen came went through the terminal's cooked
// modes, which made each Enter a line feed: they are still lines.  What is
// typed once the host has the terminal is taken as it comes.
TEST(TerminalHostSequenceTest, LinesTypedAheadKeepTheirEnter) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  pty.Send("one\rtwo\r");
  TerminalConsoleHost host("xterm", pty.terminal(), pty.terminal());
  std::string keys;
  for (std::optional<Key> key = host.ReadKey(3s); key; key = host.ReadKey(50ms))
    keys += std::to_string(key->byte) + " ";
  EXPECT_EQ(keys, "111 110 101 13 116 119 111 13 ");
  pty.Send("\n");
  const std::optional<Key> ctrl_j = host.ReadKey(3s);
  ASSERT_TRUE(ctrl_j);
  EXPECT_EQ(ctrl_j->byte, 10) << "Ctrl-J typed into the raw terminal stays itself";
}

TEST(TerminalHostConstructionTest, TerminalTypesItCannotDriveAreRefusedUntouched) {
  struct Case {
    const char* name;
    std::string type;
    std::string message;
  };
  const Case cases[] = {
      {"no type", "", "tidings: without TERM set, this terminal cannot show the input screen"},
      {"dumb", "dumb", "tidings: this terminal (TERM=dumb) cannot show the input screen"},
      {"unknown", "no-such-terminal", "tidings: this terminal (TERM=no-such-terminal, unknown to terminfo)"},
      {"control bytes written out", "x\x1b]2;X\a\x9b", "(TERM=x\\e]2;X\\x07\\x9b, unknown to terminfo)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    try {
      TerminalConsoleHost host(c.type, pty.terminal(), pty.terminal());
      ADD_FAILURE() << "constructed";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(pty.Written(), "");
  }
}

TEST(TerminalHostConstructionTest, NoTerminalOnTheInputIsRefused) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  try {
    TerminalConsoleHost host("xterm", fds[0], fds[1]);
    ADD_FAILURE() << "constructed on a pipe";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot show the input screen"), std::string::npos) << e.what();
  }
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace tidings
