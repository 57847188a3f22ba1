// The door in-process, on a socket pair and on pipes, with a clock that
// reads what the door sent at each frame's end: every frame the caller got
// is frame k of the run, the caller's key, a hang-up and the time left end
// it with exit code 0 and the caller's screen given back, a line speed
// skips frames and keeps the stream within what the line carries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ansi/door_display.h"
#include "ansi_replay.h"
#include "ansi_support.h"
#include "platform/file_descriptor.h"

namespace intro {
namespace {

using testing::AnsiReplay;

// A fake clock that, whenever the door sleeps (after each frame it sent),
// reads what the caller's end of the line has received, as the bytes of
// the frame whose time it is, and then does what the test says (a key, a
// hang-up).
class CallerClock : public Clock {
 public:
  CallerClock(int caller_fd, std::function<void(int frame)> at_frame_end)
      : caller_fd_(caller_fd), at_frame_end_(std::move(at_frame_end)) {}
  Nanoseconds Now() override { return clock_.Now(); }
  void SleepUntil(Nanoseconds deadline) override {
    // The frame whose time it is: the last deadline passed, on the grid the
    // door starts at 0.
    std::size_t frame = static_cast<std::size_t>(Now().count() * kVgaFrameRateMilliHz / 1'000'000'000'000);
    while (grid_.Deadline(static_cast<long>(frame) + 1) <= Now()) ++frame;
    while (frame > 0 && grid_.Deadline(static_cast<long>(frame)) > Now()) --frame;
    if (received.size() < frame + 1) received.resize(frame + 1);
    received[frame] += ReadAll();
    ++sleeps;
    at_frame_end_(static_cast<int>(frame));
    clock_.SleepUntil(deadline);
  }
  std::string ReadAll() const {
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; caller_fd_ >= 0 && (got = read(caller_fd_, buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  // received[k]: the bytes that arrived during frame k.
  std::vector<std::string> received;
  int sleeps = 0;

 private:
  int caller_fd_;
  std::function<void(int)> at_frame_end_;
  FakeClock clock_, grid_clock_;
  FrameClock grid_{grid_clock_};
};

// The door's opening telnet offers: WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO NAWS.
constexpr std::string_view kTelnetOffers = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x1F";

// Settings for a line to the caller's 80x25 screen, so that its size is
// not asked.
DoorSettings SettingsFor(int in_fd, int out_fd, bool telnet) {
  DoorSettings settings;
  settings.line = LineDescriptors{in_fd, out_fd, telnet};
  settings.screen_cols = 80;
  settings.screen_rows = 25;
  return settings;
}

// Undoes the doubling of FFh on a telnet line.
std::string Untelnet(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += bytes[i];
    if (bytes[i] == '\xFF') {
      EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\xFF') << "a lone FFh at " << i;
      ++i;
    }
  }
  return out;
}

IntroOutcome RunDoor(DoorDisplay& door, std::string_view text) {
  std::string console;
  IntroHost host{door, testing::ConsoleInto(console), false,
                 HandingTextTo(testing::IntactWith(text), door.picture())};
  return RunIntro(host);
}

// The screens the caller saw frame by frame against the run's own frames:
// after every frame when none was skipped (a frame that changed nothing
// sends nothing), else after each frame that brought bytes.  The number of
// frames checked.
int CheckFrames(const std::vector<std::string>& received, std::string_view text, bool telnet,
                bool none_skipped) {
  const std::vector<TextScreen> frames =
      testing::AnsiFrames(text, static_cast<int>(received.size()), Backgrounds::kEight);
  AnsiReplay replay(false);
  int got = 0;
  for (std::size_t k = 0; k < received.size(); ++k) {
    if (received[k].empty() && !none_skipped) continue;
    ++got;
    std::string_view bytes = received[k];
    if (k == 0 && telnet) {
      EXPECT_TRUE(bytes.starts_with(kTelnetOffers));
      bytes.remove_prefix(kTelnetOffers.size());
    }
    replay.Play(telnet ? Untelnet(std::string(bytes)) : std::string(bytes));
    EXPECT_TRUE(replay.AtRest()) << "frame " << k;
    EXPECT_EQ(testing::ScreenDifferences(frames[k], replay.screen), "") << "frame " << k;
    EXPECT_FALSE(replay.cursor_shown) << "frame " << k;
  }
  EXPECT_TRUE(replay.faults.empty()) << replay.faults.front();
  return got;
}

void CheckScreenGivenBack(const std::string& rest) {
  EXPECT_TRUE(rest.ends_with(kDoorLeaveBytes)) << testing::Bytes(rest).size();
}

TEST(DoorDisplayTest, OnATelnetSocketEveryFrameIsTheRunsFrameUntilTheCallersKey) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  platform::UniqueFd door_end(pair[0]), caller_end(pair[1]);
  fcntl(caller_end.get(), F_SETFL, O_NONBLOCK);
  // FFh in the text goes out doubled; a negotiation is no key; a key is.
  const std::string text =
      "\xFF"
      "HARBOR BBS  ";
  CallerClock clock(caller_end.get(), [&](int frame) {
    const std::string_view send = frame == 20 ? "\xFF\xFD\x01" : frame == 40 ? "\x1b[A" : "";
    EXPECT_EQ(write(caller_end.get(), send.data(), send.size()), static_cast<ssize_t>(send.size()));
  });
  DoorDisplay door(SettingsFor(door_end.get(), door_end.get(), true), clock, DoorWaits::kOnTheClock);
  const IntroOutcome outcome = RunDoor(door, text);
  EXPECT_EQ(outcome.exit_code, kExitKeyPressed) << outcome.problem;
  ASSERT_EQ(clock.received.size(), 41u) << "frames 0 to 40, the key seen after frame 40";
  EXPECT_TRUE(clock.received[0].starts_with(std::string(kTelnetOffers) + std::string(kDoorEnterBytes)));
  EXPECT_EQ(CheckFrames(clock.received, text, true, true), 41);
  EXPECT_EQ(door.sent_frames(), 41);
  EXPECT_EQ(door.skipped_frames(), 0);
  const std::string rest = clock.ReadAll();
  CheckScreenGivenBack(rest);
  EXPECT_EQ(rest, kDoorLeaveBytes) << "the arrow key taken whole, nothing sent after it";
}

TEST(DoorDisplayTest, WhatWaitsFromBeforeTheDoorIsNoKey) {
  struct Case {
    const char* name;
    std::string before;
  };
  const Case cases[] = {{"LF", "\n"}, {"CR LF", "\r\n"}, {"NUL", std::string(1, '\0')}, {"a key", "x"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    platform::UniqueFd door_end(pair[0]), caller_end(pair[1]);
    fcntl(caller_end.get(), F_SETFL, O_NONBLOCK);
    // The rest of the caller's Enter (or a key) is waiting when the door
    // begins; the key at frame 10 ends it.
    ASSERT_EQ(write(caller_end.get(), c.before.data(), c.before.size()),
              static_cast<ssize_t>(c.before.size()));
    CallerClock clock(caller_end.get(), [&](int frame) {
      if (frame == 10) {
        EXPECT_EQ(write(caller_end.get(), "k", 1), 1);
      }
    });
    DoorDisplay door(SettingsFor(door_end.get(), door_end.get(), true), clock, DoorWaits::kOnTheClock);
    const IntroOutcome outcome = RunDoor(door, testing::kBoardText);
    EXPECT_EQ(outcome.exit_code, kExitKeyPressed) << outcome.problem;
    EXPECT_EQ(clock.received.size(), 11u) << "frames 0 to 10, the key seen after frame 10";
  }
}

TEST(DoorDisplayTest, OnStandardInputAndOutputAHangUpEndsItWithoutACrash) {
  for (const bool close_output : {false, true}) {
    SCOPED_TRACE(close_output ? "the caller's output side gone" : "end of input");
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    platform::UniqueFd caller_keys(in[1]), door_in(in[0]), door_out(out[1]), caller_screen(out[0]);
    fcntl(caller_screen.get(), F_SETFL, O_NONBLOCK);
    CallerClock clock(caller_screen.get(), [&](int frame) {
      if (frame != 25) return;
      // A broken pipe would end the test program if the door let SIGPIPE through.
      (close_output ? caller_screen : caller_keys).Reset();
    });
    DoorDisplay door(SettingsFor(door_in.get(), door_out.get(), false), clock, DoorWaits::kOnTheClock);
    const IntroOutcome outcome = RunDoor(door, testing::kBoardText);
    EXPECT_EQ(outcome.exit_code, kExitKeyPressed) << outcome.problem;
    // After the hang-up the door notices at the latest at its next write.
    EXPECT_GE(clock.received.size(), 26u);
    EXPECT_LE(clock.received.size(), 28u);
    clock.received.resize(26);
    EXPECT_EQ(CheckFrames(clock.received, testing::kBoardText, false, true), 26);
  }
}

TEST(DoorDisplayTest, ALineSpeedSkipsFramesAndTheTimeLeftEndsTheDoor) {
  for (const long bps : {38400L, 115200L}) {
    SCOPED_TRACE(std::to_string(bps) + " bps");
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    platform::UniqueFd door_end(pair[0]), caller_end(pair[1]);
    fcntl(caller_end.get(), F_SETFL, O_NONBLOCK);
    CallerClock clock(caller_end.get(), [](int) {});
    DoorSettings settings = SettingsFor(door_end.get(), door_end.get(), true);
    settings.line_bps = bps;
    settings.time_left = std::chrono::seconds(5);
    DoorDisplay door(settings, clock, DoorWaits::kOnTheClock);
    const IntroOutcome outcome = RunDoor(door, testing::kBoardText);
    EXPECT_EQ(outcome.exit_code, kExitKeyPressed) << outcome.problem;
    // Five seconds of frames, then the end.
    EXPECT_EQ(door.time_in_door(), std::chrono::seconds(5));
    EXPECT_LE(static_cast<double>(clock.received.size()), 5 * kVgaFrameRateHz + 1);
    const long sent = door.sent_frames();
    EXPECT_LE(CheckFrames(clock.received, testing::kBoardText, true, false), sent);
    EXPECT_GT(door.skipped_frames(), 0);
    EXPECT_GT(sent, 5) << "a few frames a second";
    EXPECT_EQ(door.ending(), DoorEnding::kTimeUp);
    // It slept once a frame it sent, no more (and once at the start).
    EXPECT_LE(clock.sleeps, sent + 2);
    // What was sent fits the line's five seconds, but for the frame it was
    // carrying at the end.
    long long bytes = 0;
    for (const std::string& frame : clock.received) bytes += static_cast<long long>(frame.size());
    const long long carried = 5 * bps / 10;
    EXPECT_LE(bytes, carried + 3000) << bytes;
    EXPECT_GE(bytes, carried * 3 / 4) << "the line kept busy";
  }
}

}  // namespace
}  // namespace intro

namespace intro {
namespace {

TEST(DoorLayoutTest, CentresALargerScreenAndNeverWritesTheLastCellOfASmallerOne) {
  struct Case {
    WindowSize size;
    DoorLayout layout;
  };
  const Case cases[] = {
      {{80, 25}, {0, 0, 25, 80, false}},   {{80, 24}, {0, 0, 24, 80, true}},
      {{100, 30}, {2, 10, 25, 80, false}}, {{132, 43}, {9, 26, 25, 80, false}},
      {{79, 25}, {0, 0, 25, 79, true}},    {{120, 24}, {0, 20, 24, 80, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.cols) + "x" + std::to_string(c.size.rows));
    const DoorLayout got = LayoutFor(c.size);
    EXPECT_EQ(got.row_offset, c.layout.row_offset);
    EXPECT_EQ(got.col_offset, c.layout.col_offset);
    EXPECT_EQ(got.rows_shown, c.layout.rows_shown);
    EXPECT_EQ(got.cols_shown, c.layout.cols_shown);
    EXPECT_EQ(got.last_cell_left_out, c.layout.last_cell_left_out);
  }
}

// The door on a pseudo-terminal whose terminal answers the size question
// with a cursor report: every cursor position it then sends lies inside
// the picture's place on that screen.
TEST(DoorLayoutTest, TheTerminalsReportedSizePlacesThePicture) {
  struct Case {
    int cols, rows;
    int first_row, last_row, first_col, last_col;
  };
  // The picture's first row with anything on it is its fourth.
  const Case cases[] = {{80, 24, 4, 24, 1, 80}, {100, 30, 6, 27, 11, 90}, {132, 43, 13, 34, 27, 106}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    platform::UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(master);
    ASSERT_EQ(grantpt(master.get()), 0);
    ASSERT_EQ(unlockpt(master.get()), 0);
    platform::UniqueFd slave(open(ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(slave);
    fcntl(master.get(), F_SETFL, O_NONBLOCK);
    std::string seen;
    CallerClock clock(master.get(), [&](int frame) {
      const std::string reply = "\x1b[" + std::to_string(c.rows) + ";" + std::to_string(c.cols) + "R";
      if (frame == 0 && seen.empty()) {
        seen = "asked";
        EXPECT_EQ(write(master.get(), reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
      }
      if (frame >= 30 && seen == "asked") {
        seen = "keyed";
        EXPECT_EQ(write(master.get(), "q", 1), 1);
      }
    });
    DoorSettings settings;
    settings.line = LineDescriptors{slave.get(), slave.get(), false};
    settings.time_left = std::chrono::seconds(5);  // should the key go astray
    DoorDisplay door(settings, clock, DoorWaits::kOnTheClock);
    const IntroOutcome outcome = RunDoor(door, testing::kBoardText);
    EXPECT_EQ(outcome.exit_code, kExitKeyPressed);
    EXPECT_EQ(door.ending(), DoorEnding::kKey) << "the cursor report is no key";
    EXPECT_EQ(door.screen_size(), (WindowSize{c.cols, c.rows}));
    std::string stream;
    for (const std::string& bytes : clock.received) stream += bytes;
    ASSERT_TRUE(stream.starts_with(kSizeProbe));
    stream.erase(0, kSizeProbe.size());
    int rows_low = 1000, rows_high = 0, cols_low = 1000, cols_high = 0;
    for (std::size_t at = stream.find("\x1b["); at != std::string::npos; at = stream.find("\x1b[", at + 1)) {
      int row = 0, col = 1;
      char end = 0;
      const int got = std::sscanf(stream.c_str() + at, "\x1b[%d%c", &row, &end);
      if (got == 2 && end == ';' && std::sscanf(stream.c_str() + at, "\x1b[%d;%d%c", &row, &col, &end) != 3)
        continue;
      if (end != 'H') continue;
      rows_low = std::min(rows_low, row);
      rows_high = std::max(rows_high, row);
      cols_low = std::min(cols_low, col);
      cols_high = std::max(cols_high, col);
    }
    EXPECT_EQ(rows_low, c.first_row);
    EXPECT_LE(rows_high, c.last_row);
    EXPECT_GE(cols_low, c.first_col);
    EXPECT_LE(cols_high, c.last_col);
  }
}

}  // namespace
}  // namespace intro
