// Words for a POSIX shell: quoted only where needed, every control byte
// written out, and the words read back by bash and dash as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell_word.h"
#include "platform/terminal_text.h"
#include "test_support/program_run.h"
#include "test_support/temp_directory.h"

namespace platform {
namespace {

using enum TextEncoding;

// Each case pins the exact spelling, then checks that the result holds nothing a terminal would
// act on, in the same encoding the word was quoted for.
TEST(ShellWord, QuotesOnlyWhatNeedsIt) {
  struct Case {
    const char* name;
    std::string word;
    TextEncoding encoding;
    std::string quoted;
  };
  // A word with control bytes becomes several quoted pieces with no blank between them, which the
  // shell joins into one word. "a\nb\x1b[2J" turns into 'a', $'\n', 'b', $'\e' and '[2J'. The
  // encoding decides what counts as a control: 0xE4 0x9B in a single-byte set keeps 0xE4 as a
  // letter and writes out only 0x9B.
  const Case cases[] = {
      {"a plain name", "BOARD.CFG", kUtf8, "BOARD.CFG"},
      {"a plain path", "/srv/bbs/news-1.txt", kUtf8, "/srv/bbs/news-1.txt"},
      {"else the shell takes it for an assignment", "A=B", kUtf8, "'A=B'"},
      {"empty", "", kUtf8, "''"},
      {"a blank", "my board.cfg", kUtf8, "'my board.cfg'"},
      {"backslashes", "C:\\TRIBBS\\B.CFG", kUtf8, "'C:\\TRIBBS\\B.CFG'"},
      {"a quote and a dollar", "it's $HOME", kUtf8, "'it'\\''s $HOME'"},
      {"command substitution", "$(touch x)`id`", kUtf8, "'$(touch x)`id`'"},
      {"a quote alone", "'", kUtf8, "\\'"},
      {"UTF-8 letters", "Gr\xC3\xBC\xC3\x9F", kUtf8, "'Gr\xC3\xBC\xC3\x9F'"},
      {"newline and ESC", "a\nb\x1b[2J", kUtf8, "'a'$'\\n''b'$'\\e''[2J'"},
      {"controls together", "\t\r\x01\x7f", kUtf8, "$'\\t\\r\\x01\\x7f'"},
      {"a UTF-8 C1 control",
       "x\xC2\x9B"
       "6n",
       kUtf8, "'x'$'\\xc2\\x9b''6n'"},
      {"bytes that are no UTF-8", "\xFF\xE2\x82", kUtf8, "$'\\xff\\xe2\\x82'"},
      {"single-byte: C1 bytes", "\xE4\x9B", kSingleByte, "'\xE4'$'\\x9b'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string quoted = ShellWord(c.word, c.encoding);
    EXPECT_EQ(quoted, c.quoted);
    // EscapeControlBytes leaves text without control bytes as it is, so an unchanged result shows
    // that none is left in the quoted word.
    EXPECT_EQ(EscapeControlBytes(quoted, c.encoding), quoted) << "printing it sends nothing to act on";
  }
}

TEST(ShellWord, ShellNames) {
  for (const char* name : {"TIDINGS_DRIVE_C", "_x1", "a"}) EXPECT_TRUE(IsShellName(name)) << name;
  // Refused are the empty name, a digit in front, any character other than ASCII letters, digits
  // and underscore, and so also the UTF-8 letter in the last entry.
  for (const char* name : {"", "1A", "TIDINGS_DRIVE_$(id)", "A-B", "A B", "\xC3\x84"})
    EXPECT_FALSE(IsShellName(name)) << name;
}

// The words as a shell reads them back from a command line printed with
// them: printf writes each, NUL-ended.
std::optional<std::vector<std::string>> ReadBack(const std::string& shell,
                                                 const std::vector<std::string>& words) {
  // The shell's printf reuses its format for each further argument, and \0 in it ends each word.
  // NUL is the one byte an argument cannot contain, so even a word that is just a newline comes
  // back whole.
  std::string command = "printf '%s\\0'";
  for (const std::string& word : words) command += " " + ShellWord(word, kUtf8);
  tidings::testing::TempDirectory scratch;
  const tidings::testing::Outcome run =
      tidings::testing::RunProgram({.argv = {shell, "-c", command}, .input = ""}, scratch.path());
  // No value, rather than an empty list, keeps a shell that rejected the command line apart from
  // one that read no words.
  if (run.exit_code != 0) return std::nullopt;
  std::vector<std::string> back;
  // An empty word shows as two NULs in a row: find returns `start` itself, and an empty string is
  // pushed. So the "" in the list is checked like the others.
  for (std::size_t start = 0; start < run.out.size();) {
    const std::size_t end = run.out.find('\0', start);
    back.push_back(run.out.substr(start, end - start));
    start = end + 1;
  }
  return back;
}

// A shell that knows the quoting turns \x41 into "A"; one that does not prints the dollar sign and
// the backslash sequence as they stand, since %s interprets nothing.
bool SupportsDollarQuotes(const std::string& shell) {
  tidings::testing::TempDirectory scratch;
  return tidings::testing::RunProgram({.argv = {shell, "-c", "printf %s $'\\x41'"}, .input = ""},
                                      scratch.path())
             .out == "A";
}

TEST(ShellWord, BashAndDashReadTheWordsBack) {
  // These need at most ordinary quotes or a backslash, so both shells must read them whatever
  // their version.
  const std::vector<std::string> plain = {"BOARD.CFG",
                                          "",
                                          "my board.cfg",
                                          "it's $HOME",
                                          "$(touch x)`id`",
                                          "'",
                                          "\"\\\"",
                                          "*",
                                          "~",
                                          "a;b|c&d>e<f",
                                          "Gr\xC3\xBC\xC3\x9F",
                                          "#x"};
  // ShellWord spells these with $'...', including the bytes that are no UTF-8, so they depend on
  // the shell knowing that form.
  const std::vector<std::string> controls = {"a\nb\x1b[2J", "\t\r\x01\x7f",
                                             "x\xC2\x9B"
                                             "6n",
                                             "\xFF\xE2\x82", "\n"};
  for (const std::string shell : {"bash", "dash"}) {
    SCOPED_TRACE(shell);
    if (!tidings::testing::OnPath(shell)) {
      ADD_FAILURE() << shell << " is not installed (tools/install-dependencies test)";
      // A missing shell fails the test, but the other one is still checked.
      continue;
    }
    EXPECT_EQ(ReadBack(shell, plain), plain);
    // dash reads $'...' from 0.5.13 on; an older one takes it as $ and a
    // quoted word, so those words are only checked where it can.
    if (SupportsDollarQuotes(shell))
      EXPECT_EQ(ReadBack(shell, controls), controls);
    else
      std::cout << shell << " has no $'...' quoting; words with control bytes checked in bash only\n";
  }
}

}  // namespace
}  // namespace platform
