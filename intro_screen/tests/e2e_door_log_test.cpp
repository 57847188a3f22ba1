// The door's line for each call in --log FILE: appended, one a call, and a
// log that cannot be written (a full disk, a file-size limit) is said on
// standard error with the line itself, never lost without a word.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_program_run.h"
#include "test_support/program_run.h"

namespace intro {
namespace {

using DoorLogTest = testing::IntroProgramTest;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The caller's line is standard input and output, which end at once: the
// caller hung up (5), and the call has its line.
tidings::testing::Outcome CallDoor(const std::filesystem::path& scratch, const std::string& log,
                                   const std::string& intro) {
  return tidings::testing::RunProgram({{intro, "--door", "--seconds", "5", "--log", log}, ""}, scratch);
}

TEST_F(DoorLogTest, EachCallAddsItsLineAndAnUnwritableLogIsSaid) {
  const std::string log = dir_.File("calls.log");
  testing::WriteFile(log, testing::Bytes("an older line\n"));
  for (int call = 0; call < 2; ++call) {
    const tidings::testing::Outcome outcome = CallDoor(dir_.path(), log, intro_);
    EXPECT_EQ(outcome.exit_code, 5) << outcome.err;
    EXPECT_EQ(outcome.err, "") << "the line goes to the log alone";
  }
  // The older line kept, then one whole line a call.
  std::istringstream lines(ReadText(log));
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 3u) << ReadText(log);
  EXPECT_EQ(got[0], "an older line");
  for (const std::string& line : {got[1], got[2]}) {
    EXPECT_TRUE(line.starts_with("intro-door node=0 ") && line.ends_with(" ended=hang-up exit=5")) << line;
  }

  const tidings::testing::Outcome full = CallDoor(dir_.path(), "/dev/full", intro_);
  EXPECT_EQ(full.exit_code, 5) << full.err;
  EXPECT_NE(full.err.find("intro: --log /dev/full: "), std::string::npos) << full.err;
  EXPECT_NE(full.err.find("intro-door node=0 "), std::string::npos)
      << "the line itself, not lost: " << full.err;
}

}  // namespace
}  // namespace intro
