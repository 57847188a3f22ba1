// The data the news generator's main line owns for the whole run: the
// configuration values, in file order, and the nine typed lines.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tidings {

struct NewsConfig {
  std::string HeaderTitle;
  std::string ReservedValue;
  std::string NewsDirectory;
  std::string NewsFileName;
  std::string DateStyle;
  std::string HeaderSubtitle;
  std::string LeadLine;
  std::string TailText;
  std::string FrameColour;
  std::string HeaderColour;
  std::string HeadlineColour;
  std::string BodyColour;
  friend bool operator==(const NewsConfig&, const NewsConfig&) = default;
};

// What `--check` looks at in a value that a run takes as it stands.
enum class ValueCheck {
  kNone,            // any text: read and not used, or written as given
  kHeaderTitle,     // the header line's first field: longer than its width is cut
  kHeaderSubtitle,  // the header line's second field: the same
  kNewsDirectory,   // empty: the run fails (error 5)
  kNewsFileName,    // ending in BAK: the file is its own backup
  kDateStyle,       // a word that begins with A selects the standard layout
  kColourCode,      // not "@X" and two hexadecimal digits
};

// The values in file order, one row each: the configuration reader fills
// them in this order, `--check` names and checks them by their rows, the
// help, the messages and the tests count them, and a test holds the
// manual page, the README and examples/harbor.cfg to the rows.  A value's
// number in messages and documents is its position, from 1.  A new value
// is a member above and a row here.
struct NewsConfigValue {
  std::string_view name;
  std::string NewsConfig::*member;
  std::string_view label;  // in messages, after "value N, the ": "header title"
  ValueCheck check = ValueCheck::kNone;
  // Whether a file may end before this value, which is then empty; only
  // values at the end may, so that no value moves.
  bool may_be_missing = false;
};
inline constexpr std::array kNewsConfigValues = {
    NewsConfigValue{"HeaderTitle", &NewsConfig::HeaderTitle, "header title", ValueCheck::kHeaderTitle},
    NewsConfigValue{"ReservedValue", &NewsConfig::ReservedValue, "reserved value"},
    NewsConfigValue{"NewsDirectory", &NewsConfig::NewsDirectory, "news directory",
                    ValueCheck::kNewsDirectory},
    NewsConfigValue{"NewsFileName", &NewsConfig::NewsFileName, "news file name", ValueCheck::kNewsFileName},
    NewsConfigValue{"DateStyle", &NewsConfig::DateStyle, "date style", ValueCheck::kDateStyle},
    NewsConfigValue{"HeaderSubtitle", &NewsConfig::HeaderSubtitle, "header subtitle",
                    ValueCheck::kHeaderSubtitle},
    NewsConfigValue{"LeadLine", &NewsConfig::LeadLine, "lead line"},
    NewsConfigValue{"TailText", &NewsConfig::TailText, "tail text"},
    NewsConfigValue{"FrameColour", &NewsConfig::FrameColour, "frame colour", ValueCheck::kColourCode},
    NewsConfigValue{"HeaderColour", &NewsConfig::HeaderColour, "header colour", ValueCheck::kColourCode},
    NewsConfigValue{"HeadlineColour", &NewsConfig::HeadlineColour, "headline colour",
                    ValueCheck::kColourCode},
    NewsConfigValue{"BodyColour", &NewsConfig::BodyColour, "body colour", ValueCheck::kColourCode},
};
// A member without its row (or a row too many) fails here.
static_assert(sizeof(NewsConfig) == kNewsConfigValues.size() * sizeof(std::string),
              "every member of NewsConfig has its row in kNewsConfigValues");
// Values that may be missing come last.
static_assert(
    [] {
      bool missing_before = false;
      for (const NewsConfigValue& value : kNewsConfigValues) {
        if (missing_before && !value.may_be_missing) return false;
        missing_before = value.may_be_missing;
      }
      return true;
    }(),
    "only the last values of kNewsConfigValues may be missing");

// How many values a file holds at least: the rows that may not be missing.
inline constexpr std::size_t kRequiredConfigValues = [] {
  std::size_t required = 0;
  for (const NewsConfigValue& value : kNewsConfigValues) required += value.may_be_missing ? 0 : 1;
  return required;
}();

// The position of a member's row, from 0.
constexpr std::size_t ConfigValueIndex(std::string NewsConfig::*member) {
  for (std::size_t i = 0; i < kNewsConfigValues.size(); ++i)
    if (kNewsConfigValues[i].member == member) return i;
  return kNewsConfigValues.size();
}

// A value as messages name it: "value 1, the header title".
inline std::string ConfigValueLabel(std::size_t index) {
  return "value " + std::to_string(index + 1) + ", the " + std::string(kNewsConfigValues[index].label);
}

// A number of values as the help and the documents write it: "twelve".
inline constexpr std::array<std::string_view, 21> kCountWords = {
    "no",       "one",     "two",     "three",     "four",     "five",     "six",
    "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",   "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};
static_assert(kNewsConfigValues.size() < kCountWords.size(), "a word for the number of values");
inline constexpr std::string_view kConfigValueCountWord = kCountWords[kNewsConfigValues.size()];

// Lines 1-2 are the headline lines, 3-9 the body lines; index 0 is line 1.
inline constexpr int kNewsLines = 9;
inline constexpr int kHeadlineLines = 2;
using NewsLines = std::array<std::string, kNewsLines>;

// The cells of each line's field on the input screen: the longest line.
inline constexpr int kNewsLineWidth = 77;

}  // namespace tidings
