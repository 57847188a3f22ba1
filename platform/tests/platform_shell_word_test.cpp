// Words for a POSIX shell.
#include <gtest/gtest.h>

#include "platform/shell_word.h"

namespace platform {
namespace {

TEST(ShellWord, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(ShellWord("BOARD.CFG"), "BOARD.CFG");
  EXPECT_EQ(ShellWord("/srv/bbs/news-1.txt"), "/srv/bbs/news-1.txt");
  EXPECT_EQ(ShellWord("A=B"), "'A=B'");  // else the shell takes it for an assignment
  EXPECT_EQ(ShellWord(""), "''");
  EXPECT_EQ(ShellWord("my board.cfg"), "'my board.cfg'");
  EXPECT_EQ(ShellWord("C:\\TRIBBS\\B.CFG"), "'C:\\TRIBBS\\B.CFG'");
  EXPECT_EQ(ShellWord("it's $HOME"), "'it'\\''s $HOME'");
}

}  // namespace
}  // namespace platform
