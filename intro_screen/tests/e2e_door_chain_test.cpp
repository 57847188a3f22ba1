// The door as callers meet it: the real telnet client, driven in a
// pseudo-terminal, reaches the real intro through each hand-over a board
// uses (socat on standard input and output, socat on a descriptor a drop
// file names, systemd-socket-activate with the command line of the
// package's unit) and ends it with one key, without Enter; the front door
// of the package's unit hands the caller to a board stand-in after the key
// and not after a hang-up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ansi/door_display.h"
#include "e2e_program_run.h"
#include "intro_fixtures.h"
#include "platform/file_descriptor.h"
#include "test_support/program_run.h"

namespace intro {
namespace {

using tidings::testing::FinishProgram;
using tidings::testing::Launch;
using tidings::testing::OnPath;
using tidings::testing::Outcome;
using tidings::testing::StartProgram;
using Clock = std::chrono::steady_clock;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits, up to `limit`, for `done`, looking every 10 ms.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A listening TCP socket on the loopback, on a port of its own.
struct Listener {
  Listener() {
    fd = platform::UniqueFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd.get(), 4) != 0)
      return;
    socklen_t size = sizeof address;
    getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  // The next connection, within `timeout_ms`; none when it did not come.
  platform::UniqueFd Accept(int timeout_ms) const {
    pollfd in{fd.get(), POLLIN, 0};
    if (poll(&in, 1, timeout_ms) != 1) return {};
    return platform::UniqueFd(accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }
  platform::UniqueFd fd;
  int port = 0;
};

// A port that was free a moment ago, for a program that listens itself.
int FreePort() { return Listener().port; }

// Whether a socket listens on the loopback port (asked of the kernel, so
// that no connection is used up by asking).
bool Listening(int port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X 00000000:0000 0A", port);
  while (std::getline(tcp, line)) {
    if (line.find(wanted) != std::string::npos) return true;
  }
  return false;
}

// The real telnet client in a pseudo-terminal of its own, 80x25: the test
// reads the caller's screen and types on the caller's keyboard.
class TelnetCaller {
 public:
  explicit TelnetCaller(int port) {
    controller_ = platform::UniqueFd(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!controller_ || grantpt(controller_.get()) != 0 || unlockpt(controller_.get()) != 0) return;
    const std::string terminal = ptsname(controller_.get());
    const winsize size{.ws_row = 25, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int fd = open(terminal.c_str(), O_RDWR);
      ioctl(fd, TIOCSCTTY, 0);
      ioctl(fd, TIOCSWINSZ, &size);
      for (int target = 0; target <= 2; ++target) dup2(fd, target);
      setenv("TERM", "ansi", 1);
      const std::string port_text = std::to_string(port);
      execlp("telnet", "telnet", "127.0.0.1", port_text.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    fcntl(controller_.get(), F_SETFL, O_NONBLOCK);
  }
  ~TelnetCaller() { HangUp(); }
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  // Reads what telnet shows until `done` holds of it, or `limit` passes.
  bool ReadUntil(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    char buffer[16384];
    while (!done(shown_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd in{controller_.get(), POLLIN, 0};
      if (poll(&in, 1, static_cast<int>(left.count())) != 1) continue;
      const ssize_t got = read(controller_.get(), buffer, sizeof buffer);
      if (got <= 0) return done(shown_);  // telnet is gone
      shown_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }
  bool Shows(std::string_view text, std::chrono::milliseconds limit) {
    return ReadUntil([&](const std::string& shown) { return shown.find(text) != std::string::npos; }, limit);
  }
  // The door's frames: its entry, then at least `bytes` more.
  bool ShowsFrames(std::size_t bytes, std::chrono::milliseconds limit) {
    return ReadUntil(
        [&](const std::string& shown) {
          const std::size_t at = shown.find(kDoorEnterBytes);
          return at != std::string::npos && shown.size() - at >= bytes;
        },
        limit);
  }
  void Type(std::string_view keys) {
    ASSERT_EQ(write(controller_.get(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // The caller drops the line: telnet killed, its connection reset.
  void HangUp() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  const std::string& shown() const { return shown_; }

 private:
  platform::UniqueFd controller_;
  pid_t pid_ = 0;
  std::string shown_;
};

// The command line of a systemd service unit's ExecStart, as systemd
// splits it: words, single-quoted groups, "$$" a "$".
std::vector<std::string> ExecStartOf(const std::string& unit_text, const std::string& program) {
  std::istringstream lines(unit_text);
  std::string line;
  while (std::getline(lines, line) && !line.starts_with("ExecStart=")) {
  }
  std::string command = line.substr(std::string("ExecStart=").size());
  for (std::size_t at; (at = command.find("@HARBOR_INTRO_PROGRAM@")) != std::string::npos;)
    command.replace(at, std::string("@HARBOR_INTRO_PROGRAM@").size(), program);
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, in_word = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '\'') {
      quoted = !quoted;
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '$' && i + 1 < command.size() && command[i + 1] == '$') {
      word += '$';
      ++i;
      in_word = true;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

class DoorChainTest : public testing::IntroProgramTest {
 protected:
  void SetUp() override {
    IntroProgramTest::SetUp();
    if (IsSkipped()) return;
    for (const char* tool : {"telnet", "socat"}) {
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (tools/install-dependencies test)";
    }
  }
  // socat accepts one caller on a free port and becomes the door (nofork),
  // with the socket as `address_options` place it.
  pid_t StartSocat(int port, const std::string& door_command, const std::string& address_options,
                   std::vector<std::pair<std::string, std::string>> env = {}) {
    launch_ = Launch{{"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                      "EXEC:" + door_command + ",nofork" + address_options},
                     "",
                     std::move(env)};
    return StartProgram(launch_, dir_.path());
  }
  pid_t StartSocketActivate(int port, const std::vector<std::string>& command,
                            const std::vector<std::string>& settings = {}) {
    std::vector<std::string> argv = {"systemd-socket-activate", "--inetd", "-a", "-l",
                                     "127.0.0.1:" + std::to_string(port)};
    argv.insert(argv.end(), settings.begin(), settings.end());
    argv.insert(argv.end(), command.begin(), command.end());
    launch_ = Launch{argv, ""};
    return StartProgram(launch_, dir_.path());
  }
  std::string Unit(const std::string& name) {
    return ReadText(std::filesystem::path(INTRO_SYSTEMD_UNITS) / name);
  }
  // "Child N died with code C" of systemd-socket-activate: C.
  std::optional<int> ChildCode() {
    const std::string err = ReadText(dir_.path() / "stderr");
    const std::size_t at = err.find(" died with code ");
    if (at == std::string::npos) return std::nullopt;
    return std::atoi(err.c_str() + at + std::string(" died with code ").size());
  }
  void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    launch_.time_limit = std::chrono::seconds(5);
    FinishProgram(pid, launch_, dir_.path());
  }

  Launch launch_;
};

constexpr std::chrono::seconds kLimit{10};
constexpr std::size_t kFrameBytes = 20000;

// Each hand-over: frames on the caller's screen, one key (no Enter) ends
// the door, and the caller's screen is given back.
TEST_F(DoorChainTest, TelnetReachesTheDoorThroughEachHandOverAndOneKeyEndsIt) {
  const std::string door32 = dir_.File("door32.sys"), door32_0 = dir_.File("DOOR32.SYS.0");
  testing::WriteFile(
      door32, testing::Bytes("2\r\n7\r\n0\r\nsocat\r\n1\r\nA Caller\r\ncaller\r\n10\r\n30\r\n1\r\n1\r\n"));
  testing::WriteFile(
      door32_0, testing::Bytes("2\r\n0\r\n0\r\nsocat\r\n1\r\nA Caller\r\ncaller\r\n10\r\n30\r\n1\r\n1\r\n"));
  const std::string bbsdev = dir_.File("BBSDEV.DRP");
  testing::WriteFile(bbsdev, testing::Bytes("socket=7\nnode=1\nalias=caller\nminutes=30\n"));
  struct Case {
    const char* name;
    std::string command, options;
    std::vector<std::pair<std::string, std::string>> env;
  };
  const Case cases[] = {
      {"socat stdio, no drop file", intro_ + " --door --seconds 30", "", {}},
      {"socat fd 7, DOOR32.SYS type 2", intro_ + " --door " + door32, ",fdin=7,fdout=7", {}},
      {"socat fd 7, BBSDEV.DRP in BBSDEV_DRP",
       intro_ + " --door",
       ",fdin=7,fdout=7",
       {{"BBSDEV_DRP", bbsdev}}},
      {"socat stdio, DOOR32.SYS naming descriptor 0", intro_ + " --door " + door32_0, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int port = FreePort();
    const pid_t door = StartSocat(port, c.command, c.options, c.env);
    ASSERT_TRUE(WaitFor([&] { return Listening(port); }, kLimit)) << "socat did not listen";
    TelnetCaller caller(port);
    ASSERT_TRUE(caller.ShowsFrames(kFrameBytes, kLimit)) << caller.shown().size() << " bytes";
    ASSERT_EQ(caller.shown().find(kDoorLeaveBytes), std::string::npos) << "the door ended before the key";
    caller.Type("k");
    EXPECT_TRUE(caller.Shows(kDoorLeaveBytes, kLimit)) << "the key did not end the door";
    launch_.time_limit = kLimit;
    const Outcome outcome = FinishProgram(door, launch_, dir_.path());
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  }
}

TEST_F(DoorChainTest, TheSystemdUnitsCommandLineThroughSocketActivationEndsOnOneKey) {
  if (!OnPath("systemd-socket-activate")) GTEST_SKIP() << "systemd-socket-activate is not installed";
  const int port = FreePort();
  const pid_t activate =
      StartSocketActivate(port, ExecStartOf(Unit("harbor-intro-door@.service.in"), intro_));
  ASSERT_TRUE(WaitFor([&] { return Listening(port); }, kLimit));
  TelnetCaller caller(port);
  ASSERT_TRUE(caller.ShowsFrames(kFrameBytes, kLimit)) << caller.shown().size() << " bytes";
  caller.Type(" ");
  EXPECT_TRUE(caller.Shows(kDoorLeaveBytes, kLimit)) << "the key did not end the door";
  EXPECT_TRUE(WaitFor([&] { return ChildCode().has_value(); }, kLimit));
  EXPECT_EQ(ChildCode(), 0) << ReadText(dir_.path() / "stderr");
  Stop(activate);
}

// The front door of a board in an emulator: the package's unit, its board
// a listener of the test's.
class FrontDoorTest : public DoorChainTest {
 protected:
  void SetUp() override {
    DoorChainTest::SetUp();
    if (IsSkipped()) return;
    if (!OnPath("systemd-socket-activate")) GTEST_SKIP() << "systemd-socket-activate is not installed";
    ASSERT_GT(board_.port, 0);
    port_ = FreePort();
    activate_ = StartSocketActivate(port_, ExecStartOf(Unit("harbor-intro-frontdoor@.service.in"), intro_),
                                    {"-E", "HARBOR_BOARD=127.0.0.1:" + std::to_string(board_.port)});
    ASSERT_TRUE(WaitFor([&] { return Listening(port_); }, kLimit));
  }
  void TearDown() override {
    if (activate_ > 0) Stop(activate_);
  }
  Listener board_;
  int port_ = 0;
  pid_t activate_ = 0;
};

TEST_F(FrontDoorTest, AfterTheKeyTheCallerAndTheBoardReachEachOther) {
  TelnetCaller caller(port_);
  ASSERT_TRUE(caller.ShowsFrames(kFrameBytes, kLimit)) << caller.shown().size() << " bytes";
  ASSERT_FALSE(board_.Accept(0)) << "the board was called before the key";
  caller.Type("k");
  ASSERT_TRUE(caller.Shows(kDoorLeaveBytes, kLimit));
  const platform::UniqueFd board = board_.Accept(10000);
  ASSERT_TRUE(board) << "the caller was not handed to the board";

  caller.Type("hello\r");  // Enter too, for a client still in line mode
  std::string got;
  ASSERT_TRUE(WaitFor(
      [&] {
        char buffer[256];
        const ssize_t n = recv(board.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        return got.find("hello") != std::string::npos;
      },
      kLimit))
      << "the board got '" << got << "'";
  const std::string welcome = "WELCOME TO THE BOARD\r\n";
  ASSERT_EQ(write(board.get(), welcome.data(), welcome.size()), static_cast<ssize_t>(welcome.size()));
  EXPECT_TRUE(caller.Shows("WELCOME TO THE BOARD", kLimit));
}

TEST_F(FrontDoorTest, AfterAHangUpTheChainDoesNotGoOnToTheBoard) {
  TelnetCaller caller(port_);
  ASSERT_TRUE(caller.ShowsFrames(kFrameBytes, kLimit)) << caller.shown().size() << " bytes";
  caller.HangUp();
  ASSERT_TRUE(WaitFor([&] { return ChildCode().has_value(); }, kLimit)) << "the front door did not end";
  EXPECT_FALSE(board_.Accept(0)) << "the board was called for a caller who hung up";
}

}  // namespace
}  // namespace intro
