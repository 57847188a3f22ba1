// Helpers of the intro's on-screen end-to-end tests: running a program with
// a changed environment, a private Xvfb server, the still picture of the
// headless output as the reference, and screenshots read back as pixels.
#pragma once

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/vga.h"

extern char** environ;

namespace intro::testing {

using namespace std::chrono_literals;

inline std::string IntroExe() {
  const char* exe = std::getenv("INTRO_EXE");
  return exe == nullptr ? std::string() : std::string(exe);
}

// intro-probe (intro_probe.cpp): the intro with a frame held on the screen
// and its figures written, for what the installed intro does not tell.
inline std::string ProbeExe() { return INTRO_PROBE_EXE; }

// True when `program` is found on PATH.
inline bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path == nullptr ? "" : path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A child process: the environment of the test with some entries changed
// (an empty value removes the entry), stdin from /dev/null, stdout and
// stderr into files.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::map<std::string, std::string>& env_changes,
        const std::string& out_file, const std::string& err_file) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      std::string name = entry.substr(0, entry.find('='));
      if (env_changes.count(name) == 0) env.push_back(entry);
    }
    for (const auto& [name, value] : env_changes) {
      if (!value.empty()) env.push_back(name + "=" + value);
    }
    std::vector<char*> envp, argv;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_copies = args;
    for (auto& s : arg_copies) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool Started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The exit code (128 + N after signal N), or nothing while it still runs
  // after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        killed_ = WIFSIGNALED(status);
      } else if (std::chrono::steady_clock::now() >= deadline) {
        break;
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
    return status_;
  }
  // It ended by a signal's default action, rather than by exiting.
  bool killed() const { return killed_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool killed_ = false;
};

// Runs a command line with sh; its standard output, or nothing on failure.
inline std::optional<std::string> Shell(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// A private X server on a display number it picks itself (-displayfd: a
// number free of live servers, stale locks of killed ones taken back), ended
// at the end with SIGTERM so that it removes its socket and lock.
class Xvfb {
 public:
  explicit Xvfb(const std::string& scratch) : out_file_(scratch + "/xvfb.out") {
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24",
                                             "-nolisten", "tcp", "-noreset"},
                    std::map<std::string, std::string>{}, out_file_, scratch + "/xvfb.err");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!ready_ && std::chrono::steady_clock::now() < deadline && !server_->Wait(0ms)) {
      std::ifstream out(out_file_);
      std::string number;
      // The number is written, with a line end, once the server listens.
      if (std::getline(out, number) && !out.eof() && !number.empty()) {
        display_ = ":" + number;
        ready_ = true;
      } else {
        std::this_thread::sleep_for(20ms);
      }
    }
  }
  ~Xvfb() {
    if (server_ && server_->Started()) {
      kill(server_->pid(), SIGTERM);
      server_->Wait(2s);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool Ready() const { return ready_; }
  const std::string& display() const { return display_; }

  static bool Available() {
    return OnPath("Xvfb") && OnPath("xdotool") && OnPath("xwd") && OnPath("convert");
  }

 private:
  std::string out_file_;
  std::string display_;
  std::optional<Child> server_;
  bool ready_ = false;
};

// An RGB picture.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 3
  std::array<std::uint8_t, 3> At(int x, int y) const {
    std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }
};

// A binary PPM (P6, maxval 255), as ImageMagick writes it (with a comment
// line holding the window's name).
inline std::optional<RgbImage> ParsePpm(const std::string& data) {
  std::size_t at = 0;
  auto token = [&]() -> std::string {
    while (at < data.size()) {
      if (data[at] == '#') {
        at = data.find('\n', at);
        if (at == std::string::npos) at = data.size();
      } else if (std::isspace(static_cast<unsigned char>(data[at]))) {
        ++at;
      } else {
        break;
      }
    }
    std::size_t start = at;
    while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) ++at;
    return data.substr(start, at - start);
  };
  if (token() != "P6") return std::nullopt;
  RgbImage image;
  image.width = std::atoi(token().c_str());
  image.height = std::atoi(token().c_str());
  if (token() != "255" || image.width <= 0 || image.height <= 0) return std::nullopt;
  ++at;  // the one whitespace byte before the pixels
  std::size_t bytes = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3;
  if (data.size() < at + bytes) return std::nullopt;
  image.pixels.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + bytes));
  return image;
}

// An indexed frame as the headless output writes it: indices and palette.
struct IndexedFrame {
  FrameBuffer indices{};
  std::array<std::array<std::uint8_t, 3>, 256> colours{};
};

inline std::optional<IndexedFrame> ReadIndexedPng(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::optional<IndexedFrame> result;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_image_width(png, info) == kScreenWidth && png_get_image_height(png, info) == kScreenHeight &&
        png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8 &&
        png_get_PLTE(png, info, &palette, &entries) != 0) {
      IndexedFrame frame;
      png_bytepp rows = png_get_rows(png, info);
      for (int y = 0; y < kScreenHeight; ++y) {
        std::copy(rows[y], rows[y] + kScreenWidth, frame.indices.begin() + y * kScreenWidth);
      }
      for (int i = 0; i < entries && i < 256; ++i) {
        frame.colours[static_cast<std::size_t>(i)] = {palette[i].red, palette[i].green, palette[i].blue};
      }
      result = frame;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return result;
}

// The still picture after set-up (frame 0 of the headless output).
inline std::optional<IndexedFrame> StillPicture(const std::string& scratch) {
  std::string dir = scratch + "/reference";
  Child child({IntroExe(), "--frames", "0", "--png", dir}, {}, scratch + "/ref.out", scratch + "/ref.err");
  if (!child.Started() || child.Wait(10s) != 0) return std::nullopt;
  return ReadIndexedPng(dir + "/frame-0000.png");
}

// Whether pixel (x, y) of the picture keeps its colour in every frame: the
// band (outside the scroller's rows 165-180), the title's and slogan's ink,
// the black rows below the band.  The rows behind them change with the bars.
inline bool IsStill(const IndexedFrame& frame, int x, int y) {
  if (y >= 165 && y <= 180) return false;
  std::uint8_t index = frame.indices[static_cast<std::size_t>(y * kScreenWidth + x)];
  return index == 0 || (index >= 191 && index <= 205) || (index >= 210 && index <= 241);
}

// Asks the window to close as its close button would (onscreen_x11_close.cpp).
bool SendCloseRequest(const std::string& display_name, unsigned long window);

}  // namespace intro::testing
