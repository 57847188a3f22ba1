// The real intro for a board's callers: the ANSI file of --ans drawn by
// ansilove, still and animated, cell for cell as our own rendition of the
// frames; the door of --door over a loopback TCP connection that socat
// accepts and hands to the door through a DOOR32.SYS, with a caller that
// presses a key and one that hangs up; the command line's new words.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ansi/door_display.h"
#include "ansi/sauce.h"
#include "ansi_replay.h"
#include "ansi_support.h"
#include "e2e_program_run.h"
#include "platform/file_descriptor.h"
#include "test_support/program_run.h"

namespace intro {
namespace {

using tidings::testing::Launch;
using tidings::testing::Outcome;

class AnsiProgramTest : public testing::StampedIntroTest {
 protected:
  // ansilove's picture of the file against our rendition of a frame.
  void ExpectAnsiloveShows(const std::string& path, const TextScreen& screen, bool ice) {
    if (!testing::HaveAnsilove()) GTEST_SKIP() << "ansilove is not installed";
    if (!look_.ok) look_ = testing::CalibrateAnsilove(dir_);
    ASSERT_TRUE(look_.ok);
    const std::optional<testing::RgbImage> image = testing::RenderWithAnsilove(path, ice);
    ASSERT_TRUE(image) << "ansilove failed on " << path;
    EXPECT_EQ(testing::CompareWithScreen(*image, screen, look_), "");
  }

  testing::AnsiloveLook look_;
};

TEST_F(AnsiProgramTest, TheStillShowsTheBoardsNameAndAnsiloveDrawsItCellForCell) {
  const std::string path = dir_.File("still.ans");
  const Outcome run = Run({program_, "--ans", path});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const std::vector<std::uint8_t> file = testing::ReadFile(path);
  ASSERT_GT(file.size(), 1 + kSauceBytes);
  // Code page 437 characters and ESC, the end-of-file byte, the record.
  const std::size_t data = file.size() - 1 - kSauceBytes;
  for (std::size_t i = 0; i < data; ++i) {
    ASSERT_TRUE(file[i] >= 0x20 || file[i] == 0x1B) << "byte " << int{file[i]} << " at " << i;
  }
  EXPECT_EQ(
      std::string(file.begin() + static_cast<long>(data) + 1, file.begin() + static_cast<long>(data) + 8),
      "SAUCE00");
  const int still = StillFrameFor(testing::TextBlock(testing::kBoardText));
  const TextScreen shown = testing::AnsiFrames(testing::kBoardText, still, Backgrounds::kEight).back();
  testing::AnsiReplay replay(false);
  replay.Play(std::string(file.begin(), file.begin() + static_cast<long>(data)));
  EXPECT_TRUE(replay.faults.empty()) << replay.faults.front();
  EXPECT_EQ(testing::ScreenDifferences(shown, replay.screen), "");
  std::string scroll_line;
  for (int col = 0; col < kTextCols; ++col)
    scroll_line += static_cast<char>(shown[CellIndex(col, kScrollTextRow)].glyph);
  EXPECT_TRUE(scroll_line.starts_with("HARBOR BBS   -   Hamburg")) << scroll_line;
  ExpectAnsiloveShows(path, shown, false);
}

TEST_F(AnsiProgramTest, AnAnimationOf300FramesEndsAtFrame300WithAndWithoutIce) {
  for (const bool ice : {false, true}) {
    SCOPED_TRACE(ice ? "--ice" : "8 backgrounds");
    const std::string path = dir_.File(ice ? "ice.ans" : "eight.ans");
    std::vector<std::string> argv = {program_, "--ans", path, "--frames", "300"};
    if (ice) argv.push_back("--ice");
    const Outcome run = Run(argv);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::uint8_t> file = testing::ReadFile(path);
    ASSERT_GT(file.size(), 1 + kSauceBytes);
    // Byte 105 of the SAUCE record holds its flags, and bit 0 tells a viewer to show bright
    // backgrounds instead of blinking.
    EXPECT_EQ(file[file.size() - kSauceBytes + 105] & 1, ice ? 1 : 0) << "the iCE flag";
    const TextScreen last =
        testing::AnsiFrames(testing::kBoardText, 300, ice ? Backgrounds::kSixteen : Backgrounds::kEight)[300];
    ExpectAnsiloveShows(path, last, ice);
  }
}

TEST_F(AnsiProgramTest, CommandLineErrorsOfTheNewWords) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    int exit_code;
  };
  const std::string drop = dir_.File("door32.sys");
  testing::WriteFile(drop,
                     testing::Bytes("2\r\n7\r\n0\r\nBBS\r\n1\r\nA B\r\nab\r\n10\r\nsome\r\n1\r\n1\r\n"));
  const Case cases[] = {
      {{"--ans"}, "--ans needs a file name", 64},
      {{"--ans", "x.ans", "--png", "d"},
       "--ans writes an ANSI file; it goes with --frames or --frame, --ice and --utf8 only",
       64},
      {{"--ans", "x.ans", "--frames", "3", "--frame", "2"}, "--frame picks the frame of a still", 64},
      {{"--frame", "2"}, "--frame picks the frame of a still", 64},
      {{"--ans", "x.ans", "--frame", "-1"}, "--frame needs a number from 0 to 1000000, not '-1'", 64},
      {{"--ad", "x.txt", "--ice"}, "--ad writes a message-area ad; it goes with --plain and --utf8 only", 64},
      {{"--ad"}, "--ad needs a file name", 64},
      {{"--plain"}, "--plain needs --ad", 64},
      {{"--utf8"}, "--utf8 needs --ans, --ad or --door", 64},
      {{"--ad", dir_.File("missing/ad.ans")}, "cannot create a file in " + dir_.File("missing"), 3},
      {{"--door", "--frames", "3"}, "--door plays the intro to a caller", 64},
      {{"--bps", "9600"}, "--bps and --seconds need --door", 64},
      {{"--door", "--seconds", "0"}, "--seconds needs a number from 1 to 1000000, not '0'", 64},
      {{"--ice"}, "--ice needs --ans or --door", 64},
      {{"--door", drop}, "door32.sys: line 9 (minutes left) should be a number", 1},
      {{"--door", dir_.File("none.sys")}, "none.sys: No such file or directory", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome run = Run([&] {
      std::vector<std::string> argv = {program_};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      return argv;
    }());
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// A TCP port on the loopback that is free now.
int FreePort() {
  platform::UniqueFd probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The zeroed address leaves the port at 0, which asks the system to choose one; getsockname then
  // tells which. The probe closes on return, so that socat can bind the port. A result of 0 means
  // failure, and the callers check for it.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
  socklen_t size = sizeof address;
  getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// socat may not be listening yet when this is called, so it tries up to 200 times with 20 ms
// between, about 4 seconds in all. Each try takes a new socket, since the state of one whose
// connect failed is unspecified. An empty descriptor means that no try succeeded.
platform::UniqueFd Connect(int port) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

// Reads from `fd` until `enough` bytes came, the peer closed, or the time
// ran out.
void ReadInto(int fd, std::string& bytes, std::size_t enough, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[8192];
  // `enough` counts what `bytes` already holds, so a second call with the same string goes on
  // where the first stopped. With npos it reads until the peer closes or the time is up.
  while (bytes.size() < enough && std::chrono::steady_clock::now() < deadline) {
    // Waiting in slices of 100 ms lets the loop look at the deadline even when nothing arrives.
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, 100) != 1) continue;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// The frames the stream passed through, in order: at every CUP (each of
// the door's frames starts with one) the screen is compared with the next
// frames of the run.  The frames matched; `last` the last of them.
int MatchFrames(const std::string& stream, const std::vector<TextScreen>& frames, testing::AnsiReplay& replay,
                int& last) {
  int matched = 0;
  last = -1;
  std::size_t from = 0;
  const auto check = [&] {
    // The search only goes forward, so the matches are in order, and it allows for frames the door
    // left out: after frame 10 it tries 11 to 80. A screen that matches none of them is passed
    // over and leaves `last` as it was.
    for (int k = last + 1; k < static_cast<int>(frames.size()) && k <= last + 70; ++k) {
      if (testing::ScreenDifferences(frames[static_cast<std::size_t>(k)], replay.screen).empty()) {
        last = k;
        ++matched;
        return;
      }
    }
  };
  // The search starts at byte 1, because a sequence at byte 0 has no screen before it to compare.
  for (std::size_t at = stream.find("\x1b[", 1); at != std::string::npos; at = stream.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    // Steps over the parameters to the final letter. "\x1b[12;40H" stops at H and counts as a CUP;
    // "\x1b[1;33m" stops at m and is passed over.
    while (end < stream.size() &&
           (std::isdigit(static_cast<unsigned char>(stream[end])) || stream[end] == ';'))
      ++end;
    if (end >= stream.size() || stream[end] != 'H') continue;
    // Plays up to the CUP but not the CUP itself, so the check sees the screen as the bytes before
    // it left it.
    replay.Play(std::string_view(stream).substr(from, at - from));
    from = at;
    check();
  }
  // No CUP follows the last frame, so the rest is played and checked here; otherwise that frame
  // would not be counted.
  replay.Play(std::string_view(stream).substr(from));
  check();
  return matched;
}

class DoorProgramTest : public AnsiProgramTest {
 protected:
  void SetUp() override {
    AnsiProgramTest::SetUp();
    // A skip in the base class returns only from its own SetUp, so it has to be asked for here.
    if (IsSkipped()) return;
    if (std::system("command -v socat >/dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed";
  }
  // socat accepts one connection on a free loopback port and hands its
  // socket to the door as descriptor 7, which the drop file names.
  pid_t StartDoor(int port, const std::vector<std::string>& options) {
    const std::string drop = dir_.File("door32.sys");
    testing::WriteFile(drop, testing::Bytes("2\r\n7\r\n0\r\nHarbor Test\r\n1\r\nJane Caller\r\njc\r\n"
                                            "10\r\n30\r\n1\r\n1\r\n"));
    std::string command = program_ + " --door " + drop;
    // The command becomes part of a socat address, which is split at blanks and ends at a comma;
    // neither may occur in the paths or options.
    for (const std::string& option : options) command += " " + option;
    // With nofork the door takes over socat's own process, so the pid returned here, and the exit
    // code collected later, are the door's. The launch is kept because FinishProgram needs it too.
    launch_ = Launch{{"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                      "EXEC:" + command + ",nofork,fdin=7,fdout=7"},
                     ""};
    return tidings::testing::StartProgram(launch_, dir_.path());
  }
  Launch launch_;
};

TEST_F(DoorProgramTest, ACallerSeesTheAnimationUntilTheirKeyAndGetsTheScreenBack) {
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const pid_t door = StartDoor(port, {});
  platform::UniqueFd caller = Connect(port);
  ASSERT_TRUE(caller) << "socat did not listen";
  // The caller's telnet agrees to tell its size, and tells 80x25.
  using namespace std::string_view_literals;
  const std::string naws("\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0"sv);
  ASSERT_EQ(write(caller.get(), naws.data(), naws.size()), static_cast<ssize_t>(naws.size()));
  std::string stream;
  ReadInto(caller.get(), stream, 20000, std::chrono::seconds(20));
  ASSERT_GE(stream.size(), 20000u);
  ASSERT_EQ(write(caller.get(), "k", 1), 1);
  ReadInto(caller.get(), stream, std::string::npos, std::chrono::seconds(20));
  const Outcome outcome = tidings::testing::FinishProgram(door, launch_, dir_.path());
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_NE(outcome.err.find(" line=telnet "), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find(" ended=key"), std::string::npos) << outcome.err;

  // The door's telnet offers (WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO NAWS)
  // and the size question come first.
  const std::string opening = std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x1F") + std::string(kSizeProbe);
  ASSERT_TRUE(stream.starts_with(opening)) << testing::Bytes(stream.substr(0, 40)).size();
  stream.erase(0, opening.size());
  ASSERT_TRUE(stream.starts_with(kDoorEnterBytes));
  ASSERT_TRUE(stream.ends_with(kDoorLeaveBytes)) << "the colours reset, the cursor shown below the picture";
  const std::string frames_part = stream.substr(0, stream.size() - kDoorLeaveBytes.size());
  const std::vector<TextScreen> frames =
      testing::AnsiFrames(testing::kBoardText, 70 * 40, Backgrounds::kEight);
  testing::AnsiReplay replay(false);
  int last = -1;
  const int matched = MatchFrames(frames_part, frames, replay, last);
  EXPECT_TRUE(replay.faults.empty()) << replay.faults.front();
  EXPECT_GE(matched, 30) << "frames the stream passed through";
  ASSERT_GE(last, 0);
  EXPECT_EQ(testing::ScreenDifferences(frames[static_cast<std::size_t>(last)], replay.screen), "")
      << "the stream ends on a whole frame";
  // ansilove, fed what the caller got, shows that frame.
  const std::string path = dir_.File("caller.ans");
  testing::WriteFile(path, testing::Bytes(frames_part));
  ExpectAnsiloveShows(path, frames[static_cast<std::size_t>(last)], false);
}

TEST_F(DoorProgramTest, ACallerWhoHangsUpEndsTheDoorCleanly) {
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const pid_t door = StartDoor(port, {"--seconds", "60"});
  platform::UniqueFd caller = Connect(port);
  ASSERT_TRUE(caller) << "socat did not listen";
  std::string stream;
  ReadInto(caller.get(), stream, 10000, std::chrono::seconds(20));
  ASSERT_GE(stream.size(), 10000u);
  caller.Reset();
  launch_.time_limit = std::chrono::seconds(10);
  const Outcome outcome = tidings::testing::FinishProgram(door, launch_, dir_.path());
  EXPECT_EQ(outcome.exit_code, 5) << "ended by the hang-up, not killed: " << outcome.err;
  EXPECT_NE(outcome.err.find(" ended=hang-up"), std::string::npos) << outcome.err;
}

// SIGTERM, SIGHUP or SIGINT from the board: the caller's screen is given
// back, and the exit code says which signal it was (128 + N).
TEST_F(DoorProgramTest, ASignalFromTheBoardEndsTheDoorWithItsNumber) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    const int port = FreePort();
    ASSERT_GT(port, 0);
    const pid_t door = StartDoor(port, {"--seconds", "60"});
    platform::UniqueFd caller = Connect(port);
    ASSERT_TRUE(caller) << "socat did not listen";
    std::string stream;
    ReadInto(caller.get(), stream, 10000, std::chrono::seconds(20));
    ASSERT_GE(stream.size(), 10000u);
    kill(door, signal_number);  // socat has become the door (nofork)
    // Reads until the door closes the connection, so that the leave bytes sent after the signal
    // are in `stream`.
    ReadInto(caller.get(), stream, std::string::npos, std::chrono::seconds(20));
    launch_.time_limit = std::chrono::seconds(10);
    const Outcome outcome = tidings::testing::FinishProgram(door, launch_, dir_.path());
    // SIGTERM is 15, for example, so the door must end with 143.
    EXPECT_EQ(outcome.exit_code, 128 + signal_number) << outcome.err;
    EXPECT_TRUE(stream.ends_with(kDoorLeaveBytes)) << "the caller's screen given back";
  }
}

// A caller that sends a hostile telnet stream as fast as loopback takes it:
// every command and negotiation, NUL storms, CR NUL pairs' NULs alone, and
// at the end an unended subnegotiation.  No byte of it is a key: the door
// keeps its time limit, and a signal still ends it at once.
TEST_F(DoorProgramTest, AHostileTelnetFloodNeitherEndsNorHoldsTheDoor) {
  std::string storm;
  for (int command = 240; command <= 254; ++command) {
    for (int option = 0; option < 40; ++option) {
      storm += '\xFF';
      storm += static_cast<char>(command);
      if (command >= 251) storm += static_cast<char>(option);
    }
  }
  storm += std::string(4096, '\0');
  for (int i = 0; i < 500; ++i) storm += "\xFF\xF1";  // IAC NOP
  struct Case {
    const char* name;
    int signal_number;  // 0: the time runs out
    int exit_code;
  };
  for (const Case c : {Case{"the time runs out", 0, 4}, Case{"SIGTERM", SIGTERM, 128 + SIGTERM}}) {
    SCOPED_TRACE(c.name);
    const int port = FreePort();
    ASSERT_GT(port, 0);
    const pid_t door = StartDoor(port, {"--seconds", c.signal_number == 0 ? "2" : "60"});
    platform::UniqueFd caller = Connect(port);
    ASSERT_TRUE(caller) << "socat did not listen";
    std::atomic<bool> stop = false;
    std::atomic<long long> flooded = 0;
    std::thread flood([&] {
      for (long long sent = 0; !stop && sent < 100'000'000LL;) {
        const ssize_t put = send(caller.get(), storm.data(), storm.size(), MSG_NOSIGNAL);
        if (put <= 0) break;
        sent += put;
        flooded = sent;
      }
      const std::string unended = "\xFF\xFA\x18" + std::string(100000, 'x');
      if (!stop) send(caller.get(), unended.data(), unended.size(), MSG_NOSIGNAL);
    });
    std::string stream;
    const auto started = std::chrono::steady_clock::now();
    if (c.signal_number != 0) {
      ReadInto(caller.get(), stream, 20000, std::chrono::seconds(20));
      kill(door, c.signal_number);
    }
    ReadInto(caller.get(), stream, std::string::npos, std::chrono::seconds(20));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    stop = true;
    shutdown(caller.get(), SHUT_RDWR);
    flood.join();
    launch_.time_limit = std::chrono::seconds(10);
    const Outcome outcome = tidings::testing::FinishProgram(door, launch_, dir_.path());
    EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.err;
    EXPECT_GT(flooded.load(), 1'000'000) << "the flood got through";
    EXPECT_TRUE(stream.ends_with(kDoorLeaveBytes)) << "the caller's screen given back";
    if (c.signal_number == 0) {
      EXPECT_GT(seconds, 1.5);
      EXPECT_LT(seconds, 5.0) << "the time limit kept";
    }
    EXPECT_NE(outcome.err.find(c.signal_number == 0 ? " ended=time-up" : " ended=signal"), std::string::npos)
        << outcome.err;
  }
}

// A descriptor that is a socket but no caller's connection is an error
// said on standard error, not a call that hung up, and the caller's line
// gets no message.
TEST_F(AnsiProgramTest, TheDoorRefusesASocketThatIsNoCallersLine) {
  const std::string drop = dir_.File("door32.sys");
  testing::WriteFile(
      drop, testing::Bytes("2\r\n0\r\n0\r\nHarbor Test\r\n1\r\nJane\r\njc\r\n10\r\n30\r\n1\r\n1\r\n"));
  struct Case {
    const char* name;
    int type;
    bool listening;
    const char* problem;
  };
  const Case cases[] = {
      {"listening", SOCK_STREAM, true, "descriptor 0 is a listening socket"},
      {"unconnected", SOCK_STREAM, false, "descriptor 0 is a socket that is not connected"},
      {"datagram", SOCK_DGRAM, false, "descriptor 0 is a socket without a stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::UniqueFd sock(socket(AF_INET, c.type, 0));
    ASSERT_TRUE(sock);
    if (c.listening) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(bind(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ASSERT_EQ(listen(sock.get(), 1), 0);
    }
    // The socket as the door's standard input and output, named by the
    // drop file as descriptor 0.
    const std::string command = "exec " + program_ + " --door " + drop + " <&" + std::to_string(sock.get()) +
                                " >&" + std::to_string(sock.get());
    const Outcome outcome = Run({"/bin/sh", "-c", command});
    EXPECT_EQ(outcome.exit_code, 1) << outcome.err;
    EXPECT_NE(outcome.err.find(c.problem), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(" ended=error exit=1"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("VGACard"), outcome.err.rfind("VGACard")) << "said once, on stderr";
  }
}

}  // namespace
}  // namespace intro
