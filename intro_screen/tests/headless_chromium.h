// Headless Chromium driven over the DevTools protocol on a pipe, for the
// web page's tests and measurements: open a page at a given size, wait for
// it to load, evaluate script in it and take the result.
//
// --remote-debugging-pipe: the browser reads commands from fd 3 and writes
// replies and events to fd 4, each message one JSON text ended by a NUL.
// Only the few fields the tests need are picked out of the replies.
#pragma once

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "intro_fixtures.h"

namespace intro::testing {

inline constexpr char kChromium[] = "/usr/bin/chromium";

inline bool HaveChromium() { return ::access(kChromium, X_OK) == 0; }

// The JSON string that starts at `at` (just after its opening quote).
inline std::string JsonString(const std::string& json, std::size_t at) {
  std::string out;
  for (std::size_t i = at; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '"') return out;
    if (c != '\\' || i + 1 >= json.size()) {
      out += c;
      continue;
    }
    const char e = json[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        const unsigned code = static_cast<unsigned>(std::stoul(json.substr(i + 1, 4), nullptr, 16));
        i += 4;
        if (code < 0x80) {
          out += static_cast<char>(code);
        } else if (code < 0x800) {
          out += static_cast<char>(0xC0 | code >> 6);
          out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | code >> 12);
          out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
          out += static_cast<char>(0x80 | (code & 0x3F));
        }
        break;
      }
      default: out += e;
    }
  }
  return out;
}

// The string value of the first "key":"..." in `json`; nothing without one.
inline std::optional<std::string> JsonField(const std::string& json, const std::string& key) {
  const std::string marker = "\"" + key + "\":\"";
  const std::size_t at = json.find(marker);
  if (at == std::string::npos) return std::nullopt;
  return JsonString(json, at + marker.size());
}

// Undoes base64 (RFC 4648, with padding).
inline std::vector<std::uint8_t> FromBase64(const std::string& text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    bits = bits << 6 | static_cast<std::uint32_t>(digits.find(c));
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

// A screenshot: 0xRRGGBB row by row.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
};

// A JSON string literal of `text`.
inline std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

class HeadlessChromium {
 public:
  // Starts the browser; `ok()` says whether it runs.
  HeadlessChromium() {
    int commands[2], replies[2];
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0) return;
    std::vector<std::string> args = {kChromium,
                                     "--headless=new",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-quic",
                                     "--user-data-dir=" + profile_.path().string(),
                                     "--remote-debugging-pipe"};
    if (::geteuid() == 0) args.push_back("--no-sandbox");  // refused as root otherwise
    args.push_back("about:blank");
    pid_ = ::fork();
    if (pid_ == 0) {
      // Copied out of the way first: a pipe end may already be fd 3 or 4,
      // and dup2 onto itself would keep its close-on-exec flag.
      const int from_test = ::fcntl(commands[0], F_DUPFD, 10);
      const int to_test = ::fcntl(replies[1], F_DUPFD, 10);
      ::dup2(from_test, 3);
      ::dup2(to_test, 4);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(kChromium, argv.data());
      ::_exit(127);
    }
    ::close(commands[0]);
    ::close(replies[1]);
    to_browser_ = commands[1];
    from_browser_ = replies[0];
  }

  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  ~HeadlessChromium() {
    if (pid_ > 0) {
      session_.clear();  // a command to the browser, not to the tab
      Send("Browser.close", "{}", false);
      ::close(to_browser_);
      for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (i == 99) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, nullptr, 0);
        }
      }
    }
    if (from_browser_ >= 0) ::close(from_browser_);
  }

  bool ok() const { return pid_ > 0 && to_browser_ >= 0; }
  pid_t pid() const { return pid_; }

  // Opens `url` in a new tab whose viewport is width x height CSS pixels at
  // `scale` device pixels each, and waits for its load event.  False with
  // `error` set when it fails.
  bool Open(const std::string& url, int width, int height, double scale = 1.0) {
    const std::string target = Send("Target.createTarget", R"({"url":"about:blank"})");
    const auto target_id = JsonField(target, "targetId");
    if (!target_id) return Failed("no tab: " + target);
    const std::string attached =
        Send("Target.attachToTarget", R"({"targetId":")" + *target_id + R"(","flatten":true})");
    const auto session = JsonField(attached, "sessionId");
    if (!session) return Failed("cannot attach: " + attached);
    session_ = *session;
    Send("Page.enable", "{}");
    Resize(width, height, scale);
    events_.clear();
    Send("Page.navigate", R"({"url":)" + JsonQuote(url) + "}");
    if (!WaitFor("\"method\":\"Page.loadEventFired\"")) return Failed("the page did not load");
    return true;
  }

  // Sets the viewport's size in CSS pixels and its device pixel ratio.
  void Resize(int width, int height, double scale) {
    Send("Emulation.setDeviceMetricsOverride",
         "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
             ",\"deviceScaleFactor\":" + std::to_string(scale) + ",\"mobile\":false}");
  }

  // Evaluates `expression` in the page, waiting for a promise to settle; the
  // value as a string (an expression should give a string).  Nothing, with
  // `error` set, when it throws or the browser does not answer.
  std::optional<std::string> Evaluate(const std::string& expression) {
    const std::string reply = Send("Runtime.evaluate", R"({"expression":)" + JsonQuote(expression) +
                                                           R"(,"awaitPromise":true,"returnByValue":true})");
    if (reply.find("\"exceptionDetails\"") != std::string::npos || reply.empty()) {
      Failed("the script failed: " + reply.substr(0, 2000));
      return std::nullopt;
    }
    return JsonField(reply, "value");
  }

  // What the tab shows, in device pixels; nothing, with `error` set, when
  // it cannot be had.
  std::optional<Screenshot> TakeScreenshot() {
    const std::string reply = Send("Page.captureScreenshot", R"({"format":"png"})");
    const auto data = JsonField(reply, "data");
    if (!data) {
      Failed("no screenshot: " + reply.substr(0, 2000));
      return std::nullopt;
    }
    const std::vector<std::uint8_t> png = FromBase64(*data);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
      Failed(std::string("the screenshot is no PNG: ") + image.message);
      return std::nullopt;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) {
      Failed(std::string("the screenshot cannot be read: ") + image.message);
      return std::nullopt;
    }
    Screenshot shot{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
      shot.rgb.push_back(std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2]);
    }
    return shot;
  }

  const std::string& error() const { return error_; }

 private:
  bool Failed(const std::string& error) {
    error_ = error;
    return false;
  }

  // Sends a command and returns its reply ("" when none came in time).
  std::string Send(const std::string& method, const std::string& params, bool wait = true) {
    const int id = ++last_id_;
    std::string message = "{\"id\":" + std::to_string(id) + ",";
    if (!session_.empty()) message += "\"sessionId\":\"" + session_ + "\",";
    message += "\"method\":\"" + method + "\",\"params\":" + params + "}";
    message += '\0';
    for (std::size_t done = 0; done < message.size();) {
      const ssize_t n = ::write(to_browser_, message.data() + done, message.size() - done);
      if (n <= 0) return "";
      done += static_cast<std::size_t>(n);
    }
    if (!wait) return "";
    const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    std::string reply;
    while (Next(reply)) {
      if (reply.starts_with(prefix)) return reply;
      events_.push_back(reply);
    }
    return "";
  }

  // Waits for an event holding `marker`, among those already come too.
  bool WaitFor(const std::string& marker) {
    for (const std::string& event : events_) {
      if (event.find(marker) != std::string::npos) return true;
    }
    std::string message;
    while (Next(message)) {
      if (message.find(marker) != std::string::npos) return true;
      events_.push_back(message);
    }
    return false;
  }

  // The next message from the browser; false after 60 s without one.
  bool Next(std::string& message) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      if (const std::size_t end = buffer_.find('\0'); end != std::string::npos) {
        message = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{from_browser_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[65536];
      const ssize_t n = ::read(from_browser_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  ScratchDir profile_;  // a fresh user data directory
  pid_t pid_ = -1;
  int to_browser_ = -1, from_browser_ = -1;
  int last_id_ = 0;
  std::string session_;
  std::string buffer_;
  std::vector<std::string> events_;
  std::string error_;
};

}  // namespace intro::testing
