// The intro's check of its own program file: one read, its messages, and
// the text that shows being the text that was checked, however the file
// changes after the check.
#include "program/program_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "intro_fixtures.h"
#include "model/intro.h"
#include "stamp_fixture.h"
#include "web/web_page.h"

namespace intro {
namespace {

using testing::Pixel;
using testing::ReadFile;
using testing::RecordingDisplay;
using testing::ScratchDir;
using testing::WriteFile;

TEST(ReadCheckedProgramTest, HandsOverTheBlockItChecked) {
  ScratchDir dir;
  const testing::SealedProgram program = testing::SealProgram(dir, "HARBOR BBS");
  const CheckedProgram checked = ReadCheckedProgram(program.path, program.stamp);
  EXPECT_EQ(checked.problem, "");
  EXPECT_EQ(checked.text_block, testing::TextBlock("HARBOR BBS"));
}

TEST(ReadCheckedProgramTest, SaysWhatIsWrongInOneLine) {
  ScratchDir dir;
  const testing::SealedProgram program = testing::SealProgram(dir, "HARBOR BBS");
  const std::vector<std::uint8_t> sealed = ReadFile(program.path);
  std::vector<std::uint8_t> altered = sealed;
  altered.back() ^= 0x20;
  struct Case {
    const char* name;
    std::function<void()> make;  // puts the program file in its state
    StampFields stamp;           // the record of the running program
    const char* message;
  };
  const Case cases[] = {
      {"one byte of the text changed", [&] { WriteFile(program.path, altered); }, program.stamp,
       " has been altered since its text was stamped (its checksum does not match); reinstall it, or "
       "stamp it again with intro-stamp"},
      {"never sealed", [&] { WriteFile(program.path, testing::FreshProgram()); }, StampFields{},
       " it carries no seal; seal it with intro-stamp PROGRAM TEXTFILE (an empty TEXTFILE for no text)"},
      {"gone", [&] { std::filesystem::remove(program.path); }, program.stamp,
       "cannot verify the program file: cannot open "},
      {"a directory in its place",
       [&] {
         std::filesystem::remove(program.path);
         std::filesystem::create_directory(program.path);
       },
       program.stamp, "cannot verify the program file: cannot read "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(program.path);
    WriteFile(program.path, sealed);
    c.make();
    const CheckedProgram checked = ReadCheckedProgram(program.path, c.stamp);
    EXPECT_NE(checked.problem.find(c.message), std::string::npos) << checked.problem;
    EXPECT_NE(checked.problem.find(program.path), std::string::npos) << checked.problem;
    EXPECT_EQ(checked.problem.find('\n'), std::string::npos) << "one line";
    EXPECT_TRUE(checked.text_block.empty());
  }
}

// Replaces the program file when the main line reaches the VGA test (right
// after the check) or the switch to the picture (right after the text is
// loaded).
class SwappingDisplay : public RecordingDisplay {
 public:
  enum class When { kAtTheVgaTest, kAtThePicture };
  SwappingDisplay(int passes, When when, std::function<void()> swap)
      : RecordingDisplay(passes), when_(when), swap_(std::move(swap)) {}
  bool CanShowPicture() override {
    if (when_ == When::kAtTheVgaTest) swap_();
    return RecordingDisplay::CanShowPicture();
  }
  void ModeChanged(std::uint8_t mode, const Vga& vga) override {
    if (when_ == When::kAtThePicture && mode == kModeGraphics) swap_();
    RecordingDisplay::ModeChanged(mode, vga);
  }

 private:
  When when_;
  std::function<void()> swap_;
};

// A program file sealed with a text of full blocks (ink in every column)
// and the same program sealed with spaces, whose bytes are to take its
// place; and the check the intro program runs.
class ReplacedProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    other_ = ReadFile(testing::SealProgram(other_dir_, "  ").path);
    program_ = testing::SealProgram(dir_, "\xDB\xDB");
    ASSERT_TRUE(program_.stamp.stamped());
    sealed_ = ReadFile(program_.path);
  }
  void Swap() const { WriteFile(program_.path, other_); }
  IntegrityCheck Check() const {
    return [this] { return ReadCheckedProgram(program_.path, program_.stamp); };
  }

  ScratchDir dir_, other_dir_;
  testing::SealedProgram program_;
  std::vector<std::uint8_t> sealed_, other_;
  std::string console_;
};

TEST_F(ReplacedProgramTest, TheIntroShowsTheTextItCheckedOrRefusesToRun) {
  using When = SwappingDisplay::When;
  for (const When when : {When::kAtTheVgaTest, When::kAtThePicture}) {
    SCOPED_TRACE(when == When::kAtTheVgaTest ? "after the check" : "after the text was loaded");
    WriteFile(program_.path, sealed_);
    SwappingDisplay display(4, when, [&] { Swap(); });
    IntroHost host{display, testing::ConsoleInto(console_), false, Check()};
    ASSERT_EQ(RunIntro(host).exit_code, kExitKeyPressed);
    ASSERT_EQ(ReadFile(program_.path), other_) << "the file was replaced";
    // The first column of the checked text (a full block) reaches the right
    // edge in frame 2; of the spaces now in the file, nothing would.
    for (int y = 165; y <= 180; ++y) EXPECT_EQ(Pixel(display.shown[2].frame, 319, y), kScrollInk) << y;
  }

  // Replaced before the check: its seal is not the running program's.
  Swap();
  RecordingDisplay display(4);
  IntroHost host{display, testing::ConsoleInto(console_), false, Check()};
  const IntroOutcome outcome = RunIntro(host);
  EXPECT_EQ(outcome.exit_code, kExitAltered);
  EXPECT_NE(outcome.problem.find("has been altered"), std::string::npos) << outcome.problem;
  EXPECT_TRUE(display.modes.empty());
}

TEST_F(ReplacedProgramTest, TheWebPageCarriesTheTextItChecked) {
  const std::vector<std::uint8_t> module = {0x00, 0x61, 0x73, 0x6D, 1, 0, 0, 0};
  const WebAssets assets{module, "@INTRO_TEXT@", ""};
  const IntegrityCheck check = Check();
  const IntroOutcome outcome = RunWebExport(
      dir_.File("site"),
      [&] {
        CheckedProgram checked = check();
        Swap();
        return checked;
      },
      assets);
  ASSERT_EQ(outcome.exit_code, kExitKeyPressed) << outcome.problem;
  ASSERT_EQ(ReadFile(program_.path), other_) << "the file was replaced";
  EXPECT_EQ(ReadFile(dir_.File("site/index.html")), testing::Bytes(Base64(testing::Bytes("\xDB\xDB"))));
}

}  // namespace
}  // namespace intro
