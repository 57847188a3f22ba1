// Code page 437: the table, the reverse lookup, UTF-8 in and out (the
// UTF-8 coding itself is platform/utf8.cpp), and the stand-ins of the
// characters it lacks.
//
// Stand-ins come from glibc's iconv with //TRANSLIT, converting one
// character at a time from UTF-8 to IBM437: its tables know far more
// characters than a table of our own would, and they hold in the plain
// "C" locale too.  iconv writes "?" where it knows no stand-in.
#include "platform/cp437.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "platform/utf8.h"

namespace platform {
namespace {

// The glyph of every byte as a Unicode character.  Byte 0 is an empty cell
// on the PC and is shown as a blank.
constexpr std::array<char32_t, 256> kGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20-27
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28-2F
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30-37
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38-3F
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40-47
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48-4F
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50-57
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58-5F
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60-67
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68-6F
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70-77
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78-7F
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

struct ReverseEntry {
  char32_t code_point;
  std::uint8_t byte;
};

// The table sorted by code point, for the reverse lookup.
constexpr auto kReverse = [] {
  std::array<ReverseEntry, 255> entries{};
  for (int b = 1; b < 256; ++b) entries[b - 1] = {kGlyphs[b], static_cast<std::uint8_t>(b)};
  std::sort(entries.begin(), entries.end(),
            [](const ReverseEntry& a, const ReverseEntry& b) { return a.code_point < b.code_point; });
  return entries;
}();

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t byte) { return kGlyphs[byte]; }

std::optional<std::uint8_t> UnicodeToCp437(char32_t code_point) {
  if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
  auto it = std::lower_bound(kReverse.begin(), kReverse.end(), code_point,
                             [](const ReverseEntry& e, char32_t cp) { return e.code_point < cp; });
  if (it != kReverse.end() && it->code_point == code_point) return it->byte;
  return std::nullopt;
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) AppendUtf8(out, Cp437ToUnicode(static_cast<std::uint8_t>(c)));
  return out;
}

std::string Cp437ToMessageText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F)
      out += c;
    else
      AppendUtf8(out, Cp437ToUnicode(byte));
  }
  return out;
}

std::optional<std::string> Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const std::optional<platform::Utf8Character> character = platform::DecodeUtf8(utf8);
    if (!character) return std::nullopt;
    const std::optional<std::uint8_t> byte = UnicodeToCp437(character->code_point);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
    utf8.remove_prefix(character->length);
  }
  return out;
}

namespace {

// The stand-in iconv gives for one UTF-8 character; empty when it fails.
std::string Transliterate(const std::string& utf8) {
  iconv_t cd = iconv_open("IBM437//TRANSLIT", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  char in_buffer[8] = {};
  utf8.copy(in_buffer, sizeof in_buffer - 1);
  char out_buffer[32];
  char* in = in_buffer;
  char* out = out_buffer;
  std::size_t in_left = utf8.size(), out_left = sizeof out_buffer;
  const std::size_t result = iconv(cd, &in, &in_left, &out, &out_left);
  iconv_close(cd);
  if (result == static_cast<std::size_t>(-1) || in_left != 0) return {};
  return std::string(out_buffer, static_cast<std::size_t>(out - out_buffer));
}

std::string CodePointName(char32_t code_point) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
  return text;
}

}  // namespace

Cp437Form StandInForm(char32_t code_point) {
  std::string utf8;
  AppendUtf8(utf8, code_point);
  const std::string stand_in = Transliterate(utf8);
  if (stand_in.empty() || stand_in == "?") return {Cp437Form::Kind::kNone, "?"};
  return {Cp437Form::Kind::kStandIn, stand_in};
}

Cp437Form ToCp437(char32_t code_point) {
  if (const auto byte = UnicodeToCp437(code_point))
    return {Cp437Form::Kind::kSame, std::string(1, static_cast<char>(*byte))};
  return StandInForm(code_point);
}

std::string ReplacementWarning(char32_t code_point, const Cp437Form& form) {
  std::string shown;
  AppendUtf8(shown, code_point);
  const std::string what = "\"" + shown + "\" (" + CodePointName(code_point) + ") is not in code page 437";
  return form.kind == Cp437Form::Kind::kStandIn ? what + "; written as \"" + Cp437ToUtf8(form.bytes) + "\""
                                                : what + " and has no stand-in; written as \"?\"";
}

}  // namespace platform
