// cmake --install into a temporary prefix, with and without --strip: every
// file lands where it belongs, and the installed programs run from there;
// the installed intro shows the advertisement text although the strip took
// off the block the build had stamped.
#include "packaging_fixture.h"

namespace harbor::testing {
namespace {

namespace fs = std::filesystem;

// The bool parameter says whether the install strips the programs. GoogleTest builds a new fixture
// for each test and parameter, so every test installs afresh into its own temporary prefix and
// none sees files another has changed.
class InstallTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::vector<std::string> install = {HARBOR_CMAKE, "--install", kBuildDir.string(), "--prefix",
                                        prefix_.string()};
    if (GetParam()) install.push_back("--strip");
    // An ASSERT that fails in SetUp keeps the test body from running, so no test looks into a
    // half-filled prefix.
    const Outcome run = RunCommand(install, scratch());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  }
  fs::path scratch() const { return work_.path(); }
  std::string Bin(const std::string& program) const { return (prefix_ / "bin" / program).string(); }

  // Must stay declared before prefix_, whose initializer calls work_.path(): members are
  // initialized in the order of declaration.
  TempDirectory work_;
  fs::path prefix_ = work_.path() / "prefix";
};

TEST_P(InstallTest, PutsEveryFileInItsPlace) {
  // The programs and nothing else: no test executable of the build.
  std::set<std::string> installed;
  // Directory order is unspecified, so the names go into a set before the comparison. A missing
  // bin directory makes the iterator throw, which fails the test.
  for (const auto& entry : fs::directory_iterator(prefix_ / "bin")) installed.insert(entry.path().filename());
  EXPECT_EQ(installed, std::set<std::string>(kPrograms.begin(), kPrograms.end()));
  for (const std::string& program : kPrograms) {
    SCOPED_TRACE(program);
    EXPECT_EQ(fs::status(Bin(program)).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "share/man/man1" / (ManualPage(program) + ".gz")));
    // Each program has its own copy of the one script, because bash-completion looks a script up
    // by the name of the command.
    EXPECT_EQ(ReadText(prefix_ / "share/bash-completion/completions" / program),
              ReadText(kSourceDir / "completion/harbor-bbs-tools.bash"));
  }
  EXPECT_EQ(ReadText(prefix_ / "share/doc" / kTidingsPackage / "examples/harbor.cfg"),
            ReadText(kSourceDir / "examples/harbor.cfg"));
  EXPECT_EQ(ReadText(prefix_ / "share/harbor-bbs-tools/advertisement.txt"),
            ReadText(kSourceDir / "intro_screen/advertisement.txt"));
  for (const std::string& package : {kTidingsPackage, kIntroPackage, kMetaPackage})
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "share/doc" / package / "copyright")) << package;
  // The door's units, each service naming the installed program.
  const fs::path units = prefix_ / "lib/systemd/system";
  // With Accept=yes systemd starts one service instance per connection, hence the template units
  // with "@" below.
  for (const char* unit : {"harbor-intro-door.socket", "harbor-intro-frontdoor.socket"})
    EXPECT_NE(ReadText(units / unit).find("Accept=yes"), std::string::npos) << unit;
  for (const char* unit : {"harbor-intro-door@.service", "harbor-intro-frontdoor@.service"}) {
    const std::string text = ReadText(units / unit);
    // Bin() holds this run's temporary prefix, so the unit has to name the prefix given to
    // --install, not one fixed when the build was configured.
    EXPECT_NE(text.find(Bin("intro") + " --door"), std::string::npos) << unit << ":\n" << text;
  }
  if (GetParam()) {
    EXPECT_LT(fs::file_size(Bin("intro")), fs::file_size(kBuildDir / "intro")) << "not stripped";
  }
}

TEST_P(InstallTest, TidingsWritesTheNewsOfTheInstalledExample) {
  const Outcome version = RunCommand({Bin("tidings"), "--version"}, scratch());
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_TRUE(version.out.starts_with("tidings (HARBOR BBS) 1.4\n")) << version.out;

  // The program runs with work_ as its working directory, so the bare name board.cfg finds this
  // copy.
  fs::copy_file(prefix_ / "share/doc" / kTidingsPackage / "examples/harbor.cfg", work_.path() / "board.cfg");
  work_.MakeDirectory("c/tribbs/txt");  // the example's C:\TRIBBS\TXT
  const Outcome run =
      RunCommand({Bin("tidings"), "board.cfg"}, scratch(), {{"TIDINGS_DRIVE_C", work_.str() + "/c"}},
                 "Installed headline\n\nBody\n\n\n\n\n\n\n", work_.str());
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(work_.Get("c/tribbs/txt/NEWS.TXT").find("Installed headline"), std::string::npos);
}

TEST_P(InstallTest, IntroShowsTheStampedTextAsTheBuiltOneDoes) {
  const Outcome installed =
      RunCommand({Bin("intro"), "--frames", "2", "--png", work_.str() + "/installed"}, scratch());
  // ReadText returns empty text for a file it can't open, so two failed runs would compare as
  // equal frames; the exit codes are asserted first.
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  const Outcome built = RunCommand(
      {(kBuildDir / "intro").string(), "--frames", "2", "--png", work_.str() + "/built"}, scratch());
  ASSERT_EQ(built.exit_code, 0) << built.err;
  // Frame 2 shows the first column of the text at the band's right edge.
  const std::string frame = ReadText(work_.path() / "installed/frame-0002.png");
  EXPECT_EQ(frame, ReadText(work_.path() / "built/frame-0002.png"));

  // The installed intro-stamp puts another text in place: the band differs.
  fs::copy_file(Bin("intro"), work_.path() / "intro-copy");
  // Only the copy is stamped, and its frames go to a third directory, so the frame read above
  // remains the reference.
  work_.Put("other.txt", "+++");
  const Outcome stamp =
      RunCommand({Bin("intro-stamp"), work_.str() + "/intro-copy", work_.str() + "/other.txt"}, scratch());
  ASSERT_EQ(stamp.exit_code, 0) << stamp.err;
  const Outcome copy =
      RunCommand({work_.str() + "/intro-copy", "--frames", "2", "--png", work_.str() + "/copy"}, scratch());
  ASSERT_EQ(copy.exit_code, 0) << copy.err;
  EXPECT_NE(ReadText(work_.path() / "copy/frame-0002.png"), frame);
}

// Bool() yields false and true, so each test runs twice, with a name ending in /Unstripped or
// /Stripped.
INSTANTIATE_TEST_SUITE_P(StrippedOrNot, InstallTest, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Stripped" : "Unstripped"; });

}  // namespace
}  // namespace harbor::testing
