// The installed programs, stripped as the packages hold them, carry the
// hardening Debian expects: PIE, full RELRO with BIND_NOW, the stack
// protector and the C library's checked (fortified) functions.  Read with
// readelf, which reads any architecture's programs (the arm64 suite runs
// this too), and with hardening-check where devscripts is installed.
#include "packaging_fixture.h"

namespace harbor::testing {
namespace {

namespace fs = std::filesystem;

TEST(HardeningTest, TheInstalledProgramsAreBuiltWithTheUsualHardening) {
  if (!HARBOR_HARDENED) GTEST_SKIP() << "configured with -DHARBOR_HARDENING=OFF";
  if (!OnPath("readelf")) GTEST_SKIP() << "readelf is not installed (binutils)";
  TempDirectory work;
  const fs::path prefix = work.path() / "prefix";
  const Outcome install = RunCommand(
      {HARBOR_CMAKE, "--install", kBuildDir.string(), "--prefix", prefix.string(), "--strip"}, work.path());
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
  for (const std::string& program : kPrograms) {
    SCOPED_TRACE(program);
    const std::string path = (prefix / "bin" / program).string();
    auto readelf = [&](const std::string& what) {
      const Outcome run = RunCommand({"readelf", "--wide", what, path}, work.path());
      EXPECT_EQ(run.exit_code, 0) << run.err;
      return run.out;
    };
    const std::string header = readelf("--file-header"), segments = readelf("--segments"),
                      dynamic = readelf("--dynamic"), symbols = readelf("--dyn-syms");
    EXPECT_NE(header.find("DYN (Position-Independent Executable file)"), std::string::npos) << header;
    EXPECT_NE(segments.find("GNU_RELRO"), std::string::npos) << segments;
    EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << dynamic;
    EXPECT_NE(symbols.find("__stack_chk_fail"), std::string::npos) << symbols;
    if (HARBOR_FORTIFIED) {
      EXPECT_FALSE(Mentions(symbols, R"( (__[a-z]+_chk)\b)").empty()) << symbols;
    }
    if (OnPath("hardening-check")) {
      // Control-flow protection is left out of the check: the C library's
      // own start files on Debian 12 lack the property, so the linker
      // drops it from every program, however its own code was compiled.
      std::vector<std::string> check = {"hardening-check", "--nocfprotection"};
      if (!HARBOR_FORTIFIED) check.push_back("--nofortify");
      check.push_back(path);
      const Outcome run = RunCommand(check, work.path());
      EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    }
  }
}

}  // namespace
}  // namespace harbor::testing
