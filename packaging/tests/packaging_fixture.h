// What the packaging tests share: where the build and the sources are,
// running a program to its end, and reading files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "program_version.h"
#include "test_support/program_run.h"
#include "test_support/temp_directory.h"

namespace harbor::testing {

using tidings::testing::Launch;
using tidings::testing::OnPath;
using tidings::testing::Outcome;
using tidings::testing::TempDirectory;

inline const std::filesystem::path kBuildDir = HARBOR_BUILD_DIR;
inline const std::filesystem::path kSourceDir = HARBOR_SOURCE_DIR;
inline const std::vector<std::string> kPrograms = {"tidings", "intro", "intro-stamp"};
// The Debian packages: their names, version and architecture.
inline const std::string kTidingsPackage = HARBOR_TIDINGS_PACKAGE;
inline const std::string kIntroPackage = HARBOR_INTRO_PACKAGE;
inline const std::string kMetaPackage = HARBOR_META_PACKAGE;
inline constexpr char kDebianVersion[] = HARBOR_DEBIAN_VERSION;
inline constexpr char kDebianArchitecture[] = HARBOR_DEBIAN_ARCHITECTURE;
// The file of a program's manual page: intro's carries the suffix bbs, as
// intro.1 belongs to the Linux man-pages.
inline std::string ManualPage(const std::string& program) {
  return program == "intro" ? "intro.1bbs" : program + ".1";
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `argv` to its end with `env` added, its output caught in `scratch`.
inline Outcome RunCommand(const std::vector<std::string>& argv, const std::filesystem::path& scratch,
                          std::vector<std::pair<std::string, std::string>> env = {},
                          const std::string& input = {}, const std::string& working_dir = {}) {
  Launch launch{.argv = argv, .input = input, .env = std::move(env), .working_dir = working_dir};
  launch.time_limit = std::chrono::seconds(120);
  return tidings::testing::RunProgram(launch, scratch);
}

// The names a text mentions that match `pattern` (its first group).
inline std::set<std::string> Mentions(const std::string& text, const std::string& pattern) {
  std::set<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    found.insert((*it)[1].str());
  return found;
}

}  // namespace harbor::testing
