// The batch host: input bytes to keys (line ends, UTF-8, split reads), the
// end of input, SIGINT as Ctrl-Break, and the final screen as text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "batch_console.h"

namespace tidings {
namespace {

std::string KeyBytes(const std::vector<Key>& keys) {
  std::string out;
  for (Key key : keys) out += key.extended() ? '?' : static_cast<char>(key.byte);
  return out;
}

TEST(BatchInputDecoderTest, Table) {
  struct Case {
    const char* name;
    bool utf8;
    std::vector<std::string> reads;
    std::string expected;  // the key bytes
  };
  const Case cases[] = {
      {"LF is Enter", true, {"ab\n"}, "ab\r"},
      {"CR is Enter", true, {"a\r"}, "a\r"},
      {"CR LF is one Enter", true, {"a\r\nb"}, "a\rb"},
      {"CR LF split across reads", true, {"a\r", "\nb"}, "a\rb"},
      {"LF CR is two", true, {"\n\r"}, "\r\r"},
      {"CR CR LF is two", true, {"\r\r\n"}, "\r\r"},
      {"empty lines", true, {"\n\n\n"}, "\r\r\r"},
      {"CR, text, LF is two", true, {"\rx\n"}, "\rx\r"},
      {"UTF-8 to code page 437", true, {"\xC3\xA4\xE2\x95\x90"}, "\x84\xCD"},
      {"UTF-8 split across reads", true, {"x\xE2", "\x95", "\x90y"}, "x\xCDy"},
      {"no code page 437 form: dropped", true, {"\xE2\x82\xAC" "x"}, "x"},
      {"broken sequence: dropped", true, {"\xC3" "a"}, "a"},
      {"sequence cut by a line end", true, {"\xC3\n", "\xA4"}, "\r"},
      {"control bytes stay keys", true, {"\t\x1b\x08\x07\x7f"}, "\t\x1b\x08\x07\x7f"},
      {"NUL is dropped", true, {std::string("a\0b", 3)}, "ab"},
      // The glyphs of Enter, Backspace, Ctrl-G and Ctrl-C are text, not keys.
      {"glyphs of command keys: dropped", true, {"a\xE2\x99\xAA" "b\xE2\x97\x98\xE2\x80\xA2\xE2\x99\xA5" "c"}, "abc"},
      {"glyphs of other control bytes stay", true, {"\xC2\xA7\xE2\x98\xBA"}, "\x15\x01"},
      {"raw: bytes as they are", false, {"\x84\xCD\xFF"}, "\x84\xCD\xFF"},
      {"raw: UTF-8 is two bytes", false, {"\xC3\xA4"}, "\xC3\xA4"},
      {"raw: CR LF split across reads", false, {"\x84\r", "\n"}, "\x84\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchInputDecoder decoder(c.utf8);
    std::vector<Key> keys;
    for (const std::string& read : c.reads) decoder.Feed(read, keys);
    EXPECT_EQ(KeyBytes(keys), c.expected);
  }
}

// A pipe whose write end the test feeds; closed on destruction.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe(fds_), 0); }
  ~Pipe() {
    CloseWriteEnd();
    close(fds_[0]);
  }
  void Write(std::string_view bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriteEnd() {
    if (fds_[1] >= 0) close(fds_[1]);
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
  BatchConsoleHost host(input.read_end(), out, /*utf8=*/true);
  EXPECT_EQ(host.ReadKey(std::chrono::milliseconds(10)), std::nullopt) << "nothing there yet";
  input.Write("a\xC3");
  EXPECT_EQ(host.ReadKey(kWait), Key::Byte('a'));
  input.Write("\xA4\r");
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
  BatchConsoleHost host(input.read_end(), out, true);
  Screen screen;
  screen.At(1, 2).character = 0xCD;
  screen.At(3, 1) = Cell{'F', 0x1E};
  screen.At(3, 79) = Cell{'e', 0x8C};
  host.Show(screen);
  host.Beep();
  EXPECT_EQ(out.str(), "");
  host.KeepFinalScreen(screen);
  EXPECT_EQ(out.str(), " \u2550\n\nF" + std::string(77, ' ') + "e\n");
}

int g_test_handler_calls = 0;
extern "C" void CountingHandler(int) { ++g_test_handler_calls; }

TEST(BatchConsoleHostTest, SigintIsCtrlBreakWhileTheHostLives) {
  struct sigaction counting {};
  counting.sa_handler = CountingHandler;
  sigemptyset(&counting.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGINT, &counting, &previous), 0);
  {
    Pipe input;
    std::ostringstream out;
    BatchConsoleHost host(input.read_end(), out, true);
    EXPECT_FALSE(host.BreakRequested());
    std::raise(SIGINT);
    EXPECT_TRUE(host.BreakRequested());
    EXPECT_EQ(g_test_handler_calls, 0);
  }
  std::raise(SIGINT);
  EXPECT_EQ(g_test_handler_calls, 1) << "the previous handler is back";
  sigaction(SIGINT, &previous, nullptr);
}

}  // namespace
}  // namespace tidings
