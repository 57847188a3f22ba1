// The preview command: arguments, reading the board text, choosing where
// the picture goes.
#include "program/preview_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/cp437.h"
#include "hosts/terminal_console.h"
#include "platform/file_descriptor.h"
#include "platform/terminal_text.h"
#include "preview/board_text.h"
#include "preview/preview.h"
#include "program_version.h"
#include "screen/console.h"

namespace tidings {
namespace {

constexpr int kCannotRead = 1;
constexpr int kWrongUsage = 64;
// A board text is a few kilobytes; this bounds what a wrong name can cost.
constexpr std::size_t kMaximumBytes = 4 * 1024 * 1024;

// A name as the user typed it, its control bytes written out.
std::string Shown(std::string_view name) { return platform::EscapeControlBytes(name); }

struct FileFailure {
  std::string message;
};

std::string ReadBoardText(const std::string& path) {
  const platform::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) throw FileFailure{"cannot open the board text " + Shown(path) + ": " + std::strerror(errno)};
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileFailure{"cannot read the board text " + Shown(path) + ": " + std::strerror(errno)};
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > kMaximumBytes)
      throw FileFailure{"the board text " + Shown(path) + " is larger than 4 MiB; is it the right file?"};
  }
  return bytes;
}

void WriteAllTo(int fd, std::string_view bytes, const std::string& what) {
  if (!platform::WriteAll(fd, bytes)) throw FileFailure{"cannot write " + what + ": " + std::strerror(errno)};
}

void WriteHtmlFile(const std::string& path, std::string_view html) {
  platform::UniqueFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file) throw FileFailure{"cannot create " + Shown(path) + ": " + std::strerror(errno)};
  WriteAllTo(file.get(), html, Shown(path));
  if (!file.Close()) throw FileFailure{"cannot write " + Shown(path) + ": " + std::strerror(errno)};
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file's name for the status line, in code page 437 (UTF-8 decoded
// where it is valid, "?" for what code page 437 lacks).
std::string StatusTitle(const std::string& path) {
  std::string title;
  Utf8Decoder decoder;
  for (char c : BaseName(path)) {
    if (const auto code_point = decoder.Feed(static_cast<std::uint8_t>(c)))
      title += static_cast<char>(UnicodeToCp437(*code_point).value_or('?'));
  }
  return title.substr(0, 40);
}

// The viewer on the terminal; false when the terminal cannot be driven.
bool ViewInTerminal(const BoardPicture& picture, const std::string& path) {
  int in_fd = STDIN_FILENO;
  int opened = -1;
  if (!isatty(in_fd)) {
    opened = open("/dev/tty", O_RDONLY | O_CLOEXEC);
    if (opened < 0) return false;
    in_fd = opened;
  }
  struct CloseOpened {
    int fd;
    ~CloseOpened() {
      if (fd >= 0) close(fd);
    }
  } close_opened{opened};
  const char* terminal_type = std::getenv("TERM");
  std::optional<TerminalConsoleHost> host;
  try {
    host.emplace(terminal_type == nullptr ? "" : terminal_type, in_fd, STDOUT_FILENO);
  } catch (const std::runtime_error&) {
    return false;
  }
  Console console(*host);
  RunPreviewViewer(console, picture, StatusTitle(path));
  return true;
}

// What is wrong with a --preview command line that is neither
// "--preview FILE" nor "--preview FILE --html OUT".
std::string PreviewUsageProblem(std::span<char* const> arguments) {
  if (arguments.size() == 1) return "--preview needs the FILE to show";
  if (std::string_view(arguments[2]) != "--html")
    return "after --preview FILE only --html OUT may follow, not " + std::string(arguments[2]);
  if (arguments.size() == 3) return "--html needs the OUT file to write";
  return "nothing may follow --preview FILE --html OUT, not " + std::string(arguments[4]);
}

}  // namespace

bool IsPreviewCommand(std::span<char* const> arguments) {
  return !arguments.empty() && std::string_view(arguments[0]) == "--preview";
}

int RunPreviewCommand(std::span<char* const> arguments) {
  const bool plain = arguments.size() == 2;
  const bool html = arguments.size() == 4 && std::string_view(arguments[2]) == "--html";
  if (!plain && !html) {
    std::cerr << "tidings: " << Shown(PreviewUsageProblem(arguments)) << "\n"
              << harbor::TryHelpLine("tidings");
    return kWrongUsage;
  }
  const std::string path = arguments[1];
  try {
    const BoardPicture picture = DrawBoardText(ReadBoardText(path));
    if (html) {
      WriteHtmlFile(arguments[3], PreviewHtml(picture, BaseName(path)));
      return 0;
    }
    if (isatty(STDOUT_FILENO) && ViewInTerminal(picture, path)) return 0;
    WriteAllTo(STDOUT_FILENO, PreviewAnsiText(picture), "the standard output");
    return 0;
  } catch (const FileFailure& failure) {
    std::cerr << "tidings: " << failure.message << "\n";
    return kCannotRead;
  }
}

}  // namespace tidings
