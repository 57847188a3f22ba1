// The ANSI output's figures: the bytes of each frame (frame 0 whole, the
// later frames as their changes), the cost of composing and encoding one
// frame, and the frames a second a caller's line carries at 38,400 and
// 115,200 bps, by the door's own pacing on a fake clock (ten seconds of
// the intro, the caller reading all the time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ansi/ansi_encoder.h"
#include "ansi/door_display.h"
#include "ansi_support.h"
#include "intro_fixtures.h"
#include "platform/file_descriptor.h"

namespace intro {
namespace {

using testing::kBoardText;

// Bytes of frame 0 and of the changes of frames 1-700 (ten seconds).
void BM_AnsiFrameBytes(benchmark::State& state) {
  const Backgrounds backgrounds = state.range(0) != 0 ? Backgrounds::kSixteen : Backgrounds::kEight;
  std::vector<double> steady;
  double full = 0;
  for (auto _ : state) {
    const std::vector<TextScreen> frames = testing::AnsiFrames(kBoardText, 700, backgrounds);
    AnsiEncoder encoder(backgrounds);
    steady.clear();
    for (std::size_t k = 0; k < frames.size(); ++k) {
      std::string bytes;
      encoder.Encode(frames[k], bytes);
      if (k == 0)
        full = static_cast<double>(bytes.size());
      else
        steady.push_back(static_cast<double>(bytes.size()));
    }
  }
  std::sort(steady.begin(), steady.end());
  double sum = 0;
  for (const double b : steady) sum += b;
  state.counters["full"] = full;
  state.counters["steady_min"] = steady.front();
  state.counters["steady_median"] = steady[steady.size() / 2];
  state.counters["steady_mean"] = sum / static_cast<double>(steady.size());
  state.counters["steady_max"] = steady.back();
  state.SetLabel(backgrounds == Backgrounds::kSixteen ? "iCE" : "8 backgrounds");
}
BENCHMARK(BM_AnsiFrameBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// One steady frame composed into cells and encoded as its changes.
void BM_AnsiComposeAndEncode(benchmark::State& state) {
  const std::vector<testing::Picture>& pictures = testing::IntroPictures();
  AnsiPicture picture(Backgrounds::kEight);
  picture.LoadText(testing::TextBlock(kBoardText));
  AnsiEncoder encoder(Backgrounds::kEight);
  TextScreen screen{};
  std::string bytes;
  std::size_t i = 0;
  for (auto _ : state) {
    const testing::Picture& p = pictures[i % pictures.size()];
    bytes.clear();
    picture.Compose(static_cast<long>(100 + i % pictures.size()), p.frame, p.palette, screen);
    encoder.Encode(screen, bytes);
    benchmark::DoNotOptimize(bytes.data());
    ++i;
  }
}
BENCHMARK(BM_AnsiComposeAndEncode)->Unit(benchmark::kMicrosecond);

// A fake clock that drains the caller's end at each frame's end.
class DrainingClock : public Clock {
 public:
  explicit DrainingClock(int fd) : fd_(fd) {}
  Nanoseconds Now() override { return clock_.Now(); }
  void SleepUntil(Nanoseconds deadline) override {
    char buffer[65536];
    while (read(fd_, buffer, sizeof buffer) > 0) {
    }
    clock_.SleepUntil(deadline);
  }

 private:
  int fd_;
  FakeClock clock_;
};

// args: the line's speed in bps (0: as fast as the socket takes it)
void BM_DoorFramesPerSecond(benchmark::State& state) {
  constexpr int kSeconds = 10;
  long sent = 0, skipped = 0;
  long long bytes = 0;
  for (auto _ : state) {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    platform::UniqueFd door_end(pair[0]), caller_end(pair[1]);
    fcntl(caller_end.get(), F_SETFL, O_NONBLOCK);
    DrainingClock clock(caller_end.get());
    DoorSettings settings;
    settings.line = LineDescriptors{door_end.get(), door_end.get(), true};
    settings.line_bps = state.range(0);
    settings.time_left = std::chrono::seconds(kSeconds);
    settings.screen_cols = 80;
    settings.screen_rows = 25;
    DoorDisplay door(settings, clock, DoorWaits::kOnTheClock);
    std::string console;
    IntroHost host{door, testing::ConsoleInto(console), false,
                   HandingTextTo(testing::IntactWith(kBoardText), door.picture())};
    RunIntro(host);
    sent = door.sent_frames();
    skipped = door.skipped_frames();
    bytes = door.bytes_sent();
  }
  state.counters["frames_per_s"] = static_cast<double>(sent) / kSeconds;
  state.counters["skipped_per_s"] = static_cast<double>(skipped) / kSeconds;
  state.counters["bytes_per_s"] = static_cast<double>(bytes) / kSeconds;
}
BENCHMARK(BM_DoorFramesPerSecond)
    ->Arg(38400)
    ->Arg(115200)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace intro

BENCHMARK_MAIN();
