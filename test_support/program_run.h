// Running the built tidings executable (TIDINGS_EXE) for end-to-end tests:
// standard input from a string, standard output and error caught, extra
// environment entries, a working directory, and a time limit after which
// the program is killed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace tidings::testing {

// The executable under test; empty when the test runs outside ctest.
inline std::string TidingsExecutable() {
  const char* exe = std::getenv("TIDINGS_EXE");
  return exe ? exe : "";
}

// True when `program` is found on PATH.
inline bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string dirs = path;
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

struct Outcome {
  int exit_code = -1;  // -1: killed or not started
  std::string out;
  std::string err;
};

struct Launch {
  std::vector<std::string> argv;
  std::string input;
  std::vector<std::pair<std::string, std::string>> env{};  // added or replacing
  std::string working_dir{};
  std::chrono::seconds time_limit{20};
  std::string stdout_path{};  // instead of the capture file, e.g. "/dev/full"
};

// Starts a program and returns its process id (0 when it cannot start);
// `scratch` is a directory for the capture files.
inline pid_t StartProgram(const Launch& launch, const std::filesystem::path& scratch) {
  const auto in_path = scratch / "stdin", err_path = scratch / "stderr";
  const auto out_path =
      launch.stdout_path.empty() ? scratch / "stdout" : std::filesystem::path(launch.stdout_path);
  std::ofstream(in_path, std::ios::binary) << launch.input;

  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : launch.env) replaced |= entry.rfind(name + "=", 0) == 0;
    if (!replaced) env_strings.push_back(std::move(entry));
  }
  for (const auto& [name, value] : launch.env) env_strings.push_back(name + "=" + value);
  // Typed lines a failed run keeps go to the scratch directory, never to
  // the home of whoever runs the tests.
  const bool state_given = std::any_of(launch.env.begin(), launch.env.end(),
                                       [](const auto& entry) { return entry.first == "XDG_STATE_HOME"; });
  if (!state_given) {
    std::erase_if(env_strings, [](const std::string& entry) { return entry.starts_with("XDG_STATE_HOME="); });
    env_strings.push_back("XDG_STATE_HOME=" + (scratch / "state").string());
  }
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = launch.argv;
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (!launch.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.working_dir.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : 0;
}

// Waits for a program started by StartProgram to end, killing it after
// `time_limit`, and collects what it wrote.
inline Outcome FinishProgram(pid_t pid, const Launch& launch, const std::filesystem::path& scratch) {
  Outcome outcome;
  if (pid == 0) return outcome;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + launch.time_limit;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  auto slurp = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  if (launch.stdout_path.empty()) outcome.out = slurp(scratch / "stdout");
  outcome.err = slurp(scratch / "stderr");
  return outcome;
}

// Runs a program to its end; `scratch` is a directory for the capture files.
inline Outcome RunProgram(const Launch& launch, const std::filesystem::path& scratch) {
  return FinishProgram(StartProgram(launch, scratch), launch, scratch);
}

// Every file below `root` with its content, paths relative to it.
inline std::vector<std::pair<std::string, std::string>> Tree(const std::filesystem::path& root) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string content;
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(in), {});
    }
    files.emplace_back(std::filesystem::relative(entry.path(), root).string(), content);
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace tidings::testing
