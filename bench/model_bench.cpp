// The intro's work per frame, without the retrace wait: palette rewrite of
// the bars, strip copy, shift and new column.  Goal: under 2 microseconds.
// And the true-colour expansion of a whole frame that a window display
// needs: goal under 50 microseconds.
#include <benchmark/benchmark.h>

#include <vector>

#include "intro_fixtures.h"
#include "model/intro.h"

namespace {

using intro::testing::NullDisplay;

void BM_FrameOfModelWork(benchmark::State& state) {
  NullDisplay display;
  auto vga = std::make_unique<intro::Vga>(display);
  auto intro_state = std::make_unique<intro::IntroState>();
  const char text[] = "HARBOR BBS   Hamburg, Germany   Press any key ...   ";
  intro::testing::PutScrollText(intro_state->Scroll, text);
  intro::SetUpPicture(*vga, *intro_state);
  for (auto _ : state) {
    intro::RunFrame(*vga, *intro_state);
    benchmark::DoNotOptimize(vga->video_memory());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameOfModelWork);

void BM_ExpandFrameToArgb(benchmark::State& state) {
  NullDisplay display;
  auto vga = std::make_unique<intro::Vga>(display);
  auto intro_state = std::make_unique<intro::IntroState>();
  intro::SetUpPicture(*vga, *intro_state);
  intro::RunFrame(*vga, *intro_state);
  std::vector<std::uint32_t> argb(intro::kFrameBytes);
  for (auto _ : state) {
    intro::ExpandFrameToArgb(*vga, argb.data());
    benchmark::DoNotOptimize(argb.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ExpandFrameToArgb);

}  // namespace

BENCHMARK_MAIN();
