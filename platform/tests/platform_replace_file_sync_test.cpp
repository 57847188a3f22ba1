// Which replacements wait for the disk: this test program's own fsync
// stands in for the C library's (the platform library is linked into it)
// and counts the calls before it passes them on.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/replace_file.h"
#include "test_support/temp_directory.h"

namespace {

int fsync_calls = 0;

}  // namespace

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  ++fsync_calls;
  return real(fd);
}

namespace platform {
namespace {

namespace fs = std::filesystem;

// The syncs of one replacement of `target` with "bytes".
int SyncsOf(const fs::path& target, ReplacementOptions options) {
  fsync_calls = 0;
  FileReplacement out(target, options);
  EXPECT_TRUE(out.Write("bytes") && out.Commit()) << out.problem();
  return fsync_calls;
}

TEST(ReplaceFileSyncTest, ANewFileWaitsForTheDiskOnlyWhenAskedAReplacedOneAlways) {
  tidings::testing::TempDirectory scratch;
  const fs::path target = scratch.path() / "frame.png";
  // The file, then the directory with the rename in it.
  EXPECT_EQ(SyncsOf(target, {}), 2);
  EXPECT_EQ(SyncsOf(target, {.sync_new_file = false}), 2);
  fs::remove(target);
  EXPECT_EQ(SyncsOf(target, {.sync_new_file = false}), 0);
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bytes");
}

}  // namespace
}  // namespace platform
