// The configuration reader: byte inputs and the twelve values they give,
// or the error number they fail with.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "news_config.h"
#include "run_error.h"

namespace tidings {
namespace {

using Values = std::vector<std::string>;

// Lists the members in the order of the file's values, so a position here is the `index` the
// helpers below take: 3 is NewsFileName, 6 LeadLine, 10 HeadlineColour.
Values ValuesOf(const NewsConfig& c) {
  return {c.HeaderTitle,    c.ReservedValue, c.NewsDirectory, c.NewsFileName,
          c.DateStyle,      c.HeaderSubtitle, c.LeadLine,     c.TailText,
          c.FrameColour,    c.HeaderColour,  c.HeadlineColour, c.BodyColour};
}

// The lines joined by `end`, with no line end after the last one.
std::string Join(const Values& lines, std::string_view end = "\r\n") {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The separator goes in front of each line but the first, so a case that wants a final line
    // end adds it itself.
    if (i > 0) out += end;
    out += lines[i];
  }
  return out;
}

// No value holds a comma, a quote or a line end, so the same twelve can be joined with CR LF, CR
// or commas and still be read back unchanged. The fifth is empty on purpose: an empty line must
// count as a value.
const Values kTwelve = {"HARBOR BBS News", "0",    "C:\\TRIBBS\\TXT", "NEWS.TXT",
                        "",                "Neues aus dem Hafen", "@X07Willkommen!", "@X07Bye.",
                        "@X0E",            "@X0F", "@X0B",        "@X07"};

// kTwelve with line `index` replaced.
std::string TwelveWithLine(std::size_t index, std::string line, std::string_view end = "\r\n") {
  Values lines = kTwelve;
  lines[index] = std::move(line);
  return Join(lines, end);
}

// The expected side of TwelveWithLine: that one changes the raw line in the file, this one the
// value read from it. The two differ where quotes, tabs or leading blanks are dropped.
Values TwelveWithValue(std::size_t index, std::string value) {
  Values values = kTwelve;
  values[index] = std::move(value);
  return values;
}

// `error` decides how a case is judged; when it is set, `expected` is not looked at.
struct Case {
  const char* name;
  std::string bytes;
  Values expected;                 // when the reading succeeds
  std::optional<int> error = {};   // else the error number
};

TEST(ParseNewsConfig, ReadsValuesByTheByteRules) {
  // "Local news, issue 3" as the first line moves every value up by one.
  Values moved_up = {"Local news", "issue 3"};
  // Two new values and ten old ones, kTwelve[1] to kTwelve[10], make twelve again. The old last
  // value is now the thirteenth and is not read.
  moved_up.insert(moved_up.end(), kTwelve.begin() + 1, kTwelve.end() - 1);

  const std::vector<Case> cases = {
      {"twelve CR LF lines, no line end after the last", Join(kTwelve), kTwelve},
      {"a line end after the last, and more lines ignored", Join(kTwelve) + "\r\nextra\r\n", kTwelve},
      {"CR alone ends a line like CR LF", Join(kTwelve, "\r"), kTwelve},
      {"commas separate values like line ends", Join(kTwelve, ","), kTwelve},
      {"a plain line holding a comma gives two values", TwelveWithLine(0, "Local news, issue 3"),
       moved_up},
      {"the quoted form stays one value, without the quotes",
       TwelveWithLine(0, "\"Local news, issue 3\""), TwelveWithValue(0, "Local news, issue 3")},
      {"a quoted value runs over line ends", TwelveWithLine(6, "\"one\r\ntwo\""),
       TwelveWithValue(6, "one\r\ntwo")},
      {"after the closing quote blanks, tabs and LFs are skipped up to the comma",
       TwelveWithLine(0, "\"x\" \t\n ,HARBOR BBS News") , [] {
         // The comma after "x" ends it, so the old first value becomes the second and the old last
         // one drops out.
         Values v = kTwelve;
         v.insert(v.begin(), "x");
         v.pop_back();
         return v;
       }()},
      {"any other byte after the closing quote starts the next value",
       TwelveWithLine(0, "\"x\"y"), [] {
         // One line gives two values, "x" and "y", in place of the old first value; everything
         // behind moves up by one.
         Values v = kTwelve;
         v[0] = "x";
         v.insert(v.begin() + 1, "y");
         v.pop_back();
         return v;
       }()},
      {"a tab inside a plain value is dropped", TwelveWithLine(0, "HARBOR\t BBS"),
       TwelveWithValue(0, "HARBOR BBS")},
      {"blanks in front are skipped, blanks at the end stay", TwelveWithLine(3, "   NEWS.TXT  "),
       TwelveWithValue(3, "NEWS.TXT  ")},
      {"a quote in the middle of a plain value is an ordinary byte",
       TwelveWithLine(6, "Say \"hi\" to all"), TwelveWithValue(6, "Say \"hi\" to all")},
      {"an empty line is an empty value", TwelveWithLine(1, ""), TwelveWithValue(1, "")},
      {"DateStyle is not interpreted", TwelveWithLine(4, "a "), TwelveWithValue(4, "a ")},
      {"bytes above 127 are kept", TwelveWithLine(5, "Gr\x81\xE1" "e"),
       TwelveWithValue(5, "Gr\x81\xE1" "e")},
      {"1Ah ends the last value, whatever follows is ignored", Join(kTwelve) + "\x1A" "junk",
       kTwelve},
      {"eleven values", Join(Values(kTwelve.begin(), kTwelve.end() - 1)), {}, 62},
      {"eleven values and a final line end", Join(Values(kTwelve.begin(), kTwelve.end() - 1)) + "\r\n",
       {}, 62},
      {"eleven values and blanks", Join(Values(kTwelve.begin(), kTwelve.end() - 1)) + "\r\n   ",
       {}, 62},
      {"LF-only line ends run together into one value", Join(kTwelve, "\n"), {}, 62},
      {"1Ah where a value should begin", Join(Values(kTwelve.begin(), kTwelve.end() - 1)) +
                                             "\r\n\x1A" "@X07", {}, 62},
      {"1Ah ending a plain value stays and fails the next one",
       TwelveWithLine(10, "@X0B\x1A"), {}, 62},
      {"an unclosed quote runs to the end of the file", TwelveWithLine(10, "\"@X0B"), {}, 62},
      {"an empty file", "", {}, 62},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error) {
      try {
        ParseNewsConfig(c.bytes);
        // Reached when the parser returns normally; without it a case that should fail would pass
        // unnoticed.
        ADD_FAILURE() << "no error";
      } catch (const RunError& failure) {
        EXPECT_EQ(failure.number(), *c.error);
      }
    } else {
      EXPECT_EQ(ValuesOf(ParseNewsConfig(c.bytes)), c.expected);
    }
  }
}

}  // namespace
}  // namespace tidings

#ifdef TIDINGS_EXAMPLES_DIR
namespace tidings {
namespace {

TEST(ParseNewsConfig, TheBundledExampleConfiguration) {
  // Binary mode hands the parser the bytes as they are stored, CRs included, since line ends are
  // part of what is tested.
  std::ifstream in(TIDINGS_EXAMPLES_DIR "/harbor.cfg", std::ios::binary);
  ASSERT_TRUE(in) << TIDINGS_EXAMPLES_DIR "/harbor.cfg";
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  // Holds when the first LF has a CR right before it. With a bare LF first, the CR LF is found
  // later or not at all; with no LF, npos is compared with npos - 1 and the check fails too.
  EXPECT_EQ(bytes.find("\r\n"), bytes.find('\n') - 1) << "CR LF line ends";
  EXPECT_EQ(ValuesOf(ParseNewsConfig(bytes)),
            (Values{"HARBOR BBS News", "0", "C:\\TRIBBS\\TXT", "NEWS.TXT", "D",
                    "Neues aus dem Hafen / Harbor news", "@X0BWelcome to the HARBOR BBS news!",
                    "@X07Press any key to return to the main menu.", "@X0E", "@X0F", "@X0B", "@X07"}));
}

}  // namespace
}  // namespace tidings
#endif
