// The preview of a board text (the news file, or any text with "@X" colour
// codes) as the board's callers see it, in three forms:
//   - a scrolling viewer on the text console (rows 1-24 the text, row 25 a
//     status line; arrows, PgUp/PgDn, Home/End scroll, Esc or q end);
//   - UTF-8 text with ANSI colours, for a pipe (`| less -R`);
//   - a self-contained HTML page: the glyphs as UTF-8 in one monospace
//     block, the 16 colours, blinking by CSS.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "preview/board_text.h"
#include "screen/console.h"

namespace tidings {

inline constexpr int kPreviewTextRows = 24;
// The keys that end the viewer: Esc, q and Q.  They end it whatever the
// terminal's size, also when it is too small to show the page.
inline constexpr std::array<Key, 3> kPreviewEndKeys = {Key::Byte(27), Key::Byte('q'), Key::Byte('Q')};

// The 16 colours of the PC text screen as 0xRRGGBB.
inline constexpr std::array<std::uint32_t, 16> kTextColoursRgb = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

std::string PreviewAnsiText(const BoardPicture& picture);

// `title` (UTF-8) names the page.
std::string PreviewHtml(const BoardPicture& picture, std::string_view title);

// The console's screen shows the picture from row `top_row` on in rows
// 1-24 and the status line, which names `title` (code page 437), in row 25.
void DrawPreviewPage(Console& console, const BoardPicture& picture, int top_row, std::string_view title);

// The viewer: shows the picture until Esc or q is pressed.  Ctrl-Break ends
// it as everywhere (SessionEnd).
void RunPreviewViewer(Console& console, const BoardPicture& picture, std::string_view title);

}  // namespace tidings
