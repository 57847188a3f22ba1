// A program running in a real terminal, for end-to-end tests: a private tmux
// server on its own socket (so tests run in parallel), one detached session of
// a chosen size running one shell command line, keys sent by tmux key name or
// as literal text, and the pane read back as text.
//
//   if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
//   TmuxSession tmux({.command = exe + " --some-flag", .env = {{"HOME", dir}}});
//   ASSERT_TRUE(tmux.WaitFor("Enter the news", 5s)) << tmux.Capture();
//   tmux.SendText("first line");
//   tmux.SendKeys({"Left", "BSpace", "Enter"});
//   std::optional<int> status = tmux.WaitForExit(5s);
//
// How it works:
// - Every session gets a fresh temporary directory holding the server socket
//   (tmux -S), a configuration file and a small run script. The destructor
//   kills the server and removes the directory.
// - Inside the pane TERM is tmux-256color (or xterm-256color when terminfo
//   lacks the former) and LANG/LC_ALL are C.UTF-8; entries of Options::env are
//   exported by the run script after that, so they can override even TERM
//   (e.g. {"TERM", "dumb"}).
// - The run script runs the command line with sh, writes its exit status to a
//   file and then keeps the pane alive (sleeping). So the pane shows exactly
//   what the program left behind, cursor included, and a program that ends at
//   once loses no output. A command killed by signal N reports 128+N, as sh
//   has it.
// - tmux itself is run with fork/exec and an argument vector; no shell quoting
//   is involved except for the env values, which are single-quoted.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

class TmuxSession {
 public:
  struct Options {
    // A shell command line (run with sh in working_dir).
    std::string command{};
    // Extra environment for the command, exported last (may override TERM).
    std::vector<std::pair<std::string, std::string>> env{};
    // Working directory of the command; empty: the test's current directory.
    std::string working_dir{};
    int width = 80;
    int height = 25;
  };

  struct Result {
    int status = -1;  // exit status of tmux itself; -1 if it could not be run
    std::string out;  // its standard output
  };

  // True when a tmux binary can be run.
  static bool Available() {
    static const bool available = Run({"tmux", "-V"}).status == 0;
    return available;
  }

  explicit TmuxSession(Options options) : options_(std::move(options)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tmux-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      return;
    }
    dir_ = pattern;
    socket_ = dir_ + "/sock";
    status_file_ = dir_ + "/status";
    std::string working_dir =
        options_.working_dir.empty() ? std::filesystem::current_path().string() : options_.working_dir;
    {
      std::ofstream conf(dir_ + "/tmux.conf");
      conf << "set -g default-terminal " << PickTerm() << "\n"
           << "set -g status off\n"
           << "set -g escape-time 0\n"
           << "set -g history-limit 1000\n";
    }
    {
      std::ofstream script(dir_ + "/run.sh");
      script << "export LANG=C.UTF-8 LC_ALL=C.UTF-8\n";
      script << "unset TMUX TMUX_PANE\n";
      // Typed lines a failed run keeps stay in the session's directory.
      script << "export XDG_STATE_HOME=" << ShellQuote(dir_ + "/state") << "\n";
      for (const auto& [name, value] : options_.env) {
        script << "export " << name << "=" << ShellQuote(value) << "\n";
      }
      script << "cd " << ShellQuote(working_dir) << " || exit 127\n"
             << "sh -c " << ShellQuote(options_.command) << "\n"
             << "printf '%d\\n' \"$?\" > " << ShellQuote(status_file_ + ".tmp") << " && mv "
             << ShellQuote(status_file_ + ".tmp") << " " << ShellQuote(status_file_) << "\n"
             << "exec sleep 2147483647\n";
    }
    Result started = Tmux({"-f", dir_ + "/tmux.conf", "new-session", "-d", "-s", "main", "-x",
                           std::to_string(options_.width), "-y", std::to_string(options_.height),
                           "sh " + dir_ + "/run.sh"});
    started_ = started.status == 0;
  }

  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  ~TmuxSession() {
    if (started_) {
      Tmux({"kill-server"});
    }
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }

  // True when the server and session came up.
  bool Started() const { return started_; }

  // Sends tmux key names, each as one key: "Left", "BSpace", "IC", "DC",
  // "Home", "End", "PPage", "NPage", "F1", "Enter", "Escape", "C-c", "a", ...
  bool SendKeys(std::initializer_list<std::string> keys) {
    std::vector<std::string> args{"send-keys", "-t", "main"};
    args.insert(args.end(), keys.begin(), keys.end());
    return Tmux(args).status == 0;
  }

  // Sends text literally (UTF-8 allowed), no key name lookup.
  bool SendText(const std::string& text) { return Tmux({"send-keys", "-t", "main", "-l", text}).status == 0; }

  // The visible pane as text, one line per row, trailing blanks dropped.
  std::string Capture() { return Tmux({"capture-pane", "-p", "-t", "main"}).out; }

  // The visible pane with SGR escapes for colours and attributes.
  std::string CaptureWithEscapes() { return Tmux({"capture-pane", "-p", "-e", "-t", "main"}).out; }

  // Row `row` (0-based) of the visible pane; empty past the last row.
  std::string CaptureRow(int row) {
    std::istringstream lines(Capture());
    std::string line;
    for (int i = 0; std::getline(lines, line); ++i) {
      if (i == row) {
        return line;
      }
    }
    return {};
  }

  // Polls the pane until it contains `text`; false on timeout.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (Capture().find(text) != std::string::npos) {
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Polls the pane until it no longer contains `text`; false on timeout.
  bool WaitForGone(const std::string& text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (Capture().find(text) == std::string::npos) {
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Resizes the terminal (the program gets SIGWINCH).
  bool Resize(int width, int height) {
    return Tmux({"resize-window", "-t", "main", "-x", std::to_string(width), "-y", std::to_string(height)})
               .status == 0;
  }

  // Cursor position, 0-based {x, y}, as tmux tracks it.
  std::pair<int, int> Cursor() {
    std::istringstream in(Display("#{cursor_x} #{cursor_y}"));
    int x = -1;
    int y = -1;
    in >> x >> y;
    return {x, y};
  }

  // Whether the program has the cursor shown.
  bool CursorVisible() { return Display("#{cursor_flag}").rfind('1', 0) == 0; }

  // Whether the program is on the alternate screen.
  bool AlternateScreen() { return Display("#{alternate_on}").rfind('1', 0) == 0; }

  // The command's exit status, once it has ended; nullopt while it runs.
  std::optional<int> ExitStatus() const {
    std::ifstream in(status_file_);
    int status = 0;
    if (in >> status) {
      return status;
    }
    return std::nullopt;
  }

  // Waits for the command to end; its exit status, or nullopt on timeout.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (auto status = ExitStatus()) {
        return status;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Any tmux command against this server, e.g. {"display-message", "-p", ...}.
  Result Tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"tmux", "-u", "-S", socket_});
    return Run(args);
  }

  const std::string& Directory() const { return dir_; }

 private:
  std::string Display(const std::string& format) {
    return Tmux({"display-message", "-p", "-t", "main", format}).out;
  }

  static std::string PickTerm() {
    for (const char* dir : {"/usr/share/terminfo/t/tmux-256color", "/lib/terminfo/t/tmux-256color",
                            "/etc/terminfo/t/tmux-256color"}) {
      if (std::filesystem::exists(dir)) {
        return "tmux-256color";
      }
    }
    return "xterm-256color";
  }

  static std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
      if (c == '\'') {
        quoted += "'\\''";
      } else {
        quoted += c;
      }
    }
    return quoted + "'";
  }

  // Runs a program with the test's environment (minus TMUX, plus a UTF-8
  // locale) and returns its exit status and standard output.
  static Result Run(const std::vector<std::string>& args) {
    std::vector<std::string> env_strings;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      std::string entry = *e;
      if (entry.rfind("TMUX=", 0) == 0 || entry.rfind("TMUX_PANE=", 0) == 0 || entry.rfind("LANG=", 0) == 0 ||
          entry.rfind("LC_ALL=", 0) == 0) {
        continue;
      }
      env_strings.push_back(std::move(entry));
    }
    env_strings.emplace_back("LANG=C.UTF-8");
    env_strings.emplace_back("LC_ALL=C.UTF-8");
    std::vector<char*> envp;
    for (auto& s : env_strings) {
      envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> arg_copies = args;
    std::vector<char*> argv;
    for (auto& s : arg_copies) {
      argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    Result result;
    int out_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
      return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    if (spawned != 0) {
      close(out_pipe[0]);
      return result;
    }
    char buffer[4096];
    while (true) {
      ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
      if (n > 0) {
        result.out.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    close(out_pipe[0]);
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return result;
  }

  Options options_;
  std::string dir_;
  std::string socket_;
  std::string status_file_;
  bool started_ = false;
};
