// cpack -G DEB on this build: the package's dependencies come from
// dpkg-shlibdeps, its intro (stripped by CPack) still shows its text, none
// of its files belongs to another package, and lintian finds no errors in it.
#include "packaging_fixture.h"

namespace harbor::testing {
namespace {

namespace fs = std::filesystem;

TEST(DebianPackage, IsCompleteAndPassesLintian) {
  for (const char* tool : {"dpkg-shlibdeps", "dpkg-deb", "dpkg-query", "lintian"})
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (tools/install-dependencies test)";
  TempDirectory work;
  const Outcome pack = RunCommand({HARBOR_CPACK, "--config", (kBuildDir / "CPackConfig.cmake").string(), "-G",
                                   "DEB", "-B", work.str() + "/out"},
                                  work.path(), {}, "", kBuildDir.string());
  ASSERT_EQ(pack.exit_code, 0) << pack.out << pack.err;
  const fs::path deb =
      work.path() / "out" / ("harbor-bbs-tools_" + std::string(kPackageVersion) + "_amd64.deb");
  ASSERT_TRUE(fs::is_regular_file(deb)) << pack.out;

  const Outcome depends = RunCommand({"dpkg-deb", "--field", deb.string(), "Depends"}, work.path());
  for (const char* library : {"libc6", "libstdc++6", "libncursesw6", "libpng16-16", "libgif7", "zlib1g"})
    EXPECT_NE(depends.out.find(library), std::string::npos) << library << " missing in: " << depends.out;

  // The packaged programs, unpacked: the intro runs with its text.
  ASSERT_EQ(RunCommand({"dpkg-deb", "-x", deb.string(), work.str() + "/root"}, work.path()).exit_code, 0);
  const std::string usr = work.str() + "/root/usr";
  // The programs and nothing else: no test executable of the build.
  std::set<std::string> packaged;
  for (const auto& entry : fs::directory_iterator(usr + "/bin")) packaged.insert(entry.path().filename());
  EXPECT_EQ(packaged, std::set<std::string>(kPrograms.begin(), kPrograms.end()));
  const Outcome intro =
      RunCommand({usr + "/bin/intro", "--frames", "2", "--png", work.str() + "/png"}, work.path());
  ASSERT_EQ(intro.exit_code, 0) << intro.err;
  const Outcome built = RunCommand(
      {(kBuildDir / "intro").string(), "--frames", "2", "--png", work.str() + "/built"}, work.path());
  EXPECT_EQ(ReadText(work.path() / "png/frame-0002.png"), ReadText(work.path() / "built/frame-0002.png"));
  EXPECT_TRUE(fs::is_regular_file(usr + "/share/man/man1/tidings.1.gz"));

  // apt installs it beside what is there: no file of it belongs to an
  // installed package (intro.1 of the Linux man-pages did).
  std::vector<std::string> query = {"dpkg-query", "--search"};
  for (const auto& entry : fs::recursive_directory_iterator(work.path() / "root"))
    if (!entry.is_directory())
      query.push_back("/" + fs::relative(entry.path(), work.path() / "root").string());
  ASSERT_GT(query.size(), 2u);
  EXPECT_EQ(RunCommand(query, work.path()).out, "") << "files that installed packages own";

  const Outcome lintian = RunCommand({"lintian", deb.string()}, work.path());
  EXPECT_EQ(Mentions(lintian.out, R"((?:^|\n)(E: [^\n]*))"), std::set<std::string>{}) << lintian.out;
}

}  // namespace
}  // namespace harbor::testing
