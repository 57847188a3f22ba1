// The tidings executable in batch mode: nine lines piped in, the final
// screen printed as text, the news file on a scratch drive C, the exit code.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "console.h"
#include "cp437.h"
#include "e2e_harbor_config.h"
#include "e2e_program.h"
#include "files_temp_directory.h"
#include "screen_texts.h"

namespace tidings {
namespace {

using testing::Launch;
using testing::Outcome;

// The example configuration, its twelfth value without a line end.
std::string Config(std::string_view news_directory, std::string_view date_style,
                   std::string_view colours = "@X0E\r\n@X0F\r\n@X0B\r\n@X07") {
  return testing::HarborConfig(news_directory, date_style, colours);
}

const std::array<std::string, 9> kLines = {
    "Headline one", "Headline two", "Body 3", "Body 4", "", "Body 6 ends in blanks  ", "Body 7",
    "Body 8",       "Body 9"};

std::string NineLines() {
  std::string input;
  for (const std::string& line : kLines) input += line + "\n";
  return input;
}

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = testing::TidingsExecutable();
    if (exe_.empty()) GTEST_SKIP() << "TIDINGS_EXE is not set (run through ctest)";
    dir_.MakeDirectory("drive_c/TRIBBS/TXT");
    dir_.MakeDirectory("work");
    dir_.MakeDirectory("capture");
  }

  // Runs tidings in work/ with drive C mapped to drive_c/.
  Outcome Run(std::vector<std::string> args, std::string input, bool fake_date = false) {
    Launch launch;
    if (fake_date) launch.argv = {"faketime", "1997-03-05 12:00:00"};
    launch.argv.push_back(exe_);
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.input = std::move(input);
    launch.env = {{"TIDINGS_DRIVE_C", dir_.str() + "/drive_c"}, {"LC_ALL", "C.UTF-8"}};
    launch.working_dir = dir_.str() + "/work";
    return testing::RunProgram(launch, dir_.path() / "capture");
  }

  std::string exe_;
  testing::TempDirectory dir_;
};

TEST_F(BatchTest, WritesTheNewsFileAndKeepsTheOldOneAsBackup) {
  if (!testing::OnPath("faketime")) GTEST_SKIP() << "faketime is not installed";
  struct Case {
    const char* date_style;
    const char* date_part;
    std::size_t title_width, subtitle_width;
  };
  const Case cases[] = {
      {"", "05. Mrz. 1997 ", 28, 36},
      {"a", "03-05-1997 ", 29, 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("DateStyle \"") + c.date_style + "\"");
    dir_.Put("work/HARBOR.CFG", Config("C:\\TRIBBS\\TXT", c.date_style));
    dir_.Put("drive_c/TRIBBS/TXT/NEWS.TXT", "old news");
    const Outcome outcome = Run({"harbor.cfg"}, NineLines(), /*fake_date=*/true);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(dir_.Get("drive_c/TRIBBS/TXT/NEWS.TXT"), testing::ExpectedHarborNews(kLines, c.date_part,
                                                                           c.title_width, c.subtitle_width));
    EXPECT_EQ(dir_.Get("drive_c/TRIBBS/TXT/NEWS.BAK"), "old news");
    const std::string rule = Cp437ToUtf8(RuleLine);
    EXPECT_EQ(outcome.out, rule + "\n" + std::string(kClosingTitleRow) +
                               "\n File C:\\TRIBBS\\TXT\\NEWS.TXT created.\n" +
                               std::string(kClosingCreditRow) + "\n" + rule + "\n");
  }
}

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
  const std::string eleven = Config("C:\\TRIBBS\\TXT", "", "@X0E\r\n@X0F\r\n@X0B\r\n");
  const Case cases[] = {
      {"missing configuration", {"nope.cfg"}, Config("C:\\TRIBBS\\TXT", ""), NineLines(), 1,
       "                   Configurations file NOPE.CFG not found!\n", ""},
      {"no argument and no TIDINGS.CFG", {}, Config("C:\\TRIBBS\\TXT", ""), NineLines(), 1,
       "Configurations file TIDINGS.CFG not found!", ""},
      {"eleven values", {"harbor.cfg"}, eleven, NineLines(), 62,
       "\n                        Es ist Fehler 62 aufgetreten !\n", ""},
      {"missing news directory", {"harbor.cfg"}, Config("C:\\TRIBBS\\NOWHERE", ""), NineLines(), 76,
       "\n                        Es ist Fehler 76 aufgetreten !\n", ""},
      {"input ends before the ninth line", {"harbor.cfg"}, Config("C:\\TRIBBS\\TXT", ""),
       "one\ntwo\nthree\n", 2, "", "tidings: "},
      // ESC and BEL are shown as their code page 437 glyphs, never sent.
      {"a name with control bytes", {"a\x1b]2;X\x07.cfg"}, Config("C:\\TRIBBS\\TXT", ""), NineLines(), 1,
       "Configurations file A\u2190]2;X\u2022.CFG not found!\n", ""},
      {"a name upper-cased in code page 437", {"h\u00E4fen.cfg"}, Config("C:\\TRIBBS\\TXT", ""),
       NineLines(), 1, "Configurations file H\u00C4FEN.CFG not found!\n", ""},
      {"a name that code page 437 cannot hold", {"\u20AC.cfg"}, Config("C:\\TRIBBS\\TXT", ""),
       NineLines(), 2, "", "tidings: the configuration file name"},
      // "\xE4" is a Latin-1 a umlaut, the start of a UTF-8 sequence that "h" cuts short.
      {"a name that is no UTF-8 names no other file", {"\xE4harbor.cfg"}, Config("C:\\TRIBBS\\TXT", ""),
       NineLines(), 2, "", "tidings: the configuration file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Put("work/HARBOR.CFG", c.config);
    dir_.Put("drive_c/TRIBBS/TXT/NEWS.TXT", "old news");
    const auto before = testing::Tree(dir_.path() / "drive_c");
    const Outcome outcome = Run(c.args, c.input);
    EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.err;
    EXPECT_NE(outcome.out.find(c.out_holds), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find(c.err_holds), std::string::npos) << outcome.err;
    EXPECT_EQ((outcome.out + outcome.err).find_first_of("\x1b\x07"), std::string::npos);
    if (c.exit_code != 2) {
      EXPECT_NE(outcome.out.find(" TIDINGS v1.4 \u25A0 News generator"), std::string::npos);
      EXPECT_NE(outcome.out.find(" ####### ######  ######   #####  ######     ##\n"), std::string::npos);
    } else {
      EXPECT_EQ(outcome.out, "") << "no final screen";
    }
    EXPECT_EQ(testing::Tree(dir_.path() / "drive_c"), before);
  }
}

TEST_F(BatchTest, ANameWithUmlautsFindsItsFileInAnyCase) {
  dir_.Put("work/h\u00E4fen.cfg", Config("C:\\TRIBBS\\TXT", ""));
  const Outcome outcome = Run({"H\u00E4fen.cfg"}, NineLines());
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out << outcome.err;
  EXPECT_TRUE(dir_.Has("drive_c/TRIBBS/TXT/NEWS.TXT"));
}

TEST_F(BatchTest, HelpAndVersion) {
  const Outcome help = Run({"--help"}, "");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: tidings [CONFIGURATION-FILE]"), std::string::npos) << help.out;
  const Outcome version = Run({"--version"}, "");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_NE(version.out.find("1.4"), std::string::npos) << version.out;
}

}  // namespace
}  // namespace tidings
