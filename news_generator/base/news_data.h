// The data the news generator's main line owns for the whole run: the
// twelve configuration values, in file order, and the nine typed lines.
#pragma once

#include <array>
#include <string>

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

// Lines 1-2 are the headline lines, 3-9 the body lines; index 0 is line 1.
inline constexpr int kNewsLines = 9;
using NewsLines = std::array<std::string, kNewsLines>;

// The cells of each line's field on the input screen: the longest line.
inline constexpr int kNewsLineWidth = 77;

}  // namespace tidings
