// The terminal host's key mapping (ncursesw get_wch results to the
// console's keys) and its final-screen text with ANSI colours.
#include <curses.h>
#include <gtest/gtest.h>

#include <string>

#include "hosts/terminal_keys.h"
#include "screen/screen_ansi_text.h"

namespace tidings {
namespace {

using Kind = TerminalInput::Kind;

TerminalInput K(std::uint8_t byte) { return {Kind::kKey, Key::Byte(byte)}; }
TerminalInput X(std::uint8_t scan_code) { return {Kind::kKey, Key::Extended(scan_code)}; }

TEST(TerminalKeyMapTest, Table) {
  struct Case {
    const char* name;
    bool is_key_code;
    std::uint32_t value;
    TerminalInput expected;
  };
  const Case cases[] = {
      {"Enter (CR in raw mode)", false, 13, K(13)},
      {"keypad Enter", true, KEY_ENTER, K(13)},
      {"Ctrl-J stays itself", false, 10, K(10)},
      {"Backspace as ^?", false, 127, K(8)},
      {"Backspace as ^H", false, 8, K(8)},
      {"KEY_BACKSPACE", true, KEY_BACKSPACE, K(8)},
      {"Ctrl-G", false, 7, K(7)},
      {"Tab", false, 9, K(9)},
      {"Esc", false, 27, K(27)},
      {"Ctrl-C is the break", false, 3, {Kind::kBreak, {}}},
      {"Ctrl-Space gives nothing", false, 0, {}},
      {"letter", false, 'a', K('a')},
      {"blank", false, ' ', K(' ')},
      {"a umlaut", false, 0xE4, K(0x84)},
      {"double rule", false, 0x2550, K(0xCD)},
      {"house sign is byte 127", false, 0x2302, K(0x7F)},
      {"no-break space", false, 0xA0, K(0xFF)},
      {"a dash stands in for the en dash", false, 0x2013, K('-')},
      {"the euro sign is typed as EUR", false, 0x20AC, {Kind::kKey, Key::Byte('E'), "UR"}},
      {"a character without a stand-in is a question mark", false, 0x2713, K('?')},
      // The glyphs of Enter, Backspace, Ctrl-G and Ctrl-C are text, not keys.
      {"the glyph of Enter is no Enter", false, 0x266A, K('?')},
      {"the glyph of Backspace is no Backspace", false, 0x25D8, K('?')},
      {"the glyph of Ctrl-G is no Ctrl-G", false, 0x2022, K('?')},
      {"the glyph of Ctrl-C is no break", false, 0x2665, K('?')},
      {"section sign types byte 21", false, 0xA7, K(0x15)},
      {"C1 control has no byte", false, 0x85, {}},
      {"Left", true, KEY_LEFT, X(75)},
      {"Right", true, KEY_RIGHT, X(77)},
      {"Up", true, KEY_UP, X(72)},
      {"Down", true, KEY_DOWN, X(80)},
      {"Home", true, KEY_HOME, X(71)},
      {"End", true, KEY_END, X(79)},
      {"PgUp", true, KEY_PPAGE, X(73)},
      {"PgDn", true, KEY_NPAGE, X(81)},
      {"keypad Home", true, KEY_A1, X(71)},
      {"keypad PgDn", true, KEY_C3, X(81)},
      {"Ins", true, KEY_IC, X(82)},
      {"Del", true, KEY_DC, X(83)},
      {"F1", true, static_cast<std::uint32_t>(KEY_F(1)), X(59)},
      {"F10", true, static_cast<std::uint32_t>(KEY_F(10)), X(68)},
      {"F11", true, static_cast<std::uint32_t>(KEY_F(11)), X(133)},
      {"F12", true, static_cast<std::uint32_t>(KEY_F(12)), X(134)},
      {"Shift-F1", true, static_cast<std::uint32_t>(KEY_F(13)), X(84)},
      {"Shift-F12", true, static_cast<std::uint32_t>(KEY_F(24)), X(136)},
      {"Ctrl-F10", true, static_cast<std::uint32_t>(KEY_F(34)), X(103)},
      {"Shift-Tab", true, KEY_BTAB, X(15)},
      {"resize", true, KEY_RESIZE, {Kind::kResize, {}}},
      {"mouse and other codes give nothing", true, KEY_MOUSE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MapTerminalInput(c.is_key_code, c.value), c.expected);
  }
}

// What follows an Esc straight away: Alt held with that key.
TEST(TerminalKeyMapTest, AltTable) {
  struct Case {
    const char* name;
    bool is_key_code;
    std::uint32_t value;
    TerminalInput expected;
  };
  const Case cases[] = {
      {"Alt-a", false, 'a', X(30)},
      {"Alt-Shift-A is Alt-A", false, 'A', X(30)},
      {"Alt-z", false, 'z', X(44)},
      {"Alt-q", false, 'q', X(16)},
      {"Alt-m", false, 'm', X(50)},
      {"Alt-1", false, '1', X(120)},
      {"Alt-0", false, '0', X(129)},
      {"Alt-=", false, '=', X(131)},
      {"Alt-backslash", false, '\\', X(43)},
      {"Alt-/", false, '/', X(53)},
      {"Alt-Backspace", false, 127, X(14)},
      {"Alt-Enter", false, 13, X(28)},
      {"Alt-Tab", false, 9, X(165)},
      {"Esc twice is Alt-Esc", false, 27, X(1)},
      {"Alt-a umlaut: no PC key", false, 0xE4, {}},
      {"Alt-!: no PC code", false, '!', {}},
      {"Alt-Ctrl-A: no PC code", false, 1, {}},
      {"Esc before Ctrl-C: still the break", false, 3, {Kind::kBreak, {}}},
      {"Alt-Left: nothing", true, KEY_LEFT, {}},
      {"Esc before a resize: still a resize", true, KEY_RESIZE, {Kind::kResize, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MapTerminalInput(c.is_key_code, c.value, /*with_alt=*/true), c.expected);
  }
}

TEST(ScreenAnsiTextTest, ColoursTrimmingAndLineEnds) {
  Screen screen;
  for (Cell& cell : screen.cells) cell = Cell{' ', 0x07};
  const std::string hello = "Hello";
  for (int i = 0; i < 5; ++i) screen.At(1, 1 + i) = Cell{static_cast<std::uint8_t>(hello[i]), 0x07};
  screen.At(1, 7) = Cell{0xCD, 0x1E};  // yellow on blue
  screen.At(1, 8) = Cell{' ', 0x1E};   // a blue blank is no trailing blank
  screen.At(3, 2) = Cell{'!', 0x8C};   // blinking bright red
  screen.At(4, 80) = Cell{' ', 0x0F};  // a blank on black is

  EXPECT_EQ(ScreenAnsiText(screen, true),
            "Hello \x1b[0;93;44m\u2550 \x1b[0m\n"
            "\n"
            " \x1b[0;5;91;49m!\x1b[0m\n");
  EXPECT_EQ(ScreenAnsiText(screen, false).substr(0, 18), "Hello \x1b[0;1;33;44m");
  EXPECT_EQ(ScreenAnsiText(Screen{}, true), "");
}

}  // namespace
}  // namespace tidings
