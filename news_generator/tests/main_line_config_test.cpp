// The configuration reader: byte inputs and the values they give,
// or the error number they fail with.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/run_error.h"
#include "fault_system_calls.h"
#include "files/host_dos_files.h"
#include "harbor_config.h"
#include "main_line/name_hints.h"
#include "main_line/news_config.h"
#include "main_line/tidings.h"
#include "memory_console_host.h"
#include "test_support/temp_directory.h"

namespace tidings {
namespace {

using Values = std::vector<std::string>;

using testing::ValuesOf;

// The lines joined by `end`, with no line end after the last one.
std::string Join(const Values& lines, std::string_view end = "\r\n") {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += end;
    out += lines[i];
  }
  return out;
}

// The values of a configuration, in file order.
const Values kValues = ValuesOf(testing::HarborValues("C:\\TRIBBS\\TXT"));
// The values up to the last one a file must hold, that one left out.
const Values kValueShort(kValues.begin(), kValues.begin() + kRequiredConfigValues - 1);
// The warning for a file with one value more than the table's.
const std::string kOneValueTooMany = [] {
  const std::string count = std::to_string(kNewsConfigValues.size());
  return std::to_string(kNewsConfigValues.size() + 1) + " values found where there are " + count +
         ": only the first " + count + " are read, and the rest of the file is ignored";
}();

// kValues with line `index` replaced.
std::string WithLine(std::size_t index, std::string line, std::string_view end = "\r\n") {
  Values lines = kValues;
  lines[index] = std::move(line);
  return Join(lines, end);
}

Values WithValue(std::size_t index, std::string value) {
  Values values = kValues;
  values[index] = std::move(value);
  return values;
}

struct Case {
  const char* name;
  std::string bytes;
  Values expected;                // when the reading succeeds
  std::optional<int> error = {};  // else the error number
};

TEST(ParseNewsConfig, ReadsValuesByTheByteRules) {
  // "Local news, issue 3" as the first line moves every value up by one.
  Values moved_up = {"Local news", "issue 3"};
  moved_up.insert(moved_up.end(), kValues.begin() + 1, kValues.end() - 1);

  const std::vector<Case> cases = {
      {"one value a CR LF line, no line end after the last", Join(kValues), kValues},
      {"a line end after the last, and more lines ignored", Join(kValues) + "\r\nextra\r\n", kValues},
      {"CR alone ends a line like CR LF", Join(kValues, "\r"), kValues},
      {"commas separate values like line ends", Join(kValues, ","), kValues},
      {"a plain line holding a comma gives two values", WithLine(0, "Local news, issue 3"), moved_up},
      {"the quoted form stays one value, without the quotes", WithLine(0, "\"Local news, issue 3\""),
       WithValue(0, "Local news, issue 3")},
      {"a quoted value runs over line ends", WithLine(6, "\"one\r\ntwo\""), WithValue(6, "one\r\ntwo")},
      {"after the closing quote blanks, tabs and LFs are skipped up to the comma",
       WithLine(0, "\"x\" \t\n ,HARBOR BBS News"),
       [] {
         Values v = kValues;
         v.insert(v.begin(), "x");
         v.pop_back();
         return v;
       }()},
      {"any other byte after the closing quote starts the next value", WithLine(0, "\"x\"y"),
       [] {
         Values v = kValues;
         v[0] = "x";
         v.insert(v.begin() + 1, "y");
         v.pop_back();
         return v;
       }()},
      {"a tab inside a plain value is dropped", WithLine(0, "HARBOR\t BBS"), WithValue(0, "HARBOR BBS")},
      {"blanks in front are skipped, blanks at the end stay", WithLine(3, "   NEWS.TXT  "),
       WithValue(3, "NEWS.TXT  ")},
      {"a quote in the middle of a plain value is an ordinary byte", WithLine(6, "Say \"hi\" to all"),
       WithValue(6, "Say \"hi\" to all")},
      {"an empty line is an empty value", WithLine(1, ""), WithValue(1, "")},
      {"DateStyle is not interpreted", WithLine(4, "a "), WithValue(4, "a ")},
      {"bytes above 127 are kept",
       WithLine(5,
                "Gr\x81\xE1"
                "e"),
       WithValue(5,
                 "Gr\x81\xE1"
                 "e")},
      {"1Ah ends the last value, whatever follows is ignored",
       Join(kValues) + "\x1A"
                       "junk",
       kValues},
      {"a value short", Join(kValueShort), {}, 62},
      {"a value short and a final line end", Join(kValueShort) + "\r\n", {}, 62},
      {"a value short and blanks", Join(kValueShort) + "\r\n   ", {}, 62},
      {"LF-only line ends run together into one value", Join(kValues, "\n"), {}, 62},
      {"1Ah where a value should begin",
       Join(kValueShort) + "\r\n\x1A"
                           "@X07",
       {},
       62},
      {"1Ah ending a plain value stays and fails the next one", WithLine(10, "@X0B\x1A"), {}, 62},
      {"an unclosed quote runs to the end of the file", WithLine(10, "\"@X0B"), {}, 62},
      {"an empty file", "", {}, 62},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error) {
      try {
        ParseNewsConfig(c.bytes);
        ADD_FAILURE() << "no error";
      } catch (const RunError& failure) {
        EXPECT_EQ(failure.number(), *c.error);
      }
    } else {
      EXPECT_EQ(ValuesOf(ParseNewsConfig(c.bytes)), c.expected);
    }
  }
}

// A Linux editor's UTF-8 file is converted; every other file keeps its
// bytes, code page 437 box drawing included, even where the bytes would
// pass for UTF-8 one value at a time.
TEST(DecodeNewsConfig, ConvertsAUtf8FileAndKeepsAnyOther) {
  struct TextCase {
    const char* name;
    std::string bytes;
    ConfigEncoding encoding;
    Values expected;
    std::vector<std::string> warnings;
  };
  const std::string utf8 = WithLine(5, "Gr\u00FC\u00DFe \u2013 \u201Cneu\u201D");  // line 6
  const TextCase cases[] = {
      {"UTF-8: umlauts to their bytes, the rest to stand-ins, each named with its line",
       utf8,
       ConfigEncoding::kDetect,
       WithValue(5,
                 "Gr\x81\xE1"
                 "e - \"neu\""),
       {"line 6: \"\u2013\" (U+2013) is not in code page 437; written as \"-\"",
        "line 6: \"\u201C\" (U+201C) is not in code page 437; written as \"\"\"",
        "line 6: \"\u201D\" (U+201D) is not in code page 437; written as \"\"\""}},
      {"--cp437 keeps the bytes",
       utf8,
       ConfigEncoding::kCp437,
       WithValue(5, "Gr\u00FC\u00DFe \u2013 \u201Cneu\u201D"),
       {}},
      {"a quoted value over two lines names the line of each character",
       WithLine(6, "\"\u00E4\r\n\u20AC\""),
       ConfigEncoding::kDetect,
       WithValue(6, "\x84\r\nEUR"),
       {"line 8: \"\u20AC\" (U+20AC) is not in code page 437; written as \"EUR\""}},
      {"the glyphs of a line feed and the end-of-file mark are no line ends",
       WithLine(6, "\u25D9\u2192\u00A7"),
       ConfigEncoding::kDetect,
       WithValue(6, "?->\x15"),
       {"line 7: \"\u25D9\" (U+25D9) is not in code page 437 and has no stand-in; written as \"?\"",
        "line 7: \"\u2192\" (U+2192) is not in code page 437; written as \"->\""}},
      {"code page 437 box drawing",
       WithLine(6, "\xC9\xCD\xCD\xBB \xC4\xB3 \x84"),
       ConfigEncoding::kDetect,
       WithValue(6, "\xC9\xCD\xCD\xBB \xC4\xB3 \x84"),
       {}},
      {"a UTF-8 value beside a code page 437 one",
       [] {
         Values lines = kValues;
         lines[5] = "\u00E4";
         lines[6] = "\x84";
         return Join(lines);
       }(),
       ConfigEncoding::kDetect,
       [] {
         Values values = kValues;
         values[5] = "\u00E4";
         values[6] = "\x84";
         return values;
       }(),
       {}},
      {"what follows the last value is not decoded, only counted",
       WithLine(6, "\u00E4") + "\r\n\x84",
       ConfigEncoding::kDetect,
       WithValue(6, "\x84"),
       {kOneValueTooMany}},
      {"a tab dropped between the bytes of a sequence",
       WithLine(6, "\xC3\t\xA4"),
       ConfigEncoding::kDetect,
       WithValue(6, "\xC3\xA4"),
       {}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ConfigReading reading = DecodeNewsConfig(c.bytes, c.encoding);
    EXPECT_EQ(ValuesOf(reading.values), c.expected);
    EXPECT_EQ(reading.warnings, c.warnings);
  }
}

// A file converted to CR LF twice reads as a value and an empty one per
// line; the hint gives the command that converts it however often it runs.
// More values than the table has: how many, and a comma within a line of a file
// of one value per line, where it stands and how to quote the value.
TEST(DecodeNewsConfig, TellsTooManyValuesAndTheCommaThatSplitOne) {
  const std::string& too_many = kOneValueTooMany;
  auto comma = [](int line, int column, int value, std::string_view name, std::string_view quoted) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) +
           ": a comma not in double quotes ends value " + std::to_string(value) + " (" + std::string(name) +
           ") there, and every value after it moves down by one; if the comma belongs to the value, write "
           "the "
           "value in double quotes: \"" +
           std::string(quoted) + "\"";
  };
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> warnings;
  } cases[] = {
      {"all the values, empty lines after them", Join(kValues) + "\r\n\r\n\r\n", {}},
      {"a quoted comma", WithLine(0, "\"Local news, issue 3\""), {}},
      {"a comma in line 1",
       WithLine(0, "Local news, issue 3"),
       {too_many, comma(1, 11, 1, "HeaderTitle", "Local news, issue 3")}},
      {"a comma in line 6, in UTF-8",
       WithLine(5, "Gr\u00FC\u00DFe,  aus Kiel"),
       {too_many, comma(6, 6, 6, "HeaderSubtitle", "Gr\u00FC\u00DFe,  aus Kiel")}},
      {"a line too many", Join(kValues) + "\r\nextra", {too_many}},
      {"all on one line: the values are comma-separated", Join(kValues, ",") + ",extra", {too_many}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ConfigReading reading = DecodeNewsConfig(c.bytes, ConfigEncoding::kDetect);
    std::vector<std::string> warnings = reading.warnings;
    std::erase_if(warnings,
                  [](const std::string& w) { return w.find("code page 437") != std::string::npos; });
    EXPECT_EQ(warnings, c.warnings);
  }
}

// A name one or two typos away from a file that is there, and the
// environment variables close to a setting: what they seem to mean.
TEST(NameHints, NamesWhatATypoMeant) {
  const std::vector<std::string> files = {"board.cfg", "BOARD.BAK", "other.cfg", "b.c"};
  const std::pair<std::string_view, std::optional<std::string>> names[] = {
      {"board.cgf", "board.cfg"},  {"BORD.CFG", "board.cfg"}, {"board.cfg.", "board.cfg"},
      {"boxes.txt", std::nullopt}, {"x.y", std::nullopt},     {"BOARD.CFG", std::nullopt},
  };
  for (const auto& [wanted, meant] : names) EXPECT_EQ(ClosestName(wanted, files), meant) << wanted;

  const std::vector<std::string_view> environment = {
      "TIDINGS_DRIVE_C=/srv", "tidings_drive_d=/x",      "TIDING_DRIVE_C=/srv",   "TIDINGS_DRIVE_CC=/srv",
      "TIDINGS_DRIVE_=/srv",  "TIDINGS_DOSBOX_CONFIG=a", "TIDINGS_DOSBOX_CONF=b", "PATH=/bin",
      "TIDINGS_DRVIE_E=/y",   "XDG_DRIVE_C=/z"};
  auto meant = [](std::string_view name, std::string_view what) {
    return "tidings: warning: the environment variable " + std::string(name) +
           " is no setting of tidings and is ignored; did you mean " + std::string(what) + "?";
  };
  EXPECT_EQ(MisspeltSettings(environment),
            (std::vector<std::string>{
                meant("tidings_drive_d", "TIDINGS_DRIVE_D (setting names are upper case)"),
                meant("TIDING_DRIVE_C", "TIDINGS_DRIVE_C"),
                meant("TIDINGS_DRIVE_CC", "TIDINGS_DRIVE_C (a drive is one letter)"),
                meant("TIDINGS_DRIVE_", "TIDINGS_DRIVE_<LETTER>, with the drive letter A to Z"),
                meant("TIDINGS_DOSBOX_CONFIG", "TIDINGS_DOSBOX_CONF"),
                meant("TIDINGS_DRVIE_E", "TIDINGS_DRIVE_E"),
            }));
}

TEST(DecodeNewsConfig, TellsCrCrLfLineEnds) {
  const std::string doubled = testing::CrCrLfConfigFileText(testing::HarborValues("C:\\TRIBBS\\TXT"));
  const ConfigReading reading = DecodeNewsConfig(doubled, ConfigEncoding::kDetect);
  EXPECT_EQ(reading.values.ReservedValue, "");
  EXPECT_EQ(reading.values.NewsFileName, "");
  EXPECT_EQ(reading.line_ends.cr_cr_lf, static_cast<int>(kValues.size()));
  const std::string hint = LineEndsHint(reading.line_ends, "/srv/bbs/my board.cfg");
  EXPECT_NE(hint.find("CR CR LF"), std::string::npos) << hint;
  EXPECT_NE(hint.find("sed -i 's/\\r*$/\\r/' '/srv/bbs/my board.cfg'"), std::string::npos) << hint;
  EXPECT_EQ(LineEndsHint(DecodeNewsConfig(Join(kValues), ConfigEncoding::kDetect).line_ends, "x"), "");
}

// ReadNewsConfig through the host file layer: the file is read block by
// block and no further than its last value.
class ReadNewsConfigTest : public ::testing::Test {
 protected:
  HostDosFiles Files(SystemCalls& calls = PosixSystemCalls()) {
    return HostDosFiles({{'C', dir_.str()}}, dir_.str(), calls);
  }
  testing::TempDirectory dir_;
};

TEST_F(ReadNewsConfigTest, ValuesAcrossBlockBoundariesReadAsInOneBlock) {
  // A CR LF, a quote and a comma each put on both sides of a block's end.
  for (std::size_t pad = 4090; pad <= 4100; ++pad) {
    SCOPED_TRACE("first value of " + std::to_string(pad) + " bytes");
    const std::string first(pad, 'x');
    for (const std::string& bytes :
         {WithLine(0, first), WithLine(0, "\"" + first + ",\"  ,a,b"), WithLine(0, first + ",second")}) {
      dir_.Put("T.CFG", bytes);
      HostDosFiles files = Files();
      EXPECT_EQ(ValuesOf(ReadNewsConfig(files, "T.CFG")), ValuesOf(ParseNewsConfig(bytes)));
    }
  }
}

TEST_F(ReadNewsConfigTest, AHugeFileIsReadOnlyAsFarAsItsLastValue) {
  dir_.Put("BIG.CFG", Join(kValues) + "\r\n");
  ASSERT_EQ(::truncate((dir_.path() / "BIG.CFG").c_str(), off_t{1} << 30), 0);  // 1 GiB, sparse
  testing::FaultSystemCalls calls;
  HostDosFiles files = Files(calls);
  EXPECT_EQ(ValuesOf(ReadNewsConfig(files, "BIG.CFG")), kValues);
  const auto& log = calls.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), testing::SystemCall::kRead), 1) << calls.LogText();
}

TEST_F(ReadNewsConfigTest, AValueIsHeldUpToTheLongestDosString) {
  dir_.Put("OK.CFG", WithLine(7, std::string(32767, 't')));
  dir_.Put("LONG.CFG", WithLine(7, std::string(32768, 't')));
  dir_.Put("QUOTED.CFG", WithLine(7, "\"" + std::string(40000, 't')));
  HostDosFiles files = Files();
  EXPECT_EQ(ReadNewsConfig(files, "OK.CFG").TailText.size(), 32767u);
  for (const char* name : {"LONG.CFG", "QUOTED.CFG"}) {
    SCOPED_TRACE(name);
    try {
      ReadNewsConfig(files, name);
      ADD_FAILURE() << "no error";
    } catch (const RunError& failure) {
      EXPECT_EQ(failure.number(), 14);
    }
  }
}

// The keys of a run, and something done to the disk just before the last
// one (the Enter that ends the ninth line, before the second reading).
class LastKeyHost : public testing::MemoryConsoleHost {
 public:
  std::function<void()> before_last_key;
  std::optional<Key> ReadKey(std::chrono::milliseconds timeout) override {
    if (keys_left() == 1 && before_last_key) std::exchange(before_last_key, nullptr)();
    return MemoryConsoleHost::ReadKey(timeout);
  }
};

// The second reading refuses what the first would: a FIFO (which would
// block the run for ever) or a directory put in the configuration's place
// while the lines were typed ends on the error screen with 75, and no
// news file is written.
TEST_F(ReadNewsConfigTest, TheSecondReadingRefusesAFifoOrADirectory) {
  dir_.MakeDirectory("TXT");
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "directory");
    dir_.Put("TIDINGS.CFG", WithLine(2, "C:\\TXT"));
    const int exit_code = testing::ExitCodeInChild([&] {
      HostDosFiles files = Files();
      LastKeyHost host;
      for (int i = 1; i <= 9; ++i) host.Type("line\r");
      host.before_last_key = [&] {
        std::filesystem::remove(dir_.path() / "TIDINGS.CFG");
        if (fifo)
          ::mkfifo((dir_.path() / "TIDINGS.CFG").c_str(), 0600);
        else
          dir_.MakeDirectory("TIDINGS.CFG");
      };
      Console console(host);
      return RunTidings(console, files, "");
    });
    EXPECT_EQ(exit_code, 75) << "-1: it blocked";
    EXPECT_EQ(dir_.Names("TXT"), std::set<std::string>{});
    std::filesystem::remove_all(dir_.path() / "TIDINGS.CFG");
  }
}

}  // namespace
}  // namespace tidings
