// Reading the configuration file, byte by byte, the way a sequential text
// input of the DOS era reads comma- or line-separated values:
//
// - blanks in front of a value are skipped;
// - the end of the file, or a byte 1Ah, where a value should begin is
//   error 62 (input past end);
// - a value that begins with '"' runs to the next '"' (commas and line ends
//   included; the end of the file ends it too); after the closing quote,
//   blanks, tabs and LFs are skipped up to and including a comma, or a CR
//   with the LF right after it; any other byte starts the next value;
// - any other value runs up to a comma, CR, 1Ah or the end of the file;
//   tabs and LFs inside it are dropped, blanks at its end stay; a comma
//   ending it is consumed, a CR together with an LF right after it, and a
//   1Ah stays in place (so the next value fails).
//
// A file with LF-only line ends therefore reads as one long value.
//
// The file is read in small blocks and only as far as the last value,
// so what follows it is never read, however large.  A value is held only up
// to the longest string of the DOS era's BASIC, 32767 bytes; a longer one
// is error 14 (out of string space) instead of memory without bound.
#include "main_line/news_config.h"

#include <array>
#include <functional>
#include <string>

#include "base/cp437.h"
#include "base/run_error.h"
#include "base/screen_texts.h"
#include "main_line/error_screen.h"
#include "platform/shell_word.h"

namespace tidings {
namespace {

constexpr char kQuote = '"';
constexpr char kEndOfFileMark = '\x1A';
constexpr std::size_t kLongestValue = 32767;
constexpr std::size_t kReadBlock = 4096;

// The bytes of the file, block by block; an empty block at the end.
using NextBlock = std::function<std::string_view()>;

class ValueReader {
 public:
  explicit ValueReader(NextBlock next_block) : next_block_(std::move(next_block)) {}

  // The next value; `index` (from 1) names it in the error's detail.
  std::string Next(int index) {
    while (More() && Peek() == ' ') ++at_;
    if (!More() || Peek() == kEndOfFileMark) {
      const std::string found = index == 1 ? "no value"
                                           : "only " + std::to_string(index - 1) + " of the " +
                                                 std::to_string(kNewsConfigValues.size()) + " values";
      throw RunError(error::kInputPastEnd,
                     found + " found: " +
                         (More() ? "an end-of-file mark (byte 1Ah) stands where value " +
                                       std::to_string(index) + " should begin"
                                 : "the file ends where value " + std::to_string(index) + " should begin"));
    }
    if (Peek() == kQuote) return Quoted();
    return Plain();
  }

 private:
  // Whether a byte follows; fetches the next block when this one is used up.
  bool More() {
    if (at_ < block_.size()) return true;
    if (ended_) return false;
    block_ = next_block_();
    at_ = 0;
    ended_ = block_.empty();
    return !ended_;
  }
  char Peek() const { return block_[at_]; }

  void Append(std::string& value, char c) const {
    if (value.size() == kLongestValue)
      throw RunError(error::kOutOfStringSpace, "configuration value longer than 32767 bytes");
    value += c;
  }

  // A CR just consumed takes an LF right after it along.
  void SkipLineFeedAfterReturn() {
    if (More() && Peek() == '\n') ++at_;
  }

  std::string Quoted() {
    ++at_;  // the opening quote
    std::string value;
    while (More()) {
      const char c = Peek();
      ++at_;
      if (c == kQuote) break;
      Append(value, c);
    }
    while (More()) {
      const char c = Peek();
      if (c == ' ' || c == '\t' || c == '\n') {
        ++at_;
      } else if (c == ',') {
        ++at_;
        break;
      } else if (c == '\r') {
        ++at_;
        SkipLineFeedAfterReturn();
        break;
      } else {
        break;  // the start of the next value
      }
    }
    return value;
  }

  std::string Plain() {
    std::string value;
    while (More()) {
      const char c = Peek();
      if (c == kEndOfFileMark) break;  // stays in place
      ++at_;
      if (c == ',') break;
      if (c == '\r') {
        SkipLineFeedAfterReturn();
        break;
      }
      if (c != '\t' && c != '\n') Append(value, c);
    }
    return value;
  }

  NextBlock next_block_;
  std::string_view block_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

NewsConfig ParseValues(NextBlock next_block) {
  NewsConfig config;
  ValueReader reader(std::move(next_block));
  int index = 0;
  for (const NewsConfigValue& value : kNewsConfigValues) config.*value.member = reader.Next(++index);
  return config;
}

}  // namespace

NewsConfig ParseNewsConfig(std::string_view bytes) {
  bool given = false;
  return ParseValues([&]() -> std::string_view {
    if (given) return {};
    given = true;
    return bytes;
  });
}

NewsConfig ReadNewsConfig(DosFiles& files, std::string_view ConfigFileName) {
  std::unique_ptr<InputFile> file = files.OpenInputFile(ConfigFileName);
  std::array<char, kReadBlock> buffer{};
  // The line ends seen, to tell why a file came out short.
  bool line_feeds = false;
  bool returns = false;
  try {
    return ParseValues([&]() -> std::string_view {
      const std::string_view block(buffer.data(), file->Read(buffer));
      line_feeds = line_feeds || block.find('\n') != std::string_view::npos;
      returns = returns || block.find('\r') != std::string_view::npos;
      return block;
    });
  } catch (const RunError& failure) {
    if (failure.number() != error::kInputPastEnd || !line_feeds || returns) throw;
    const std::string host = files.HostPathOf(ConfigFileName);
    const std::string name = platform::ShellWord(host.empty() ? Cp437ToUtf8(ConfigFileName) : host);
    throw RunError(failure.number(),
                   failure.detail() +
                       "; its lines end in LF alone, and a DOS program reads a line up to CR LF, so each"
                       " line reads as part of one value: convert the file with sed -i 's/$/\\r/' " +
                       name + " (or unix2dos " + name + ")");
  }
}

void ShowConfigMissingScreen(Console& console, std::string_view ConfigFileName) {
  DrawFailureScreenTop(console);
  console.Locate(20, 20);
  std::string message(kConfigMissingPrefix);
  message += ConfigFileName;
  message += kConfigMissingSuffix;
  console.Write(message);
  console.EndLine();
  console.EndLine();
}

}  // namespace tidings
