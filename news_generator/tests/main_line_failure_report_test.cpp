// The pieces of what tidings says after a failure: the line that names the
// error, the saved lines and where they go.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/run_error.h"
#include "base/typed_text.h"
#include "main_line/failure_report.h"
#include "test_support/temp_directory.h"

namespace tidings {
namespace {

// Checks what is left to the user after a failed run: the one-line error text, the typed lines
// turned back into batch input, and the file that keeps them. The text functions and the directory
// choice are compared with literal results. Saving runs against a temporary directory, where
// names, contents and permission bits are read back from the disk.
TEST(FailureLine, NamesTheErrorNumber) {
  EXPECT_EQ(FailureLine(error::kPathNotFound, "news directory C:\\TXT", "no directory"),
            "tidings: error 76 (path not found): news directory C:\\TXT: no directory");
  EXPECT_EQ(FailureLine(error::kBadFileHandle, "", ""), "tidings: error 51 (invalid request)");
  // A number the program does not meet still shows, with no name of its own.
  EXPECT_EQ(FailureLine(99, "", "why"), "tidings: error 99 (error): why");
}

TEST(BatchInputText, ReadsBackAsTheSameLines) {
  // Nine lines with the awkward cases: bytes above 127, an empty line, blanks at the end, and FFh
  // beside 7Fh.
  const NewsLines lines = {
      "T\x81rspiel", "\xC9\xCD\xBB box", "", "trailing  ", "\xFF\x7F", "a", "b", "c", "d"};
  const std::string text = BatchInputText(lines);
  std::size_t start = 0;
  for (const std::string& line : lines) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(DecodeInputLine(std::string_view(text).substr(start, end - start)).cp437, line);
    start = end + 1;
  }
  // The ninth line feed must be the last byte; anything written after it would leave start short
  // of the size.
  EXPECT_EQ(start, text.size());
}

TEST(SavedLinesDirectory, StateHomeThenHome) {
  using Env = std::vector<std::string_view>;
  // XDG_STATE_HOME wins although HOME stands before it in the list.
  EXPECT_EQ(SavedLinesDirectory(Env{"HOME=/home/sysop", "XDG_STATE_HOME=/st"}), "/st/tidings");
  // A relative XDG_STATE_HOME is passed over in favour of HOME.
  EXPECT_EQ(SavedLinesDirectory(Env{"XDG_STATE_HOME=relative", "HOME=/home/sysop"}),
            "/home/sysop/.local/state/tidings");
  // A longer name that merely begins like the variable does not count, and an empty HOME gives no
  // directory.
  EXPECT_EQ(SavedLinesDirectory(Env{"XDG_STATE_HOMEX=/st", "HOME="}), std::nullopt);
}

TEST(SaveTypedLines, NewFileEachTimeAndTheReasonWhenItCannot) {
  testing::TempDirectory dir;
  const std::string directory = dir.str() + "/state/tidings";
  const SaveResult first = SaveTypedLines(directory, "19970305-101500", "one\n");
  // The same time stamp again makes the names collide, so the second file gets the suffix -2.
  const SaveResult second = SaveTypedLines(directory, "19970305-101500", "two\n");
  ASSERT_TRUE(first.path && second.path) << first.failure << second.failure;
  EXPECT_EQ(*first.path, directory + "/news-19970305-101500.txt");
  EXPECT_EQ(*second.path, directory + "/news-19970305-101500-2.txt");
  EXPECT_EQ(dir.Get("state/tidings/news-19970305-101500-2.txt"), "two\n");
  struct stat info {};
  ASSERT_EQ(stat(directory.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(first.path->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A link planted under the next name is passed over, never written through.
  dir.Put("victim", "precious");
  std::filesystem::create_symlink(dir.path() / "victim", directory + "/news-19970305-101500-3.txt");
  const SaveResult third = SaveTypedLines(directory, "19970305-101500", "three\n");
  ASSERT_TRUE(third.path) << third.failure;
  EXPECT_EQ(*third.path, directory + "/news-19970305-101500-4.txt");
  EXPECT_EQ(dir.Get("victim"), "precious");
  // The four names are the plain one, -2, the planted link -3 and -4.
  EXPECT_EQ(dir.Names("state/tidings").size(), 4u) << "no temporary file is left";

  // An ordinary file in the place of a parent directory makes the creation fail whatever the
  // user's rights are.
  dir.Put("file", "");
  const SaveResult blocked = SaveTypedLines(dir.str() + "/file/tidings", "x", "one\n");
  EXPECT_FALSE(blocked.path);
  EXPECT_EQ(blocked.failure, "cannot create " + dir.str() + "/file/tidings: Not a directory");
}

}  // namespace
}  // namespace tidings
