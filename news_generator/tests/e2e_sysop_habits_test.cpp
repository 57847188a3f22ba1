// The tidings executable used the way a Linux sysop works: the
// configuration named by its host path (as cron lines name it), written by
// a Linux editor in UTF-8 or converted to CR LF once too often, the set-up
// checked before the first run, and today's news corrected in the editor.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "harbor_config.h"
#include "test_support/program_run.h"
#include "test_support/temp_directory.h"
#include "test_support/tmux_session.h"

namespace tidings {
namespace {

using namespace std::chrono_literals;
using testing::Launch;
using testing::Outcome;

const std::string kNineLines = "Headline one\nHeadline two\nBody\n\n\n\n\n\nLast\n";

class SysopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = testing::TidingsExecutable();
    if (exe_.empty()) GTEST_SKIP() << "TIDINGS_EXE is not set (run through ctest)";
    dir_.MakeDirectory("srv/bbs/tribbs/txt");
    dir_.MakeDirectory("home");
    dir_.MakeDirectory("capture");
  }

  // Runs tidings in `working_dir` (below the test's directory) with drive
  // C mapped to srv/bbs, by the environment or by a DOSBox configuration.
  Outcome Run(std::vector<std::string> args, std::string input, bool dosbox = false,
              const std::string& working_dir = "home") {
    Launch launch{.argv = {exe_}, .input = std::move(input)};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.env = {{"LC_ALL", "C.UTF-8"}, {"XDG_STATE_HOME", dir_.str() + "/state"}};
    if (dosbox) {
      dir_.Put("board.conf", "[autoexec]\n@mount c " + dir_.str() + "/srv/bbs > nul\n");
      launch.env.emplace_back("TIDINGS_DOSBOX_CONF", dir_.str() + "/board.conf");
    } else {
      launch.env.emplace_back("TIDINGS_DRIVE_C", dir_.str() + "/srv/bbs");
    }
    launch.working_dir = dir_.str() + "/" + working_dir;
    return testing::RunProgram(launch, dir_.path() / "capture");
  }
  std::string News() { return dir_.Get("srv/bbs/tribbs/txt/NEWS.TXT"); }

  std::string exe_;
  testing::TempDirectory dir_;
};

// Named by its host path, the configuration is that file, wherever the
// drives are mapped; a DOS name keeps the DOS rule.
TEST_F(SysopTest, TheConfigurationIsNamedByItsHostPath) {
  dir_.Put("srv/bbs/tribbs/NEWS.CFG", testing::HarborConfig("C:\\TRIBBS\\TXT"));
  dir_.Put("home/My Board.cfg", testing::HarborConfig("C:\\TRIBBS\\TXT"));
  struct Case {
    std::vector<std::string> args;
    const char* working_dir;
    bool dosbox;
  };
  const std::string absolute = dir_.str() + "/srv/bbs/tribbs/NEWS.CFG";
  const Case cases[] = {
      {{absolute}, "home", false},
      {{absolute}, "home", true},
      {{"./My", "Board.cfg"}, "home", false},
      {{"My", "Board.cfg"}, "home", true},  // a host file of that name
      {{"../NEWS.CFG"}, "srv/bbs/tribbs/txt", false},
      {{"C:\\TRIBBS\\news.cfg"}, "home", true},  // a DOS name, in any case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.dosbox ? " (DOSBox)" : ""));
    std::filesystem::remove(dir_.path() / "srv/bbs/tribbs/txt/NEWS.TXT");
    const Outcome outcome = Run(c.args, kNineLines, c.dosbox, c.working_dir);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_NE(News().find("Headline two"), std::string::npos);
  }
  // A missing one is named by the host path tried, however it was named.
  const std::pair<std::vector<std::string>, std::string> missing[] = {
      {{dir_.str() + "/srv/bbs/tribbs/GONE.CFG"},
       "(no ordinary file " + dir_.str() + "/srv/bbs/tribbs/GONE.CFG)"},
      {{"./gone.cfg"}, "(no ordinary file " + dir_.str() + "/home/gone.cfg)"},
      {{"C:\\NOWHERE\\NEWS.CFG"},
       "(no directory \"NOWHERE\" in C:\\ (host directory " + dir_.str() + "/srv/bbs))"},
  };
  for (const auto& [args, cause] : missing) {
    SCOPED_TRACE(args.front());
    const Outcome outcome = Run(args, kNineLines);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.err.find(" not found " + cause + ": "), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("Try"), std::string::npos) << outcome.err;
  }
}

TEST_F(SysopTest, AUtf8ConfigurationIsConvertedAndAnyOtherKeepsItsBytes) {
  NewsConfig values = testing::HarborValues("C:\\TRIBBS\\TXT");
  values.HeaderSubtitle = "Gr\u00FC\u00DFe \u2013 \u20AC";
  dir_.Put("home/utf8.cfg", testing::ConfigFileText(values));
  values.HeaderSubtitle =
      "\xC9\xCD\xCD\xBB \xC4\xB3 Gr\x81\xE1"
      "e";  // code page 437 box drawing
  dir_.Put("home/dos.cfg", testing::ConfigFileText(values));

  const Outcome utf8 = Run({"utf8.cfg"}, kNineLines);
  EXPECT_EQ(utf8.exit_code, 0) << utf8.err;
  EXPECT_NE(News().find("Gr\x81\xE1"
                        "e - EUR"),
            std::string::npos);
  const std::string where = "tidings: warning: configuration file " + dir_.str() + "/home/utf8.cfg, line 6: ";
  EXPECT_EQ(utf8.err, where + "\"\u2013\" (U+2013) is not in code page 437; written as \"-\"\n" + where +
                          "\"\u20AC\" (U+20AC) is not in code page 437; written as \"EUR\"\n");

  const Outcome forced = Run({"--cp437", "utf8.cfg"}, kNineLines);
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(forced.err, "");
  EXPECT_NE(News().find("Gr\u00FC\u00DFe \u2013 \u20AC"), std::string::npos);

  const Outcome dos = Run({"dos.cfg"}, kNineLines);
  EXPECT_EQ(dos.exit_code, 0) << dos.err;
  EXPECT_EQ(dos.err, "");
  EXPECT_NE(News().find("\xC9\xCD\xCD\xBB \xC4\xB3 Gr\x81\xE1"
                        "e"),
            std::string::npos);
}

// The README's conversion to CR LF, run twice, used to give CR CR LF and
// a bare error 5; the failure now says why, and the fix it gives works
// however often it runs.
TEST_F(SysopTest, CrCrLfLineEndsAreNamedAndTheirFixWorks) {
  if (!testing::OnPath("sed")) GTEST_SKIP() << "sed is not installed";
  std::string lf_only = testing::HarborConfig("C:\\TRIBBS\\TXT");
  std::erase(lf_only, '\r');
  dir_.Put("home/board.cfg", lf_only);
  const std::string config = dir_.str() + "/home/board.cfg";
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(
        testing::RunProgram({.argv = {"sed", "-i", "s/$/\\r/", config}, .input = ""}, dir_.path() / "capture")
            .exit_code,
        0);
  const Outcome doubled = Run({"board.cfg"}, kNineLines);
  EXPECT_EQ(doubled.exit_code, 5);
  EXPECT_NE(doubled.err.find("news file name shorter than three characters; the configuration's lines end in "
                             "CR CR LF (a conversion to CR LF run twice)"),
            std::string::npos)
      << doubled.err;
  const std::string fix = "sed -i 's/\\r*$/\\r/' " + config;
  EXPECT_NE(doubled.err.find(fix), std::string::npos) << doubled.err;
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(testing::RunProgram({.argv = {"sed", "-i", "s/\\r*$/\\r/", config}, .input = ""},
                                  dir_.path() / "capture")
                  .exit_code,
              0);
  EXPECT_EQ(dir_.Get("home/board.cfg"), testing::HarborConfig("C:\\TRIBBS\\TXT"));
  EXPECT_EQ(Run({"board.cfg"}, kNineLines).exit_code, 0);
}

// --check tells what the run would meet, with the run's exit code, and
// changes nothing on the board.
TEST_F(SysopTest, CheckForetellsTheFirstRunAndChangesNothing) {
  dir_.Put("srv/bbs/tribbs/NEWS.CFG", testing::HarborConfig("C:\\TRIBBS\\TXT"));
  dir_.Put("srv/bbs/tribbs/txt/NEWS.TXT", "old news");
  const std::string config = dir_.str() + "/srv/bbs/tribbs/NEWS.CFG";
  for (bool dosbox : {false, true}) {
    SCOPED_TRACE(dosbox ? "DOSBox" : "environment");
    const auto before = testing::Tree(dir_.path() / "srv");
    const Outcome ready = Run({"--check", config}, "", dosbox);
    EXPECT_EQ(ready.exit_code, 0) << ready.err;
    EXPECT_EQ(ready.err, "");
    EXPECT_EQ(ready.out, "tidings: the set-up is ready: a run reads configuration file " + config +
                             " and writes news file C:\\TRIBBS\\TXT\\NEWS.TXT (" + dir_.str() +
                             "/srv/bbs/tribbs/txt/NEWS.TXT)\n");
    EXPECT_EQ(testing::Tree(dir_.path() / "srv"), before);
  }

  dir_.Put("srv/bbs/tribbs/NEWS.CFG", testing::HarborConfig("D:\\TXT"));
  const Outcome unmapped = Run({"--check", config}, "");
  EXPECT_EQ(unmapped.exit_code, 76);
  EXPECT_EQ(unmapped.out, "");
  EXPECT_TRUE(
      unmapped.err.starts_with("tidings: error 76 (path not found): news directory D:\\TXT: drive D: is not "
                               "mapped to a host directory"))
      << unmapped.err;
  EXPECT_EQ(Run({config}, kNineLines).exit_code, 76) << "as the run then ends";

  // A mistyped option names no file: the hint points at the options.
  const Outcome mistyped = Run({"--check", "--preveiw", "NEWS.TXT"}, "");
  EXPECT_EQ(mistyped.exit_code, 1);
  EXPECT_TRUE(mistyped.err.ends_with("\nTry 'tidings --help'.\n")) << mistyped.err;
}

// --edit: the fields start with today's news; one word corrected, the news
// file is the same bytes but for that word, and the first file is the backup.
TEST_F(SysopTest, EditCorrectsOneWordAndKeepsTheRest) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  if (!testing::OnPath("faketime")) GTEST_SKIP() << "faketime is not installed";
  dir_.Put("home/board.cfg", testing::HarborConfig("C:\\TRIBBS\\TXT", "a"));
  Launch first{.argv = {"faketime", "1997-03-05 12:00:00", exe_, "board.cfg"},
               .input = kNineLines,
               .env = {{"TIDINGS_DRIVE_C", dir_.str() + "/srv/bbs"}, {"LC_ALL", "C.UTF-8"}},
               .working_dir = dir_.str() + "/home"};
  ASSERT_EQ(testing::RunProgram(first, dir_.path() / "capture").exit_code, 0);
  const std::string written = News();

  TmuxSession tmux({.command = "faketime '1997-03-05 12:00:00' '" + exe_ + "' --edit board.cfg",
                    .env = {{"TIDINGS_DRIVE_C", dir_.str() + "/srv/bbs"}},
                    .working_dir = dir_.str() + "/home"});
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor(" Headline one" + std::string(65, '_'), 5s)) << tmux.Capture();
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor(" Headline two" + std::string(65, '_'), 5s)) << tmux.Capture();
  for (int i = 0; i < 9; ++i) tmux.SendKeys({"Right"});
  tmux.SendKeys({"DC", "DC", "DC"});
  tmux.SendText("2");
  ASSERT_TRUE(tmux.WaitFor(" Headline 2" + std::string(67, '_'), 5s)) << tmux.Capture();
  for (int i = 0; i < 8; ++i) tmux.SendKeys({"Enter"});
  ASSERT_EQ(tmux.WaitForExit(10s), 0) << tmux.Capture();

  std::string expected = written;
  expected.replace(expected.find("Headline two"), 12, "Headline 2");
  EXPECT_EQ(News(), expected);
  EXPECT_EQ(dir_.Get("srv/bbs/tribbs/txt/NEWS.BAK"), written);
}

}  // namespace
}  // namespace tidings
