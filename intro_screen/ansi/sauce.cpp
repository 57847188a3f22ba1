// The SAUCE record.
#include "ansi/sauce.h"

#include <ctime>

namespace intro {
namespace {

// Text longer than the field is cut to `size` bytes first, so later fields keep their offsets and
// the subtraction below cannot wrap.
void AppendPadded(std::string& out, std::string_view text, std::size_t size, char pad) {
  text = text.substr(0, size);
  out += text;
  out.append(size - text.size(), pad);
}

// Shifting gives the low byte first whatever the host's byte order: 80 in 2 bytes becomes 50h 00h.
void AppendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

// No offset is written down: each field lands right only because those before it have their exact
// sizes, in this order.
std::string SauceRecord(const SauceFields& fields) {
  constexpr int kDataTypeCharacter = 1;
  constexpr int kIceColours = 0x01, kEightPixelFont = 0x02, kCrtAspect = 0x08;
  std::string out(1, kEndOfFile);
  out += "SAUCE00";
  AppendPadded(out, fields.title, 35, ' ');
  AppendPadded(out, fields.author, 20, ' ');
  AppendPadded(out, fields.group, 20, ' ');
  AppendPadded(out, fields.date, 8, ' ');
  AppendLittleEndian(out, fields.file_size, 4);
  out += static_cast<char>(kDataTypeCharacter);
  out += static_cast<char>(fields.file_type);
  AppendLittleEndian(out, fields.width, 2);
  AppendLittleEndian(out, fields.height, 2);
  AppendLittleEndian(out, 0, 4);  // TInfo3, TInfo4
  out += '\0';                    // no comment lines
  // 0Bh with iCE colours, 0Ah without.
  out += static_cast<char>((fields.ice_colours ? kIceColours : 0) | kEightPixelFont | kCrtAspect);
  AppendPadded(out, "IBM VGA", 22, '\0');
  return out;
}

std::string TodayAsSauceDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Fills the local struct, not the static one `localtime` shares between callers.
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &local);
  return date;
}

}  // namespace intro
