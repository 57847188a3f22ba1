// The terminal's keys: get_wch results to the console's bytes and scan codes.
#include "hosts/terminal_keys.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include "base/cp437.h"
#include "base/typed_text.h"

namespace tidings {
namespace {

// The PC's scan code of a key pressed with Alt, by the character the key
// types without it (letters in either case); 0 for keys the PC gives no
// Alt code.  Letters and digits are the PC/AT codes, the punctuation keys,
// Backspace, Tab, Enter and Esc those of the enhanced keyboard.
std::uint8_t AltScanCode(std::uint32_t character) {
  // Scan codes of the letters a-z.
  static constexpr std::uint8_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (character >= 'a' && character <= 'z') return kLetters[character - 'a'];
  if (character >= 'A' && character <= 'Z') return kLetters[character - 'A'];
  if (character >= '1' && character <= '9') return static_cast<std::uint8_t>(120 + character - '1');
  switch (character) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    case '[': return 26;
    case ']': return 27;
    case ';': return 39;
    case '\'': return 40;
    case '`': return 41;
    case '\\': return 43;
    case ',': return 51;
    case '.': return 52;
    case '/': return 53;
    case 8:
    case 127: return 14;  // Backspace
    case 9: return 165;   // Tab
    case 13: return 28;   // Enter
    case 27: return 1;    // Esc
    default: return 0;
  }
}

}  // namespace

TerminalInput MapTerminalInput(bool is_key_code, std::uint32_t value, bool with_alt) {
  using Kind = TerminalInput::Kind;
  if (with_alt) {
    if (is_key_code) return value == KEY_RESIZE ? TerminalInput{Kind::kResize, {}} : TerminalInput{};
    if (value == 3) return {Kind::kBreak, {}};
    const std::uint8_t scan_code = AltScanCode(value);
    if (scan_code == 0) return {};
    return {Kind::kKey, Key::Extended(scan_code)};
  }
  auto extended = [](int scan_code) {
    return TerminalInput{Kind::kKey, Key::Extended(static_cast<std::uint8_t>(scan_code))};
  };
  auto byte = [](std::uint32_t b) {
    return TerminalInput{Kind::kKey, Key::Byte(static_cast<std::uint8_t>(b))};
  };
  if (is_key_code) {
    const int code = static_cast<int>(value);
    // F1-F10, F11, F12; ncurses reports Shift-F1..F12 as F13..F24 and
    // Ctrl-F1..F12 as F25..F36.
    if (code >= KEY_F(1) && code <= KEY_F(36)) {
      const int n = code - KEY_F(0);   // 1..36
      const int group = (n - 1) / 12;  // 0 plain, 1 shift, 2 ctrl
      const int f = (n - 1) % 12 + 1;  // 1..12
      static constexpr int kF1[] = {59, 84, 94};
      static constexpr int kF11[] = {133, 135, 137};  // then F12 one higher
      return extended(f <= 10 ? kF1[group] + f - 1 : kF11[group] + f - 11);
    }
    switch (code) {
      case KEY_UP: return extended(scan::kUp);
      case KEY_DOWN: return extended(scan::kDown);
      case KEY_LEFT: return extended(scan::kLeft);
      case KEY_RIGHT: return extended(scan::kRight);
      case KEY_HOME:
      case KEY_A1: return extended(scan::kHome);
      case KEY_END:
      case KEY_C1: return extended(scan::kEnd);
      case KEY_PPAGE:
      case KEY_A3: return extended(scan::kPageUp);
      case KEY_NPAGE:
      case KEY_C3: return extended(scan::kPageDown);
      case KEY_B2: return extended(76);  // keypad 5
      case KEY_IC: return extended(scan::kInsert);
      case KEY_DC: return extended(scan::kDelete);
      case KEY_BTAB: return extended(15);  // Shift-Tab
      case KEY_ENTER: return byte(13);
      case KEY_BACKSPACE: return byte(8);
      case KEY_RESIZE: return {Kind::kResize, {}};
      default: return {};
    }
  }
  if (value == 3) return {Kind::kBreak, {}};
  if (value == 8 || value == 127) return byte(8);
  if (value == 0) return {};  // Ctrl-Space; byte 0 would read as an extended key
  if (value < 32) return byte(value);
  if (auto b = TypedCharacterByte(static_cast<char32_t>(value))) return byte(*b);
  if (value >= 0x80 && value < 0xA0) return {};  // C1 controls
  const Cp437Form form = ToCp437(static_cast<char32_t>(value));
  TerminalInput input = byte(static_cast<std::uint8_t>(form.bytes.front()));
  input.more = form.bytes.substr(1);
  return input;
}

}  // namespace tidings
