// The data the news generator's main line owns for the whole run: the
// configuration values, in file order, and the nine typed lines.
#pragma once

#include <array>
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

// The values in file order, each with its name: the configuration reader
// fills them in this order, and the tests walk them.  A new value is a
// member above and a row here.
struct NewsConfigValue {
  std::string_view name;
  std::string NewsConfig::*member;
};
inline constexpr std::array kNewsConfigValues = {
    NewsConfigValue{"HeaderTitle", &NewsConfig::HeaderTitle},
    NewsConfigValue{"ReservedValue", &NewsConfig::ReservedValue},
    NewsConfigValue{"NewsDirectory", &NewsConfig::NewsDirectory},
    NewsConfigValue{"NewsFileName", &NewsConfig::NewsFileName},
    NewsConfigValue{"DateStyle", &NewsConfig::DateStyle},
    NewsConfigValue{"HeaderSubtitle", &NewsConfig::HeaderSubtitle},
    NewsConfigValue{"LeadLine", &NewsConfig::LeadLine},
    NewsConfigValue{"TailText", &NewsConfig::TailText},
    NewsConfigValue{"FrameColour", &NewsConfig::FrameColour},
    NewsConfigValue{"HeaderColour", &NewsConfig::HeaderColour},
    NewsConfigValue{"HeadlineColour", &NewsConfig::HeadlineColour},
    NewsConfigValue{"BodyColour", &NewsConfig::BodyColour},
};
// A member without its row (or a row too many) fails here.
static_assert(sizeof(NewsConfig) == kNewsConfigValues.size() * sizeof(std::string),
              "every member of NewsConfig has its row in kNewsConfigValues");

// Lines 1-2 are the headline lines, 3-9 the body lines; index 0 is line 1.
inline constexpr int kNewsLines = 9;
inline constexpr int kHeadlineLines = 2;
using NewsLines = std::array<std::string, kNewsLines>;

// The cells of each line's field on the input screen: the longest line.
inline constexpr int kNewsLineWidth = 77;

}  // namespace tidings
