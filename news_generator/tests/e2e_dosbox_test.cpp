// tidings and the board's emulator on one DOSBox configuration: tidings
// takes its drive C from the configuration's mount line (a quoted path
// below "~", its output redirected as autoexec lines often are), writes the news file and its backup there,
// and DOSBox, with the same configuration, lists both under their DOS names and copies each to a new file
// with the same bytes.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "harbor_config.h"
#include "test_support/program_run.h"
#include "test_support/temp_directory.h"

namespace tidings {
namespace {

using testing::Launch;
using testing::Outcome;

TEST(DosboxDrives, DosboxReadsBackWhatTidingsWroteThroughItsConfiguration) {
  const std::string exe = testing::TidingsExecutable();
  if (exe.empty()) GTEST_SKIP() << "TIDINGS_EXE is not set (run through ctest)";
  if (!testing::OnPath("dosbox")) GTEST_SKIP() << "dosbox is not installed (tools/install-dependencies test)";

  testing::TempDirectory dir;
  const std::string home = dir.str() + "/home", drive_c = home + "/board files";
  dir.MakeDirectory("home/board files/tribbs/txt");
  dir.MakeDirectory("capture");
  dir.Put("home/board files/tribbs/TIDINGS.CFG", testing::HarborConfig("C:\\TRIBBS\\TXT"));
  dir.Put("home/board files/tribbs/txt/NEWS.TXT", "Old news\r\n");
  dir.Put("board.conf",
          "[sdl]\nfullscreen=false\n[autoexec]\n@echo off\n@mount c \"~/board files\" -t dir > nul\n");

  Launch tidings{
      .argv = {exe},
      .input = "Headline\n\nBody\n\n\n\n\n\n\n",
      .env = {{"HOME", home}, {"TIDINGS_DOSBOX_CONF", dir.str() + "/board.conf"}, {"LC_ALL", "C.UTF-8"}},
      .working_dir = drive_c + "/tribbs"};
  const Outcome wrote = testing::RunProgram(tidings, dir.path() / "capture");
  ASSERT_EQ(wrote.exit_code, 0) << wrote.out << wrote.err;
  EXPECT_EQ(wrote.err, "");
  const std::string news = dir.Get("home/board files/tribbs/txt/NEWS.TXT");
  ASSERT_NE(news.find("Headline"), std::string::npos);
  EXPECT_EQ(dir.Get("home/board files/tribbs/txt/NEWS.BAK"), "Old news\r\n");

  Launch dosbox{
      .argv = {"dosbox", "-conf", dir.str() + "/board.conf", "-c", "dir C:\\TRIBBS\\TXT > C:\\DIR.TXT", "-c",
               "copy C:\\TRIBBS\\TXT\\NEWS.TXT C:\\NEWS.CPY", "-c",
               "copy C:\\TRIBBS\\TXT\\NEWS.BAK C:\\BAK.CPY", "-c", "exit"},
      .input = "",
      .env = {{"HOME", home}, {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}},
      .working_dir = dir.str(),
      .time_limit = std::chrono::seconds(60)};
  const Outcome ran = testing::RunProgram(dosbox, dir.path() / "capture");
  ASSERT_EQ(ran.exit_code, 0) << ran.out << ran.err;

  const std::string listing = dir.Get("home/board files/DIR.TXT");
  std::smatch size;
  ASSERT_TRUE(std::regex_search(listing, size, std::regex(R"(NEWS +TXT +([0-9,]+) )"))) << listing;
  EXPECT_EQ(std::regex_replace(size[1].str(), std::regex(","), ""), std::to_string(news.size()));
  EXPECT_TRUE(std::regex_search(listing, std::regex(R"(NEWS +BAK +10 )"))) << listing;
  EXPECT_EQ(dir.Get("home/board files/NEWS.CPY"), news);
  EXPECT_EQ(dir.Get("home/board files/BAK.CPY"), "Old news\r\n");
}

// Names and lines from outside reach standard error with their control
// bytes written out: an ESC in the configuration's file name, or in one of
// its lines, could otherwise retitle the terminal or clear it.
TEST(DosboxDrives, ControlBytesOfANameOrLineAreWrittenOutInMessages) {
  const std::string exe = testing::TidingsExecutable();
  if (exe.empty()) GTEST_SKIP() << "TIDINGS_EXE is not set (run through ctest)";
  testing::TempDirectory dir;
  dir.MakeDirectory("c/tribbs/txt");
  dir.MakeDirectory("capture");
  dir.Put("c/tribbs/TIDINGS.CFG", testing::HarborConfig("C:\\TRIBBS\\TXT"));
  dir.Put("board.conf", "[autoexec]\nmount d rel\x1b[2Jdir\n");
  dir.Put("nul.conf", std::string("[autoexec]\nmount c /\0/srv\n", 26));
  struct Case {
    std::string conf;      // TIDINGS_DOSBOX_CONF
    std::string expected;  // in the message, as written out
    int exit_code;
  };
  const Case cases[] = {
      {dir.str() + "/no\x1b]2;X\x07.conf", "/no\\e]2;X\\x07.conf (TIDINGS_DOSBOX_CONF)", 2},
      {dir.str() + "/board.conf", "line 2: \"mount d rel\\e[2Jdir\" is not taken", 0},
      // A NUL byte, where DOSBox ends the line: the drive is not taken at all.
      {dir.str() + "/nul.conf", "line 2: \"mount c /\\x00/srv\" is not taken: it holds the control byte 00h",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf);
    Launch tidings{.argv = {exe},
                   .input = "Headline\n\nBody\n\n\n\n\n\n\n",
                   .env = {{"TIDINGS_DOSBOX_CONF", c.conf},
                           {"TIDINGS_DRIVE_C", dir.str() + "/c"},
                           {"LC_ALL", "C.UTF-8"}},
                   .working_dir = dir.str() + "/c/tribbs"};
    const Outcome ran = testing::RunProgram(tidings, dir.path() / "capture");
    EXPECT_EQ(ran.exit_code, c.exit_code) << ran.err;
    EXPECT_NE(ran.err.find(c.expected), std::string::npos) << ran.err;
    EXPECT_EQ(ran.err.find_first_of("\x1b\x07"), std::string::npos) << ran.err;
  }
}

}  // namespace
}  // namespace tidings
