// What comes into the door from outside: the caller's bytes on a telnet
// socket, commands taken out (the drop files: ansi_drop_file_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ansi/telnet.h"
#include "ansi_support.h"

namespace intro {
namespace {

using namespace std::string_literals;

// Feeds raw bytes to TelnetInput and checks the three things that come out: key data appended to a
// vector, answers appended to a reply string, and the window size the caller reported. The parser
// carries its state from one Feed to the next, so a command may be cut at any byte. Tests about
// answers or the window size call Start first, because what counts as an answer depends on the
// offers it made; tests of plain data feed without it. AppendTelnetEscaped covers the outgoing
// direction.
std::vector<std::uint8_t> U8(const std::string& s) { return {s.begin(), s.end()}; }

TEST(TelnetInputTest, TakesOutCommandsNegotiationsAndSubnegotiationsAcrossReads) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string data;
  };
  // Literals are split after some escapes because a hex escape takes every hex digit that follows:
  // "\x01b" would be one escape, not 01h and a 'b'. The s suffix keeps embedded zero bytes, at
  // which a plain literal would end. In the CR case the last CR ends the first read and its LF
  // begins the second, so the parser must remember the CR between reads to give three keys, not
  // four.
  const Case cases[] = {
      {"plain keys", {"ab"}, "ab"},
      {"doubled FF",
       {"a\xFF\xFF"
        "b"},
       "a\xFF"
       "b"},
      {"negotiations", {"\xFF\xFB\x01x\xFF\xFD\x03\xFF\xFC\x18\xFF\xFE\x1Fy"}, "xy"},
      {"two-byte commands", {"\xFF\xF1\xFF\xF3q"}, "q"},
      {"window size subnegotiation", {"\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0k"s}, "k"},
      {"FF inside a subnegotiation", {"\xFF\xFA\x18\xFF\xFFzz\xFF\xF0!"}, "!"},
      {"cut after IAC",
       {"a\xFF", "\xFB",
        "\x01"
        "b"},
       "ab"},
      {"cut inside a subnegotiation",
       {"\xFF\xFA\x18", "ANSI", "\xFF",
        "\xF0"
        "c"},
       "c"},
      {"only commands", {"\xFF\xFB\x01\xFF\xFB\x03"}, ""},
      {"a NUL alone is no key", {std::string(500, '\0')}, ""},
      {"CR NUL and CR LF are one key each", {"\r"s + '\0' + "\r\n\r", "\n"}, "\r\r\r"},
      {"CR, a command, LF", {"\r\xFF\xF1\n"}, "\r"},
      {"LF after a key stays", {"a\n"}, "a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetInput input;
    std::vector<std::uint8_t> data;
    std::string replies;
    // One parser and one vector serve all reads of a case, so the expected data is the total after
    // the last read.
    for (const std::string& read : c.reads) input.Feed(U8(read), data, 64, replies);
    EXPECT_EQ(std::string(data.begin(), data.end()), c.data);
  }
}

TEST(TelnetInputTest, KeepsAtMostTheLimitAndEscapesFfOnTheWayOut) {
  TelnetInput input;
  std::vector<std::uint8_t> data;
  std::string replies;
  input.Feed(U8(std::string(1000, 'k')), data, 64, replies);
  // The limit bounds the vector's whole size, not what one call adds: the first call fills it to
  // 64 and this one adds nothing.
  input.Feed(U8(std::string(1000, 'k')), data, 64, replies);
  EXPECT_EQ(data.size(), 64u);
  // An endless subnegotiation keeps nothing at all.
  std::vector<std::uint8_t> none;
  TelnetInput sub;
  // No FF F0 ever closes this subnegotiation, so all 100000 bytes belong to it and none may become
  // a key.
  sub.Feed(U8("\xFF\xFA" + std::string(100000, 'x')), none, 64, replies);
  EXPECT_TRUE(none.empty());

  // Starts non-empty to show that the escaped text is appended. Its three FFh bytes become six.
  std::string out = "x";
  AppendTelnetEscaped(
      "a\xFF"
      "b\xFF\xFF",
      out);
  EXPECT_EQ(out,
            "xa\xFF\xFF"
            "b\xFF\xFF\xFF\xFF");
}

// Each request of the caller and the door's answer, from the state the
// door's opening offers left: never an answer to an answer.
TEST(TelnetInputTest, AnswersRequestsOnceAndNeverAnAnswer) {
  struct Case {
    const char* name;
    std::string caller_sends;
    std::string door_answers;
  };
  // The expected answer depends on what is still open after Start. DONT ECHO alone answers the
  // pending offer, so nothing goes back; after DO ECHO has turned the option on, the same bytes
  // are a change and get WONT ECHO (FF FC 01).
  const Case cases[] = {
      {"DO ECHO grants the offer", "\xFF\xFD\x01", ""},
      {"DO SGA grants the offer", "\xFF\xFD\x03", ""},
      {"WILL NAWS grants the request", "\xFF\xFB\x1F", ""},
      {"DONT ECHO refuses the offer", "\xFF\xFE\x01", ""},
      {"DONT ECHO after DO ECHO is confirmed", "\xFF\xFD\x01\xFF\xFE\x01", "\xFF\xFC\x01"},
      {"a repeated DO is not answered", "\xFF\xFD\x01\xFF\xFD\x01", ""},
      {"DO BINARY is agreed", "\xFF\xFD\x00"s, "\xFF\xFB\x00"s},
      {"WILL SGA is agreed", "\xFF\xFB\x03", "\xFF\xFD\x03"},
      {"DO TIMING-MARK is refused", "\xFF\xFD\x06", "\xFF\xFC\x06"},
      {"WILL TERMINAL-TYPE is refused", "\xFF\xFB\x18", "\xFF\xFE\x18"},
      {"a refused request made again is not answered", "\xFF\xFD\x06\xFF\xFD\x06\xFF\xFB\x18\xFF\xFB\x18",
       "\xFF\xFC\x06\xFF\xFE\x18"},
      {"a refusal is not answered", "\xFF\xFC\x18\xFF\xFE\x06\xFF\xFC\x1F", ""},
      {"every command, no answer",
       "\xFF\xF0\xFF\xF1\xFF\xF2\xFF\xF3\xFF\xF4\xFF\xF5\xFF\xF6\xFF\xF7\xFF\xF8\xFF\xF9", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetInput input;
    std::string replies;
    input.Start(replies);
    EXPECT_EQ(replies, "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x1F");
    // Drops the opening offers so that only what Feed answers is compared below.
    replies.clear();
    std::vector<std::uint8_t> data;
    input.Feed(U8(c.caller_sends), data, 64, replies);
    EXPECT_EQ(testing::Bytes(replies), testing::Bytes(c.door_answers));
    EXPECT_TRUE(data.empty());
  }
}

// Two doors, each the other's caller: what one answers the other reads.
// However they start, the talk dies out.
TEST(TelnetInputTest, TwoSidesAnsweringEachOtherStop) {
  TelnetInput a, b;
  std::string to_b, to_a;
  a.Start(to_b);
  b.Start(to_a);
  to_b += "\xFF\xFD\x18\xFF\xFB\x06";  // requests a refuses, mixed in
  std::vector<std::uint8_t> data;
  int rounds = 0;
  // Each round delivers both directions and collects the new answers separately before swapping
  // them in. The cap of 10 turns an endless exchange into a failed check below instead of a hang.
  for (; (!to_a.empty() || !to_b.empty()) && rounds < 10; ++rounds) {
    std::string next_a, next_b;
    b.Feed(U8(to_b), data, 64, next_a);
    a.Feed(U8(to_a), data, 64, next_b);
    to_a = next_a;
    to_b = next_b;
  }
  EXPECT_LT(rounds, 4);
  EXPECT_TRUE(data.empty());
}

TEST(TelnetInputTest, ReadsTheWindowSize) {
  TelnetInput input;
  std::string replies;
  input.Start(replies);
  std::vector<std::uint8_t> data;
  // Start has only asked; the size stays unsettled until the caller answers.
  EXPECT_FALSE(input.window_size_settled());
  // 132x43, then 255x24 with the FFh doubled, cut across reads.
  input.Feed(U8("\xFF\xFB\x1F\xFF\xFA\x1F\x00\x84\x00\x2B\xFF\xF0"s), data, 64, replies);
  // Each dimension is two bytes, high byte first: 00 84 is 132 columns and 00 2B is 43 rows.
  EXPECT_EQ(input.window_size(), (WindowSize{132, 43}));
  EXPECT_TRUE(input.window_size_settled());
  input.Feed(U8("\xFF\xFA\x1F\x00\xFF"s), data, 64, replies);
  // The previous read ended on the first FFh of the doubled pair, so this one opens with the
  // second: together they are one byte, 255. The x after FF F0 is ordinary data again.
  input.Feed(U8("\xFF\x00\x18\xFF\xF0x"s), data, 64, replies);
  EXPECT_EQ(input.window_size(), (WindowSize{255, 24}));
  EXPECT_EQ(std::string(data.begin(), data.end()), "x");
  // A refusal settles it without a size.
  TelnetInput refusing;
  refusing.Start(replies);
  refusing.Feed(U8("\xFF\xFC\x1F"), data, 64, replies);
  EXPECT_TRUE(refusing.window_size_settled());
  // Settled therefore does not imply a size; the two must be tested separately.
  EXPECT_FALSE(refusing.window_size());
}

}  // namespace
}  // namespace intro
