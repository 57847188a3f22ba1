// The intro's start-up as a small tool's: the whole process of
// `intro --frames 0 --png DIR` (start, load its libraries, check its stamp,
// write the still picture into a new DIR, end) against /bin/true, the two
// started in turn,
// pair after pair, each pair's ratio kept, so that the machine's drift in
// speed cancels out of the ratio.  The wall time from the start to the end
// of each process, its CPU time (user and system) from wait4(2).  DIR is
// removed before each run, outside the time: a picture written over the
// last one would time the file system too (ext4 writes a file truncated
// after a write out at once).
//
// Counters: the ratio intro / true of each pair, wall and CPU, as min,
// median and max; each program's median wall time in milliseconds.  The
// intro of the build (not stripped, its debugging information in its file)
// and, as INTRO_PROGRAM=PATH gives it, any other, e.g. an installed one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ProcessTime {
  double wall_s = 0, cpu_s = 0;
};

// Runs `argv` to its end, its output thrown away; nothing when it cannot be
// started or fails.
std::optional<ProcessTime> RunProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return ProcessTime{wall.count(), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

struct Spread {
  double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median, values.back()};
}

void BM_IntroStartupAgainstTrue(benchmark::State& state) {
  const char* chosen = std::getenv("INTRO_PROGRAM");
  const std::string intro = chosen != nullptr ? chosen : INTRO_BUILT_PROGRAM;
  const std::filesystem::path frames = std::filesystem::temp_directory_path() / "intro-startup-bench";
  const std::vector<std::string> intro_run = {intro, "--frames", "0", "--png", frames.string()};
  const std::vector<std::string> true_run = {"/bin/true"};
  // One of each first, not counted: the files in the page cache.
  if (!RunProcess(intro_run) || !RunProcess(true_run)) {
    state.SkipWithError(("cannot run " + intro + " --frames 0 --png, or /bin/true").c_str());
    return;
  }
  std::vector<double> wall_ratio, cpu_ratio, intro_ms, true_ms;
  for (auto _ : state) {
    std::filesystem::remove_all(frames);
    const std::optional<ProcessTime> a = RunProcess(intro_run);
    const std::optional<ProcessTime> b = RunProcess(true_run);
    if (!a || !b) {
      state.SkipWithError("a run failed");
      break;
    }
    wall_ratio.push_back(a->wall_s / b->wall_s);
    // The CPU times are counted in the kernel's ticks of accounting: a pair
    // in which /bin/true got none says nothing of the ratio.
    if (b->cpu_s > 0) cpu_ratio.push_back(a->cpu_s / b->cpu_s);
    intro_ms.push_back(a->wall_s * 1e3);
    true_ms.push_back(b->wall_s * 1e3);
  }
  std::filesystem::remove_all(frames);
  if (wall_ratio.empty()) return;
  const Spread wall = SpreadOf(wall_ratio);
  state.counters["wall_min"] = wall.min;
  state.counters["wall_median"] = wall.median;
  state.counters["wall_max"] = wall.max;
  if (!cpu_ratio.empty()) {
    const Spread cpu = SpreadOf(cpu_ratio);
    state.counters["cpu_min"] = cpu.min;
    state.counters["cpu_median"] = cpu.median;
    state.counters["cpu_max"] = cpu.max;
  }
  state.counters["intro_ms"] = SpreadOf(intro_ms).median;
  state.counters["true_ms"] = SpreadOf(true_ms).median;
}
BENCHMARK(BM_IntroStartupAgainstTrue)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
