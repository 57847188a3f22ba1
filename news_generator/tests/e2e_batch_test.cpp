// The tidings executable in batch mode: nine lines piped in, the final
// screen printed as text, the news file on a scratch drive C, the exit code.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "base/screen_texts.h"
#include "harbor_config.h"
#include "screen/console.h"
#include "test_support/program_run.h"
#include "test_support/temp_directory.h"
#include "test_support/tidings_run_test.h"

namespace tidings {
namespace {

using testing::Launch;
using testing::Outcome;

// The example configuration, its first `count` values, the last without a
// line end.
std::string Config(std::string_view news_directory, std::string_view date_style,
                   std::size_t count = kNewsConfigValues.size()) {
  std::string text = testing::HarborConfig(news_directory, date_style, count);
  // The text ends in CR LF; cutting those two bytes leaves the end of the file to end the last
  // value. The size is unsigned, so the text must hold at least two bytes. A caller that wants the
  // line end back appends "\r\n", as value_short does below.
  text.resize(text.size() - 2);
  return text;
}
// The number of values a file must hold, as the messages give it.
const std::string kCount = std::to_string(kRequiredConfigValues);
// The date faketime gives the runs that write news.
constexpr DosDate k5March1997{3, 5, 1997};

// The empty fifth line and the two blanks at the end of the sixth are part of the test data: where
// the lines are compared whole, neither may be dropped or trimmed.
const std::array<std::string, 9> kLines = {
    "Headline one", "Headline two", "Body 3", "Body 4", "", "Body 6 ends in blanks  ",
    "Body 7",       "Body 8",       "Body 9"};

std::string NineLines() {
  std::string input;
  // The ninth line gets its LF too, and the empty fifth becomes a bare LF, so the input holds
  // exactly nine line ends.
  for (const std::string& line : kLines) input += line + "\n";
  return input;
}

// Fixture for runs of the real executable. Configurations go to work/, the news to drive_c/, and
// capture/ is the directory handed to RunProgram. Tests that need another environment or working
// directory build their own Launch instead of calling Run.
class BatchTest : public testing::TidingsRunTest {
 protected:
  void SetUp() override {
    TidingsRunTest::SetUp();
    // A skip in the base class's SetUp returns only from that function, so without this check the
    // set-up here would go on for a test that is already skipped.
    if (IsSkipped()) return;
    dir_.MakeDirectory("capture");
  }

  // Runs tidings in work/ with drive C mapped to drive_c/.
  Outcome Run(std::vector<std::string> args, std::string input, bool fake_date = false) {
    Launch launch;
    // faketime runs the rest of its argument list as a command, so it and its date must come
    // before the executable. Runs without it have the real date, so their tests do not compare the
    // news text.
    if (fake_date) launch.argv = {"faketime", "1997-03-05 12:00:00"};
    launch.argv.push_back(exe_);
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.input = std::move(input);
    // The locale is fixed here because the tests pass UTF-8 names and expect UTF-8 glyphs back.
    launch.env = {DriveCMapping(), {"LC_ALL", "C.UTF-8"}};
    launch.working_dir = WorkDir();
    // Each Run of a test uses the same capture directory, so an Outcome is taken and checked
    // before the next run starts.
    return testing::RunProgram(launch, dir_.path() / "capture");
  }
};

// Holds the whole result of a successful run: exit code, silent standard error, news file, backup
// and the exact closing screen. The expected news is built from the same kLines that are piped in.
TEST_F(BatchTest, WritesTheNewsFileAndKeepsTheOldOneAsBackup) {
  // Without faketime the news would carry today's date and could not match k5March1997.
  if (!testing::OnPath("faketime")) GTEST_SKIP() << "faketime is not installed";
  for (const char* date_style : {"", "a"}) {
    SCOPED_TRACE(std::string("DateStyle \"") + date_style + "\"");
    dir_.Put("work/HARBOR.CFG", Config("C:\\TRIBBS\\TXT", date_style));
    // Put back in each round: the first round leaves its own news here, and the second would then
    // back that up instead of "old news".
    dir_.Put("drive_c/TRIBBS/TXT/NEWS.TXT", "old news");
    const Outcome outcome = Run({"harbor.cfg"}, NineLines(), /*fake_date=*/true);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "") << "nothing for cron to mail after a success";
    EXPECT_EQ(dir_.Get("drive_c/TRIBBS/TXT/NEWS.TXT"),
              testing::ExpectedHarborNews(kLines, k5March1997, date_style));
    EXPECT_EQ(dir_.Get("drive_c/TRIBBS/TXT/NEWS.BAK"), "old news");
    // The rule is held in code page 437 bytes while the program prints UTF-8, so it is converted
    // before the comparison.
    const std::string rule = Cp437ToUtf8(RuleLine);
    // Compared whole, so the screen must come out as exactly five rows, with no blank rows before
    // or after them.
    EXPECT_EQ(outcome.out, rule + "\n" + std::string(kClosingTitleRow) +
                               "\n File C:\\TRIBBS\\TXT\\NEWS.TXT created.\n" +
                               std::string(kClosingCreditRow) + "\n" + rule + "\n");
  }
}

// Every case must leave drive C as it was, whatever the exit code. The codes fall in two groups:
// with 2 nothing appears on standard output, with the others the final screen does.
TEST_F(BatchTest, FailedRunsShowTheirScreenAndWriteNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string config;  // written to work/HARBOR.CFG; empty: none
    std::string input;
    int exit_code;
    std::string out_holds;
    std::string err_holds;
  };
  // Config cuts the last line end and it is put back here, so the last value is properly ended and
  // the only thing wrong is the count, one below kRequiredConfigValues.
  const std::string value_short = Config("C:\\TRIBBS\\TXT", "", kRequiredConfigValues - 1) + "\r\n";
  const Case cases[] = {
      {"missing configuration",
       {"nope.cfg"},
       Config("C:\\TRIBBS\\TXT", ""),
       NineLines(),
       1,
       "                   Configurations file NOPE.CFG not found!\n",
       ""},
      {"no argument and no TIDINGS.CFG",
       {},
       Config("C:\\TRIBBS\\TXT", ""),
       NineLines(),
       1,
       "Configurations file TIDINGS.CFG not found!",
       ""},
      {"a value short",
       {"harbor.cfg"},
       value_short,
       NineLines(),
       62,
       "\n                        Es ist Fehler 62 aufgetreten !\n",
       ""},
      {"missing news directory",
       {"harbor.cfg"},
       Config("C:\\TRIBBS\\NOWHERE", ""),
       NineLines(),
       76,
       "\n                        Es ist Fehler 76 aufgetreten !\n",
       ""},
      {"input ends before the ninth line",
       {"harbor.cfg"},
       Config("C:\\TRIBBS\\TXT", ""),
       "one\ntwo\nthree\n",
       2,
       "",
       "tidings: "},
      // ESC and BEL are shown as their code page 437 glyphs, never sent.
      {"a name with control bytes",
       {"a\x1b]2;X\x07.cfg"},
       Config("C:\\TRIBBS\\TXT", ""),
       NineLines(),
       1,
       "Configurations file A\u2190]2;X\u2022.CFG not found!\n",
       ""},
      {"a name upper-cased in code page 437",
       {"h\u00E4fen.cfg"},
       Config("C:\\TRIBBS\\TXT", ""),
       NineLines(),
       1,
       "Configurations file H\u00C4FEN.CFG not found!\n",
       ""},
      {"a name that code page 437 cannot hold",
       {"\u20AC.cfg"},
       Config("C:\\TRIBBS\\TXT", ""),
       NineLines(),
       2,
       "",
       "tidings: the configuration file name"},
      // "\xE4" is a Latin-1 a umlaut, the start of a UTF-8 sequence that "h" cuts short.
      {"a name that is no UTF-8 names no other file",
       {"\xE4harbor.cfg"},
       Config("C:\\TRIBBS\\TXT", ""),
       NineLines(),
       2,
       "",
       "tidings: the configuration file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written before every case, also those that name another file: in these HARBOR.CFG lies
    // beside the missing one and must not be used in its place.
    dir_.Put("work/HARBOR.CFG", c.config);
    dir_.Put("drive_c/TRIBBS/TXT/NEWS.TXT", "old news");
    // Taken after the old news is in place and before the run, so the comparison at the end
    // catches a changed NEWS.TXT as well as a new file beside it.
    const auto before = testing::Tree(dir_.path() / "drive_c");
    const Outcome outcome = Run(c.args, c.input);
    EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.err;
    // An empty out_holds or err_holds demands nothing, because find of an empty string gives 0,
    // never npos. The exit code and the checks below still apply to such a case.
    EXPECT_NE(outcome.out.find(c.out_holds), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find(c.err_holds), std::string::npos) << outcome.err;
    // Both streams are joined and searched for a raw ESC or BEL. The case with control bytes in
    // its name relies on this: its ESC may appear only as the arrow glyph.
    EXPECT_EQ((outcome.out + outcome.err).find_first_of("\x1b\x07"), std::string::npos);
    // Exit code 2 stands for the runs that end without a screen: input that stops early, and names
    // that cannot be turned into code page 437. All other cases must show the title row and the
    // banner.
    if (c.exit_code != 2) {
      EXPECT_NE(outcome.out.find(" TIDINGS v1.4 \u25A0 News generator"), std::string::npos);
      EXPECT_NE(outcome.out.find(" ####### ######  ######   #####  ######     ##\n"), std::string::npos);
    } else {
      EXPECT_EQ(outcome.out, "") << "no final screen";
    }
    EXPECT_EQ(testing::Tree(dir_.path() / "drive_c"), before);
  }
}

// The counterpart of the screen test for standard error: each case lists words the message must
// hold and words that would mislead there. The error screen itself must not turn up on this
// stream.
TEST_F(BatchTest, EachFailureTellsOnStandardErrorWhatToDo) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string config;  // written to work/HARBOR.CFG
    int exit_code;
    std::vector<std::string> err_holds;
    std::vector<std::string> err_lacks;
  };
  // Messages name the host path of the configuration, so the expected texts are built from the
  // scratch directory's path.
  const std::string work = dir_.str() + "/work";
  const std::string crlf = Config("C:\\TRIBBS\\TXT", "");
  std::string lf_only = crlf;
  // With every CR gone no CR LF is left to end a value, so the whole file counts as the first one.
  // That is why the case expects "only 1 of the" values and a hint on line ends.
  std::erase(lf_only, '\r');
  std::string short_name = crlf;
  // Replaces the eight characters of NEWS.TXT by two, one below the three that the expected
  // message asks for. The name must occur in the text: replace throws when find gives npos.
  short_name.replace(short_name.find("NEWS.TXT"), 8, "NE");
  // Only the start of the message, since the name of the kept file differs from run to run. It is
  // expected where the run fails over the news directory or news file; failures in reading the
  // configuration must not speak of typed lines at all, hence "typed" in their err_lacks.
  const std::string kept = "tidings: the nine lines typed are kept in ";
  const Case cases[] = {
      {"a drive that is not mapped",
       {"harbor.cfg"},
       Config("D:\\TXT", ""),
       76,
       {"tidings: error 76 (path not found): news directory D:\\TXT: drive D: is not mapped to a host "
        "directory "
        "(set TIDINGS_DRIVE_D=",
        kept},
       {}},
      {"a directory that does not exist",
       {"harbor.cfg"},
       Config("C:\\TRIBBS\\NOWHERE", ""),
       76,
       {"tidings: error 76 (path not found): news directory C:\\TRIBBS\\NOWHERE: no directory \"NOWHERE\" in "
        "C:\\TRIBBS (host directory " +
            dir_.str() + "/drive_c/TRIBBS)\n",
        kept},
       {"is not mapped"}},
      {"a news directory without its drive",
       {"harbor.cfg"},
       Config("\\TRIBBS\\TXT", ""),
       76,
       {"tidings: error 76 (path not found): news directory \\TRIBBS\\TXT: \"\\\" is no drive letter (A to "
        "Z); "
        "the news directory begins with its drive, as in C:\\TRIBBS\\TXT\n"},
       {}},
      {"LF line ends",
       {"harbor.cfg"},
       lf_only,
       62,
       {"tidings: error 62 (input past end of file): configuration file HARBOR.CFG (" + work +
            "/HARBOR.CFG): only 1 of the " + kCount +
            " values found: the file ends where value 2 should begin",
        "LF alone", "CR LF", "sed -i 's/\\r*$/\\r/' " + work + "/HARBOR.CFG",
        "unix2dos " + work + "/HARBOR.CFG"},
       {"typed"}},
      {"a value short",
       {"harbor.cfg"},
       Config("C:\\TRIBBS\\TXT", "", kRequiredConfigValues - 1) + "\r\n",
       62,
       {"only " + std::to_string(kRequiredConfigValues - 1) + " of the " + kCount +
        " values found: the file ends where value " + kCount + " should begin\n"},
       {"LF alone", "typed"}},
      {"an end-of-file mark",
       {"harbor.cfg"},
       "one\r\ntwo\r\nthree\r\n\x1A\r\n",
       62,
       {"only 3 of the " + kCount +
        " values found: an end-of-file mark (byte 1Ah) stands where value 4 should begin"},
       {}},
      {"the configuration file missing",
       {"nope.cfg"},
       crlf,
       1,
       {"tidings: configuration file NOPE.CFG not found (no file " + work + "/NOPE.CFG"},
       {"error"}},
      {"a news file name too short",
       {"harbor.cfg"},
       short_name,
       5,
       {"tidings: error 5 (illegal function call): news file C:\\TRIBBS\\TXT\\NE (" + dir_.str() +
            "/drive_c/TRIBBS/TXT/NE): news file name shorter than three characters\n",
        kept},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Put("work/HARBOR.CFG", c.config);
    const Outcome outcome = Run(c.args, NineLines());
    EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.err;
    // All the words must be found, in any order and anywhere on standard error.
    for (const std::string& words : c.err_holds)
      EXPECT_NE(outcome.err.find(words), std::string::npos) << outcome.err;
    for (const std::string& words : c.err_lacks)
      EXPECT_EQ(outcome.err.find(words), std::string::npos) << outcome.err;
    // The word belongs to the German error screen, as the expected "Es ist Fehler 62 aufgetreten
    // !" of the test above shows.
    EXPECT_EQ(outcome.err.find("aufgetreten"), std::string::npos)
        << "the error screen stays on standard output";
  }
}

// Three runs in a row: the first fails for want of a news directory and prints a command, the
// second executes that command once the directory exists, and the third fails where the lines
// cannot be kept either. The second depends on the file kept by the first.
TEST_F(BatchTest, TypedLinesOfAFailedRunAreKeptAndThePrintedCommandWritesThem) {
  if (!testing::OnPath("faketime")) GTEST_SKIP() << "faketime is not installed";
  // Names the shell would split or expand unless quoted.
  const std::string work = dir_.str() + "/it's work", drive_c = dir_.str() + "/drive $c";
  dir_.MakeDirectory("it's work");
  dir_.Put("it's work/my board.cfg", Config("C:\\TRIBBS\\NEWS", ""));
  // Only TRIBBS is made. The configuration asks for TRIBBS\NEWS, and this gap is the cause of
  // error 76 in the first run.
  dir_.MakeDirectory("drive $c/TRIBBS");
  // The name comes as two arguments, "my" and "board.cfg", while the file is called "my
  // board.cfg". The program has to join them with a blank; otherwise the run would end with 1,
  // configuration not found, and not with 76.
  Launch first{.argv = {exe_, "my", "board.cfg"},
               .input = NineLines(),
               .env = {{"TIDINGS_DRIVE_C", drive_c}},
               .working_dir = work};
  const Outcome failed = testing::RunProgram(first, dir_.path() / "capture");
  // An assertion rather than an expectation, since everything below works on the message of this
  // failure.
  ASSERT_EQ(failed.exit_code, 76) << failed.err;
  const std::string lead = "once the cause is fixed, this writes them: ";
  const std::size_t at = failed.err.find(lead);
  ASSERT_NE(at, std::string::npos) << failed.err;
  // The command is the rest of the line behind the lead: it starts at `at` plus the lead's length
  // and stops before the next LF.
  const std::string command =
      failed.err.substr(at + lead.size(), failed.err.find('\n', at) - at - lead.size());
  EXPECT_NE(command.find(" < " + dir_.str() + "/capture/state/tidings/news-"), std::string::npos) << command;

  // The cause fixed, the command as printed, from another directory,
  // without the drive in the environment and without tidings on PATH: the
  // program was started by its path, so the command names that path.
  dir_.MakeDirectory("drive $c/TRIBBS/NEWS");
  // The drive variable points at a wrong place and the input is empty, so the command must bring
  // its own drive mapping and read the lines through its redirection. With "/" as working
  // directory a relative path in it would fail. faketime stands outside the shell and reaches the
  // program through it.
  Launch again{.argv = {"faketime", "1997-03-05 12:00:00", "sh", "-c", command},
               .input = "",
               .env = {{"TIDINGS_DRIVE_C", "/nowhere"}},
               .working_dir = "/"};
  // A capture directory of its own, because the redirection still reads the kept file that lies
  // under capture/state.
  dir_.MakeDirectory("capture2");
  const Outcome wrote = testing::RunProgram(again, dir_.path() / "capture2");
  EXPECT_EQ(wrote.exit_code, 0) << command << "\n" << wrote.err;
  EXPECT_EQ(dir_.Get("drive $c/TRIBBS/NEWS/NEWS.TXT"), testing::ExpectedHarborNews(kLines, k5March1997));

  // Where even the kept file cannot be written, the lines follow on
  // standard error.
  dir_.Put("blocked", "");
  dir_.Put("work/HARBOR.CFG", Config("C:\\TRIBBS\\NOWHERE", ""));
  // XDG_STATE_HOME names the plain file "blocked", so no directory can be created below it. That
  // gives the "Not a directory" in the expected message.
  Launch blocked{
      .argv = {exe_, "harbor.cfg"},
      .input = NineLines(),
      .env = {{"TIDINGS_DRIVE_C", dir_.str() + "/drive_c"}, {"XDG_STATE_HOME", dir_.str() + "/blocked"}},
      .working_dir = dir_.str() + "/work"};
  const Outcome lost = testing::RunProgram(blocked, dir_.path() / "capture");
  // The failure to keep the lines does not replace the exit code of the error that came first.
  EXPECT_EQ(lost.exit_code, 76);
  const std::string told =
      "tidings: the nine lines typed could not be kept (cannot create " + dir_.str() +
      "/blocked/tidings: Not a directory); here they are, one per line, as tidings reads "
      "them from standard input:\n";
  const std::size_t told_at = lost.err.find(told);
  ASSERT_NE(told_at, std::string::npos) << lost.err;
  // The lines must be the very last thing on standard error and equal the input byte for byte, so
  // they can be copied from there and piped in again.
  EXPECT_EQ(lost.err.substr(told_at + told.size()), NineLines());
}

// Under cron's bare environment (no LANG): UTF-8 lines as UTF-8, other
// lines as the code page 437 bytes a DOS editor writes, stand-ins for what
// code page 437 lacks, a warning naming the line for each change.
TEST_F(BatchTest, TextInAnyLocaleUnderCronsBareEnvironment) {
  if (!testing::OnPath("faketime")) GTEST_SKIP() << "faketime is not installed";
  dir_.Put("work/HARBOR.CFG", Config("C:\\TRIBBS\\TXT", ""));
  // The encoding is judged line by line: the second line's bytes are no valid UTF-8 and are taken
  // as code page 437, while the lines around it are UTF-8. The fourth line has 81 characters, and
  // the five LFs behind its own fill up lines five to nine.
  const std::string typed =
      "T\u00FCrspiel \u2013 \u201CNeu\u201D\n"  // UTF-8
      "T\x81rspiel am Hafen, \xC9\xCD\xBB\n"    // code page 437 bytes
      "Fertig \u2026 \u2713\n" +
      std::string(80, 'x') + "y\n\n\n\n\n\n";
  // What the file must hold: the dash and curly quotes become their ASCII likenesses, the ellipsis
  // three dots, the check mark "?". Of the 81 characters, the first 76 and the last stay, 77 in
  // all.
  const std::array<std::string, 9> cp437 = {"T\x81rspiel - \"Neu\"",
                                            "T\x81rspiel am Hafen, \xC9\xCD\xBB",
                                            "Fertig ... ?",
                                            std::string(76, 'x') + "y",
                                            "",
                                            "",
                                            "",
                                            "",
                                            ""};
  std::vector<std::string> argv = {"env", "-i", "TIDINGS_DRIVE_C=" + dir_.str() + "/drive_c"};
  // A sanitizer build's options are no part of cron's environment, but its
  // runtime needs them beside faketime's preload.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) argv.push_back(std::string(name) + "=" + value);
  // faketime has to stand behind "env -i": it passes its settings on through the environment, and
  // env would wipe them if it ran second.
  argv.insert(argv.end(), {"faketime", "1997-03-05 12:00:00", exe_, "harbor.cfg"});
  Launch cron{.argv = argv, .input = typed, .env = {}, .working_dir = dir_.str() + "/work"};
  const Outcome outcome = testing::RunProgram(cron, dir_.path() / "capture");
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(dir_.Get("drive_c/TRIBBS/TXT/NEWS.TXT"), testing::ExpectedHarborNews(cp437, k5March1997));
  for (const char* warning :
       {"tidings: input line 1: \"\u2013\" (U+2013)", "tidings: input line 1: \"\u201C\"",
        "tidings: input line 3: \"\u2026\" (U+2026) is not in code page 437; written as \"...\"",
        "tidings: input line 3: \"\u2713\"", "tidings: input line 4: 81 characters"})
    EXPECT_NE(outcome.err.find(warning), std::string::npos) << warning << "\n" << outcome.err;
  // The second line already is code page 437 and is written unchanged, so no warning may name it.
  EXPECT_EQ(outcome.err.find("input line 2"), std::string::npos) << outcome.err;
}

// A C1 control typed in a line is shown written out in its warning: a
// terminal would take U+009B as CSI, and "6n" behind it as a query.
TEST_F(BatchTest, AWarningShowsAControlCharacterWrittenOut) {
  dir_.Put("work/HARBOR.CFG", Config("C:\\TRIBBS\\TXT", ""));
  // The first LF ends the line with the controls; the eight others are empty lines, which makes
  // nine.
  const Outcome outcome = Run({"harbor.cfg"}, "x\u009B6n\u0007\n\n\n\n\n\n\n\n\n");
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("tidings: input line 1: \"\\u009b\" (U+009B) is not in code page 437"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.err.find("\u009B"), std::string::npos) << "the control itself reached standard error";
}

// Kept lines older than 30 days go with the next run, which says so;
// --resume without kept lines for the configuration says that, exit 2.
TEST_F(BatchTest, OldKeptLinesAreRemovedAndResumeNeedsSome) {
  dir_.Put("work/HARBOR.CFG", Config("C:\\TRIBBS\\TXT", ""));
  dir_.MakeDirectory("state/tidings");
  dir_.Put("state/tidings/news-19970101-100000-0badf00d.txt", "old\n");
  dir_.Put("state/tidings/news-19970301-100000-0badf00d.txt", "recent\n");
  // One day past the limit of 30. Both file names carry dates of 1997 and this run has the real
  // clock, yet only the file given this old modification time may go: age is told by that time and
  // not by the name.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 31);
  std::filesystem::last_write_time(dir_.path() / "state/tidings/news-19970101-100000-0badf00d.txt", old);
  // Nine lines are piped in as well, and the run must still refuse and leave the news unwritten.
  Launch launch{
      .argv = {exe_, "--resume", "harbor.cfg"},
      .input = NineLines(),
      .env = {{"TIDINGS_DRIVE_C", dir_.str() + "/drive_c"}, {"XDG_STATE_HOME", dir_.str() + "/state"}},
      .working_dir = dir_.str() + "/work"};
  const Outcome outcome = testing::RunProgram(launch, dir_.path() / "capture");
  EXPECT_EQ(outcome.exit_code, 2);
  // Compared whole: the refusal comes first, the note on the removal second, and the count reads
  // "1 file". The recent file stays but does not count as lines kept for HARBOR.CFG.
  EXPECT_EQ(outcome.err, "tidings: --resume: no lines are kept for configuration file HARBOR.CFG (" +
                             dir_.str() + "/work/HARBOR.CFG) in " + dir_.str() +
                             "/state/tidings; start without --resume to type the news\n"
                             "tidings: note: 1 file of kept lines older than 30 days removed from " +
                             dir_.str() + "/state/tidings\n");
  EXPECT_EQ(dir_.Names("state/tidings"), (std::set<std::string>{"news-19970301-100000-0badf00d.txt"}));
  EXPECT_FALSE(dir_.Has("drive_c/TRIBBS/TXT/NEWS.TXT"));
}

// Every kind of message reads the same under cron's bare environment (no
// locale) as under a UTF-8 locale: UTF-8 characters as they are, control
// bytes of names and values written out as \e, never as glyphs or bytes.
TEST_F(BatchTest, MessagesReadTheSameWithOrWithoutALocale) {
  NewsConfig comma = testing::HarborValues("C:\\TRIBBS\\TXT");
  // The comma follows the ten characters of "Local news", which gives the column 11 in the
  // expected warning. The value goes into the file without quotes, so the comma splits it.
  comma.HeaderTitle = "Local news, issue 3";
  NewsConfig dash = testing::HarborValues("C:\\TRIBBS\\TXT");
  dash.HeaderSubtitle = "Hafen \u2013 Kiel";
  // Built with HarborConfig and not Config, because the last line end is needed here: without it
  // "extra" would run on from the last value instead of being one too many.
  const std::string one_too_many = testing::HarborConfig("C:\\TRIBBS\\TXT") + "extra\r\n";
  // One row for each kind of message. `env` holds further NAME=value settings for the run, and
  // `expected` must stand at the start of a line of standard error. Exit codes are not compared,
  // as some rows succeed and others fail.
  const struct {
    const char* name;
    std::string config;  // work/HARBOR.CFG
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> env;
    std::string expected;  // a line of standard error, whole
  } cases[] = {
      {"a character a UTF-8 configuration lacks",
       testing::ConfigFileText(dash),
       {"harbor.cfg"},
       NineLines(),
       {},
       "tidings: warning: configuration file HARBOR.CFG (" + dir_.str() +
           "/work/HARBOR.CFG), line 6: \"\u2013\" (U+2013) is not in code page 437; written as \"-\""},
      {"a comma that splits a value",
       testing::ConfigFileText(comma),
       {"harbor.cfg"},
       NineLines(),
       {},
       "tidings: warning: configuration file HARBOR.CFG (" + dir_.str() +
           "/work/HARBOR.CFG), line 1, column 11: a comma not in double quotes ends value 1 (HeaderTitle) "
           "there,"
           " and every value after it moves down by one; if the comma belongs to the value, write the value "
           "in"
           " double quotes: \"Local news, issue 3\""},
      {"too many values",
       one_too_many,
       {"harbor.cfg"},
       NineLines(),
       {},
       "tidings: warning: configuration file HARBOR.CFG (" + dir_.str() + "/work/HARBOR.CFG), " +
           std::to_string(kNewsConfigValues.size() + 1) + " values found where there are " +
           std::to_string(kNewsConfigValues.size()) + ": only the first " +
           std::to_string(kNewsConfigValues.size()) + " are read, and the rest of the file is ignored"},
      {"a control byte in a value",
       Config("C:\\TRIBBS\\\x1b[31m", ""),
       {"harbor.cfg"},
       NineLines(),
       {},
       "tidings: error 76 (path not found): news directory C:\\TRIBBS\\\\e[31m: no directory \"\\e[31m\" in "
       "C:\\TRIBBS (host directory " +
           dir_.str() + "/drive_c/TRIBBS)"},
      {"a misspelt configuration name",
       Config("C:\\TRIBBS\\TXT", ""),
       {"harbor.cgf"},
       "",
       {},
       "tidings: configuration file HARBOR.CGF not found (no file " + dir_.str() +
           "/work/HARBOR.CGF, in any case of its name); did you mean HARBOR.CFG?"},
      {"a misspelt setting",
       Config("C:\\TRIBBS\\TXT", ""),
       {"harbor.cfg"},
       NineLines(),
       {"TIDING_DRIVE_D=/srv"},
       "tidings: warning: the environment variable TIDING_DRIVE_D is no setting of tidings and is ignored; "
       "did"
       " you mean TIDINGS_DRIVE_D?"},
      {"a character a typed line lacks",
       Config("C:\\TRIBBS\\TXT", ""),
       {"harbor.cfg"},
       "a \u2013 b\n\n\n\n\n\n\n\n\n",
       {},
       "tidings: input line 1: \"\u2013\" (U+2013) is not in code page 437; written as \"-\""},
      {"--edit of a news file it cannot read back",
       Config("C:\\TRIBBS\\TXT", ""),
       {"--edit", "harbor.cfg"},
       NineLines(),
       {},
       "tidings: --edit: the news file C:\\TRIBBS\\TXT\\NEWS.TXT is not in the layout tidings writes (it "
       "holds"
       " no rule line); nothing is written: with batch input the fields would replace text nobody saw. "
       "Correct"
       " the file, edit it in a terminal, or give all nine lines without --edit."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Put("work/HARBOR.CFG", c.config);
    // Put back for each case, since a case that succeeds replaces it with real news. The --edit
    // case needs this text without a rule line, and as it writes nothing, both its runs find it.
    dir_.Put("drive_c/TRIBBS/TXT/NEWS.TXT", "no news file of ours\r\n");
    std::string err[2];
    // Each case runs twice, without a locale and then with C.UTF-8; the flag also serves as the
    // index into err.
    for (const bool utf8 : {false, true}) {
      std::vector<std::string> argv = {"env", "-i", "TIDINGS_DRIVE_C=" + dir_.str() + "/drive_c"};
      if (utf8) argv.push_back("LC_ALL=C.UTF-8");
      for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) argv.push_back(std::string(name) + "=" + value);
      // env reads NAME=value arguments up to the first that is none and runs that as the command,
      // so all settings must be in the list before the executable.
      argv.insert(argv.end(), c.env.begin(), c.env.end());
      argv.push_back(exe_);
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      const Outcome outcome = testing::RunProgram(
          {.argv = argv, .input = c.input, .env = {}, .working_dir = dir_.str() + "/work"},
          dir_.path() / "capture");
      err[utf8] = outcome.err;
    }
    EXPECT_EQ(err[0], err[1]) << "with and without a locale";
    // The LF put before both strings lets the expected text match only at the start of a line, the
    // first line included.
    EXPECT_NE(("\n" + err[1]).find("\n" + c.expected), std::string::npos) << c.expected << "\n" << err[1];
    // Checking one of the two is enough when they are equal, as the first comparison holds.
    EXPECT_EQ(err[1].find('\x1b'), std::string::npos) << "a control byte reached standard error";
  }
}

// The argument begins with a capital H and the file on disk with a small one, so opening the name
// just as given would fail on a case-sensitive file system.
TEST_F(BatchTest, ANameWithUmlautsFindsItsFileInAnyCase) {
  dir_.Put("work/h\u00E4fen.cfg", Config("C:\\TRIBBS\\TXT", ""));
  const Outcome outcome = Run({"H\u00E4fen.cfg"}, NineLines());
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out << outcome.err;
  EXPECT_TRUE(dir_.Has("drive_c/TRIBBS/TXT/NEWS.TXT"));
}

// Both options work without a configuration file and with empty input, and they answer on standard
// output with exit code 0.
TEST_F(BatchTest, HelpAndVersion) {
  const Outcome help = Run({"--help"}, "");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: tidings [--edit] [--cp437] [CONFIGURATION-FILE]\n"), std::string::npos)
      << help.out;
  const Outcome version = Run({"--version"}, "");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_NE(version.out.find("1.4"), std::string::npos) << version.out;
}

}  // namespace
}  // namespace tidings
