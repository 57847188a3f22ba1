// bash completion, run in a real bash against the built programs: options
// and their values as each program's --help lists them, file names for the
// configuration and the files an option takes.
#include <sstream>

#include "packaging_fixture.h"

namespace harbor::testing {
namespace {

struct CompletionCase {
  const char* name;
  std::vector<std::string> words;  // the command line up to the cursor; the last is being typed
  std::set<std::string> expected;
  bool or_more = false;  // other builds may add values (more displays)
};

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("bash")) GTEST_SKIP() << "bash is not installed";
    dir_.Put("board.cfg", "");
    dir_.Put("-h", "");
    dir_.MakeDirectory("frames");
  }
  // What the completion offers for `words`, run in the directory `dir_`.
  std::set<std::string> Complete(const std::vector<std::string>& words) {
    std::string array;
    for (const std::string& word : words) array += " '" + word + "'";
    const std::string script = "source '" + (kSourceDir / "completion/harbor-bbs-tools.bash").string() +
                               "'\nCOMP_WORDS=(" + array +
                               ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) + "\n_harbor_bbs '" +
                               words[0] + "'\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const std::string path = kBuildDir.string() + ":" + std::getenv("PATH");
    const Outcome run =
        RunCommand({"bash", "--norc", "-c", script}, scratch_.path(), {{"PATH", path}}, "", dir_.str());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::set<std::string> offered;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) offered.insert(line);
    return offered;
  }
  TempDirectory dir_, scratch_;
};

TEST_F(CompletionTest, OffersWhatEachProgramTakes) {
  const std::vector<CompletionCase> cases = {
      // tidings: other options may join these two.
      {"tidings options", {"tidings", "--"}, {"--help", "--version", "--check", "--edit", "--cp437"}, true},
      {"tidings check file", {"tidings", "--check", "b"}, {"board.cfg"}},
      {"tidings options in front", {"tidings", "--edit", "--cp437", "b"}, {"board.cfg"}},
      {"tidings configuration", {"tidings", "b"}, {"board.cfg"}},
      {"tidings dash name", {"tidings", "-"}, {"--help", "--version", "-h"}, true},
      {"tidings preview file", {"tidings", "--preview", "b"}, {"board.cfg"}},
      {"tidings html page file", {"tidings", "--preview", "board.cfg", "--html", "b"}, {"board.cfg"}},
      {"intro version", {"intro", "--v"}, {"--version"}},
      {"intro option with values", {"intro", "--di"}, {"--display="}},
      {"intro display values", {"intro", "--display", "=", ""}, {"window", "terminal"}, true},
      {"intro display value begun", {"intro", "--display", "=", "t"}, {"terminal"}},
      {"intro png directory", {"intro", "--frames", "3", "--png", ""}, {"frames"}},
      {"intro gif file", {"intro", "--gif", "b"}, {"board.cfg"}},
      {"intro frame count", {"intro", "--frames", ""}, {}},
      {"intro no file argument", {"intro", "b"}, {}},
      {"intro-stamp files", {"intro-stamp", "b"}, {"board.cfg"}},
      {"intro-stamp options", {"intro-stamp", "--"}, {"--cp437", "--help", "--keep-line-end", "--version"}},
  };
  for (const CompletionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::set<std::string> offered = Complete(c.words);
    if (c.or_more) {
      for (const std::string& value : c.expected) EXPECT_TRUE(offered.contains(value)) << value;
    } else {
      EXPECT_EQ(offered, c.expected);
    }
  }
}

}  // namespace
}  // namespace harbor::testing
