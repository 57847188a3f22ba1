// The pixel pictures' cost per frame, sixel and kitty, at 640x480 and
// 960x720 (two and three screen pixels per frame pixel) and at the largest,
// 2560x1920 (kMostPixelWidth): the encode time of
// a steady frame of the real intro (passes 101-200, each encoded against
// the one before) and its bytes.  Counters:
//   bytes       a steady frame, on average
//   of_full     ... as a fraction of this encoder's full frame
//   img2sixel   (sixel) ... as a fraction of what img2sixel (libsixel)
//               writes for the same frames, scaled the same way: a full
//               redraw of every frame, as an encoder without a picture of
//               the screen sends
//   of_cells    ... as a fraction of the half-block picture's steady frame
//               in the cells the same picture covers at 8x16-pixel cells
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "intro_fixtures.h"
#include "model/intro.h"
#include "terminal/kitty_picture.h"
#include "terminal/sixel_picture.h"
#include "terminal/terminal_picture.h"

namespace intro {
namespace {

using testing::IntroPictures;
using testing::Picture;

PixelFit FitOf(int width) {
  PixelFit fit;
  fit.width = width;
  fit.height = width * 3 / 4;
  return fit;
}

std::unique_ptr<PictureEncoder> MakeEncoder(bool sixel, const PixelFit& fit) {
  if (sixel) return std::make_unique<SixelEncoder>(fit);
  return std::make_unique<KittyEncoder>(fit);
}

// The bytes img2sixel writes for `picture` scaled to `fit`; 0 without it.
std::size_t Img2SixelBytes(const Picture& picture, const PixelFit& fit) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("pixel-bench-" + std::to_string(getpid()) + ".ppm"))
          .string();
  {
    std::ofstream ppm(path, std::ios::binary);
    ppm << "P6\n" << fit.width << " " << fit.height << "\n255\n";
    const Palette8 colours = ExpandPalette(picture.palette);
    for (int y = 0; y < fit.height; ++y) {
      const int sy = SourcePixel(y, fit.height, kScreenHeight);
      for (int x = 0; x < fit.width; ++x) {
        const Rgb8& c = colours[picture.frame[static_cast<std::size_t>(
            sy * kScreenWidth + SourcePixel(x, fit.width, kScreenWidth))]];
        ppm.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
      }
    }
  }
  std::size_t bytes = 0;
  if (FILE* pipe = popen(("img2sixel '" + path + "' 2>/dev/null").c_str(), "r")) {
    char buffer[65536];
    std::size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes += got;
    if (pclose(pipe) != 0) bytes = 0;
  }
  std::filesystem::remove(path);
  return bytes;
}

// The half-block picture's steady bytes for pictures[k + 1] after
// pictures[k], on a grid of cols x rows cells.
std::size_t CellsSteadyBytes(std::size_t k, int cols, int rows) {
  PictureFit grid;
  grid.cols = grid.term_cols = cols;
  grid.rows = grid.term_rows = rows;
  HalfBlockEncoder encoder({ColourMode::kTrueColour, RepeatMode::kAny}, grid);
  std::string out;
  for (std::size_t i : {k, k + 1}) {
    out.clear();
    encoder.Encode(IntroPictures()[i].frame, IntroPictures()[i].palette, out);
  }
  return out.size();
}

// args: picture width, 1 sixel / 0 kitty
void BM_PixelSteadyFrame(benchmark::State& state) {
  const PixelFit fit = FitOf(static_cast<int>(state.range(0)));
  const bool sixel = state.range(1) == 1;
  const std::vector<Picture>& pictures = IntroPictures();
  std::unique_ptr<PictureEncoder> encoder = MakeEncoder(sixel, fit);
  std::string out;
  std::size_t next = 0;
  double bytes = 0, full = 0, frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The terminal shows picture `next`; picture `next + 1` is encoded.
    encoder->Invalidate();
    out.clear();
    encoder->Encode(pictures[next].frame, pictures[next].palette, out);
    full += static_cast<double>(out.size());
    out.clear();
    const Picture& picture = pictures[next + 1];
    state.ResumeTiming();
    encoder->Encode(picture.frame, picture.palette, out);
    benchmark::DoNotOptimize(out.data());
    state.PauseTiming();
    bytes += static_cast<double>(out.size());
    frames += 1;
    next = (next + 1) % (pictures.size() - 1);
    state.ResumeTiming();
  }
  state.counters["bytes"] = bytes / frames;
  state.counters["of_full"] = bytes / full;
  // The same frames through img2sixel and as half blocks (a sample of ten).
  double libsixel = 0, cells = 0, steady = 0;
  for (std::size_t k = 0; k < 90; k += 9) {
    std::unique_ptr<PictureEncoder> sample = MakeEncoder(sixel, fit);
    out.clear();
    sample->Encode(pictures[k].frame, pictures[k].palette, out);
    out.clear();
    sample->Encode(pictures[k + 1].frame, pictures[k + 1].palette, out);
    steady += static_cast<double>(out.size());
    if (sixel) libsixel += static_cast<double>(Img2SixelBytes(pictures[k + 1], fit));
    cells += static_cast<double>(CellsSteadyBytes(k, fit.width / 8, fit.height / 16));
  }
  if (libsixel > 0) state.counters["img2sixel"] = steady / libsixel;
  state.counters["of_cells"] = steady / cells;
  state.SetLabel(sixel ? "sixel" : "kitty");
}

// The first frame: everything drawn.
void BM_PixelFullFrame(benchmark::State& state) {
  const PixelFit fit = FitOf(static_cast<int>(state.range(0)));
  const bool sixel = state.range(1) == 1;
  const Picture& picture = IntroPictures()[1];
  std::unique_ptr<PictureEncoder> encoder = MakeEncoder(sixel, fit);
  std::string out;
  for (auto _ : state) {
    encoder->Invalidate();
    out.clear();
    encoder->Encode(picture.frame, picture.palette, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
  state.SetLabel(sixel ? "sixel" : "kitty");
}

void Sizes(benchmark::internal::Benchmark* bench) {
  for (int sixel : {1, 0}) {
    bench->Args({640, sixel});
    bench->Args({960, sixel});
    // The largest picture, whatever the terminal's size.
    bench->Args({kMostPixelWidth, sixel});
  }
  bench->ArgNames({"width", "sixel"});
  bench->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_PixelSteadyFrame)->Apply(Sizes);
BENCHMARK(BM_PixelFullFrame)->Apply(Sizes);

}  // namespace
}  // namespace intro

BENCHMARK_MAIN();
