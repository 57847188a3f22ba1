// UTF-8, the character set of the host's terminals, file names and
// arguments: the one decoder (whole texts and byte by byte), the encoder,
// and the locale test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// True when the locale's character set (LC_CTYPE) is UTF-8.  The program
// sets its locale first (setlocale(LC_ALL, "") or, where only the
// character type matters, setlocale(LC_CTYPE, ""), at the top of main).
bool LocaleIsUtf8();
// The same for the locale the environment names (LANG, LC_ALL, LC_CTYPE),
// asked without making it the program's: for a program that keeps the "C"
// locale but writes messages to the user's terminal.
bool EnvironmentLocaleIsUtf8();

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t code_point);

// How many bytes the UTF-8 sequence has that starts with `first_byte`, by
// its bit pattern: 1 for ASCII (0xxxxxxx), 2, 3 or 4 for the lead patterns
// 110xxxxx, 1110xxxx, 11110xxx; 0 for a byte that starts no sequence, a
// continuation byte (10xxxxxx) or 11111xxx.  The rule for framing input
// (key strokes, held-back bytes): a few lead bytes start only ill-formed
// sequences (C0 and C1 overlong ones, F5-F7 ones beyond U+10FFFF), which
// DecodeUtf8 rejects once the sequence is whole.
int Utf8SequenceLength(std::uint8_t first_byte);

// One character decoded from the front of a text.
struct Utf8Character {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes, 1-4
  friend bool operator==(const Utf8Character&, const Utf8Character&) = default;
};

// The character at the front of `bytes`, or nothing when the bytes there
// are no well-formed UTF-8: a stray continuation byte, an invalid lead
// byte, a sequence cut short (by the end or by a byte that does not
// continue it), an overlong form, a surrogate, a value beyond U+10FFFF.
std::optional<Utf8Character> DecodeUtf8(std::string_view bytes);

// An incremental UTF-8 decoder for keyboard input: bytes go in one at a
// time (a sequence may be split across reads); a finished code point comes
// out.  A sequence cut short by a new lead or ASCII byte is dropped;
// an invalid one (as DecodeUtf8 defines it) yields U+FFFD.
class Utf8Decoder {
 public:
  // Returns a code point when `byte` completes one.
  std::optional<char32_t> Feed(std::uint8_t byte);
  bool mid_sequence() const { return remaining_ != 0; }

 private:
  char32_t code_point_ = 0;
  int remaining_ = 0;
  char32_t minimum_ = 0;
};

}  // namespace platform
