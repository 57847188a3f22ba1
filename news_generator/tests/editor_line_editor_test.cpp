// The line editor driven by key sequences on the in-memory console.  The
// screen is filled with a pattern first, so that any cell the editor must
// not touch shows a change.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "editor/line_editor.h"
#include "memory_console_host.h"
#include "screen/console.h"

namespace tidings {
namespace {

using testing::MemoryConsoleHost;

constexpr int kRow = 9, kColumn = 2, kWidth = 77;  // the news line fields

// A run of keys: text pieces become one ordinary key per byte.
struct Piece {
  Piece(const char* text) : Piece(std::string(text)) {}
  Piece(const std::string& text) {
    for (char c : text) keys.push_back(Key::Byte(static_cast<std::uint8_t>(c)));
  }
  Piece(Key key) : keys{key} {}
  std::vector<Key> keys;
};

std::vector<Key> Keys(std::initializer_list<Piece> pieces) {
  std::vector<Key> keys;
  for (const Piece& piece : pieces) keys.insert(keys.end(), piece.keys.begin(), piece.keys.end());
  return keys;
}

std::vector<Key> Repeat(Key key, int times) { return std::vector<Key>(times, key); }

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Key kEnter = Key::Byte(13), kBackspace = Key::Byte(8), kCtrlG = Key::Byte(7),
          kLeft = Key::Extended(scan::kLeft), kRight = Key::Extended(scan::kRight),
          kIns = Key::Extended(scan::kInsert), kDel = Key::Extended(scan::kDelete);

// The field's cells: `text` followed by fill characters up to `width`.
std::string Field(const std::string& text, int width = kWidth) {
  return text + std::string(width - text.size(), '_');
}

std::string A(int n) { return std::string(n, 'a'); }

// A console whose screen shows a pattern without "_" in colours 7 on 1.
struct PatternedConsole {
  PatternedConsole() {
    console.SetColour(7, 1);
    for (int row = 1; row <= kScreenRows; ++row) {
      std::string line;
      for (int column = 1; column <= kScreenColumns; ++column)
        line += static_cast<char>('A' + (row * 7 + column) % 26);
      console.Locate(row, 1);
      console.Write(line);
    }
    console.Locate(1, 1);
    console.ShowCursor(false);
  }

  std::string Run(int row, int column, int width, std::string_view initial, const std::vector<Key>& keys) {
    for (Key key : keys) host.Press(key);
    host.Press(kEnter);
    return EditLine(console, row, column, width, initial);
  }

  std::string FieldText(int row, int column, int width) const {
    std::string text;
    for (int c = column; c < column + width; ++c)
      text += static_cast<char>(console.screen().At(row, c).character);
    return text;
  }

  MemoryConsoleHost host;
  Console console{host};
};

// Every cell outside the field is as it was, and the field cells carry the
// attribute `attribute`.
void ExpectOnlyFieldWritten(const Screen& before, const Screen& after, int row, int column, int width,
                            std::uint8_t attribute) {
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenColumns; ++c) {
      if (r == row && c >= column && c < column + width) {
        EXPECT_EQ(after.At(r, c).attribute, attribute) << "field cell " << r << "," << c;
      } else {
        EXPECT_EQ(after.At(r, c), before.At(r, c)) << "cell " << r << "," << c;
      }
    }
}

struct Case {
  const char* name;
  std::vector<Key> keys;  // Enter follows
  std::string field;      // the 77 cells of columns 2-78 at the end
  int cursor_column;
  std::string result;
  int beeps;
};

TEST(EditLine, KeySequences) {
  const std::string full = A(76) + "z";
  const Case cases[] = {
      {"Enter first", {}, Field(""), 2, "", 0},
      {"x y z", Keys({"xyz"}), Field("xyz"), 5, "xyz", 0},
      {"typed underscore dropped", Keys({"a_b"}), Field("a_b"), 5, "ab", 0},
      {"Right over empty cells", Keys({"a", kRight, kRight, "b"}), Field("a__b"), 6, "ab", 0},
      {"blanks kept at both ends", Keys({"  a  b  "}), Field("  a  b  "), 10, "  a  b  ", 0},
      {"insert in front of bc", Keys({"bc", kLeft, kLeft, "a"}), Field("abc"), 3, "abc", 0},
      {"insert into a full field pushes out the last cell", Keys({full}) + Repeat(kLeft, 76) + Keys({"x"}),
       "x" + A(76), 3, "x" + A(76), 1},
      {"insert: 77th character beeps, cursor stays on the last cell", Keys({A(76), "b"}), A(76) + "b", 78,
       A(76) + "b", 1},
      {"insert: 78th character replaces the last cell", Keys({A(76), "bc"}), A(76) + "c", 78, A(76) + "c", 2},
      {"overwrite: 77th character goes to the resting cell", Keys({kIns, A(76), "b"}), A(76) + "b", 79,
       A(76) + "b", 0},
      {"overwrite: 78th character replaces the last cell", Keys({kIns, A(76), "bc"}), A(76) + "c", 79,
       A(76) + "c", 1},
      {"overwrite: Right on the resting cell", Keys({kIns, A(77), kRight}), A(77), 79, A(77), 0},
      {"overwrite: Left from the resting cell", Keys({kIns, A(77), kLeft}), A(77), 78, A(77), 0},
      {"overwrite replaces, Ins switches back to insert",
       Keys({"abc", kIns, kLeft, kLeft, kLeft, "x", kIns, "y"}), Field("xybc"), 4, "xybc", 0},
      {"insert on the resting cell beeps and replaces the last cell", Keys({kIns, A(76), "b", kIns, "c"}),
       A(76) + "c", 78, A(76) + "c", 1},
      {"insert on the resting cell, then again on the last cell", Keys({kIns, A(76), "b", kIns, "cd"}),
       A(76) + "d", 78, A(76) + "d", 2},
      {"Backspace on the first cell", Keys({"ab", kLeft, kLeft, kBackspace}), Field("ab"), 2, "ab", 0},
      {"Backspace on cell 3 of abc", Keys({"abc", kLeft, kBackspace}), Field("ac"), 3, "ac", 0},
      {"Backspace on the resting cell", Keys({kIns, A(77), kBackspace}), A(76) + "_", 78, A(76), 0},
      {"Del on cell 1 of abc", Keys({"abc", kLeft, kLeft, kLeft, kDel}), Field("bc"), 2, "bc", 0},
      {"Ctrl-G on cell 1 of abc", Keys({"abc", kLeft, kLeft, kLeft, kCtrlG}), Field("bc"), 2, "bc", 0},
      {"Del on cell 1 of a full field", Keys({full}) + Repeat(kLeft, 76) + Keys({kDel}), A(75) + "z_", 2,
       A(75) + "z", 1},
      {"Del on the last cell", Keys({full, kDel}), A(76) + "_", 78, A(76), 1},
      {"Ctrl-G on the last cell", Keys({full, kCtrlG}), A(76) + "_", 78, A(76), 1},
      {"Del on the resting cell", Keys({kIns, A(77), kDel}), A(77), 79, A(77), 0},
      {"Ctrl-G on the resting cell", Keys({kIns, A(77), kCtrlG}), A(77), 79, A(77), 0},
      {"Left on the first cell", Keys({kLeft, "a"}), Field("a"), 3, "a", 0},
      {"Right stops on the last cell", Repeat(kRight, 80), Field(""), 78, "", 0},
      {"Right never reaches the resting cell", Keys({kIns}) + Repeat(kRight, 80) + Keys({"z"}),
       std::string(76, '_') + "z", 79, "z", 0},
      {"section sign, 127 and high bytes typed", Keys({"\x15\x7f\x80\xff"}), Field("\x15\x7f\x80\xff"), 6,
       "\x15\x7f\x80\xff", 0},
      {"bytes of the extended scan codes are characters", Keys({"KMRS"}), Field("KMRS"), 6, "KMRS", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatternedConsole pc;
    const Screen before = pc.console.screen();
    const std::uint8_t attribute = pc.console.attribute();
    EXPECT_EQ(pc.Run(kRow, kColumn, kWidth, "", c.keys), c.result);
    EXPECT_EQ(pc.FieldText(kRow, kColumn, kWidth), c.field);
    const Screen& after = pc.console.screen();
    EXPECT_EQ(after.cursor_row, kRow);
    EXPECT_EQ(after.cursor_column, c.cursor_column);
    EXPECT_TRUE(after.cursor_visible);
    EXPECT_EQ(pc.host.beeps(), c.beeps);
    EXPECT_EQ(pc.host.keys_left(), 0u);
    ExpectOnlyFieldWritten(before, after, kRow, kColumn, kWidth, attribute);
  }
}

TEST(EditLine, IgnoresOtherKeys) {
  std::vector<Key> ignored;
  for (int b = 1; b <= 31; ++b)
    if (b != 7 && b != 8 && b != 13 && b != 21) ignored.push_back(Key::Byte(static_cast<std::uint8_t>(b)));
  const std::uint8_t scans[] = {scan::kHome, scan::kEnd, scan::kUp, scan::kDown, scan::kPageUp,
                                scan::kPageDown, scan::kF1, scan::kF10, scan::kF11, scan::kF12,
                                30 /* Alt-A */, 45 /* Alt-X */, 120 /* Alt-1 */, 0,
                                // scan codes equal to the bytes of the one-byte keys
                                7, 8, 13, 21, 'a'};
  for (std::uint8_t s : scans) ignored.push_back(Key::Extended(s));
  for (Key key : ignored) {
    SCOPED_TRACE(::testing::Message() << "byte " << int{key.byte} << " scan " << int{key.scan});
    PatternedConsole pc;
    EXPECT_EQ(pc.Run(kRow, kColumn, kWidth, "", Keys({"ab", kLeft, key, "x"})), "axb");
    EXPECT_EQ(pc.FieldText(kRow, kColumn, kWidth), Field("axb"));
    EXPECT_EQ(pc.console.screen().cursor_column, 4);
    EXPECT_EQ(pc.host.beeps(), 0);
  }
}

TEST(EditLine, InitialTextIsShownAndEditable) {
  PatternedConsole pc;
  EXPECT_EQ(pc.Run(kRow, kColumn, kWidth, "news", Keys({"x"})), "xnews");
  EXPECT_EQ(pc.FieldText(kRow, kColumn, kWidth), Field("xnews"));
  EXPECT_EQ(pc.console.screen().cursor_column, 3);
}

// A keyboard that has nothing waiting on every other poll: the editor polls
// again and acts on each key once.
TEST(EditLine, PollsUntilAKeyArrives) {
  struct SlowHost : MemoryConsoleHost {
    std::optional<Key> ReadKey(std::chrono::milliseconds timeout) override {
      if ((waited_ = !waited_)) return std::nullopt;
      return MemoryConsoleHost::ReadKey(timeout);
    }
    bool waited_ = false;
  } host;
  Console console(host);
  host.Type("ab");
  host.Press(kLeft);
  host.Type("x\r");
  EXPECT_EQ(EditLine(console, kRow, kColumn, kWidth, ""), "axb");
  EXPECT_EQ(host.keys_left(), 0u);
}

// The program's nine calls: rows 9 and 10 in yellow, 12 to 18 in cyan; here
// one of each, one after the other on the same screen.
TEST(EditLine, ProgramFieldsKeepTheirColoursAndRows) {
  PatternedConsole pc;
  struct Call {
    int row, foreground;
    const char* typed;
    const char* field;
    const char* result;
  };
  // Moving characters right and left rewrites them: all in the call's colours.
  for (const Call& call : {Call{9, 14, "headline", "headli_xn", "headlixn"},
                           Call{12, 3, "body line", "body li_xn", "body lixn"}}) {
    SCOPED_TRACE(call.row);
    pc.console.SetColour(call.foreground, 0);
    const Screen before = pc.console.screen();
    const std::uint8_t attribute = pc.console.attribute();
    EXPECT_EQ(pc.Run(call.row, 2, 77, "", Keys({call.typed, kLeft, kDel, kLeft, "_x"})), call.result);
    EXPECT_EQ(pc.FieldText(call.row, 2, 77), Field(call.field));
    EXPECT_EQ(pc.console.attribute(), attribute);
    ExpectOnlyFieldWritten(before, pc.console.screen(), call.row, 2, 77, attribute);
  }
  // The first field stays as it was left.
  EXPECT_EQ(pc.FieldText(9, 2, 77), Field("headli_xn"));
}

// A narrow field at the right edge on row 24: the set-up's end of line goes
// to row 25 without scrolling, a long initial text is cut to the field, and
// the resting cell in column 80 is never written.
TEST(EditLine, NarrowFieldAtTheScreenEdge) {
  PatternedConsole pc;
  const Screen before = pc.console.screen();
  EXPECT_EQ(pc.Run(24, 75, 5, "abcdefgh", Keys({kIns}) + Repeat(kRight, 9) + Keys({"xy"})), "abcdy");
  EXPECT_EQ(pc.FieldText(24, 75, 5), "abcdy");
  EXPECT_EQ(pc.console.screen().cursor_column, 80);
  EXPECT_EQ(pc.host.beeps(), 1);
  ExpectOnlyFieldWritten(before, pc.console.screen(), 24, 75, 5, pc.console.attribute());
}

}  // namespace
}  // namespace tidings
