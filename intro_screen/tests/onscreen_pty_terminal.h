// A program started on a pseudo-terminal of its own (its controlling
// terminal, standard input, output and error), with the test playing the
// terminal: it sets the window size, answers the intro's questions as it
// is told, reads what the program draws and types into it.  For input and
// replies that no real terminal (nor tmux) would pass on as they are.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace intro::testing {

class PtyTerminal {
 public:
  struct Options {
    std::vector<std::string> args;           // the program and its arguments
    std::map<std::string, std::string> env;  // set (an empty value: removed)
    winsize size{.ws_row = 24, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
    // Written back once the question batch (its DA1 request) has come;
    // nothing at all when it is empty.
    std::string answer;
  };

  explicit PtyTerminal(Options options) : options_(std::move(options)) {
    controller_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0) return;
    const std::string terminal = ptsname(controller_);
    ioctl(controller_, TIOCSWINSZ, &options_.size);
    // A descriptor of the terminal side of our own, to look at its modes.
    observer_ = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    if (observer_ < 0 || tcgetattr(observer_, &before_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int fd = open(terminal.c_str(), O_RDWR);  // becomes the controlling terminal
      if (fd < 0) _exit(127);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      for (const auto& [name, value] : options_.env) {
        if (value.empty()) {
          unsetenv(name.c_str());
        } else {
          setenv(name.c_str(), value.c_str(), 1);
        }
      }
      std::vector<char*> argv;
      for (std::string& arg : options_.args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    fcntl(controller_, F_SETFL, fcntl(controller_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyTerminal() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (observer_ >= 0) close(observer_);
    if (controller_ >= 0) close(controller_);
  }
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }
  const termios& modes_before() const { return before_; }
  int observer() const { return observer_; }

  // Takes what the program has written, waiting up to `timeout` for more,
  // and answers the questions when they have come.
  void Read(std::chrono::milliseconds timeout) {
    pollfd in{controller_, POLLIN, 0};
    if (poll(&in, 1, static_cast<int>(timeout.count())) != 1) return;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = read(controller_, buffer, sizeof buffer)) > 0) {
      output_.append(buffer, static_cast<std::size_t>(got));
    }
    if (!answered_ && output_.find("\x1b[c") != std::string::npos) {
      answered_ = true;
      if (!options_.answer.empty()) Type(options_.answer, 0);
    }
  }
  // Reads until `text` has been written after `from`, the program has
  // ended or `timeout` has passed; whether it came.
  bool ReadUntil(const std::string& text, std::chrono::milliseconds timeout, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output_.find(text, from) == std::string::npos) {
      if (Ended() || std::chrono::steady_clock::now() >= deadline) {
        Read(std::chrono::milliseconds(50));
        return output_.find(text, from) != std::string::npos;
      }
      Read(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Types as much of `bytes` from `at` as the terminal takes now.
  std::size_t Type(const std::string& bytes, std::size_t at) {
    const ssize_t put = write(controller_, bytes.data() + at, bytes.size() - at);
    return put > 0 ? static_cast<std::size_t>(put) : 0;
  }
  // A new window size; the kernel tells the program with SIGWINCH.
  void Resize(winsize size) { ioctl(controller_, TIOCSWINSZ, &size); }
  // The exit code (128 + N after signal N), once it has ended.
  std::optional<int> Ended() {
    int status = 0;
    if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_;
  }
  // Reads on until the program has ended or `timeout` has passed.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Ended() && std::chrono::steady_clock::now() < deadline) Read(std::chrono::milliseconds(20));
    Read(std::chrono::milliseconds(50));
    return Ended();
  }
  // The most memory the running program has held (VmHWM), in kB.
  long PeakMemoryKb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string word;
    while (status >> word) {
      if (word == "VmHWM:") {
        long kb = 0;
        status >> kb;
        return kb;
      }
    }
    return -1;
  }
  // The terminal's modes are as they were before the program started.
  bool ModesAsBefore() const {
    termios after{};
    if (tcgetattr(observer_, &after) != 0) return false;
    return after.c_lflag == before_.c_lflag && after.c_iflag == before_.c_iflag &&
           after.c_oflag == before_.c_oflag && after.c_cflag == before_.c_cflag;
  }
  // Input the program left unread on the terminal: read raw, after the
  // program has ended (and its modes have been looked at).
  std::string Leftover() const {
    termios raw = before_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 1;
    tcsetattr(observer_, TCSANOW, &raw);
    std::string left(4096, '\0');
    const ssize_t got = read(observer_, left.data(), left.size());
    tcsetattr(observer_, TCSANOW, &before_);
    left.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return left;
  }

 private:
  Options options_;
  int controller_ = -1, observer_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::string output_;
  bool answered_ = false;
  std::optional<int> status_;
};

}  // namespace intro::testing
