// The news file read back: the nine lines of a file in the layout
// FormatNewsFile writes (news_writer.h), for `tidings --edit`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/news_data.h"

namespace tidings {

// The nine lines, or why the file is not in the layout.  A file in the
// layout with some lines the editor cannot show gives the others, each of
// those empty, named in `lines_not_read` and `why_not`.
struct NewsReadBack {
  std::optional<NewsLines> lines;
  std::string why_not;              // "record 9 does not begin with its colour code"
  std::vector<int> lines_not_read;  // news lines 1 to 9 left empty in `lines`
};

// The nine lines of a news file in either header layout, in code page
// 437: the colour code and the blank in front of each taken out, the
// header's fields, date and padding, the rules and the credit line
// recognised and passed over.  The frame, header and headline colours are
// taken from the file's own rule lines, so a file written with colours
// since changed is read back too; the body colour is `body_colour` when
// all seven body records begin with it, else the "@X" codes in front of
// each.  A line the editor could not show as it stands (longer than its
// field, or holding the fill character "_"), or a line record without its
// colour code, is not read; the rest are.
NewsReadBack ReadNewsLines(std::string_view news_file, std::string_view body_colour);

}  // namespace tidings
