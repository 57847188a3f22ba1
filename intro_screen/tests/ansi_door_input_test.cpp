// What comes into the door from outside: the caller's bytes on a telnet
// socket, commands taken out (the drop files: ansi_drop_file_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ansi/telnet.h"

namespace intro {
namespace {

using namespace std::string_literals;

std::vector<std::uint8_t> U8(const std::string& s) { return {s.begin(), s.end()}; }

TEST(TelnetInputTest, TakesOutCommandsNegotiationsAndSubnegotiationsAcrossReads) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string data;
  };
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetInput input;
    std::vector<std::uint8_t> data;
    for (const std::string& read : c.reads) input.Feed(U8(read), data, 64);
    EXPECT_EQ(std::string(data.begin(), data.end()), c.data);
  }
}

TEST(TelnetInputTest, KeepsAtMostTheLimitAndEscapesFfOnTheWayOut) {
  TelnetInput input;
  std::vector<std::uint8_t> data;
  input.Feed(U8(std::string(1000, 'k')), data, 64);
  input.Feed(U8(std::string(1000, 'k')), data, 64);
  EXPECT_EQ(data.size(), 64u);
  // An endless subnegotiation keeps nothing at all.
  std::vector<std::uint8_t> none;
  TelnetInput sub;
  sub.Feed(U8("\xFF\xFA" + std::string(100000, 'x')), none, 64);
  EXPECT_TRUE(none.empty());

  std::string out = "x";
  AppendTelnetEscaped(
      "a\xFF"
      "b\xFF\xFF",
      out);
  EXPECT_EQ(out,
            "xa\xFF\xFF"
            "b\xFF\xFF\xFF\xFF");
}

}  // namespace
}  // namespace intro
