// The preview command: arguments, reading the board text, choosing where
// the picture goes.
#include "program/preview_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "platform/replace_file.h"
#include "platform/terminal_text.h"
#include "preview/board_text.h"
#include "preview/preview.h"
#include "program_version.h"
#include "screen/console.h"

namespace tidings {
namespace {

constexpr int kCannotRead = 1;
constexpr int kWrongUsage = 64;
// The board text is read in pieces of this size, up to kBoardTextBytes.
constexpr std::size_t kReadPiece = 64 * 1024;

// A name as the user typed it, its control bytes written out.
std::string Shown(std::string_view name) { return platform::EscapeControlBytes(name); }

struct FileFailure {
  std::string message;
};

// What a file that is no ordinary file is.
std::string_view KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "a socket";
}

// The first kBoardTextBytes of the board text, and whether more follows.
struct BoardBytes {
  std::string bytes;
  bool more_follows = false;
};

BoardBytes ReadBoardText(const std::string& path) {
  // O_NONBLOCK: a FIFO in the file's place must not hold the preview up;
  // it is refused below, as everything but an ordinary file is.
  const platform::UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file) throw FileFailure{"cannot open the board text " + Shown(path) + ": " + std::strerror(errno)};
  struct stat info {};
  if (fstat(file.get(), &info) != 0)
    throw FileFailure{"cannot read the board text " + Shown(path) + ": " + std::strerror(errno)};
  if (!S_ISREG(info.st_mode))
    throw FileFailure{"the board text " + Shown(path) + " is " + std::string(KindOf(info.st_mode)) +
                      ", not an ordinary file: name the file itself"};
  BoardBytes text;
  char piece[kReadPiece];
  for (;;) {
    // One byte past the limit tells whether the text goes on.
    const std::size_t wanted = std::min(sizeof piece, kBoardTextBytes + 1 - text.bytes.size());
    const ssize_t n = read(file.get(), piece, wanted);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileFailure{"cannot read the board text " + Shown(path) + ": " + std::strerror(errno)};
    if (n == 0) return text;
    text.bytes.append(piece, static_cast<std::size_t>(n));
    if (text.bytes.size() > kBoardTextBytes) {
      text.bytes.resize(kBoardTextBytes);
      text.more_follows = true;
      return text;
    }
  }
}

void WriteAllTo(int fd, std::string_view bytes, const std::string& what) {
  if (!platform::WriteAll(fd, bytes)) throw FileFailure{"cannot write " + what + ": " + std::strerror(errno)};
}

// The page replaces OUT in one step (platform/replace_file.h): a failure
// leaves the previous page as it was, and a link or anything but an
// ordinary file at OUT is refused; what killed runs left beside it goes.
void WriteHtmlFile(const std::string& path, std::string_view html) {
  platform::RemoveStaleReplacements(path);
  std::string problem;
  if (!platform::ReplaceFile(path, html, problem))
    throw FileFailure{"the web page is not written: " + Shown(problem)};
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
  host->TakeKeysWhileTooSmall({kPreviewEndKeys.begin(), kPreviewEndKeys.end()});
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
    const BoardBytes text = ReadBoardText(path);
    const BoardPicture picture = DrawBoardText(text.bytes, text.more_follows);
    if (html)
      WriteHtmlFile(arguments[3], PreviewHtml(picture, BaseName(path)));
    else if (!isatty(STDOUT_FILENO) || !ViewInTerminal(picture, path))
      WriteAllTo(STDOUT_FILENO, PreviewAnsiText(picture), "the standard output");
    if (!picture.cut.empty())
      std::cerr << "tidings: the preview of " << Shown(path) << " ends early: " << picture.cut << "\n";
    return 0;
  } catch (const FileFailure& failure) {
    std::cerr << "tidings: " << failure.message << "\n";
    return kCannotRead;
  }
}

}  // namespace tidings
