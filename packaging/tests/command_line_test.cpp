// The command lines of the three programs follow the usual conventions:
// --help and --version on standard output with exit status 0, the version
// in the GNU form, usage errors on standard error with a hint and status 64.
// tidings alone reads every other tail, "-h" too, as a configuration name,
// and hints at its options when a name beginning with a dash names no file.
#include "packaging_fixture.h"

namespace harbor::testing {
namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  Outcome Run(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), (kBuildDir / program).string());
    return RunCommand(args, scratch_.path(), {}, "", dir_.str());
  }
  TempDirectory dir_, scratch_;
};

TEST_F(CommandLineTest, HelpAndVersionGoToStandardOutput) {
  for (const std::string& program : kPrograms) {
    SCOPED_TRACE(program);
    const Outcome help = Run(program, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: " + program + " ")) << help.out;
    EXPECT_NE(help.out.find("\nExit status:\n"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    const Outcome version = Run(program, {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_TRUE(version.out.starts_with(program + " (HARBOR BBS) " + kPackageVersion + "\nCopyright (C) "))
        << version.out;
    EXPECT_NE(version.out.find("\nLicense "), std::string::npos) << version.out;
    EXPECT_EQ(version.err, "");
  }
}

TEST_F(CommandLineTest, UsageErrorsEndWithAHintAndStatus64) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"intro", {"--loud"}},
      {"intro", {"--frames", "2"}},
      {"intro-stamp", {}},
      {"intro-stamp", {"intro"}},
      {"intro-stamp", {"--force", "intro", "text"}},
      {"tidings", {"--preview"}},
      {"tidings", {"--preview", "NEWS.TXT", "--htm", "x"}},
      {"tidings", {"--check", "--edit", "board.cfg"}},
      {"tidings", {"--cp437", "--cp437"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + (c.args.empty() ? "" : c.args.front()));
    const Outcome run = Run(c.program, c.args);
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(c.program + ": ")) << run.err;
    EXPECT_TRUE(run.err.ends_with("\nTry '" + c.program + " --help'.\n")) << run.err;
  }
}

TEST_F(CommandLineTest, IntroHelpNamesItsEnvironmentAndExitCodes) {
  const Outcome help = Run("intro", {"--help"});
  for (const char* text :
       {"DISPLAY", "WAYLAND_DISPLAY", "TERM", "COLORTERM", "INTRO_TERMINAL_REP", "\n  64 "})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

TEST_F(CommandLineTest, TidingsTakesAnyOtherTailForTheConfigurationName) {
  // Each names a file that is not there: the configuration-missing end.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"-V"}, {"--help", "me"}, {"--version", "2"}, {"--helpme"}, {"--preveiw", "NEWS.TXT"}}) {
    SCOPED_TRACE(args.front());
    const Outcome run = Run("tidings", args);
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_EQ(run.out.find("(HARBOR BBS)"), std::string::npos) << run.out;
    EXPECT_TRUE(run.err.ends_with("\nTry 'tidings --help'.\n")) << run.err;
  }
  // The same tail as a file that is there: read as the configuration.
  dir_.Put("-H", "too,few,values\r\n");
  const Outcome run = Run("tidings", {"-h"});
  EXPECT_EQ(run.exit_code, 62) << run.out << run.err;
  EXPECT_EQ(run.err.find("Try "), std::string::npos) << run.err;
}

}  // namespace
}  // namespace harbor::testing
