// The batch host: input bytes to keys (line ends, UTF-8, split reads), the
// end of input, SIGINT as Ctrl-Break, and the final screen as text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/batch_console.h"

namespace tidings {
namespace {

std::string KeyBytes(const std::vector<Key>& keys) {
  std::string out;
  // One character per key, so the length of the string is also the number of keys; an extended key
  // shows as '?'.
  for (Key key : keys) out += key.extended() ? '?' : static_cast<char>(key.byte);
  return out;
}

TEST(BatchInputDecoderTest, Table) {
  struct Case {
    const char* name;
    // Each element is one Feed call, so a case can cut a CR LF or a UTF-8 character at any byte.
    std::vector<std::string> reads;  // then the end of the input
    std::string expected;            // the key bytes
  };
  // The choice between UTF-8 and code page 437 is made line by line. In "\x84\xC3\xA4" the first
  // byte is no UTF-8, so the C3 A4 after it stays two keys, although the same pair on the line
  // before became one.
  const Case cases[] = {
      {"LF is Enter", {"ab\n"}, "ab\r"},
      {"CR is Enter", {"a\r"}, "a\r"},
      {"CR LF is one Enter", {"a\r\nb"}, "a\rb"},
      {"CR LF split across reads", {"a\r", "\nb"}, "a\rb"},
      {"LF CR is two", {"\n\r"}, "\r\r"},
      {"CR CR LF is two", {"\r\r\n"}, "\r\r"},
      {"empty lines", {"\n\n\n"}, "\r\r\r"},
      {"CR, text, LF is two", {"\rx\n"}, "\rx\r"},
      {"UTF-8 to code page 437", {"\xC3\xA4\xE2\x95\x90"}, "\x84\xCD"},
      {"UTF-8 split across reads", {"x\xE2", "\x95", "\x90y"}, "x\xCDy"},
      {"no code page 437 form: its stand-in",
       {"\xE2\x82\xAC"
        "x"},
       "EURx"},
      {"no stand-in either: ?",
       {"\xE2\x9C\x93"
        "x"},
       "?x"},
      {"broken sequence: the line is code page 437",
       {"\xC3"
        "a"},
       "\xC3"
       "a"},
      {"sequence cut by a line end", {"\xC3\n", "\xA4"}, "\xC3\r\xA4"},
      {"control bytes stay keys", {"\t\x1b\x08\x07\x7f"}, "\t\x1b\x08\x07\x7f"},
      // The glyphs of Enter, Backspace, Ctrl-G and Ctrl-C are text, not keys.
      {"glyphs of command keys: question marks",
       {"a\xE2\x99\xAA"
        "b\xE2\x97\x98\xE2\x80\xA2\xE2\x99\xA5"
        "c"},
       "a?b???c"},
      {"glyphs of other control bytes stay", {"\xC2\xA7\xE2\x98\xBA"}, "\x15\x01"},
      {"NUL is dropped", {std::string("a\0b", 3)}, "ab"},
      {"code page 437 bytes as they are", {"\x84\xCD\xFF"}, "\x84\xCD\xFF"},
      {"code page 437 line after a UTF-8 one", {"\xC3\xA4\n\x84\xC3\xA4\n"}, "\x84\r\x84\xC3\xA4\r"},
      {"code page 437: CR LF split across reads", {"\x84\r", "\n"}, "\x84\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A decoder carries state from one read to the next, such as a CR whose LF may follow, so each
    // case needs a fresh one.
    BatchInputDecoder decoder;
    std::vector<Key> keys;
    for (const std::string& read : c.reads) decoder.Feed(read, keys);
    decoder.Finish(keys);
    EXPECT_EQ(KeyBytes(keys), c.expected);
  }
}

TEST(BatchInputDecoderTest, WarningsNameTheInputLine) {
  BatchInputDecoder decoder;
  std::vector<Key> keys;
  decoder.Feed(
      "ok\n"
      "a \xE2\x80\x93 b\n" +
          std::string(80, 'x') + "\n\n",
      keys);
  decoder.Feed("\n\n\n\n\xE2\x9C\x93\nten\n\neleven\n", keys);
  decoder.Feed("twelve", keys);
  // "twelve" has no line end; the end of the input has to close that line before it can be
  // counted.
  decoder.Finish(keys);
  const std::vector<std::string> expected = {
      "tidings: input line 2: \"\xE2\x80\x93\" (U+2013) is not in code page 437; written as \"-\"",
      "tidings: input line 3: 80 characters, but the field holds 77; the news line keeps the first 76 and "
      "the last one",
      "tidings: input line 9: \"\xE2\x9C\x93\" (U+2713) is not in code page 437 and has no stand-in; written "
      "as \"?\"",
      "tidings: input line 10: not used: the news has nine lines, and the lines from here on are ignored "
      "(3 with text)",
  };
  EXPECT_EQ(decoder.TakeWarnings(), expected);
  // Taking the warnings empties the list, so none is reported twice.
  EXPECT_TRUE(decoder.TakeWarnings().empty());
}

TEST(BatchInputDecoderTest, StandInsCountTowardsTheFieldWidth) {
  BatchInputDecoder decoder;
  std::vector<Key> keys;
  decoder.Feed(std::string(75, 'x') + "\xE2\x80\xA6\n", keys);  // 75 + "..." = 78
  const std::vector<std::string> warnings = decoder.TakeWarnings();
  // One warning is for the replaced character and one for the length. The length is measured after
  // replacement: the line has 76 characters as typed, which would fit the field of 77.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[1].substr(0, 37), "tidings: input line 1: 78 characters,");
}

// A million characters outside code page 437 are five warnings and one
// line for the rest, told once the ninth line has ended.
TEST(BatchInputDecoderTest, ManyReplacedCharactersAreSummarised) {
  BatchInputDecoder decoder;
  std::vector<Key> keys;
  std::string dashes;
  for (int i = 0; i < 1000; ++i) dashes += "\xE2\x80\x93";
  decoder.Feed("\n\n" + dashes + "\n", keys);
  for (int i = 0; i < 1000; ++i) decoder.Feed(dashes, keys);
  decoder.Feed("\n\n\n\n\n\n", keys);
  std::vector<std::string> warnings = decoder.TakeWarnings();
  // Five single warnings, one for the length of each of the two long lines, and the summary make
  // eight. The summary counts what the five left over: 1000 + 1000000 - 5 = 1000995.
  ASSERT_EQ(warnings.size(), 8u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(warnings[i].substr(0, 24), "tidings: input line 3: \"");
  EXPECT_EQ(warnings[5].substr(0, 38), "tidings: input line 3: 1000 characters");
  EXPECT_EQ(warnings[6].substr(0, 41), "tidings: input line 4: 1000000 characters");
  EXPECT_EQ(warnings[7],
            "tidings: input lines 3-4: 1000995 more characters not in code page 437, written as stand-ins or "
            "\"?\"");
  // The keys of the long line came as it was read, not at its end.
  EXPECT_EQ(keys.size(), 2u + 1000u + 1u + 1000000u + 6u);
}

TEST(BatchInputDecoderTest, AVeryLongLineIsNotHeldWhole) {
  BatchInputDecoder decoder;
  std::vector<Key> keys;
  std::string umlauts;
  for (int i = 0; i < 1000; ++i) umlauts += "\xC3\xBC";
  for (int i = 0; i < 1000; ++i) decoder.Feed(umlauts, keys);
  EXPECT_EQ(keys.size(), 1000000u) << "the keys came before the line's end";
  decoder.Finish(keys);
  EXPECT_EQ(keys.size(), 1000000u);
  EXPECT_EQ(keys.back(), Key::Byte(0x81));
}

// A pipe whose write end the test feeds; closed on destruction.
class Pipe {
 public:
  // EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
  // constructor.
  Pipe() { EXPECT_EQ(pipe(fds_), 0); }
  ~Pipe() {
    CloseWriteEnd();
    close(fds_[0]);
  }
  void Write(std::string_view bytes) {
    // A failed ASSERT leaves only this function; the calling test runs on.
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriteEnd() {
    if (fds_[1] >= 0) close(fds_[1]);
    // The -1 marks the end as closed. Without it the destructor would close the same number again,
    // which might belong to another descriptor by then.
    fds_[1] = -1;
  }
  int read_end() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
};

constexpr std::chrono::milliseconds kWait{50};

TEST(BatchConsoleHostTest, KeysThenEndOfInput) {
  Pipe input;
  std::ostringstream out;
  // Screen text and warnings go to one stream here, so the empty string checked at the end covers
  // both.
  BatchConsoleHost host(input.read_end(), out, out);
  EXPECT_EQ(host.ReadKey(std::chrono::milliseconds(10)), std::nullopt) << "nothing there yet";
  // The C3 is the first half of an umlaut: 'a' must come out now, while the C3 waits for the A4
  // written below.
  input.Write("a\xC3");
  EXPECT_EQ(host.ReadKey(kWait), Key::Byte('a'));
  input.Write("\xA4\r");
  // The reader sees the end of input only after the bytes still in the pipe, so two more keys come
  // before SessionEnd.
  input.CloseWriteEnd();
  EXPECT_EQ(host.ReadKey(kWait), Key::Byte(0x84));
  EXPECT_EQ(host.ReadKey(kWait), Key::Byte(13));
  try {
    host.ReadKey(kWait);
    FAIL() << "no SessionEnd at the end of input";
  } catch (const SessionEnd& end) {
    EXPECT_EQ(end.exit_code, 2);
    EXPECT_EQ(end.message,
              "tidings: the input ended before all nine lines were entered; nothing was written.");
  }
  EXPECT_THROW(host.ReadKey(kWait), SessionEnd) << "and stays ended";
  EXPECT_EQ(out.str(), "") << "nothing drawn";
}

TEST(BatchConsoleHostTest, FinalScreenIsPrintedAsTrimmedText) {
  Pipe input;
  std::ostringstream out;
  BatchConsoleHost host(input.read_end(), out, out);
  Screen screen;
  // Rows and columns count from 1, so column 2 leaves one blank in front of the double rule.
  screen.At(1, 2).character = 0xCD;
  screen.At(3, 1) = Cell{'F', 0x1E};
  // Columns 2 to 78 are the 77 blanks between F and e. The colours and the blink bit of both cells
  // leave no trace in the text, and the empty rows below are dropped.
  screen.At(3, 79) = Cell{'e', 0x8C};
  host.Show(screen);
  host.Beep();
  EXPECT_EQ(out.str(), "");
  host.KeepFinalScreen(screen);
  EXPECT_EQ(out.str(), " \u2550\n\nF" + std::string(77, ' ') + "e\n");
}

// Lines past the ninth are counted in one warning at the end, also those
// that come in a later read, once the run has its final screen.
TEST(BatchConsoleHostTest, LinesPastTheNinthAreCountedWheneverTheyCome) {
  Pipe input;
  std::ostringstream out, warnings;
  BatchConsoleHost host(input.read_end(), out, warnings);
  input.Write("1\n2\n3\n4\n5\n6\n7\n8\n9\nten\n");
  // Enters are counted, not keys, since each line gives a digit and an Enter. A read that times
  // out gives no key and the loop tries again.
  for (int enters = 0; enters < 9;) {
    const std::optional<Key> key = host.ReadKey(kWait);
    if (key == Key::Byte(13)) ++enters;
  }
  input.Write("eleven\n\ntwelve\n");
  input.CloseWriteEnd();
  host.KeepFinalScreen(Screen{});
  EXPECT_EQ(
      warnings.str(),
      "tidings: input line 10: not used: the news has nine lines, and the lines from here on are ignored "
      "(3 with text)\n");
}

int g_test_handler_calls = 0;
extern "C" void CountingHandler(int) { ++g_test_handler_calls; }

TEST(BatchConsoleHostTest, SigintIsCtrlBreakWhileTheHostLives) {
  struct sigaction counting {};
  // A handler of the test's own shows whether the host puts back what it found, and keeps the last
  // raise from ending the test process.
  counting.sa_handler = CountingHandler;
  sigemptyset(&counting.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGINT, &counting, &previous), 0);
  {
    Pipe input;
    std::ostringstream out;
    BatchConsoleHost host(input.read_end(), out, out);
    EXPECT_FALSE(host.BreakRequested());
    // raise returns only after the handler has run, so the request can be checked at once.
    std::raise(SIGINT);
    EXPECT_TRUE(host.BreakRequested());
    EXPECT_EQ(g_test_handler_calls, 0);
  }
  std::raise(SIGINT);
  EXPECT_EQ(g_test_handler_calls, 1) << "the previous handler is back";
  // Later tests in this process get the SIGINT handling that was there before.
  sigaction(SIGINT, &previous, nullptr);
}

}  // namespace
}  // namespace tidings
