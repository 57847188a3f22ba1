// A text file made into the advertisement text: UTF-8 converted to code
// page 437 with stand-ins, code page 437 kept, the final line end left out,
// every remark on its line.
#include "stamp/stamp_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace intro {
namespace {

// Remarks are compared as whole strings, so this has to match the converter's wording to the
// letter. Rows whose final line end is dropped expect it as their last remark.
constexpr char kLineEndNote[] = "the final line end is left out (--keep-line-end keeps it)";

// One row: the file's raw bytes and options go in, the converted bytes and remarks must come out.
// The strings are built from plain literals, so a zero byte in one would cut it short.
struct Case {
  const char* name;
  std::string file;
  StampTextOptions options;
  std::string bytes;
  std::vector<StampText::Remark> remarks;
};

TEST(StampTextTest, Utf8IsConvertedCodePage437KeptAndTheFinalLineEndLeftOut) {
  const Case cases[] = {
      {"plain ASCII", "HARBOR BBS   ", {}, "HARBOR BBS   ", {}},
      {"a final LF", "HARBOR\n", {}, "HARBOR", {{1, kLineEndNote}}},
      {"CR LF line ends",
       "A\r\nB\r\n",
       {},
       "A\r\nB",
       {{1, "control byte 0x0D is drawn as its glyph \"\u266A\""},
        {1, "control byte 0x0A is drawn as its glyph \"\u25D9\""},
        {2, kLineEndNote}}},
      {"two line ends at the end: one is left out",
       "A\n\n",
       {},
       "A\n",
       {{1, "control byte 0x0A is drawn as its glyph \"\u25D9\""}, {2, kLineEndNote}}},
      {"UTF-8 that code page 437 has", "Gr\u00FC\u00DF Gott\n", {}, "Gr\x81\xE1 Gott", {{1, kLineEndNote}}},
      {"UTF-8 glyphs of control bytes", "\u263A\u25D9", {}, "\x01\x0A", {}},
      {"stand-ins, each on its line",
       "a\tb\n\u2013 \u20AC5 \u65E5",
       {},
       "a\tb\n- EUR5 ?",
       {{1, "control byte 0x09 is drawn as its glyph \"\u25CB\""},
        {1, "control byte 0x0A is drawn as its glyph \"\u25D9\""},
        {2, "\"\u2013\" (U+2013) is not in code page 437; written as \"-\""},
        {2, "\"\u20AC\" (U+20AC) is not in code page 437; written as \"EUR\""},
        {2, "\"\u65E5\" (U+65E5) is not in code page 437 and has no stand-in; written as \"?\""}}},
      {"code page 437 box drawing, no UTF-8",
       "\xC9\xCD\xCD\xBB HARBOR \xB0\xB1\xB2\n",
       {},
       "\xC9\xCD\xCD\xBB HARBOR \xB0\xB1\xB2",
       {{1, kLineEndNote}}},
      {"Latin-1, no UTF-8: its bytes as they are", "Gr\xFC\xDF Gott", {}, "Gr\xFC\xDF Gott", {}},
      {"--cp437 takes UTF-8 byte by byte",
       "Gr\u00FC\u00DF Gott\n",
       {.cp437 = true},
       "Gr\xC3\xBC\xC3\x9F Gott",
       {{1, kLineEndNote}}},
      {"--keep-line-end",
       "Gr\u00FC\u00DF Gott\r\n",
       {.keep_line_end = true},
       "Gr\x81\xE1 Gott\r\n",
       {{1, "control byte 0x0D is drawn as its glyph \"\u266A\""},
        {1, "control byte 0x0A is drawn as its glyph \"\u25D9\""}}},
      {"an empty file", "", {}, "", {}},
      {"a line end alone", "\n", {}, "", {{1, kLineEndNote}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> file(c.file.begin(), c.file.end());
    const StampText text = TextForStamping(file, c.options);
    EXPECT_EQ(std::string(text.bytes.begin(), text.bytes.end()), c.bytes);
    // Stops the test on a mismatch, since the loop below indexes both lists by the expected count.
    ASSERT_EQ(text.remarks.size(), c.remarks.size());
    for (std::size_t i = 0; i < c.remarks.size(); ++i) {
      EXPECT_EQ(text.remarks[i].line, c.remarks[i].line) << i;
      EXPECT_EQ(text.remarks[i].text, c.remarks[i].text) << i;
    }
  }
}

}  // namespace
}  // namespace intro
