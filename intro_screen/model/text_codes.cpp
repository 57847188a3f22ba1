/*
 * Packs every full three bytes into a 24-bit word and cuts it into four 6-bit digits, high bits
 * first.
 */
#include "model/text_codes.h"

namespace intro {

void AppendBase64(std::span<const std::uint8_t> bytes, std::string& out) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += kDigits[(v >> shift) & 0x3F];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    // Missing bytes count as zero bits: a lone 0x4D gives v = 0x4D0000, digits 19 and 16, hence
    // "TQ==".
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 0x3F];
    out += rest == 2 ? kDigits[(v >> 6) & 0x3F] : '=';
    out += '=';
  }
}

}  // namespace intro
