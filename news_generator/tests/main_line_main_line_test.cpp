// The main line run on the in-memory console over the host file layer in a
// temporary directory mapped as drive C: its three ends, the two readings of
// the configuration, and the ends without the error screen.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "base/screen_texts.h"
#include "files/host_dos_files.h"
#include "harbor_config.h"
#include "main_line/tidings.h"
#include "memory_console_host.h"
#include "test_support/temp_directory.h"

namespace tidings {
namespace {

const std::string kConfig = testing::HarborConfig("C:\\TXT");
// The same without its last value.
const std::string kElevenValues = testing::HarborConfig("C:\\TXT", "", kNewsConfigValues.size() - 1);

// Row `row` of a screen as text, trailing blanks dropped.
std::string Row(const Screen& screen, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column)
    text += static_cast<char>(screen.At(row, column).character);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Keeps the screen as it stood when the last key was read, and runs a hook
// when the n-th key is read.
class RecordingHost : public testing::MemoryConsoleHost {
 public:
  std::optional<Key> ReadKey(std::chrono::milliseconds timeout) override {
    last_wait_ = shown();
    if (++reads_ == hook_at_ && hook_) hook_();
    return MemoryConsoleHost::ReadKey(timeout);
  }
  void OnKey(int n, std::function<void()> hook) {
    hook_at_ = n;
    hook_ = std::move(hook);
  }
  const Screen& last_wait() const { return last_wait_; }

 private:
  Screen last_wait_{};
  int reads_ = 0;
  int hook_at_ = 0;
  std::function<void()> hook_;
};

class MainLineTest : public ::testing::Test {
 protected:
  MainLineTest() { drive_c_.MakeDirectory("TXT"); }

  // Queues the nine lines, each ended by Enter.
  void TypeNineLines() {
    for (int i = 1; i <= 9; ++i) host_.Type("line " + std::to_string(i) + "\r");
  }
  int Run(std::string_view tail = "") { return RunTidings(console_, files_, tail); }

  testing::TempDirectory drive_c_;
  HostDosFiles files_{DriveMap{{'C', drive_c_.str()}}, drive_c_.str()};
  RecordingHost host_;
  Console console_{host_};
};

TEST_F(MainLineTest, MissingConfigurationEndsWithExitCode1) {
  drive_c_.Put("OTHER.CFG", kConfig);
  TypeNineLines();
  EXPECT_EQ(Run("  other.cfg x"), 1);
  ASSERT_TRUE(host_.final_screen());
  EXPECT_EQ(Row(*host_.final_screen(), 20),
            std::string(19, ' ') + "Configurations file OTHER.CFG X not found!");
  EXPECT_EQ(host_.keys_left(), 9u * 7u) << "no key is read";
}

TEST_F(MainLineTest, ConfigurationFoundByItsNameInAnyCase) {
  drive_c_.Put("tidings.cfg", kConfig);
  TypeNineLines();
  EXPECT_EQ(Run(), 0);
  ASSERT_TRUE(host_.final_screen());
  EXPECT_EQ(Row(*host_.final_screen(), 3), " File C:\\TXT\\NEWS.TXT created.");
}

TEST_F(MainLineTest, ElevenValuesFailBeforeTheInputScreen) {
  drive_c_.Put("TIDINGS.CFG", kElevenValues);
  TypeNineLines();
  EXPECT_EQ(Run(), 62);
  ASSERT_TRUE(host_.final_screen());
  EXPECT_EQ(Row(*host_.final_screen(), 20), std::string(24, ' ') + "Es ist Fehler 62 aufgetreten !");
  EXPECT_EQ(host_.keys_left(), 9u * 7u) << "no key is read";
  EXPECT_EQ(host_.beeps(), 1);
}

TEST_F(MainLineTest, NineLinesAreTypedIntoTheirFields) {
  drive_c_.Put("TIDINGS.CFG", kConfig);
  TypeNineLines();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(host_.keys_left(), 0u);
  // As the screen stood when the last Enter was read.
  const Screen& typing = host_.last_wait();
  EXPECT_EQ(Row(typing, 1), RuleLine);
  EXPECT_EQ(Row(typing, 21), RuleLine);
  const std::string fill(71, '_');  // 77 cells
  for (int row = 9; row <= 18; ++row) {
    SCOPED_TRACE(row);
    if (row == 11) {
      EXPECT_EQ(Row(typing, row), "");
      continue;
    }
    const int line = row <= 10 ? row - 8 : row - 9;
    EXPECT_EQ(Row(typing, row), " line " + std::to_string(line) + fill);
    EXPECT_EQ(typing.At(row, 2).attribute, row <= 10 ? 0x0E : 0x03);
    EXPECT_EQ(typing.At(row, 78).attribute, row <= 10 ? 0x0E : 0x03);
  }
  EXPECT_EQ(typing.cursor_row, 18);
  EXPECT_EQ(typing.cursor_column, 8);
  const std::string news = drive_c_.Get("TXT/NEWS.TXT");
  EXPECT_NE(news.find("@X0B line 1\r\n@X0B line 2\r\n\r\n@X07 line 3\r\n"), std::string::npos) << news;
  EXPECT_NE(news.find("@X07 line 9\r\n"), std::string::npos) << news;
}

TEST_F(MainLineTest, TheSecondReadingIsTheOneUsed) {
  drive_c_.Put("TIDINGS.CFG", kConfig);
  TypeNineLines();
  // The sysop edits the file while typing.
  host_.OnKey(10, [&] {
    std::string changed(kConfig);
    changed.replace(changed.find("NEWS.TXT"), 8, "OTHER.TXT");
    drive_c_.Put("TIDINGS.CFG", changed);
  });
  EXPECT_EQ(Run(), 0);
  ASSERT_TRUE(host_.final_screen());
  EXPECT_EQ(Row(*host_.final_screen(), 3), " File C:\\TXT\\OTHER.TXT created.");
  EXPECT_EQ(drive_c_.Names("TXT"), (std::set<std::string>{"OTHER.TXT"}));
}

TEST_F(MainLineTest, AConfigurationShortenedWhileTypingLosesTheLines) {
  drive_c_.Put("TIDINGS.CFG", kConfig);
  TypeNineLines();
  host_.OnKey(10, [&] { drive_c_.Put("TIDINGS.CFG", kElevenValues); });
  EXPECT_EQ(Run(), 62);
  ASSERT_TRUE(host_.final_screen());
  EXPECT_EQ(Row(*host_.final_screen(), 20), std::string(24, ' ') + "Es ist Fehler 62 aufgetreten !");
  EXPECT_TRUE(drive_c_.Names("TXT").empty());
}

TEST_F(MainLineTest, EndsWithoutTheErrorScreenPassThrough) {
  struct Case {
    const char* name;
    int lines_typed;
    int break_with_key;  // 0: no Ctrl-Break
    int exit_code;
  };
  const Case cases[] = {
      {"Ctrl-Break while typing", 9, 20, 0},
      {"input that ends before the ninth line", 8, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    Console console(host);
    drive_c_.Put("TIDINGS.CFG", kConfig);
    for (int i = 1; i <= c.lines_typed; ++i) host.Type("line " + std::to_string(i) + "\r");
    if (c.break_with_key) host.BreakWithKey(c.break_with_key);
    try {
      RunTidings(console, files_, "");
      ADD_FAILURE() << "the run ended normally";
    } catch (const SessionEnd& end) {
      EXPECT_EQ(end.exit_code, c.exit_code);
    }
    EXPECT_FALSE(host.final_screen()) << "no final screen is kept";
    EXPECT_EQ(host.beeps(), 0) << "no error screen";
    EXPECT_TRUE(drive_c_.Names("TXT").empty());
  }
}

}  // namespace
}  // namespace tidings
