// The intro's main line: the start-up tests, the frame loop's budget and the
// way out.
#include <gtest/gtest.h>

#include <sstream>

#include "allocation_counter.h"
#include "intro_fixtures.h"
#include "model/intro.h"
#include "stamp_fixture.h"

namespace intro {
namespace {

using testing::Bytes;
using testing::FieldsOf;
using testing::FreshProgram;
using testing::Pixel;
using testing::ReadFile;
using testing::RecordingDisplay;
using testing::ScratchDir;

// Counts allocations from the first retrace to the key test of the last pass.
class CountingDisplay : public RecordingDisplay {
 public:
  using RecordingDisplay::RecordingDisplay;
  void WaitRetrace(const Vga& vga) override {
    intro::testing::counting_allocations = false;
    RecordingDisplay::WaitRetrace(vga);  // recording is the test's own work
    intro::testing::counting_allocations = true;
  }
  bool KeyWaiting() override {
    intro::testing::counting_allocations = false;
    const bool key = RecordingDisplay::KeyWaiting();
    if (!key) intro::testing::counting_allocations = true;
    return key;
  }
};

class RunIntroTest : public ::testing::Test {
 protected:
  // The exit code; what went wrong in `problem`.
  int Run(VgaDisplay& display, bool colour = false) {
    IntroHost host{display, console, colour, program, stamp};
    const IntroOutcome outcome = RunIntro(host);
    problem = outcome.problem;
    return outcome.exit_code;
  }
  // A stamped program file carrying `text`.
  void Stamp(const std::string& text) {
    const testing::SealedProgram sealed = testing::SealProgram(dir, text);
    ASSERT_TRUE(sealed.stamp.stamped());
    program = sealed.path;
    stamp = sealed.stamp;
  }

  ScratchDir dir;
  std::string program = dir.File("intro");
  StampFields stamp;
  std::ostringstream console;
  std::string problem;
};

TEST_F(RunIntroTest, WithoutVgaItSaysSoAndLeavesTheModeAlone) {
  Stamp("HI");
  RecordingDisplay display(1, /*vga=*/false);
  EXPECT_EQ(Run(display), kExitNoVga);
  EXPECT_EQ(console.str(), "\nNo VGACard detected ...\n");
  EXPECT_TRUE(display.modes.empty());
  EXPECT_EQ(problem, "");

  console.str("");
  EXPECT_EQ(Run(display, /*colour=*/true), kExitNoVga);
  EXPECT_EQ(console.str(), "\n\x1b[0;93;40mNo VGACard detected ...\x1b[0m\n");
}

TEST_F(RunIntroTest, KeyWaitingAtStartEndsAfterOneFrameInTextMode) {
  Stamp("HI");
  RecordingDisplay display(1);
  EXPECT_EQ(Run(display), kExitKeyPressed);
  EXPECT_EQ(display.modes, (std::vector<std::uint8_t>{kModeGraphics, kModeText}));
  EXPECT_EQ(display.keys_read, 1);
  // The retrace of pass 1 and the picture pass 1 left.
  ASSERT_EQ(display.shown.size(), 2u);
  EXPECT_EQ(Pixel(display.shown[1].frame, 100, 170), kScrollPaper);
  EXPECT_EQ(console.str(), "");
}

TEST_F(RunIntroTest, ScrollsTheStampedTextAndSpendsItsBudgetPerFrame) {
  Stamp(std::string(1, '\xDB'));
  CountingDisplay display(40);
  intro::testing::allocations = 0;
  EXPECT_EQ(Run(display), kExitKeyPressed);
  intro::testing::counting_allocations = false;
  EXPECT_EQ(intro::testing::allocations, 0) << "the frame loop allocates nothing";
  ASSERT_EQ(display.shown.size(), 41u);
  // The text came from the program file: a full block scrolls in.
  EXPECT_EQ(Pixel(display.shown[2].frame, 319, 165), kScrollInk);
  for (std::size_t k = 2; k < display.shown.size(); ++k) {
    EXPECT_EQ(display.shown[k].dac_entries_written - display.shown[k - 1].dac_entries_written, 120) << k;
  }
}

TEST_F(RunIntroTest, AProgramSealedWithoutTextScrollsAPlainStrip) {
  Stamp("");
  RecordingDisplay display(20);
  EXPECT_EQ(Run(display), kExitKeyPressed);
  for (int x = 0; x < kScreenWidth; ++x) ASSERT_EQ(Pixel(display.shown[20].frame, x, 172), kScrollPaper);
}

TEST_F(RunIntroTest, AlteredProgramEndsAtOnceWithExitCode2) {
  Stamp("HARBOR BBS");
  std::vector<std::uint8_t> bytes = ReadFile(program);
  bytes.back() = '!';
  testing::WriteFile(program, bytes);
  RecordingDisplay display(5);
  EXPECT_EQ(Run(display), kExitAltered);
  EXPECT_TRUE(display.modes.empty()) << "no mode change";
  EXPECT_NE(problem.find("has been altered"), std::string::npos) << problem;
  EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line";

  // A program never sealed (or whose record was zeroed) is refused too.
  problem.clear();
  testing::WriteFile(program, FreshProgram());
  stamp = FieldsOf(ReadFile(program));
  EXPECT_EQ(Run(display), kExitAltered);
  EXPECT_NE(problem.find("carries no seal; seal it with intro-stamp"), std::string::npos) << problem;
  EXPECT_TRUE(display.modes.empty());

  // The file gone altogether is no better.
  problem.clear();
  std::filesystem::remove(program);
  EXPECT_EQ(Run(display), kExitAltered);
  EXPECT_NE(problem.find("cannot verify"), std::string::npos) << problem;
}

}  // namespace
}  // namespace intro
