// A configuration name that is a FIFO, a directory or a device is no
// configuration file: the run ends at once with exit code 1 and says so,
// never waiting on a FIFO or reading a device without end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support/program_run.h"
#include "test_support/temp_directory.h"

namespace tidings {
namespace {

namespace fs = std::filesystem;

TEST(ConfigKindsTest, AFifoADirectoryOrADeviceIsNoConfigurationFile) {
  const std::string exe = testing::TidingsExecutable();
  if (exe.empty()) GTEST_SKIP() << "TIDINGS_EXE not set";
  testing::TempDirectory dir;
  ASSERT_EQ(mkfifo((dir.path() / "fifo.cfg").c_str(), 0600), 0);
  fs::create_directory(dir.path() / "dir.cfg");
  struct Case {
    const char* what;
    std::string name;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"a FIFO", "fifo.cfg", "no file " + (dir.path() / "fifo.cfg").string() + ", in any case of its name"},
      {"a directory", "dir.cfg",
       "no file " + (dir.path() / "dir.cfg").string() + ", in any case of its name"},
      {"a device that never ends", "/dev/zero", "no ordinary file /dev/zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::Outcome run = testing::RunProgram({.argv = {exe, c.name},
                                                      .input = std::string(9, '\n'),
                                                      .working_dir = dir.str(),
                                                      .time_limit = std::chrono::seconds(5)},
                                                     dir.path());
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find("not found (" + c.said + ")"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace tidings
