// cpack -G DEB on this build: three packages split by what they need, each
// complete and clean under lintian; their dependencies come from
// dpkg-shlibdeps, the packaged intro (stripped by CPack) still shows its
// text and links nothing of a window system; and what apt would install
// with each into an empty root, worked out from its package lists.
#include <sstream>

#include "packaging_fixture.h"

namespace harbor::testing {
namespace {

namespace fs = std::filesystem;

// The packages' files as CPack names them.
std::string DebFile(const std::string& package, const std::string& architecture) {
  return package + "_" + kDebianVersion + "_" + architecture + ".deb";
}

// The lines of `dpkg-query --search` output ("owner, owner: /path") whose
// file another package owns than these: a machine with this project's own
// packages installed has theirs owned by them, which is no clash.
std::string OwnedByOthers(const std::string& search_output, const std::set<std::string>& own) {
  std::string others;
  std::istringstream lines(search_output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || line.starts_with("diversion ")) {
      others += line + "\n";
      continue;
    }
    std::istringstream owners(line.substr(0, colon));
    std::string kept;
    for (std::string owner; std::getline(owners >> std::ws, owner, ',');) {
      if (own.contains(owner.substr(0, owner.find(':')))) continue;  // "name:arch" too
      kept += (kept.empty() ? "" : ", ") + owner;
    }
    if (!kept.empty()) others += kept + line.substr(colon) + "\n";
  }
  return others;
}

class DebianPackagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"dpkg-shlibdeps", "dpkg-deb", "dpkg-query", "lintian", "apt-get"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (tools/install-dependencies test)";
    const Outcome pack = RunCommand({HARBOR_CPACK, "--config", (kBuildDir / "CPackConfig.cmake").string(),
                                     "-G", "DEB", "-B", out_.string()},
                                    work_.path(), {}, "", kBuildDir.string());
    ASSERT_EQ(pack.exit_code, 0) << pack.out << pack.err;
    for (const fs::path& deb : {Deb("tidings"), Deb("intro"), Deb("tools")})
      ASSERT_TRUE(fs::is_regular_file(deb)) << deb << " missing; cpack said:\n" << pack.out;
  }

  fs::path Deb(const std::string& which) const {
    if (which == "tools") return out_ / DebFile(kMetaPackage, "all");
    return out_ / DebFile(which == "tidings" ? kTidingsPackage : kIntroPackage, kDebianArchitecture);
  }
  // A field of the control file, "" when it has none.
  std::string Field(const std::string& which, const std::string& field) const {
    std::string value = RunCommand({"dpkg-deb", "--field", Deb(which).string(), field}, work_.path()).out;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  TempDirectory work_;
  fs::path out_ = work_.path() / "out";
};

TEST_F(DebianPackagesTest, EachDependsOnWhatItsProgramsNeedAndPassesLintian) {
  struct Case {
    std::string which;
    std::vector<std::string> depends, not_depends;
    std::string recommends;
  };
  const Case cases[] = {
      {"tidings", {"libc6", "libncursesw6"}, {"libstdc++6", "libgcc-s1", "libpng16-16", "libsdl2-2.0-0"}, ""},
      {"intro",
       {"libc6", "libstdc++6", "libpng16-16", "libgif7", "zlib1g"},
       {"libncursesw6", "libsdl2"},
       "libsdl2-2.0-0"},
      {"tools",
       {kTidingsPackage + " (= " + kDebianVersion + ")", kIntroPackage + " (= " + kDebianVersion + ")"},
       {"libc6"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    const std::string depends = Field(c.which, "Depends");
    for (const std::string& package : c.depends)
      EXPECT_NE(depends.find(package), std::string::npos) << package << " missing in: " << depends;
    for (const std::string& package : c.not_depends)
      EXPECT_EQ(depends.find(package), std::string::npos) << package << " in: " << depends;
    EXPECT_EQ(Field(c.which, "Recommends"), c.recommends);
    const Outcome lintian = RunCommand({"lintian", Deb(c.which).string()}, work_.path());
    EXPECT_EQ(Mentions(lintian.out, R"((?:^|\n)([EW]: [^\n]*))"), std::set<std::string>{}) << lintian.out;
  }
}

TEST_F(DebianPackagesTest, HoldTheProgramsThatRunAsBuiltAndNoFileOfAnotherPackage) {
  const fs::path root = work_.path() / "root";
  for (const char* which : {"tidings", "intro", "tools"})
    ASSERT_EQ(RunCommand({"dpkg-deb", "-x", Deb(which).string(), root.string()}, work_.path()).exit_code, 0);
  const fs::path usr = root / "usr";
  // The programs and nothing else: no test executable of the build.
  std::set<std::string> packaged;
  for (const auto& entry : fs::directory_iterator(usr / "bin")) packaged.insert(entry.path().filename());
  EXPECT_EQ(packaged, std::set<std::string>(kPrograms.begin(), kPrograms.end()));
  EXPECT_TRUE(fs::is_regular_file(usr / "share/man/man1/tidings.1.gz"));
  EXPECT_TRUE(fs::is_regular_file(usr / "share/doc" / kTidingsPackage / "examples/harbor.cfg"));

  // The packaged intro, stripped and stamped again, shows its text.
  const Outcome intro = RunCommand(
      {(usr / "bin/intro").string(), "--frames", "2", "--png", work_.str() + "/png"}, work_.path());
  ASSERT_EQ(intro.exit_code, 0) << intro.err;
  const Outcome built = RunCommand(
      {(kBuildDir / "intro").string(), "--frames", "2", "--png", work_.str() + "/built"}, work_.path());
  EXPECT_EQ(ReadText(work_.path() / "png/frame-0002.png"), ReadText(work_.path() / "built/frame-0002.png"));

  // Its loader lists no library of a window system or of sound: SDL2 is
  // loaded only when a window opens.
  const Outcome libraries =
      RunCommand({(usr / "bin/intro").string()}, work_.path(), {{"LD_TRACE_LOADED_OBJECTS", "1"}});
  ASSERT_EQ(libraries.exit_code, 0) << libraries.err;
  EXPECT_NE(libraries.out.find("libpng16.so"), std::string::npos) << libraries.out;
  EXPECT_EQ(Mentions(libraries.out, R"((lib(?:SDL2|X11|xcb|wayland|pulse|asound)[^ ]*))"),
            std::set<std::string>{})
      << libraries.out;
  // Neither program needs the C++ runtime, linked into each for a faster
  // start (a sanitizer's runtime may bring that along, so their own lists
  // are asked).
  for (const auto& [program, library] :
       {std::pair{"intro", "[libpng16.so.16]"}, {"tidings", "[libncursesw.so.6]"}}) {
    SCOPED_TRACE(program);
    const Outcome needed =
        RunCommand({"readelf", "--dynamic", (usr / "bin" / program).string()}, work_.path());
    ASSERT_EQ(needed.exit_code, 0) << needed.err;
    EXPECT_NE(needed.out.find(library), std::string::npos) << needed.out;
    EXPECT_EQ(Mentions(needed.out, R"(\[(lib(?:stdc\+\+|gcc_s)[^\]]*)\])"), std::set<std::string>{})
        << needed.out;
  }

  // apt installs them beside what is there: no file of theirs belongs to an
  // installed package (intro.1 of the Linux man-pages did) but these.
  std::vector<std::string> query = {"dpkg-query", "--search"};
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory()) query.push_back("/" + fs::relative(entry.path(), root).string());
  ASSERT_GT(query.size(), 2u);
  EXPECT_EQ(
      OwnedByOthers(RunCommand(query, work_.path()).out, {kTidingsPackage, kIntroPackage, kMetaPackage}), "")
      << "files that installed packages own";
}

// What apt would install with the packages into a root that holds nothing
// yet (an empty dpkg status: every dependency counts, down to libc6), from
// the package lists of the packages' architecture.
TEST_F(DebianPackagesTest, TheNewsGeneratorBringsNoWindowSystemOrSound) {
  work_.Put("empty-status", "");
  const std::string architecture = "APT::Architecture=" + std::string(kDebianArchitecture);
  const std::vector<std::string> apt = {
      "apt-get", "--simulate", "-o", "Debug::NoLocking=1",
      "-o",      architecture, "-o", "Dir::State::status=" + work_.str() + "/empty-status",
      "install"};
  const Outcome libc = RunCommand({"apt-cache", "-o", architecture, "policy", "libc6"}, work_.path());
  if (libc.out.find("Candidate: (none)") != std::string::npos || libc.out.empty()) {
    GTEST_SKIP() << "apt knows no libc6 for " << kDebianArchitecture << " (apt-get update)";
  }
  // Libraries of a window system, of graphics or of sound.
  const std::string graphical =
      R"((?:^|\n)Inst ((?:libx11|libxcb|libxext|libxrender|libxrandr|libxi6|libxcursor|libxfixes|libxss|)"
      R"(libxkbcommon|libwayland|libdecor|libsdl2|libpulse|libasound|libsndio|libjack|libpipewire|libgl1|)"
      R"(libglx|libegl|libgles|libdrm|libgbm|libvulkan|mesa|libflac|libvorbis|libogg|libsndfile)[^ ]*))";
  struct Case {
    std::string what;
    std::vector<std::string> debs;
    bool recommends;
    bool graphical;
  };
  const Case cases[] = {
      {"the news generator", {"tidings"}, true, false},
      {"the intro without its recommendations", {"intro"}, false, false},
      {"the intro, SDL2 recommended", {"intro"}, true, true},
      {"the metapackage", {"tools", "tidings", "intro"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = apt;
    if (!c.recommends) argv.push_back("--no-install-recommends");
    for (const std::string& which : c.debs) argv.push_back(Deb(which).string());
    const Outcome install = RunCommand(argv, work_.path());
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    EXPECT_NE(install.out.find("Inst libc6 "), std::string::npos) << install.out;
    std::string found;
    for (const std::string& package : Mentions(install.out, graphical)) found += package + " ";
    EXPECT_EQ(!found.empty(), c.graphical) << found << "\n" << install.out;
  }
}

}  // namespace
}  // namespace harbor::testing
