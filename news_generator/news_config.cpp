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
#include "news_config.h"

#include <array>
#include <string>

#include "error_screen.h"
#include "run_error.h"
#include "screen_texts.h"

namespace tidings {
namespace {

constexpr char kQuote = '"';
constexpr char kEndOfFileMark = '\x1A';

class ValueReader {
 public:
  explicit ValueReader(std::string_view bytes) : bytes_(bytes) {}

  // The next value; `index` (1-12) names it in the error's detail.
  std::string Next(int index) {
    while (More() && Peek() == ' ') ++at_;
    if (!More() || Peek() == kEndOfFileMark)
      throw RunError(error::kInputPastEnd, "configuration value " + std::to_string(index) +
                                               " of 12 missing: the file ends before it");
    if (Peek() == kQuote) return Quoted();
    return Plain();
  }

 private:
  bool More() const { return at_ < bytes_.size(); }
  char Peek() const { return bytes_[at_]; }

  // A CR just consumed takes an LF right after it along.
  void SkipLineFeedAfterReturn() {
    if (More() && Peek() == '\n') ++at_;
  }

  std::string Quoted() {
    ++at_;  // the opening quote
    const std::size_t close = bytes_.find(kQuote, at_);
    const std::size_t end = close == std::string_view::npos ? bytes_.size() : close;
    std::string value(bytes_.substr(at_, end - at_));
    at_ = close == std::string_view::npos ? end : end + 1;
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
      if (c != '\t' && c != '\n') value += c;
    }
    return value;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace

NewsConfig ParseNewsConfig(std::string_view bytes) {
  NewsConfig config;
  // File order.
  const std::array<std::string*, 12> values = {
      &config.HeaderTitle,    &config.ReservedValue, &config.NewsDirectory, &config.NewsFileName,
      &config.DateStyle,      &config.HeaderSubtitle, &config.LeadLine,     &config.TailText,
      &config.FrameColour,    &config.HeaderColour,  &config.HeadlineColour, &config.BodyColour,
  };
  ValueReader reader(bytes);
  for (std::size_t i = 0; i < values.size(); ++i) *values[i] = reader.Next(static_cast<int>(i) + 1);
  return config;
}

NewsConfig ReadNewsConfig(DosFiles& files, std::string_view ConfigFileName) {
  return ParseNewsConfig(files.ReadFile(ConfigFileName));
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
