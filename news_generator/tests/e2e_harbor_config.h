// The configuration the end-to-end tests run tidings with, and the news
// file it gives for nine lines, built by hand from the news file format so
// that the tests do not lean on the writer they check.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/screen_texts.h"

namespace tidings::testing {

// The twelve values, one per CR LF line.  The colour codes are frame @X0E,
// header @X0F, headlines @X0B and body @X07 unless `colours` says otherwise.
inline std::string HarborConfig(std::string_view news_directory, std::string_view date_style = "",
                                std::string_view colours = "@X0E\r\n@X0F\r\n@X0B\r\n@X07\r\n") {
  return "HARBOR BBS News\r\n0\r\n" + std::string(news_directory) + "\r\nNEWS.TXT\r\n" +
         std::string(date_style) + "\r\nNeues aus dem Hafen\r\n@X0BWelcome!\r\n@X07Bye.\r\n" +
         std::string(colours);
}

// The first `width` characters of `text`, padded with blanks to `width`.
inline std::string Pad(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

// The 21 records for HarborConfig, the nine lines and the date part of the
// header ("05. Mrz. 1997 " in the standard layout, with fields of 28 and
// 36; "03-05-1997 " in layout A, with fields of 29 and 38).
inline std::string ExpectedHarborNews(const std::array<std::string, 9>& lines,
                                      std::string_view header_date_part, std::size_t title_width = 28,
                                      std::size_t subtitle_width = 36) {
  const std::string crlf = "\r\n", frame = "@X0E", header = "@X0F", headline = "@X0B", body = "@X07";
  const std::string rule(RuleLine);
  std::string file = "@X0BWelcome!" + crlf;
  file += frame + rule + header + crlf;
  file += header + " " + Pad("HARBOR BBS News", title_width) + Pad("Neues aus dem Hafen", subtitle_width) +
          std::string(header_date_part) + frame + crlf;
  file += frame + rule + headline + crlf;
  file += crlf;
  for (std::size_t i = 0; i < 2; ++i) file += headline + " " + lines[i] + crlf;
  file += crlf;
  for (std::size_t i = 2; i < 9; ++i) file += body + " " + lines[i] + crlf;
  file += crlf;
  file += frame + rule + header + crlf;
  file += header + std::string(CreditLine) + frame + crlf;
  file += frame + rule + "@X0F" + crlf;
  file += crlf;
  file += "@X07Bye.";
  return file;
}

}  // namespace tidings::testing
