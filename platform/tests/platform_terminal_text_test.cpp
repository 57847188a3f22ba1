// Outside bytes made safe for a terminal: what is written out and how, and
// that nothing a terminal acts on survives, whatever the bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <string>

#include "platform/terminal_text.h"
#include "platform/utf8.h"

namespace platform {
namespace {

TEST(EscapeControlBytesTest, Table) {
  struct Case {
    const char* name;
    std::string in;
    TextEncoding encoding;
    std::string out;
  };
  using enum TextEncoding;
  const Case cases[] = {
      {"plain text and DOS paths stay", "C:\\TRIBBS\\NEWS.TXT ok", kUtf8, "C:\\TRIBBS\\NEWS.TXT ok"},
      {"a retitling sequence", "x\x1b]2;X\a", kUtf8, "x\\e]2;X\\x07"},
      {"line breaks and tab", "a\tb\nc\rd", kUtf8, "a\\tb\\nc\\rd"},
      {"NUL and DEL", std::string("\0\x7f", 2), kUtf8, "\\x00\\x7f"},
      {"UTF-8 letters stay", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", kUtf8,
       "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"no-break space is no control", "\xC2\xA0", kUtf8, "\xC2\xA0"},
      {"C1 control NEL", "\xC2\x85", kUtf8, "\\u0085"},
      {"C1 control CSI",
       "\xC2\x9B"
       "2J",
       kUtf8, "\\u009b2J"},
      {"a lone 8-bit CSI",
       "\x9B"
       "2J",
       kUtf8, "\\x9b2J"},
      {"a sequence cut by the end", "a\xE2\x82", kUtf8, "a\\xe2\\x82"},
      {"a sequence cut by ESC", "\xE2\x1b[m", kUtf8, "\\xe2\\e[m"},
      {"overlong ESC", "\xC0\x9B", kUtf8, "\\xc0\\x9b"},
      {"surrogate", "\xED\xA0\x80", kUtf8, "\\xed\\xa0\\x80"},
      {"single-byte: C1 written out", "\x9B\x85", kSingleByte, "\\x9b\\x85"},
      {"single-byte: Latin-1 letters stay", "\xE4\xA0\xFF", kSingleByte, "\xE4\xA0\xFF"},
      {"single-byte: C0 as in UTF-8", "\x1b[2J", kSingleByte, "\\e[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeControlBytes(c.in, c.encoding), c.out);
  }
}

TEST(EscapeControlBytesTest, WithoutAnEncodingTheLocaleDecides) {
  // Copied into a string because a later setlocale call may overwrite the text the pointer refers
  // to.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  EXPECT_EQ(EscapeControlBytes("\xC3\x84\x1b"), "\xC3\x84\\e");
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  // Outside UTF-8 each byte stands alone: 0xC3 is printable and stays, 0x84 lies in the C1 range
  // 0x80 to 0x9F and is written out.
  EXPECT_EQ(EscapeControlBytes("\xC3\x84\x1b"), "\xC3\\x84\\e");
  // The locale belongs to the whole process, so later tests would otherwise run under "C".
  std::setlocale(LC_CTYPE, saved.c_str());
}

// True when `text` holds a byte or character that a terminal reading it
// in `encoding` would act on.
bool HoldsControl(std::string_view text, TextEncoding encoding) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte < 0x80 || encoding == TextEncoding::kSingleByte) {
      // Only in a single-byte set is a byte from 0x80 to 0x9F a control by itself; in UTF-8 it can
      // be part of a letter.
      if (byte >= 0x80 && byte < 0xA0) return true;
      ++i;
      continue;
    }
    auto character = DecodeUtf8(text.substr(i));
    // ASCII was dealt with above and overlong forms do not decode, so a value below 0xA0 here is a
    // C1 control. Bytes that do not decode count as a control too, which makes the check strict.
    if (!character || character->code_point < 0xA0) return true;
    i += character->length;
  }
  return false;
}

// A message is UTF-8 whatever the locale: read as UTF-8 it keeps its
// characters; for a single-byte reader every character beyond ASCII is
// written out whole, never as bytes that show as others or act as C1.
TEST(EscapeMessageTest, ReadAsUtf8OrWrittenOutWholeForASingleByteReader) {
  const struct {
    std::string message, utf8, single_byte;
  } cases[] = {
      {"line 6: \xE2\x80\x93 x", "line 6: \xE2\x80\x93 x", "line 6: \\u2013 x"},
      {"\x1b[31m\x07\t", "\\e[31m\\x07\\t", "\\e[31m\\x07\\t"},
      {"\xC2\x9B"
       "2J",
       "\\u009b2J", "\\u009b2J"},
      {"\xC3\x9B \xF0\x9F\x98\x80", "\xC3\x9B \xF0\x9F\x98\x80", "\\u00db \\U0001f600"},
      {"bad \x84 byte", "bad \\x84 byte", "bad \\x84 byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(EscapeMessage(c.message, TextEncoding::kUtf8), c.utf8);
    EXPECT_EQ(EscapeMessage(c.message, TextEncoding::kSingleByte), c.single_byte);
    EXPECT_FALSE(
        HoldsControl(EscapeMessage(c.message, TextEncoding::kSingleByte), TextEncoding::kSingleByte));
  }
}

// Messages are made beside strerror(errno): asking how a pipe (no
// terminal: isatty sets ENOTTY) reads them must not change errno.
TEST(MessageEncodingTest, LeavesErrnoAsItWas) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  errno = ENOENT;
  EXPECT_EQ(MessageEncoding(pipe_fds[1]), TextEncoding::kUtf8);
  EXPECT_EQ(errno, ENOENT);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST(EscapeControlBytesTest, NoControlSurvivesAnyThreeBytes) {
  for (TextEncoding encoding : {TextEncoding::kUtf8, TextEncoding::kSingleByte}) {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        // All pairs of first bytes meet a chosen third one: ESC and "x" cut a sequence short, the
        // other four can continue it and lie on both sides of the C1 limit 0xA0. That makes
        // 393,216 inputs for each encoding.
        for (int c : {0x1B, 0x80, 0x9B, 0xA0, 0xBF, 0x78}) {
          const std::string in{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
          const std::string out = EscapeControlBytes(in, encoding);
          // ASSERT stops at the first failing input instead of reporting thousands.
          ASSERT_FALSE(HoldsControl(out, encoding))
              << std::hex << a << " " << b << " " << c << " -> " << EscapeControlBytes(out);
        }
      }
    }
  }
}

}  // namespace
}  // namespace platform
