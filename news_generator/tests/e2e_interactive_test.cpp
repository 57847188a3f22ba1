// The whole job typed by hand in a real terminal (tmux, 80x25): the nine
// fields filled with the terminal's own keys (arrows, Ins, Del, Backspace as
// ^? and ^H, ignored keys, UTF-8 text), each field watched on the screen
// while it is typed, the beeps counted, then the news file byte for byte,
// the closing screen left on the normal screen and the exit code.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/cp437.h"
#include "base/screen_texts.h"
#include "harbor_config.h"
#include "screen/console.h"
#include "test_support/program_run.h"
#include "test_support/temp_directory.h"
#include "test_support/tidings_run_test.h"
#include "test_support/tmux_session.h"

namespace tidings {
namespace {

using namespace std::chrono_literals;

// One piece of typing: a tmux key name, or text sent literally.
struct Input {
  bool literal;
  std::string text;
};
Input K(std::string name) { return {false, std::move(name)}; }
Input L(std::string text) { return {true, std::move(text)}; }
std::vector<Input> Repeat(const std::string& name, int times) {
  return std::vector<Input>(static_cast<std::size_t>(times), K(name));
}
std::vector<Input> Join(std::initializer_list<std::vector<Input>> parts) {
  std::vector<Input> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Keys for one field, then what the field must show once they are done:
// its 77 cells (code page 437), the cursor's screen column and the beeps
// heard in this field so far.
struct Stage {
  std::vector<Input> keys;
  std::string cells;
  int cursor_column;
  int beeps;
};

struct Field {
  const char* what;
  int row;
  std::vector<Stage> stages;
  std::string line;  // what the news file must carry for it
};

constexpr int kWidth = 77;
std::string Cells(std::string text) {
  text.resize(kWidth, '_');
  return text;
}
// 77 characters that show where each one went.
const std::string kRuler = [] {
  std::string ruler;
  while (ruler.size() < kWidth) ruler += "1234567890";
  return ruler.substr(0, kWidth);
}();
const std::string kRuler76 = kRuler.substr(0, kWidth - 1);

const std::vector<Field> kFields = {
    {"insert by default, Left and Right, Ins to overwrite, an umlaut",
     9,
     {{Join({{L("Hafnfest")}, Repeat("Left", 5), {L("e")}, Repeat("Right", 5), {L(" im Mai")}}),
       Cells("Hafenfest im Mai"), 18, 0},
      {Join({{K("IC")}, Repeat("Left", 3), {L("M\u00E4rz")}}), Cells("Hafenfest im M\x84rz"), 19, 0}},
     "Hafenfest im M\x84rz"},
    {"Backspace as ^? and as ^H, Del, Ctrl-G, Backspace on the first cell",
     10,
     {{{L("Daas  Feuerwerxk"), K("BSpace"), K("C-h"), L("k")}, Cells("Daas  Feuerwerk"), 17, 0},
      {Join({Repeat("Left", 14), {K("DC")}, Repeat("Right", 2), {K("C-g")}}), Cells("Das Feuerwerk"), 5, 0},
      {Join({Repeat("Left", 3), {K("BSpace"), K("Right")}}), Cells("Das Feuerwerk"), 3, 0}},
     "Das Feuerwerk"},
    {"Home, End, Tab, Esc, F1, Alt and other keys change nothing; blanks stay",
     12,
     {{{L(" A"), K("Home"), L("b"), K("End"), L("c"), K("Tab"), L("d"), K("Escape"), L("e"), K("F1"), L("f"),
        K("Up"), K("Down"), K("PPage"), K("NPage"), K("F12"), K("M-x"), L("g ")},
       Cells(" Abcdefg "),
       11,
       0}},
     " Abcdefg "},
    {"insert mode: the 77th character beeps on column 78, the 78th replaces it",
     13,
     {{{L(kRuler76)}, Cells(kRuler76), 78, 0},
      {{L("Y")}, kRuler76 + "Y", 78, 1},
      {{L("Z")}, kRuler76 + "Z", 78, 2}},
     kRuler76 + "Z"},
    {"an empty line", 14, {{{}, Cells(""), 2, 0}}, ""},
    {"overwrite mode: the 77th rests on column 79, the 78th beeps and replaces column 78",
     15,
     {{{K("IC"), L(kRuler)}, kRuler, 79, 0},
      {{L("!")}, kRuler76 + "!", 79, 1},
      // Right neither leaves the resting cell nor reaches it from the last cell.
      {{K("Right"), K("Left"), K("Right")}, kRuler76 + "!", 78, 1}},
     kRuler76 + "!"},
    {"a character typed in front of a full field pushes the last one out, no beep",
     16,
     {{Join({{K("IC"), L(kRuler), K("IC")}, Repeat("Left", kWidth)}), kRuler, 2, 0},
      {{L("#")}, "#" + kRuler76, 3, 0}},
     "#" + kRuler76},
    {"Right over empty cells; a typed underscore is dropped like the fill",
     17,
     {{{L("Kai"), K("Right"), K("Right"), L("_7")}, Cells("Kai___7"), 9, 0}},
     "Kai7"},
    {"the section sign and umlauts arrive as code page 437 bytes, a dash, an ellipsis and a check mark"
     " as the stand-ins batch input gets",
     18,
     {{{L("\u00A7 4: Gr\u00FC\u00DFe an alle \u2013 ok\u2026\u2713")},
       Cells("\x15 4: Gr\x81\xE1"
             "e an alle - ok...?"),
       29,
       0}},
     "\x15 4: Gr\x81\xE1"
     "e an alle - ok...?"},
};

// A screen row as capture-pane gives it: UTF-8, trailing blanks dropped.
std::string PaneRow(std::string_view cp437) {
  std::string row = Cp437ToUtf8(cp437);
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

std::string FieldRow(const std::string& cells) { return PaneRow(" " + cells); }

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

const std::string kDate = "1997-05-05 12:00:00";
constexpr DosDate k5May1997{5, 5, 1997};
// Its date part in the header of the news file.
const std::string kHeaderDate = "05. Mai\xFF 1997 ";

// The news file for the configuration below and the lines of kFields.
std::string ExpectedNewsFile() {
  std::array<std::string, 9> lines;
  for (std::size_t i = 0; i < 9; ++i) lines[i] = kFields[i].line;
  return testing::ExpectedHarborNews(lines, k5May1997);
}

class InteractiveTest : public testing::TidingsTmuxTest {
 protected:
  void SetUp() override {
    TidingsTmuxTest::SetUp();
    if (IsSkipped()) return;
    dir_.Put("work/HARBOR.CFG", testing::HarborConfig("C:\\TRIBBS\\TXT"));
  }

  void Send(TmuxSession& tmux, const std::vector<Input>& keys) {
    std::vector<std::string> names{"send-keys", "-t", "main"};
    auto flush = [&] {
      if (names.size() > 3) {
        ASSERT_EQ(tmux.Tmux(names).status, 0);
      }
      names.resize(3);
    };
    for (const Input& input : keys) {
      if (input.literal) {
        flush();
        ASSERT_EQ(tmux.Tmux({"send-keys", "-t", "main", "-l", input.text}).status, 0);
      } else {
        names.push_back(input.text);
        if (input.text == "Escape") {
          // Esc alone, as a hand types it: a pause follows, else the
          // terminal could not tell it from Alt and the next key.
          flush();
          std::this_thread::sleep_for(100ms);
        }
      }
    }
    flush();
  }

  int Beeps() { return static_cast<int>(dir_.Get("bells").size()); }
};

TEST_F(InteractiveTest, NineLinesTypedWithTerminalKeysMakeTheNewsFile) {
  const bool fake_date = testing::OnPath("faketime");
  const std::string command =
      (fake_date ? "faketime '" + kDate + "' " : std::string()) + "'" + exe_ + "' harbor.cfg";
  TmuxSession tmux({.command = command, .env = {DriveCMapping()}, .working_dir = WorkDir()});
  ASSERT_TRUE(tmux.Started());
  // Every bell the program rings adds one byte to the file "bells".
  ASSERT_EQ(
      tmux.Tmux({"set-hook", "-g", "alert-bell", "run-shell \"printf x >> '" + dir_.str() + "/bells'\""})
          .status,
      0);

  int beeps_before = 0;
  for (const Field& field : kFields) {
    SCOPED_TRACE(std::string("row ") + std::to_string(field.row) + ": " + field.what);
    // The field is drawn empty, the cursor on its first cell.
    ASSERT_TRUE(WaitUntil(
        [&] {
          return tmux.CaptureRow(field.row - 1) == FieldRow(Cells("")) &&
                 tmux.Cursor() == std::pair<int, int>{1, field.row - 1};
        },
        5s))
        << tmux.Capture();
    for (std::size_t s = 0; s < field.stages.size(); ++s) {
      SCOPED_TRACE("after the keys of stage " + std::to_string(s + 1));
      const Stage& stage = field.stages[s];
      Send(tmux, stage.keys);
      const std::string row = FieldRow(stage.cells);
      const std::pair<int, int> cursor{stage.cursor_column - 1, field.row - 1};
      const bool settled = WaitUntil(
          [&] {
            return tmux.CaptureRow(field.row - 1) == row && tmux.Cursor() == cursor &&
                   Beeps() >= beeps_before + stage.beeps;
          },
          5s);
      ASSERT_TRUE(settled) << "expected\n"
                           << row << "\ncursor column " << stage.cursor_column << ", " << stage.beeps
                           << " beeps; have\n"
                           << tmux.CaptureRow(field.row - 1) << "\ncursor column " << tmux.Cursor().first + 1
                           << ", " << Beeps() - beeps_before << " beeps";
      EXPECT_EQ(Beeps() - beeps_before, stage.beeps);
    }
    beeps_before = Beeps();
    if (&field == &kFields.back()) {
      // Every earlier field still shows what was typed; row 11 stays empty.
      for (const Field& earlier : kFields)
        EXPECT_EQ(tmux.CaptureRow(earlier.row - 1), FieldRow(earlier.stages.back().cells))
            << "row " << earlier.row;
      EXPECT_EQ(tmux.CaptureRow(10), "");
    }
    Send(tmux, {K("Enter")});
  }

  ASSERT_EQ(tmux.WaitForExit(10s), 0) << tmux.Capture();

  // The closing screen stays on the normal screen, nothing of the input
  // screen left around it.
  EXPECT_FALSE(tmux.AlternateScreen());
  EXPECT_TRUE(tmux.CursorVisible());
  const std::string rule = PaneRow(RuleLine);
  // Below it, where the cursor was left (row 7, after the empty row 6),
  // once the terminal is back, the command that previews the news (by the
  // path tidings was started by), wrapped at the pane's 80 columns.
  const std::string hint =
      "tidings: news file C:\\TRIBBS\\TXT\\NEWS.TXT written; to see it as callers will: " + exe_ +
      " --preview " + dir_.str() + "/drive_c/TRIBBS/TXT/NEWS.TXT";
  std::vector<std::string> closing = {rule,
                                      std::string(kClosingTitleRow),
                                      " File C:\\TRIBBS\\TXT\\NEWS.TXT created.",
                                      std::string(kClosingCreditRow),
                                      rule,
                                      ""};
  for (std::size_t at = 0; at < hint.size(); at += 80) closing.push_back(hint.substr(at, 80));
  for (int row = 0; row < 25; ++row) {
    const std::string want =
        row < static_cast<int>(closing.size()) ? closing[static_cast<std::size_t>(row)] : "";
    EXPECT_EQ(tmux.CaptureRow(row), want) << "closing screen row " << row + 1;
  }
  // Yellow rules, light green title, light cyan file row, light magenta credit.
  std::istringstream escaped(tmux.CaptureWithEscapes());
  std::string line;
  for (const char* colour : {"93m", "92m", "96m", "95m", "93m"}) {
    std::getline(escaped, line);
    EXPECT_NE(line.find(colour), std::string::npos) << line;
  }

  // The news file: the typed lines in records 6-7 and 9-15, the old file
  // kept as the backup, nothing else left in the directory.
  std::string news = dir_.Get("drive_c/TRIBBS/TXT/NEWS.TXT");
  const std::string expected = ExpectedNewsFile();
  if (!fake_date) {
    // Without a fixed date only the date part of the header may differ.
    const std::size_t at = expected.find(kHeaderDate);
    ASSERT_GE(news.size(), at + kHeaderDate.size());
    news.replace(at, kHeaderDate.size(), kHeaderDate);
  }
  EXPECT_EQ(news, expected);
  EXPECT_EQ(dir_.Names("drive_c/TRIBBS/TXT"), (std::set<std::string>{"NEWS.BAK", "NEWS.TXT"}));
  EXPECT_EQ(dir_.Get("drive_c/TRIBBS/TXT/NEWS.BAK"), "old news");

  // No beep beyond those of the stages, even one that came late.
  int beeps = 0;
  for (const Field& field : kFields) beeps += field.stages.back().beeps;
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Beeps(), beeps);
}

// tmux sends ^? for BSpace and ^H for C-h.  Whichever of the two terminfo
// names as the Backspace key comes as a key code, the other as a plain byte:
// both must delete to the left under either description.
TEST_F(InteractiveTest, BackspaceDeletesAsCaretQuestionMarkAndAsCaretH) {
  struct Case {
    const char* term;
    const char* backspace_key;  // what its terminfo entry says Backspace sends
  };
  const Case cases[] = {{"xterm-256color", "^?"}, {"vt220", "^H"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("TERM=") + c.term + ", Backspace key " + c.backspace_key);
    TmuxSession tmux({.command = "'" + exe_ + "' harbor.cfg",
                      .env = {DriveCMapping(), {"TERM", c.term}},
                      .working_dir = WorkDir()});
    ASSERT_TRUE(tmux.WaitFor(FieldRow(Cells("")), 5s)) << tmux.Capture();
    Send(tmux, {L("abcde"), K("BSpace"), K("C-h"), K("Left"), K("BSpace")});
    EXPECT_TRUE(WaitUntil(
        [&] {
          return tmux.CaptureRow(8) == FieldRow(Cells("ac")) && tmux.Cursor() == std::pair<int, int>{2, 8};
        },
        5s))
        << tmux.CaptureRow(8) << "\ncursor column " << tmux.Cursor().first + 1;
    tmux.SendKeys({"C-c"});
    EXPECT_EQ(tmux.WaitForExit(5s), 0);
  }
}

}  // namespace
}  // namespace tidings
