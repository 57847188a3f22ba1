// The terminal's key decoder (bytes and their arrival times to the
// console's keys), the last screen's bytes, and the final-screen text with
// ANSI colours.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "hosts/last_screen.h"
#include "hosts/terminal_keys.h"
#include "screen/screen_ansi_text.h"

namespace tidings {
namespace {

using namespace std::chrono_literals;
using Clock = TerminalKeyDecoder::Clock;

// Events as text: "byte,scan" for a key ("13,0", "0,72"), "p1:" in front
// of a key of the first paste, "break" for Ctrl-C; separated by blanks.
std::string Shown(const std::vector<TerminalEvent>& events) {
  std::string text;
  for (const TerminalEvent& event : events) {
    if (!text.empty()) text += ' ';
    if (event.kind == TerminalEvent::Kind::kBreak) {
      text += "break";
      continue;
    }
    if (event.paste != 0) text += "p" + std::to_string(event.paste) + ":";
    text += std::to_string(event.key.byte) + "," + std::to_string(event.key.scan);
  }
  return text;
}

// All of `bytes` in one read, then long enough a pause for whatever waits.
std::string Decode(std::string_view bytes, std::vector<KnownSequence> known = {}) {
  TerminalKeyDecoder decoder(std::move(known));
  std::vector<TerminalEvent> events;
  const Clock::time_point start{};
  decoder.Feed(bytes, start, events);
  decoder.Expire(start + 1s, events);
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  return Shown(events);
}

struct Case {
  const char* name;
  std::string bytes;
  std::string keys;
};

void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.bytes), c.keys);
  }
}

TEST(TerminalKeyDecoderTest, CharactersAndControlKeys) {
  Check({
      {"Enter (CR in raw mode)", "\r", "13,0"},
      {"Ctrl-J stays itself", "\n", "10,0"},
      {"Backspace as ^? and as ^H", "\x7f\x08", "8,0 8,0"},
      {"Ctrl-G, Tab", "\x07\t", "7,0 9,0"},
      {"Ctrl-C is the break", "\x03", "break"},
      {"Ctrl-Space gives nothing", std::string(1, '\0'), ""},
      {"letters and a blank", "a Z", "97,0 32,0 90,0"},
      {"a umlaut", "\u00E4", "132,0"},
      {"double rule", "\u2550", "205,0"},
      {"house sign is byte 127", "\u2302", "127,0"},
      {"no-break space", "\u00A0", "255,0"},
      {"a dash stands in for the en dash", "\u2013", "45,0"},
      {"the euro sign is typed as EUR", "\u20AC", "69,0 85,0 82,0"},
      {"a character without a stand-in is a question mark", "\u2713", "63,0"},
      // The glyphs of Enter, Backspace, Ctrl-G and Ctrl-C are text, not keys.
      {"the glyphs of the editor's bytes are no keys", "\u266A\u25D8\u2022\u2665", "63,0 63,0 63,0 63,0"},
      {"section sign types byte 21", "\u00A7", "21,0"},
      {"C1 controls type nothing", "\u0085\u0084x", "120,0"},
      {"UTF-8 that is not: a question mark",
       "\xFF"
       "a",
       "63,0 97,0"},
  });
}

// What xterm, tmux, the Linux console, kitty and rxvt send, without help
// from a terminfo entry.
TEST(TerminalKeyDecoderTest, SequencesOfTheCommonTerminals) {
  Check({
      {"arrows, normal and application mode", "\x1b[A\x1b[B\x1bOC\x1bOD", "0,72 0,80 0,77 0,75"},
      {"Home and End: xterm, tmux/Linux, rxvt", "\x1b[H\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       "0,71 0,79 0,71 0,79 0,71 0,79"},
      {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "0,82 0,83 0,73 0,81"},
      {"F1-F4 as SS3, F5-F12", "\x1bOP\x1bOS\x1b[15~\x1b[21~\x1b[23~\x1b[24~",
       "0,59 0,62 0,63 0,68 0,133 0,134"},
      {"F1-F5 of the Linux console", "\x1b[[A\x1b[[E", "0,59 0,63"},
      {"F1-F4 of rxvt", "\x1b[11~\x1b[14~", "0,59 0,62"},
      {"keypad 5: xterm, the Linux console, tmux's application keypad", "\x1b[E\x1b[G\x1bOu",
       "0,76 0,76 0,76"},
      {"application keypad: digits as the keys with Num Lock off", "\x1bOw\x1bOx\x1bOq\x1bOp\x1bOn",
       "0,71 0,72 0,79 0,82 0,83"},
      {"application keypad: operators and Enter", "\x1bOk\x1bOm\x1bOj\x1bOo\x1bOM",
       "43,0 45,0 42,0 47,0 13,0"},
      {"Shift-Tab", "\x1b[Z", "0,15"},
      // Shift leaves the cursor keys as they are; Ctrl and Alt give the
      // PC's codes; with several, Alt wins, then Ctrl.
      {"xterm's modified arrows", "\x1b[1;2A\x1b[1;5D\x1b[1;3C\x1b[1;8A", "0,72 0,115 0,157 0,152"},
      {"xterm's modified Del and PgDn", "\x1b[3;5~\x1b[6;3~", "0,147 0,161"},
      {"xterm's modified F keys", "\x1b[1;2P\x1b[15;5~\x1b[24;3~\x1b[1;2S", "0,84 0,98 0,140 0,87"},
      {"Meta counts as Alt", "\x1b[1;9A", "0,152"},
      {"kitty's F3 with Shift", "\x1b[13;2~", "0,86"},
      {"rxvt's Shift-F3 and Shift-F10", "\x1b[25~\x1b[34~", "0,86 0,93"},
      {"rxvt's Shift, Ctrl and Ctrl-Shift forms", "\x1b[3$\x1b[5^\x1b[7@\x1b[a\x1bOd",
       "0,83 0,132 0,119 0,72 0,115"},
      {"Alt as an Esc in front of a sequence (rxvt)", "\x1b\x1b[A", "0,152"},
      {"CSI u: Enter, Alt-x, Ctrl-a, a plain letter", "\x1b[13u\x1b[120;3u\x1b[97;5u\x1b[98u",
       "13,0 0,45 1,0 98,0"},
      {"CSI u: Ctrl-c is the break", "\x1b[99;5u", "break"},
      {"xterm's modifyOtherKeys", "\x1b[27;3;97~", "0,30"},
      {"8-bit CSI and SS3 (UTF-8 C1 controls)", "\u009BA\u008FB", "0,72 0,80"},
  });
}

TEST(TerminalKeyDecoderTest, SequencesNoKeyMapsAreIgnoredWhole) {
  Check({
      {"an unknown CSI final",
       "\x1b[5;7z"
       "a",
       "97,0"},
      {"a private report (bracketed paste mode)",
       "\x1b[?2004;1$y"
       "a",
       "97,0"},
      {"a cursor position report with a private marker",
       "\x1b[?12;40R"
       "a",
       "97,0"},
      {"SGR mouse",
       "\x1b[<0;10;5M"
       "a",
       "97,0"},
      {"focus in and out",
       "\x1b[I\x1b[O"
       "a",
       "97,0"},
      {"intermediate bytes",
       "\x1b[1 q"
       "a",
       "97,0"},
      {"kitty's keypad 5 under its own protocol",
       "\x1b[57404u"
       "a",
       "97,0"},
      {"an overlong CSI",
       "\x1b[" + std::string(200, '1') +
           "A"
           "a",
       "97,0"},
      {"an unknown SS3",
       "\x1bOz"
       "a",
       "97,0"},
      {"OSC ended by BEL",
       "\x1b]11;rgb:0000/0000/0000\x07"
       "a",
       "97,0"},
      {"OSC ended by ST",
       "\x1b]0;title\x1b\\"
       "a",
       "97,0"},
      {"DCS with a BEL inside, ended by ST",
       "\x1bP1$r0m\x07x\x1b\\"
       "a",
       "97,0"},
      {"APC and PM",
       "\x1b_Gi=1;OK\x1b\\\x1b^private\x1b\\"
       "a",
       "97,0"},
      {"an 8-bit OSC ended by the 8-bit ST",
       "\u009D0;x\u009C"
       "a",
       "97,0"},
      {"a string cut by CAN",
       "\x1bPabc\x18"
       "a",
       "97,0"},
      {"a sequence cut by Ctrl-C: the break still counts", "\x1b[1;\x03", "break"},
      {"a sequence cut by an Esc starts the next one", "\x1b[1\x1b[B", "0,80"},
  });
}

TEST(TerminalKeyDecoderTest, EscAndAltAreToldApartByTheEscapeDelay) {
  Check({
      {"Esc alone", "\x1b", "27,0"},
      {"Esc twice is Alt-Esc", "\x1b\x1b", "0,1"},
      {"Alt and letters, digits, Enter, Backspace",
       "\x1bz\x1bQ\x1b"
       "1\x1b\r\x1b\x7f",
       "0,44 0,16 0,120 0,28 0,14"},
      {"Alt and a key the PC has no Alt code for", "\x1b!\x1b\u00E4", ""},
      {"Esc before Ctrl-C: still the break", "\x1b\x03", "break"},
      {"Esc and an introducer alone: Alt and that key", "\x1b[", "0,26"},
      {"Alt-O and Alt-P", "\x1bO", "0,24"},
  });

  // The delay, without sleeping: 24 ms is too early, 25 ms settles it.
  TerminalKeyDecoder decoder;
  std::vector<TerminalEvent> events;
  const Clock::time_point start{};
  decoder.Feed("\x1b", start, events);
  EXPECT_EQ(decoder.Deadline(), start + TerminalKeyDecoder::kEscapeDelay);
  decoder.Expire(start + 24ms, events);
  EXPECT_EQ(Shown(events), "");
  decoder.Expire(start + 25ms, events);
  EXPECT_EQ(Shown(events), "27,0");
  // A key later than the delay is a key of its own.
  events.clear();
  decoder.Feed("\x1b", start + 1s, events);
  decoder.Feed("x", start + 1s + 30ms, events);
  EXPECT_EQ(Shown(events), "27,0 120,0");
}

TEST(TerminalKeyDecoderTest, ASequenceSplitAcrossReadsIsOneKeyAndACutOneTypesNothing) {
  TerminalKeyDecoder decoder;
  std::vector<TerminalEvent> events;
  const Clock::time_point start{};
  decoder.Feed("\x1b", start, events);
  decoder.Feed("[1;", start + 10ms, events);
  EXPECT_EQ(decoder.Deadline(), start + 10ms + TerminalKeyDecoder::kSequenceTimeout);
  decoder.Feed("5C", start + 60ms, events);
  EXPECT_EQ(Shown(events), "0,116");
  // A sequence that stops is dropped; what comes after it is typed.
  events.clear();
  decoder.Feed("\x1b[1;5", start + 1s, events);
  decoder.Expire(start + 1s + 99ms, events);
  EXPECT_EQ(decoder.Deadline(), start + 1s + TerminalKeyDecoder::kSequenceTimeout);
  decoder.Feed("A", start + 1s + 100ms, events);
  EXPECT_EQ(Shown(events), "65,0");
  // A UTF-8 character split in two.
  events.clear();
  decoder.Feed("\xC3", start + 2s, events);
  decoder.Feed("\xA4", start + 2s, events);
  EXPECT_EQ(Shown(events), "132,0");
}

TEST(TerminalKeyDecoderTest, APasteIsTypedAsTextWithLineBreaksAsEnter) {
  Check({
      {"text, the same stand-ins, a line break as Enter", "\x1b[200~Gr\u00FC\u00DF\u2026\r\nx\x1b[201~y",
       "p1:71,0 p1:114,0 p1:129,0 p1:225,0 p1:46,0 p1:46,0 p1:46,0 "
       "p1:13,0 p1:120,0 121,0"},
      {"LF alone and CR alone are Enter each", "\x1b[200~a\nb\rc\r\r\n\x1b[201~",
       "p1:97,0 p1:13,0 p1:98,0 p1:13,0 p1:99,0 p1:13,0 p1:13,0"},
      {"a pasted tab is one blank", "\x1b[200~a\tb\x1b[201~", "p1:97,0 p1:32,0 p1:98,0"},
      {"control characters and keys in a paste do nothing",
       "\x1b[200~\x03\x08\x7f\x07\x1b[A\x1bx"
       "a\x1b[201~",
       "p1:97,0"},
      {"the pastes are numbered", "\x1b[200~a\x1b[201~\x1b[200~b\x1b[201~", "p1:97,0 p2:98,0"},
  });
  // A CR at the end of one read and its LF at the start of the next.
  TerminalKeyDecoder decoder;
  std::vector<TerminalEvent> events;
  decoder.Feed("\x1b[200~one\r", Clock::time_point{}, events);
  decoder.Feed("\ntwo\x1b[2", Clock::time_point{}, events);
  decoder.Feed("01~", Clock::time_point{}, events);
  EXPECT_EQ(Shown(events), "p1:111,0 p1:110,0 p1:101,0 p1:13,0 p1:116,0 p1:119,0 p1:111,0");
}

TEST(TerminalKeyDecoderTest, APasteWhoseEndNeverComesEndsAfterASecond) {
  TerminalKeyDecoder decoder;
  std::vector<TerminalEvent> events;
  const Clock::time_point start{};
  decoder.Feed("\x1b[200~a\x03", start, events);
  EXPECT_EQ(decoder.Deadline(), start + TerminalKeyDecoder::kPasteTimeout);
  decoder.Feed("b", start + 999ms, events);
  decoder.Expire(start + 999ms + TerminalKeyDecoder::kPasteTimeout, events);
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  decoder.Feed("c\x03", start + 3s, events);
  EXPECT_EQ(Shown(events), "p1:97,0 p1:98,0 99,0 break");
  // An Esc last in it: both settled at once.
  decoder.Feed("\x1b[200~d\x1b", start + 5s, events);
  decoder.Expire(start + 5s + TerminalKeyDecoder::kPasteTimeout, events);
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
}

TEST(TerminalKeyDecoderTest, TheTerminfoEntryComesFirst) {
  const std::vector<KnownSequence> known = {
      {"\x1b[25~", {NamedKey::kF1, kShiftBit, 0}},  // an entry's own F13
      {"\x1bOz", {NamedKey::kDelete, 0, 0}},        // a key no common table has
  };
  EXPECT_EQ(Decode("\x1b[25~\x1bOz\x1b[A", known), "0,84 0,83 0,72");
}

TEST(TerminalKeyDecoderTest, ASingleByteLocaleReadsItsOwnCharacters) {
  TerminalEncoding latin1;
  latin1.utf8 = false;
  for (int b = 0x80; b < 0x100; ++b)
    latin1.high_bytes[static_cast<std::size_t>(b - 0x80)] = static_cast<char32_t>(b);
  TerminalKeyDecoder decoder({}, latin1);
  std::vector<TerminalEvent> events;
  decoder.Feed(
      "\xE4\x9B"
      "A\x85",
      Clock::time_point{}, events);
  EXPECT_EQ(Shown(events), "132,0 0,72");
}

Screen ScreenWith(std::initializer_list<std::pair<int, std::string_view>> rows) {
  Screen screen;
  for (Cell& cell : screen.cells) cell = Cell{' ', 0x07};
  for (const auto& [row, text] : rows)
    for (std::size_t i = 0; i < text.size(); ++i)
      screen.At(row, 1 + static_cast<int>(i)) = Cell{static_cast<std::uint8_t>(text[i]), 0x07};
  return screen;
}

TEST(LastScreenTest, DrawnFromRowOneInItsOwnColoursWithTheCursorWhereItWas) {
  Screen screen = ScreenWith({{2, "Hi"}});
  screen.At(2, 2).attribute = 0x9E;  // blinking yellow on blue
  screen.cursor_row = 3;
  screen.cursor_column = 5;
  const std::string bytes = LastScreenBytes(screen, 30, 100, /*bright_colours=*/true);
  // The 30 rows on the screen go to the scrollback first.
  const std::string scroll = "\x1b[30;1H" + std::string(30, '\n');
  ASSERT_EQ(bytes.substr(0, scroll.size()), scroll);
  // Grey on black stays grey on black; the blanks are drawn too.
  const std::string rows = "\x1b[1;1H\x1b[0;37;40m" + std::string(80, ' ') +
                           "\x1b[2;1HH\x1b[0;5;93;44mi\x1b[0;37;40m" + std::string(78, ' ') + "\x1b[3;1H";
  EXPECT_EQ(bytes.substr(scroll.size(), rows.size()), rows);
  EXPECT_NE(bytes.find("\x1b[25;1H"), std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 10), "\x1b[0m\x1b[3;5H");
  // Row 25 and the cursor below row 24 are clipped on 24 rows.
  screen.cursor_row = 25;
  const std::string small = LastScreenBytes(screen, 24, 80, /*bright_colours=*/false);
  EXPECT_EQ(small.find("\x1b[25;1H"), std::string::npos);
  EXPECT_EQ(small.substr(small.size() - 7), "\x1b[24;5H");
  EXPECT_NE(small.find("\x1b[0;5;1;33;44mi"), std::string::npos);
}

TEST(LastScreenTest, RowsLeftBelowCountTheBlankRowsAtTheTop) {
  // The error screen: title on row 2, cursor on row 22 of 25: rows 22-24
  // and the blank row 1; row 25 is the prompt's.
  Screen error = ScreenWith({{2, "title"}, {20, "message"}});
  error.cursor_row = 22;
  EXPECT_EQ(RowsBelowLastScreen(error, 25), 4);
  EXPECT_EQ(RowsBelowLastScreen(error, 50), 29);
  Screen closing = ScreenWith({{1, "rule"}, {5, "rule"}});
  closing.cursor_row = 7;
  EXPECT_EQ(RowsBelowLastScreen(closing, 25), 18);
  closing.cursor_row = 25;
  EXPECT_EQ(RowsBelowLastScreen(closing, 24), 0);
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
