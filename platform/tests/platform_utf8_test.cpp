// Strict UTF-8 decoding at the front of a text.
#include <gtest/gtest.h>

#include <string>

#include "utf8.h"

namespace platform {
namespace {

TEST(DecodeUtf8Test, Table) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<Utf8Character> expected;
  };
  const Case cases[] = {
      {"ASCII, rest ignored", "ab", Utf8Character{U'a', 1}},
      {"two bytes", "\xC3\xA4x", Utf8Character{0xE4, 2}},
      {"three bytes", "\xE2\x95\x90", Utf8Character{0x2550, 3}},
      {"four bytes", "\xF0\x9F\x98\x80", Utf8Character{0x1F600, 4}},
      {"highest code point", "\xF4\x8F\xBF\xBF", Utf8Character{0x10FFFF, 4}},
      {"empty", "", std::nullopt},
      {"stray continuation byte", "\x80", std::nullopt},
      {"invalid lead", "\xFF", std::nullopt},
      {"cut by the end", "\xE2\x95", std::nullopt},
      {"cut by ASCII", "\xC3" "a", std::nullopt},
      {"overlong two bytes", "\xC1\x81", std::nullopt},
      {"overlong three bytes", "\xE0\x80\x80", std::nullopt},
      {"surrogate", "\xED\xA0\x80", std::nullopt},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeUtf8(c.bytes), c.expected);
  }
}

}  // namespace
}  // namespace platform
