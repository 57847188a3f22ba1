// The intro's main line: the start-up tests, the frame loop's budget and the
// way out.
#include <gtest/gtest.h>

#include "allocation_counter.h"
#include "intro_fixtures.h"
#include "model/intro.h"

namespace intro {
namespace {

using testing::IntactWith;
using testing::Pixel;
using testing::RecordingDisplay;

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
    IntroHost host{display, testing::ConsoleInto(console), colour, [&] {
                     ++checks;
                     return check();
                   }};
    const IntroOutcome outcome = RunIntro(host);
    problem = outcome.problem;
    return outcome.exit_code;
  }

  IntegrityCheck check = IntactWith("HI");
  int checks = 0;  // how often the main line ran the check
  std::string console;
  std::string problem;
};

TEST_F(RunIntroTest, WithoutVgaItSaysSoAndLeavesTheModeAlone) {
  RecordingDisplay display(1, /*vga=*/false);
  EXPECT_EQ(Run(display), kExitNoVga);
  EXPECT_EQ(console, "\nNo VGACard detected ...\n");
  EXPECT_TRUE(display.modes.empty());
  EXPECT_EQ(problem, "");

  console.clear();
  EXPECT_EQ(Run(display, /*colour=*/true), kExitNoVga);
  EXPECT_EQ(console, "\n\x1b[0;93;40mNo VGACard detected ...\x1b[0m\n");
}

TEST_F(RunIntroTest, KeyWaitingAtStartEndsAfterOneFrameInTextMode) {
  RecordingDisplay display(1);
  EXPECT_EQ(Run(display), kExitKeyPressed);
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(display.modes, (std::vector<std::uint8_t>{kModeGraphics, kModeText}));
  EXPECT_EQ(display.keys_read, 1);
  // The retrace of pass 1 and the picture pass 1 left.
  ASSERT_EQ(display.shown.size(), 2u);
  EXPECT_EQ(Pixel(display.shown[1].frame, 100, 170), kScrollPaper);
  EXPECT_EQ(console, "");
}

TEST_F(RunIntroTest, ScrollsTheCheckedTextAndSpendsItsBudgetPerFrame) {
  check = IntactWith("\xDB");
  CountingDisplay display(40);
  intro::testing::allocations = 0;
  EXPECT_EQ(Run(display), kExitKeyPressed);
  intro::testing::counting_allocations = false;
  EXPECT_EQ(intro::testing::allocations, 0) << "the frame loop allocates nothing";
  ASSERT_EQ(display.shown.size(), 41u);
  // The text came from the block the check handed over: a full block
  // scrolls in.
  EXPECT_EQ(Pixel(display.shown[2].frame, 319, 165), kScrollInk);
  for (std::size_t k = 2; k < display.shown.size(); ++k) {
    EXPECT_EQ(display.shown[k].dac_entries_written - display.shown[k - 1].dac_entries_written, 120) << k;
  }
}

TEST_F(RunIntroTest, AProgramSealedWithoutTextScrollsAPlainStrip) {
  check = IntactWith("");
  RecordingDisplay display(20);
  EXPECT_EQ(Run(display), kExitKeyPressed);
  for (int x = 0; x < kScreenWidth; ++x) ASSERT_EQ(Pixel(display.shown[20].frame, x, 172), kScrollPaper);
}

TEST_F(RunIntroTest, AProgramThatFailsItsCheckEndsAtOnceWithExitCode2) {
  check = [] { return CheckedProgram{"intro has been altered", testing::TextBlock("HI")}; };
  // The check comes before the VGA test: without VGA it is still exit 2,
  // and nothing reaches the console or the screen.
  for (const bool vga : {true, false}) {
    SCOPED_TRACE(vga);
    RecordingDisplay display(5, vga);
    EXPECT_EQ(Run(display), kExitAltered);
    EXPECT_EQ(problem, "intro has been altered");
    EXPECT_TRUE(display.modes.empty()) << "no mode change";
    EXPECT_EQ(console, "");
  }
}

}  // namespace
}  // namespace intro
