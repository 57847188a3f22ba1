// The news file writer: the date parts taken before the typing, the 21
// records of the news file, and the replacing of the news file in its
// directory with the previous one kept as the backup.
//
// The news file format: code page 437, CR LF after records 1-20, nothing
// after record 21 (no 1Ah).  FormatNewsFile (news_writer.cpp) writes the
// records, one line of it a record, with their numbers.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/news_data.h"
#include "files/dos_files.h"

namespace tidings {

// Four bytes each, month 1 first; May is "Mai" and the byte FFh (the
// non-breaking space), so that every name fills four columns.
inline constexpr std::array<std::string_view, 12> MonthNames = {
    "Jan.", "Feb.", "Mrz.", "Apr.", "Mai\xFF", "Juni", "Juli", "Aug.", "Sep.", "Okt.", "Nov.", "Dez.",
};

// The date parts of the standard header, fixed by PrepareDate for the run.
struct NewsDate {
  std::string DayText;   // two digits
  int MonthNumber = 1;   // 1-12
  std::string YearText;  // four digits
  friend bool operator==(const NewsDate&, const NewsDate&) = default;
};

// The date as DOS gives it, ten characters: "03-05-1997".
std::string DateText(const DosDate& date);
// The date parts, taken from the ten-character form of the date.
NewsDate PrepareDate(const DosDate& today);
NewsDate PrepareDate(DosFiles& files);

// NewsFileName without its last three characters, then "BAK"; error 5 for
// a name of fewer than three characters.
std::string BackupFileName(std::string_view NewsFileName);

// Whether DateStyle selects layout A: exactly "A" or "a".
bool UsesLayoutA(std::string_view DateStyle);

// The widths of the header line's two text fields, HeaderTitle and
// HeaderSubtitle, in the layout DateStyle selects: a longer value is cut,
// a shorter one filled with blanks.
struct HeaderWidths {
  std::size_t title = 0, subtitle = 0;
};
inline constexpr HeaderWidths kStandardHeaderWidths{28, 36}, kLayoutAHeaderWidths{29, 38};
inline HeaderWidths HeaderFieldWidths(std::string_view DateStyle) {
  return UsesLayoutA(DateStyle) ? kLayoutAHeaderWidths : kStandardHeaderWidths;
}

// Record 3 after its colour code and blank: the header fields of the
// layout DateStyle selects, FrameColour and the line end.  `now` is the
// date layout A shows.
std::string WriteHeaderLine(const NewsConfig& config, const NewsDate& prepared, const DosDate& now);

// The whole news file.
std::string FormatNewsFile(const NewsConfig& config, const NewsLines& lines, const NewsDate& prepared,
                           const DosDate& now);

// Replace the news file: change to NewsDirectory and lock it, look at
// what stands at the news file's name and the backup's (anything that
// would stop the commit halfway is refused before any change), write the
// new file to a hidden temporary file there, give the old news file a
// second hidden name, give the new file its name (the only file that
// answers to it in any case), then the old news the backup's name, and
// return to the start directory.  The news file's name holds the old file
// or the new one at every instant, and the old backup goes only once the
// new file has its name.  Failures raise RunError and leave the current
// drive and directory where they were reached.
void WriteNewsFile(DosFiles& files, const NewsConfig& config, const NewsLines& lines,
                   const NewsDate& prepared);

}  // namespace tidings
