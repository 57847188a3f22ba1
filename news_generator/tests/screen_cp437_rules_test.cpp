// The news generator's rules on top of code page 437: the upper case of a
// byte.
#include <gtest/gtest.h>

#include "base/cp437.h"

namespace tidings {
namespace {

TEST(Cp437Test, UpperCase) {
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {
      {'a', 'A'},
      {'z', 'Z'},
      {0x84, 0x8E},
      {0x94, 0x99},
      {0x81, 0x9A},
      {0x82, 0x90},
      {0xA4, 0xA5},
      {0x86, 0x8F},
      {0x87, 0x80},
      // unchanged: upper case already, other letters, digits, punctuation
      {'A', 'A'},
      {'1', '1'},
      {'`', '`'},
      {'{', '{'},
      {0x8E, 0x8E},
      {0xA0, 0xA0},
      {0x83, 0x83},
      {0xE1, 0xE1},
      {0x00, 0x00},
      {0xFF, 0xFF},
  };
  for (auto [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(Cp437ToUpper(in), out);
  }
}

}  // namespace
}  // namespace tidings
