// The DOOR32.SYS reader.
#include "ansi/door32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "platform/file_descriptor.h"

namespace intro {
namespace {

// Turns a drop file on disk into a checked Door32, or into one message saying what is wrong.
// ReadDoor32 loads the bytes under a size limit and hands them to ParseDoor32, which splits them
// into lines and checks these in file order. Number and Text store a value only once it has
// passed, and the first failure ends the parse. The message grows outward: Fail names the line,
// and ReadDoor32 puts the path before it.
constexpr int kLines = 11;
constexpr std::size_t kMaxTextLine = 80;

// What a line shows in a message: its start (the message's writer writes
// control bytes out).
std::string Quoted(std::string_view line) {
  constexpr std::size_t kShown = 40;
  std::string shown(line.substr(0, kShown));
  if (line.size() > kShown) shown += "...";
  return "'" + shown + "'";
}

bool Fail(std::string& problem, int line, std::string_view what, std::string_view got) {
  problem = "line " + std::to_string(line) + " (" + std::string(what) + ") should be " + std::string(got);
  return false;
}

bool Number(std::string_view line, int number, std::string_view what, long low, long high, long& out,
            std::string& problem) {
  const std::string range = "a number from " + std::to_string(low) + " to " + std::to_string(high);
  long value = 0;
  // Tested apart from from_chars, which takes a leading minus: "-0" would parse to 0 and pass a
  // range starting at 0.
  const bool digits_only = !line.empty() && line.find_first_not_of("0123456789") == std::string_view::npos;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
  // On overflow from_chars leaves `value` at 0, which could lie in range, so `ec` has to be tested
  // too.
  if (!digits_only || ec != std::errc{} || end != line.data() + line.size() || value < low || value > high) {
    return Fail(problem, number, what, range + ", not " + Quoted(line));
  }
  out = value;
  return true;
}

bool Text(std::string_view line, int number, std::string_view what, std::string& out, std::string& problem) {
  if (line.size() > kMaxTextLine) {
    return Fail(problem, number, what, "at most " + std::to_string(kMaxTextLine) + " characters long");
  }
  for (const char c : line) {
    // Where char is signed, a byte such as 82h would be negative and fall below 0x20; the cast
    // lets accented letters through.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      return Fail(problem, number, what, "text without control characters, not " + Quoted(line));
  }
  out = std::string(line);
  return true;
}

}  // namespace

std::optional<Door32> ParseDoor32(std::string_view text, std::string& problem) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Reached when the last line has no LF. A text that ends in LF leaves `text` empty instead, so
    // no extra blank line is counted.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (lines.size() > kLines && lines.back().empty()) lines.pop_back();
  // Blank lines are dropped only beyond the eleventh: thirteen lines with two blank at the end
  // pass, while a blank eleventh stays and fails as a node number.
  if (lines.size() != kLines) {
    problem =
        "a DOOR32.SYS has " + std::to_string(kLines) + " lines, this one " + std::to_string(lines.size());
    return std::nullopt;
  }
  Door32 door;
  long type = 0, handle = 0, emulation = 0;
  constexpr long kMaxLong = 2147483647;
  if (!Number(lines[0], 1, "communication type", 0, 2, type, problem) ||
      !Number(lines[1], 2, "socket handle", 0, kMaxLong, handle, problem) ||
      !Number(lines[2], 3, "line speed", 0, kMaxLong, door.line_bps, problem) ||
      !Text(lines[3], 4, "BBS software", door.bbs_name, problem) ||
      !Number(lines[4], 5, "user record", 0, kMaxLong, door.user_record, problem) ||
      !Text(lines[5], 6, "real name", door.real_name, problem) ||
      !Text(lines[6], 7, "handle", door.user_handle, problem) ||
      !Number(lines[7], 8, "security level", 0, kMaxLong, door.security_level, problem) ||
      !Number(lines[8], 9, "minutes left", 0, kMaxLong, door.minutes_left, problem) ||
      !Number(lines[9], 10, "emulation", 0, 4, emulation, problem) ||
      !Number(lines[10], 11, "node number", 0, kMaxLong, door.node, problem)) {
    return std::nullopt;
  }
  door.type = static_cast<CommunicationType>(type);
  door.handle = static_cast<int>(handle);
  door.emulation = static_cast<int>(emulation);
  return door;
}

std::optional<Door32> ReadDoor32(const std::string& path, std::string& problem) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, so the file type test below
  // is reached.
  platform::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file) {
    problem = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    problem = path + ": not an ordinary file";
    return std::nullopt;
  }
  std::string text;
  std::array<char, 1024> buffer;
  for (;;) {
    const ssize_t got = read(file.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = path + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
    // Tested after each append, so `text` never grows past 4096 + 1024 bytes; exactly 4096 is
    // still accepted.
    if (text.size() > kMaxDropFileBytes) {
      problem = path + ": longer than a DOOR32.SYS (" + std::to_string(kMaxDropFileBytes) + " bytes at most)";
      return std::nullopt;
    }
  }
  std::optional<Door32> door = ParseDoor32(text, problem);
  if (!door) problem = path + ": " + problem;
  return door;
}

}  // namespace intro
