// UTF-8: decoding, encoding, the locale test.
#include "platform/utf8.h"

#include <langinfo.h>
#include <locale.h>

namespace platform {

// Each mask also covers the zero bit that ends the length prefix, so the patterns exclude one
// another: 0xE2 & 0xE0 is 0xE0, not 0xC0, and only the 0xF0 mask matches, giving 3.
int Utf8SequenceLength(std::uint8_t first_byte) {
  if (first_byte < 0x80) return 1;
  if ((first_byte & 0xE0) == 0xC0) return 2;
  if ((first_byte & 0xF0) == 0xE0) return 3;
  if ((first_byte & 0xF8) == 0xF0) return 4;
  return 0;
}

namespace {

// What the lead byte of a sequence says.
struct SequenceStart {
  int length;        // 1-4, 0 for a byte that starts no sequence
  char32_t bits;     // the payload bits of the lead byte
  char32_t minimum;  // the smallest code point of that length (shorter forms are overlong)
};

// The masks strip the length prefix and leave the payload: 0xE2 gives length 3, bits 0x2, minimum
// 0x800.
SequenceStart StartOf(std::uint8_t lead) {
  switch (Utf8SequenceLength(lead)) {
    case 1: return {1, lead, 0};
    case 2: return {2, lead & 0x1Fu, 0x80};
    case 3: return {3, lead & 0x0Fu, 0x800};
    case 4: return {4, lead & 0x07u, 0x10000};
    default: return {0, 0, 0};
  }
}

bool IsContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// A finished sequence's value is a character: not overlong, no surrogate,
// not beyond U+10FFFF.
bool IsValid(char32_t code_point, char32_t minimum) {
  return code_point >= minimum && code_point <= 0x10FFFF && !(code_point >= 0xD800 && code_point <= 0xDFFF);
}

}  // namespace

namespace {

// Matches these two spellings exactly, case included.
bool IsUtf8Codeset(std::string_view codeset) { return codeset == "UTF-8" || codeset == "utf8"; }

}  // namespace

bool LocaleIsUtf8() { return IsUtf8Codeset(nl_langinfo(CODESET)); }

bool EnvironmentLocaleIsUtf8() {
  const locale_t user = newlocale(LC_CTYPE_MASK, "", locale_t{});
  // newlocale fails when the environment names a locale that is not installed; that counts as not
  // UTF-8.
  if (user == locale_t{}) return false;
  // Compared before freelocale, because the codeset string may belong to the locale object.
  const bool utf8 = IsUtf8Codeset(nl_langinfo_l(CODESET, user));
  freelocale(user);
  return utf8;
}

// Does not check `cp`, so surrogates and values beyond U+10FFFF are for the caller to keep out.
// U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::optional<Utf8Character> DecodeUtf8(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const SequenceStart start = StartOf(static_cast<std::uint8_t>(bytes[0]));
  // The size check keeps every index in the loop below within `bytes`.
  if (start.length == 0 || bytes.size() < static_cast<std::size_t>(start.length)) return std::nullopt;
  char32_t code_point = start.bits;
  for (int k = 1; k < start.length; ++k) {
    const auto next = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(k)]);
    if (!IsContinuation(next)) return std::nullopt;
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  // C1 81 passes the loop as 0x41, but is refused here because two bytes must encode at least
  // 0x80.
  if (!IsValid(code_point, start.minimum)) return std::nullopt;
  return Utf8Character{code_point, static_cast<std::size_t>(start.length)};
}

std::optional<char32_t> Utf8Decoder::Feed(std::uint8_t byte) {
  // No U+FFFD marks the dropped sequence; the byte that cut it goes on below as a fresh start, so
  // C3 then 'a' yields just 'a'.
  if (remaining_ > 0 && !IsContinuation(byte)) remaining_ = 0;  // a sequence cut short is dropped
  if (remaining_ > 0) {
    code_point_ = (code_point_ << 6) | (byte & 0x3Fu);
    if (--remaining_ > 0) return std::nullopt;
    // Validity is judged once, on the last byte, so ED A0 80 yields a single U+FFFD.
    return IsValid(code_point_, minimum_) ? code_point_ : U'\uFFFD';
  }
  const SequenceStart start = StartOf(byte);
  if (start.length == 0) return U'\uFFFD';
  if (start.length == 1) return byte;
  // `code_point_` and `minimum_` have meaning only while `remaining_` is above zero.
  code_point_ = start.bits;
  remaining_ = start.length - 1;
  minimum_ = start.minimum;
  return std::nullopt;
}

}  // namespace platform
