// The web page's figures: its size against the GIF of the same frames, the
// cost of one frame in the browser (the model's step and the palette
// expansion, in the page's own WebAssembly and script), and the share of a
// core that headless Chromium (all its processes) takes while the page
// plays, beside what a bare canvas animation, an empty animation-frame loop
// and a CSS animation take.
//
//   build/bench/web_bench [INTRO]        (default: the intro beside bench/)
//
// Needs the intro built with its web page (emscripten) and Chromium; the
// GIF optimiser's figure needs gifsicle.  Prints "skipped" for what it
// cannot measure.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "headless_chromium.h"
#include "intro_fixtures.h"

namespace {

using intro::testing::HeadlessChromium;
using intro::testing::ScratchDir;

constexpr int kGifFrames = 700;  // 10 s of the intro
constexpr int kFramesTimed = 7000;
constexpr int kCpuSeconds = 10;

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::uintmax_t SizeOf(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// CPU time (user + system, in clock ticks) of `root` and every process
// below it.
long TreeTicks(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, long> ticks;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::FILE* file = std::fopen((entry.path() / "stat").c_str(), "r");
    if (file == nullptr) continue;
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    const char* after_name = read ? std::strrchr(line, ')') : nullptr;
    if (after_name == nullptr) continue;
    // Fields from the state on: state ppid ... utime (14th) stime (15th).
    char state = 0;
    int ppid = 0;
    unsigned long utime = 0, stime = 0;
    if (std::sscanf(after_name + 2, "%c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &state, &ppid,
                    &utime, &stime) != 4) {
      continue;
    }
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    parent[pid] = ppid;
    ticks[pid] = static_cast<long>(utime + stime);
  }
  long total = 0;
  for (const auto& [pid, t] : ticks) {
    for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == root) {
        total += t;
        break;
      }
    }
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string intro = argc > 1 && std::string(argv[1]).rfind("--", 0) != 0
                                ? argv[1]
                                : (self.parent_path().parent_path() / "intro").string();
  ScratchDir scratch;
  const std::string page = scratch.File("site/index.html");
  const std::string gif = scratch.File("intro.gif");
  if (!Run(intro + " --web " + scratch.File("site") + " 2>/dev/null")) {
    std::printf("web page figures skipped: %s --web wrote no page (built without emscripten?)\n",
                intro.c_str());
    return 0;
  }
  Run(intro + " --frames " + std::to_string(kGifFrames) + " --gif " + gif);
  const double page_kb = static_cast<double>(SizeOf(page)) / 1000.0;
  const double gif_kb = static_cast<double>(SizeOf(gif)) / 1000.0;
  std::printf("%-58s %.1f KB\n", "web page (index.html, all inlined)", page_kb);
  std::printf("%-58s %.1f KB (page = 1/%.0f of it)\n",
              ("GIF of frames 0-" + std::to_string(kGifFrames) + " (--gif)").c_str(), gif_kb,
              gif_kb / page_kb);
  const std::string optimised = scratch.File("optimised.gif");
  if (Run("gifsicle -O3 " + gif + " -o " + optimised + " 2>/dev/null")) {
    std::printf("%-58s %.1f KB\n", "the same GIF through gifsicle -O3",
                static_cast<double>(SizeOf(optimised)) / 1000.0);
  } else {
    std::printf("%-58s skipped (no gifsicle)\n", "the same GIF through gifsicle -O3");
  }

  if (!intro::testing::HaveChromium()) {
    std::printf("browser figures skipped: no %s\n", intro::testing::kChromium);
    return 0;
  }
  HeadlessChromium browser;
  const std::string url = "file://" + page;
  if (!browser.ok() || !browser.Open(url + "?frame=0", 960, 720)) {
    std::printf("browser figures skipped: %s\n", browser.error().c_str());
    return 0;
  }
  // Frames 1 ... N in turn, each the model's step and the expansion into
  // the canvas's pixels (not drawn); the best of three runs.
  const auto per_frame = browser.Evaluate(
      "intro.ready.then(() => { let best = Infinity; for (let run = 0; run < 3; ++run) {"
      " intro.frame(0); const t0 = performance.now();"
      " for (let k = 1; k <= " +
      std::to_string(kFramesTimed) +
      "; ++k) intro.frame(k);"
      " best = Math.min(best, (performance.now() - t0) / " +
      std::to_string(kFramesTimed) +
      "); }"
      " return String(best); })");
  if (per_frame) {
    std::printf("%-58s %.1f us\n", "one frame in Chromium: model step + palette expansion",
                std::stod(*per_frame) * 1000.0);
  } else {
    std::printf("per-frame figure skipped: %s\n", browser.error().c_str());
  }

  // The dearest frame the page is asked for: ?frame= at its limit, every
  // pass from the start.
  const auto last_frame = browser.Evaluate(
      "intro.ready.then(() => { intro.frame(0); const t0 = performance.now();"
      " const drawn = intro.frame(1000000); return drawn ? String(performance.now() - t0) : 'refused'; })");
  if (last_frame && *last_frame != "refused") {
    std::printf("%-58s %.2f s\n", "the last frame asked for (1000000) from the start",
                std::stod(*last_frame) / 1000);
  } else {
    std::printf("last-frame figure skipped: %s\n", last_frame ? "refused" : browser.error().c_str());
  }

  // The page playing, and for comparison what headless Chromium takes for
  // less: a bare page putting a 320x200 picture, scaled the same way, on
  // its canvas at every animation frame; an animation-frame loop that draws
  // nothing; and a box moved by a CSS animation, which needs no script at
  // all (the least anything changing at every screen refresh costs).
  const std::string bare = scratch.File("bare.html");
  const std::string loop = scratch.File("loop.html");
  const std::string moving = scratch.File("moving.html");
  std::ofstream(bare) << "<!DOCTYPE html><body style=\"margin:0;background:#000\"><canvas id=\"c\" "
                         "width=\"320\" height=\"200\" style=\"width:960px;height:720px;"
                         "image-rendering:pixelated\"></canvas><script>const c = document.getElementById('c')"
                         ".getContext('2d', {alpha: false}); const image = c.createImageData(320, 200); "
                         "let n = 0; const Tick = () => { requestAnimationFrame(Tick); "
                         "image.data[4 * (n++ % 64000)] = 255; c.putImageData(image, 0, 0); }; "
                         "requestAnimationFrame(Tick);</script>";
  std::ofstream(loop) << "<!DOCTYPE html><body style=\"margin:0;background:#000\"><script>"
                         "const Tick = () => requestAnimationFrame(Tick); "
                         "requestAnimationFrame(Tick);</script>";
  std::ofstream(moving) << "<!DOCTYPE html><body style=\"margin:0;background:#000\"><style>"
                           "@keyframes move { to { transform: translateX(600px); } } "
                           "div { width: 320px; height: 200px; background: #a00; "
                           "animation: move 1s linear infinite; }</style><div></div>";
  // And the GIF of the same frames shown the same way, the page's yardstick.
  const std::string gif_page = scratch.File("gif.html");
  std::ofstream(gif_page) << "<!DOCTYPE html><body style=\"margin:0;background:#000\"><img src=\"file://"
                          << gif << "\" style=\"width:960px;height:720px;image-rendering:pixelated\">";
  const std::pair<std::string, std::string> pages[] = {
      {"page playing in headless Chromium at 960x720", url},
      {"the GIF of frames 0-700 in an img at 960x720", "file://" + gif_page},
      {"a bare canvas animation, for comparison", "file://" + bare},
      {"an animation-frame loop drawing nothing", "file://" + loop},
      {"a CSS animation, no script", "file://" + moving},
  };
  // Each in a browser of its own, so that no other tab runs beside it.
  for (const auto& [name, address] : pages) {
    HeadlessChromium alone;
    if (!alone.ok() || !alone.Open(address, 960, 720)) {
      std::printf("CPU figure skipped: %s\n", alone.error().c_str());
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long before = TreeTicks(alone.pid());
    std::this_thread::sleep_for(std::chrono::seconds(kCpuSeconds));
    const long after = TreeTicks(alone.pid());
    const double share = 100.0 * static_cast<double>(after - before) /
                         static_cast<double>(::sysconf(_SC_CLK_TCK)) / kCpuSeconds;
    std::printf("%-58s %.1f%% of one core\n", (name + ", " + std::to_string(kCpuSeconds) + " s").c_str(),
                share);
  }
  return 0;
}
