// The terminal picture's cost per frame: sampling the frame into cells,
// mapping the DAC to terminal colours and encoding the changed cells, for a
// first frame (everything drawn) and for steady-state frames of the real
// intro (passes 101-200 of the frame loop, each encoded against the one
// before).  Counters: bytes per frame, and the steady frame's bytes as a
// fraction of a full redraw of the same frame (`of_full`, same terminal
// features; `of_plain`, a full redraw without REP).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "intro_fixtures.h"
#include "model/intro.h"
#include "terminal/terminal_picture.h"

namespace intro {
namespace {

using testing::IntroPictures;
using testing::Picture;

TerminalCaps CapsOf(int features) {
  switch (features) {
    case 0: return {ColourMode::kTrueColour, RepeatMode::kAny};         // xterm, VTE, kitty
    case 1: return {ColourMode::kTrueColour, RepeatMode::kBlanksOnly};  // tmux
    case 2: return {ColourMode::kTrueColour, RepeatMode::kNone};
    default: return {ColourMode::kPalette256, RepeatMode::kAny};
  }
}

const char* NameOf(int features) {
  switch (features) {
    case 0: return "truecolour+REP";
    case 1: return "truecolour+REP_blanks";
    case 2: return "truecolour";
    default: return "256colour+REP";
  }
}

PictureFit GridOf(int cols, int rows) {
  PictureFit fit;
  fit.cols = fit.term_cols = cols;
  fit.rows = fit.term_rows = rows;
  return fit;
}

std::size_t FullRedrawBytes(const Picture& picture, TerminalCaps caps, const PictureFit& fit) {
  HalfBlockEncoder encoder(caps, fit);
  std::string out;
  encoder.Encode(picture.frame, picture.palette, out);
  return out.size();
}

// args: cells wide, cells high, terminal features
void BM_TerminalFirstFrame(benchmark::State& state) {
  const PictureFit fit = GridOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const TerminalCaps caps = CapsOf(static_cast<int>(state.range(2)));
  const Picture& picture = IntroPictures()[1];
  HalfBlockEncoder encoder(caps, fit);
  std::string out;
  for (auto _ : state) {
    encoder.Invalidate();
    out.clear();
    encoder.Encode(picture.frame, picture.palette, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
  state.SetLabel(NameOf(static_cast<int>(state.range(2))));
}

void BM_TerminalSteadyFrame(benchmark::State& state) {
  const PictureFit fit = GridOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const TerminalCaps caps = CapsOf(static_cast<int>(state.range(2)));
  const std::vector<Picture>& pictures = IntroPictures();
  std::string out;
  HalfBlockEncoder encoder(caps, fit);
  std::size_t next = 0;
  double bytes = 0, full = 0, plain = 0, frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The terminal shows picture `next`; picture `next + 1` is encoded.
    encoder.Invalidate();
    out.clear();
    encoder.Encode(pictures[next].frame, pictures[next].palette, out);
    out.clear();
    const Picture& picture = pictures[next + 1];
    state.ResumeTiming();
    encoder.Encode(picture.frame, picture.palette, out);
    benchmark::DoNotOptimize(out.data());
    state.PauseTiming();
    bytes += static_cast<double>(out.size());
    full += static_cast<double>(FullRedrawBytes(picture, caps, fit));
    plain += static_cast<double>(FullRedrawBytes(picture, CapsOf(2), fit));
    frames += 1;
    next = (next + 1) % (pictures.size() - 1);
    state.ResumeTiming();
  }
  state.counters["bytes"] = bytes / frames;
  state.counters["of_full"] = bytes / full;
  state.counters["of_plain"] = bytes / plain;
  state.SetLabel(NameOf(static_cast<int>(state.range(2))));
}

void Grids(benchmark::internal::Benchmark* bench) {
  for (int features = 0; features < 4; ++features) {
    bench->Args({160, 50, features});
    bench->Args({320, 100, features});
  }
  // The largest picture, whatever the terminal's size: 640x240 cells.
  bench->Args({kMostPictureCols, kMostPictureCols * 3 / 8, 0});
  bench->ArgNames({"cols", "rows", "features"});
  bench->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_TerminalFirstFrame)->Apply(Grids);
BENCHMARK(BM_TerminalSteadyFrame)->Apply(Grids);

}  // namespace
}  // namespace intro

BENCHMARK_MAIN();
