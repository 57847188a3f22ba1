// The three forms of the board text preview.
#include "preview/preview.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "base/cp437.h"
#include "screen/screen_ansi_text.h"

namespace tidings {
namespace {

// Turns a finished BoardPicture into ANSI text, a self-contained HTML page or an interactive
// console viewer. The page and the viewer both walk the cells row by row and gather neighbours
// with the same attribute into one run, so colour is set once per run. The viewer loops between
// drawing a page and waiting for a key, and its only state is the picture row at the top of the
// screen. The picture is never changed, and its note row, if there is one, is shown like any other
// row.
constexpr std::uint8_t kStatusAttribute = 0x70;  // black on grey

// The buffer holds exactly "#", six digits and the closing NUL, so `rgb` must not exceed FFFFFF.
std::string HexColour(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb));
  return text;
}

// For text between tags only: quotes pass through unescaped, so the result must not go into an
// attribute value.
void AppendHtmlEscaped(std::string& out, char32_t code_point) {
  switch (code_point) {
    case U'&': out += "&amp;"; return;
    case U'<': out += "&lt;"; return;
    case U'>': out += "&gt;"; return;
    case U'\0': out += ' '; return;  // byte 0 shows as a blank
    default: AppendUtf8(out, code_point);
  }
}

// Working byte by byte is fine for UTF-8, since the bytes of a multi-byte character are all 80h or
// above and match none of these.
void AppendHtmlText(std::string& out, std::string_view utf8) {
  for (char c : utf8) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
}

// The span classes of a PC attribute: foreground, background, blink.
std::string CellClasses(std::uint8_t attribute) {
  // 9Eh gives "f14 b1 k"; the names must match the style rules PreviewHtml writes.
  std::string classes = "f" + std::to_string(attribute & 15) + " b" + std::to_string((attribute >> 4) & 7);
  if (attribute & 0x80) classes += " k";
  return classes;
}

// Blink travels as 16 added to the foreground: 9Eh becomes foreground 30 on background 1.
void SetAttribute(Console& console, std::uint8_t attribute) {
  const int foreground = (attribute & 15) + ((attribute & 0x80) ? 16 : 0);
  console.SetColour(foreground, (attribute >> 4) & 7);
}

std::string StatusLine(const BoardPicture& picture, int top_row, std::string_view title) {
  // An empty picture reads "rows 0-0 of 0", although the viewer's top row is then 1.
  const int last = std::min(picture.rows(), top_row + kPreviewTextRows - 1);
  std::string line = " " + std::string(title) + "   rows " +
                     std::to_string(picture.rows() == 0 ? 0 : top_row) + "-" + std::to_string(last) + " of " +
                     std::to_string(picture.rows());
  constexpr std::string_view kKeys = "   \x18\x19 PgUp PgDn Home End   Esc/q: end ";
  line += kKeys;
  // 79 cells: the bottom-right cell stays untouched, so nothing scrolls.
  line.resize(kScreenColumns - 1, ' ');
  return line;
}

}  // namespace

std::string PreviewAnsiText(const BoardPicture& picture) {
  return CellRowsAnsiText(picture.cells, /*bright_colours=*/true);
}

std::string PreviewHtml(const BoardPicture& picture, std::string_view title) {
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  AppendHtmlText(html, title);
  html +=
      "</title>\n<style>\n"
      "body { margin: 0; padding: 16px; background: #333333; }\n"
      "pre.board { display: inline-block; margin: 0; padding: 0; background: #000000;\n"
      "  font: 16px/1.25 \"DejaVu Sans Mono\", \"Liberation Mono\", monospace; }\n"
      "pre.board span { display: inline-block; height: 1.25em; vertical-align: top; }\n";
  // Sixteen foregrounds but eight backgrounds, because the attribute's top bit means blink.
  for (int i = 0; i < 16; ++i)
    html += ".f" + std::to_string(i) +
            " { color: " + HexColour(kTextColoursRgb[static_cast<std::size_t>(i)]) + "; }\n";
  for (int i = 0; i < 8; ++i)
    html += ".b" + std::to_string(i) +
            " { background: " + HexColour(kTextColoursRgb[static_cast<std::size_t>(i)]) + "; }\n";
  html +=
      ".k { animation: blink 1.07s step-end infinite; }\n"
      "@keyframes blink { 50% { color: transparent; } }\n"
      "</style>\n</head>\n<body>\n<pre class=\"board\">";
  for (int row = 1; row <= picture.rows(); ++row) {
    int column = 1;
    while (column <= kScreenColumns) {
      const std::uint8_t attribute = picture.At(row, column).attribute;
      html += "<span class=\"" + CellClasses(attribute) + "\">";
      // The first cell always matches its own attribute, so each pass takes at least one cell and
      // the outer loop ends.
      for (; column <= kScreenColumns && picture.At(row, column).attribute == attribute; ++column)
        AppendHtmlEscaped(html, Cp437ToUnicode(picture.At(row, column).character));
      html += "</span>";
    }
    html += '\n';
  }
  html += "</pre>\n</body>\n</html>\n";
  return html;
}

void DrawPreviewPage(Console& console, const BoardPicture& picture, int top_row, std::string_view title) {
  console.ShowCursor(false);
  console.SetColour(7, 0);
  console.Clear();
  for (int screen_row = 1; screen_row <= kPreviewTextRows; ++screen_row) {
    const int row = top_row + screen_row - 1;
    // Rows past the picture's end keep the blanks left by Clear.
    if (row < 1 || row > picture.rows()) continue;
    console.Locate(screen_row, 1);
    // One write per run of cells in one colour; the runs fill the row.
    int column = 1;
    while (column <= kScreenColumns) {
      const std::uint8_t attribute = picture.At(row, column).attribute;
      std::string run;
      for (; column <= kScreenColumns && picture.At(row, column).attribute == attribute; ++column)
        run += static_cast<char>(picture.At(row, column).character);
      SetAttribute(console, attribute);
      console.Write(run);
    }
  }
  console.Locate(kScreenRows, 1);
  SetAttribute(console, kStatusAttribute);
  console.Write(StatusLine(picture, top_row, title));
}

void RunPreviewViewer(Console& console, const BoardPicture& picture, std::string_view title) {
  console.SetTextMode();
  // At least 1 even for a short or empty picture, as the clamp below needs. With 24 text rows, a
  // picture of 30 rows gives 7, which puts row 30 at the bottom.
  const int last_top = std::max(1, picture.rows() - kPreviewTextRows + 1);
  int top = 1;
  for (;;) {
    DrawPreviewPage(console, picture, top, title);
    const Key key = console.WaitForKey();
    // Tested before the extended-key check, so that plain character keys can end the viewer too.
    if (std::find(kPreviewEndKeys.begin(), kPreviewEndKeys.end(), key) != kPreviewEndKeys.end()) return;
    if (!key.extended()) continue;
    switch (key.scan) {
      case scan::kUp: --top; break;
      case scan::kDown: ++top; break;
      case scan::kPageUp: top -= kPreviewTextRows; break;
      case scan::kPageDown: top += kPreviewTextRows; break;
      case scan::kHome: top = 1; break;
      case scan::kEnd: top = last_top; break;
      default: break;
    }
    // The moves above may overshoot either end; this brings `top` back before the next page is
    // drawn.
    top = std::clamp(top, 1, last_top);
  }
}

}  // namespace tidings
