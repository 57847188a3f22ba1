// The main line run on the in-memory console over the host file layer in a
// temporary directory mapped as drive C: its three ends, the two readings of
// the configuration, and the ends without the error screen.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "base/screen_texts.h"
#include "files/host_dos_files.h"
#include "harbor_config.h"
#include "main_line/tidings.h"
#include "memory_console_host.h"
#include "test_support/temp_directory.h"

namespace tidings {
namespace {

const std::string kConfig = testing::HarborConfig("C:\\TXT");
// The same without the last value a file must hold.
const std::string kAValueShort = testing::HarborConfig("C:\\TXT", "", kRequiredConfigValues - 1);

// Row `row` of a screen as text, trailing blanks dropped.
std::string Row(const Screen& screen, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column)
    text += static_cast<char>(screen.At(row, column).character);
  // For a blank row find_last_not_of gives npos, which plus 1 wraps to 0, so the result is an
  // empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Keeps the screen as it stood when the last key was read, and runs a hook
// when the n-th key is read.
class RecordingHost : public testing::MemoryConsoleHost {
 public:
  std::optional<Key> ReadKey(std::chrono::milliseconds timeout) override {
    // Taken before the key is handed over, the copy shows the effect of the keys before it but not
    // of this one.
    last_wait_ = shown();
    // Calls are counted from 1, so the initial hook_at_ of 0 matches no read. The hook is done
    // before the run gets the key.
    if (++reads_ == hook_at_ && hook_) hook_();
    return MemoryConsoleHost::ReadKey(timeout);
  }
  // Holds one hook; a second call replaces the first.
  void OnKey(int n, std::function<void()> hook) {
    hook_at_ = n;
    hook_ = std::move(hook);
  }
  const Screen& last_wait() const { return last_wait_; }

 private:
  Screen last_wait_{};
  int reads_ = 0;
  int hook_at_ = 0;
  std::function<void()> hook_;
};

class MainLineTest : public ::testing::Test {
 protected:
  MainLineTest() { drive_c_.MakeDirectory("TXT"); }

  // Queues the nine lines, each ended by Enter.
  void TypeNineLines() {
    for (int i = 1; i <= 9; ++i) host_.Type("line " + std::to_string(i) + "\r");
  }
  int Run(std::string_view tail = "") { return RunTidings(console_, files_, tail); }
  // A run with --edit on `host`, each field given `keys` and Enter.
  RunOutcome RunEdit(RecordingHost& host, const std::string& keys, bool batch = false) {
    Console console(host);
    for (int i = 1; i <= 9; ++i) host.Type(keys + "\r");
    RunRequest request = RequestForTail("");
    request.edit = true;
    request.refuse_unread_news = batch;
    return RunTidingsFor(console, files_, request);
  }

  testing::TempDirectory drive_c_;
  HostDosFiles files_{DriveMap{{'C', drive_c_.str()}}, drive_c_.str()};
  RecordingHost host_;
  Console console_{host_};
};

TEST_F(MainLineTest, MissingConfigurationEndsWithExitCode1) {
  // The file OTHER.CFG exists but must not be found: the tail is one name, blank included, so the
  // run looks for "OTHER.CFG X".
  drive_c_.Put("OTHER.CFG", kConfig);
  TypeNineLines();
  EXPECT_EQ(Run("  other.cfg x"), 1);
  ASSERT_TRUE(host_.final_screen());
  EXPECT_EQ(Row(*host_.final_screen(), 20),
            std::string(19, ' ') + "Configurations file OTHER.CFG X not found!");
  EXPECT_EQ(host_.keys_left(), 9u * 7u) << "no key is read";
}

TEST_F(MainLineTest, ConfigurationFoundByItsNameInAnyCase) {
  // The empty tail stands for TIDINGS.CFG, which is on the disk in lower case.
  drive_c_.Put("tidings.cfg", kConfig);
  TypeNineLines();
  EXPECT_EQ(Run(), 0);
  ASSERT_TRUE(host_.final_screen());
  EXPECT_EQ(Row(*host_.final_screen(), 3), " File C:\\TXT\\NEWS.TXT created.");
}

TEST_F(MainLineTest, AValueShortFailsBeforeTheInputScreen) {
  drive_c_.Put("TIDINGS.CFG", kAValueShort);
  TypeNineLines();
  EXPECT_EQ(Run(), 62);
  ASSERT_TRUE(host_.final_screen());
  EXPECT_EQ(Row(*host_.final_screen(), 20), std::string(24, ' ') + "Es ist Fehler 62 aufgetreten !");
  EXPECT_EQ(host_.keys_left(), 9u * 7u) << "no key is read";
  EXPECT_EQ(host_.beeps(), 1);
}

TEST_F(MainLineTest, NineLinesAreTypedIntoTheirFields) {
  drive_c_.Put("TIDINGS.CFG", kConfig);
  TypeNineLines();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(host_.keys_left(), 0u);
  // As the screen stood when the last Enter was read.
  const Screen& typing = host_.last_wait();
  EXPECT_EQ(Row(typing, 1), RuleLine);
  EXPECT_EQ(Row(typing, 21), RuleLine);
  // The six characters of "line N" and 71 underscores fill columns 2 to 78.
  const std::string fill(71, '_');  // 77 cells
  for (int row = 9; row <= 18; ++row) {
    SCOPED_TRACE(row);
    // Row 11 is the gap between the first two lines and the other seven.
    if (row == 11) {
      EXPECT_EQ(Row(typing, row), "");
      continue;
    }
    const int line = row <= 10 ? row - 8 : row - 9;
    EXPECT_EQ(Row(typing, row), " line " + std::to_string(line) + fill);
    EXPECT_EQ(typing.At(row, 2).attribute, row <= 10 ? 0x0E : 0x03);
    EXPECT_EQ(typing.At(row, 78).attribute, row <= 10 ? 0x0E : 0x03);
  }
  EXPECT_EQ(typing.cursor_row, 18);
  EXPECT_EQ(typing.cursor_column, 8);
  const std::string news = drive_c_.Get("TXT/NEWS.TXT");
  EXPECT_NE(news.find("@X0B line 1\r\n@X0B line 2\r\n\r\n@X07 line 3\r\n"), std::string::npos) << news;
  EXPECT_NE(news.find("@X07 line 9\r\n"), std::string::npos) << news;
}

TEST_F(MainLineTest, TheSecondReadingIsTheOneUsed) {
  drive_c_.Put("TIDINGS.CFG", kConfig);
  TypeNineLines();
  // The sysop edits the file while typing.
  host_.OnKey(10, [&] {
    std::string changed(kConfig);
    changed.replace(changed.find("NEWS.TXT"), 8, "OTHER.TXT");
    drive_c_.Put("TIDINGS.CFG", changed);
  });
  EXPECT_EQ(Run(), 0);
  ASSERT_TRUE(host_.final_screen());
  EXPECT_EQ(Row(*host_.final_screen(), 3), " File C:\\TXT\\OTHER.TXT created.");
  // The set holds one name, so nothing was written under the name from the first reading.
  EXPECT_EQ(drive_c_.Names("TXT"), (std::set<std::string>{"OTHER.TXT"}));
}

TEST_F(MainLineTest, AConfigurationShortenedWhileTypingLosesTheLines) {
  drive_c_.Put("TIDINGS.CFG", kConfig);
  TypeNineLines();
  host_.OnKey(10, [&] { drive_c_.Put("TIDINGS.CFG", kAValueShort); });
  EXPECT_EQ(Run(), 62);
  ASSERT_TRUE(host_.final_screen());
  EXPECT_EQ(Row(*host_.final_screen(), 20), std::string(24, ' ') + "Es ist Fehler 62 aufgetreten !");
  EXPECT_TRUE(drive_c_.Names("TXT").empty());
}

// Ctrl-Break and the end of batch input end the run without a last
// screen; what was typed before a break is kept, the field being typed
// in as it stood.
TEST_F(MainLineTest, EndsWithoutTheErrorScreenKeepWhatWasTyped) {
  struct Case {
    const char* name;
    std::string keys;
    int break_with_key;  // 0: no Ctrl-Break
    int exit_code;
    std::optional<NewsLines> typed;
    int typed_count = 0;  // of `typed`, the lines kept
    std::optional<NewsLines> resumed{};
  };
  const NewsLines resumed = {"Head", "", "", "", "body 5"};
  const Case cases[] = {
      {"Ctrl-Break in the third field (its key is discarded)", "line 1\rline 2\rlix", 17, 0,
       NewsLines{"line 1", "line 2", "li", "", "", "", "", "", ""}, 3},
      {"Ctrl-Break in the ninth field, no text in the others", "\r\r\r\r\r\r\r\rlastx", 13, 0,
       NewsLines{"", "", "", "", "", "", "", "", "last"}, 9},
      {"Ctrl-Break before a character is typed", "\r\r", 2, 0, std::nullopt},
      {"input that ends before the ninth line", "1\r2\r3\r4\r5\r6\r7\r8\r", 0, 2, std::nullopt},
      {"resumed: the later lines are kept too", "\rbx", 3, 0, NewsLines{"Head", "b", "", "", "body 5"}, 5,
       resumed},
      {"resumed and nothing changed: nothing new to keep", "\rx", 2, 0, std::nullopt, 0, resumed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    Console console(host);
    drive_c_.Put("TIDINGS.CFG", kConfig);
    host.Type(c.keys);
    if (c.break_with_key) host.BreakWithKey(c.break_with_key);
    RunRequest request = RequestForTail("");
    request.resumed = c.resumed;
    const RunOutcome outcome = RunTidingsFor(console, files_, request);
    EXPECT_TRUE(outcome.session_ended);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.typed, c.typed);
    if (c.typed) {
      EXPECT_EQ(outcome.typed_count, c.typed_count);
    }
    EXPECT_EQ(outcome.error_number, 0);
    EXPECT_FALSE(host.final_screen()) << "no final screen is kept";
    EXPECT_EQ(host.beeps(), 0) << "no error screen";
    EXPECT_TRUE(drive_c_.Names("TXT").empty());
  }
}

// A configuration named by its host path is that host file, wherever the
// drives are; a missing one is named by the path looked for.
TEST_F(MainLineTest, AConfigurationNamedByItsHostPathIsThatFile) {
  testing::TempDirectory elsewhere;
  // The file lies outside the mapped drive C and has a mixed-case name, so it can be reached just
  // by its host path.
  elsewhere.Put("Board.cfg", kConfig);
  TypeNineLines();
  const RunOutcome wrote =
      RunTidingsFor(console_, files_, RequestForHostPath(elsewhere.str() + "/Board.cfg"));
  EXPECT_EQ(wrote.exit_code, 0) << wrote.cause;
  EXPECT_TRUE(drive_c_.Has("TXT/NEWS.TXT"));

  // No keys are queued, since a missing configuration ends the run before the input.
  RecordingHost host;
  Console console(host);
  const RunOutcome missing =
      RunTidingsFor(console, files_, RequestForHostPath(elsewhere.str() + "/board.cfg"));
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.cause, "no ordinary file " + elsewhere.str() + "/board.cfg");
  ASSERT_TRUE(host.final_screen());
  // Too long for row 20 from column 20, the message starts on row 21.
  EXPECT_EQ(Row(*host.final_screen(), 21), "Configurations file " + elsewhere.str() + "/board.cfg not found!")
      << "as the host spells it, not upper-cased";
}

TEST_F(MainLineTest, AMissingConfigurationNamesWhereItWasLookedFor) {
  drive_c_.MakeDirectory("BBS");
  // The lookup stops at a different stage in each case: at the file, at a directory on the way,
  // and at the drive.
  const std::pair<const char*, std::string> cases[] = {
      {"bbs\\board.cfg", "no file " + drive_c_.str() + "/BBS/BOARD.CFG, in any case of its name"},
      {"C:\\BBS\\NOPE\\BOARD.CFG",
       "no directory \"NOPE\" in C:\\BBS (host directory " + drive_c_.str() + "/BBS)"},
      {"D:\\BOARD.CFG", "drive D: is not mapped"},
  };
  for (const auto& [tail, cause] : cases) {
    SCOPED_TRACE(tail);
    RecordingHost host;
    Console console(host);
    const RunOutcome outcome = RunTidingsFor(console, files_, RequestForTail(tail));
    EXPECT_EQ(outcome.exit_code, 1);
    // Just the beginning is compared, so the cause may go on after it.
    EXPECT_EQ(outcome.cause.substr(0, cause.size()), cause);
  }
}

// A configuration converted to CR LF twice moves its values down; the
// run fails where one is used, and says why.
TEST_F(MainLineTest, CrCrLfLineEndsAreNamedInTheFailure) {
  drive_c_.Put("TIDINGS.CFG", testing::CrCrLfConfigFileText(testing::HarborValues("C:\\TXT")));
  TypeNineLines();
  const RunOutcome outcome = RunTidingsFor(console_, files_, RequestForTail(""));
  EXPECT_EQ(outcome.exit_code, 5);
  EXPECT_NE(
      outcome.cause.find("news file name shorter than three characters; the configuration's lines end in"
                         " CR CR LF"),
      std::string::npos)
      << outcome.cause;
}

TEST_F(MainLineTest, TheCharactersAUtf8ConfigurationHadReplacedAreWarnedOf) {
  std::string config = kConfig;
  // The umlaut and the sharp s have bytes in code page 437 and give no warning; the dash does not
  // and is replaced.
  config.replace(config.find("Neues"), 5, "Gr\u00FC\u00DFe \u2013");
  drive_c_.Put("TIDINGS.CFG", config);
  TypeNineLines();
  const RunOutcome outcome = RunTidingsFor(console_, files_, RequestForTail(""));
  EXPECT_EQ(outcome.exit_code, 0);
  // One warning is expected although the configuration is read twice.
  EXPECT_EQ(outcome.warnings,
            std::vector<std::string>{
                "tidings: warning: configuration file TIDINGS.CFG (" + drive_c_.str() +
                "/TIDINGS.CFG), line 6: \"\u2013\" (U+2013) is not in code page 437; written as"
                " \"-\""});
  EXPECT_NE(drive_c_.Get("TXT/NEWS.TXT")
                .find("Gr\x81\xE1"
                      "e - aus dem Hafen"),
            std::string::npos);
}

// --edit: the fields start with the news file's lines, and Enter nine
// times writes them back as they were.
TEST_F(MainLineTest, EditStartsTheFieldsWithTheNewsFilesLines) {
  drive_c_.Put("TIDINGS.CFG", kConfig);
  TypeNineLines();
  // A normal run first writes the news file that the edit then starts from.
  ASSERT_EQ(Run(), 0);
  const std::string written = drive_c_.Get("TXT/NEWS.TXT");

  RecordingHost host;
  const RunOutcome outcome = RunEdit(host, "");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_TRUE(outcome.warnings.empty());
  EXPECT_EQ(Row(host.last_wait(), 12), " line 3" + std::string(71, '_'));
  EXPECT_EQ(drive_c_.Get("TXT/NEWS.TXT"), written);
  // The file that was there before the edit is kept as NEWS.BAK; it equals the new one because no
  // line was changed.
  EXPECT_EQ(drive_c_.Get("TXT/NEWS.BAK"), written);
}

TEST_F(MainLineTest, EditStartsEmptyWithANoteWhenTheNewsFileIsNotOurs) {
  drive_c_.Put("TIDINGS.CFG", kConfig);
  // The missing file has to come first, because that run itself writes a NEWS.TXT; the second case
  // then puts its own text over it.
  for (const char* news : {"", "Welcome to the board!\r\n"}) {
    SCOPED_TRACE(*news ? "not in the layout" : "missing");
    if (*news) drive_c_.Put("TXT/NEWS.TXT", news);
    RecordingHost host;
    const RunOutcome outcome = RunEdit(host, "x");
    EXPECT_EQ(outcome.exit_code, 0);
    ASSERT_EQ(outcome.warnings.size(), 1u);
    // The beginning and the end are checked apart because the reason between them differs from
    // case to case.
    EXPECT_TRUE(outcome.warnings[0].starts_with("tidings: note: --edit: the news file C:\\TXT\\NEWS.TXT is "))
        << outcome.warnings[0];
    EXPECT_TRUE(outcome.warnings[0].ends_with("; the fields start empty.")) << outcome.warnings[0];
    EXPECT_TRUE(Row(host.last_wait(), 20).starts_with(" The fields start empty: the news file is "));
    // One x and 76 underscores make the same 77 cells, so no text from the foreign file got into
    // the field.
    EXPECT_EQ(Row(host.last_wait(), 12), " x" + std::string(76, '_'));
  }
}

// A news file with a line the editor cannot show: in a terminal the other
// lines are in their fields, with a note and a beep; with batch input the
// run is refused before a key is read and the news stays as it was.
TEST_F(MainLineTest, EditOfANewsFileNotReadBackWholeLosesNoText) {
  drive_c_.Put("TIDINGS.CFG", kConfig);
  TypeNineLines();
  ASSERT_EQ(Run(), 0);
  std::string news = drive_c_.Get("TXT/NEWS.TXT");
  news.replace(news.find(" line 4"), 7, " line_4");
  for (const std::string& unreadable : {news, std::string("Welcome to the board!\r\n")}) {
    drive_c_.Put("TXT/NEWS.TXT", unreadable);
    {
      SCOPED_TRACE("batch input");
      RecordingHost host;
      const RunOutcome outcome = RunEdit(host, "", /*batch=*/true);
      EXPECT_EQ(outcome.exit_code, 64);
      EXPECT_TRUE(outcome.end_message.starts_with("tidings: --edit: the news file C:\\TXT\\NEWS.TXT "))
          << outcome.end_message;
      EXPECT_EQ(host.keys_left(), 9u) << "no key is read";
      EXPECT_EQ(drive_c_.Get("TXT/NEWS.TXT"), unreadable);
    }
  }
  SCOPED_TRACE("terminal");
  drive_c_.Put("TXT/NEWS.TXT", news);
  RecordingHost host;
  const RunOutcome outcome = RunEdit(host, "");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(host.beeps(), 1);
  ASSERT_EQ(outcome.warnings.size(), 1u);
  EXPECT_NE(outcome.warnings[0].find("but for line 4"), std::string::npos) << outcome.warnings[0];
  EXPECT_TRUE(
      Row(host.last_wait(), 20).starts_with(" News line 4 could not be read back: its field starts empty."))
      << Row(host.last_wait(), 20);
  EXPECT_NE(outcome.warnings[0].find("); its field starts empty"), std::string::npos) << outcome.warnings[0];
  EXPECT_EQ(Row(host.last_wait(), 12), " line 3" + std::string(71, '_'));
  EXPECT_EQ(Row(host.last_wait(), 13), " " + std::string(77, '_'));
}

}  // namespace
}  // namespace tidings
