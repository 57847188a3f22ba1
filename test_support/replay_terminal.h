// A small model of a terminal for the tests: text with SGR colours and
// block characters played into cells, each the colours of its upper and
// lower half.  ReplayTerminal plays what a picture encoder sends, strictly;
// ParseCells reads a screen as tmux's capture-pane -e prints it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tidings::testing {

// One cell: the colours of its upper and lower half, 0xRRGGBB (or a
// palette index, where the terminal was told one).
struct ReplayCell {
  std::uint32_t top = 0, bottom = 0;
  friend bool operator==(const ReplayCell&, const ReplayCell&) = default;
};

// What a character shows of the two colours: a blank the background
// only, the half blocks one of each, the full block the foreground only.
enum class CellGlyph { kBlank, kUpper, kLower, kFull };

// The bytes of each block character in UTF-8.
inline constexpr std::size_t kHalfBlockBytes = 3;

// The block character (U+2580, U+2584, U+2588) at `at` in `text`, or
// kBlank for any other.
inline CellGlyph HalfBlockAt(std::string_view text, std::size_t at) {
  const std::string_view here = text.substr(std::min(at, text.size()), kHalfBlockBytes);
  if (here == "\xE2\x96\x80") return CellGlyph::kUpper;
  if (here == "\xE2\x96\x84") return CellGlyph::kLower;
  if (here == "\xE2\x96\x88") return CellGlyph::kFull;
  return CellGlyph::kBlank;
}

// The cell `glyph` shows in `fg` on `bg`.
inline ReplayCell Shown(CellGlyph glyph, std::uint32_t fg, std::uint32_t bg) {
  switch (glyph) {
    case CellGlyph::kUpper: return {fg, bg};
    case CellGlyph::kLower: return {bg, fg};
    case CellGlyph::kFull: return {fg, fg};
    case CellGlyph::kBlank: break;
  }
  return {bg, bg};
}

// What a terminal makes of the encoder's bytes: the cursor, the current
// colours, and each cell's colours as upper and lower pixel.  REP repeats
// the last character, for a terminal like tmux only an ASCII one.
class ReplayTerminal {
 public:
  ReplayTerminal(int cols, int rows, bool rep_ascii_only)
      : cols_(cols),
        rows_(rows),
        rep_ascii_only_(rep_ascii_only),
        cells_(static_cast<std::size_t>(cols * rows), ReplayCell{kUnset, kUnset}) {}

  static constexpr std::uint32_t kUnset = 0xDEADBEEF;

  void Play(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b') {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        std::size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        ASSERT_LT(end, bytes.size());
        Csi(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
      } else if (bytes[i] == ' ') {
        Put(CellGlyph::kBlank, true);
        ++i;
      } else if (const CellGlyph glyph = HalfBlockAt(bytes, i);
                 glyph == CellGlyph::kUpper || glyph == CellGlyph::kLower) {
        Put(glyph, false);
        i += kHalfBlockBytes;
      } else {
        FAIL() << "unexpected byte " << int(static_cast<unsigned char>(bytes[i])) << " at " << i;
      }
    }
  }

  ReplayCell At(int x, int y) const { return cells_[static_cast<std::size_t>(y * cols_ + x)]; }

 private:
  static std::vector<int> Params(const std::string& text) {
    std::vector<int> params;
    int value = 0;
    bool any = false;
    for (char c : text) {
      if (c == ';') {
        params.push_back(any ? value : 0);
        value = 0;
        any = false;
      } else {
        value = value * 10 + (c - '0');
        any = true;
      }
    }
    if (any || !text.empty()) params.push_back(value);
    return params;
  }

  void Csi(const std::string& text, char final_byte) {
    std::vector<int> p = Params(text);
    switch (final_byte) {
      case 'H':
        y_ = (p.size() > 0 ? p[0] : 1) - 1;
        x_ = (p.size() > 1 ? p[1] : 1) - 1;
        wrap_pending_ = false;
        break;
      case 'C':
        x_ = std::min(cols_ - 1, x_ + (p.empty() ? 1 : p[0]));
        wrap_pending_ = false;
        break;
      case 'b': {
        int n = p.empty() ? 1 : p[0];
        if (!any_last_ || (rep_ascii_only_ && !last_ascii_)) break;
        for (int k = 0; k < n; ++k) Put(last_, last_ascii_);
        break;
      }
      case 'm':
        for (std::size_t k = 0; k < p.size(); ++k) {
          if (p[k] == 0) {
            fg_ = bg_ = kUnset;
            continue;
          }
          ASSERT_TRUE(p[k] == 38 || p[k] == 48) << "SGR " << text;
          std::uint32_t& target = p[k] == 38 ? fg_ : bg_;
          ASSERT_LT(k + 2, p.size());
          if (p[k + 1] == 2) {
            ASSERT_LT(k + 4, p.size());
            target = static_cast<std::uint32_t>((p[k + 2] << 16) | (p[k + 3] << 8) | p[k + 4]);
            k += 4;
          } else {
            ASSERT_EQ(p[k + 1], 5);
            target = static_cast<std::uint32_t>(p[k + 2]);
            k += 2;
          }
        }
        break;
      default: ADD_FAILURE() << "unexpected CSI " << text << final_byte;
    }
  }

  void Put(CellGlyph glyph, bool ascii) {
    if (wrap_pending_) {  // a character after the last column goes to the next row
      x_ = 0;
      ++y_;
      wrap_pending_ = false;
    }
    ASSERT_GE(x_, 0);
    ASSERT_LT(x_, cols_);
    ASSERT_LT(y_, rows_);
    cells_[static_cast<std::size_t>(y_ * cols_ + x_)] = Shown(glyph, fg_, bg_);
    any_last_ = true;
    last_ = glyph;
    last_ascii_ = ascii;
    if (x_ < cols_ - 1) {
      ++x_;
    } else {
      wrap_pending_ = true;
    }
  }

  int cols_, rows_;
  bool rep_ascii_only_;
  std::vector<ReplayCell> cells_;
  int x_ = 0, y_ = 0;
  std::uint32_t fg_ = kUnset, bg_ = kUnset;
  bool wrap_pending_ = false;
  bool any_last_ = false;
  CellGlyph last_ = CellGlyph::kBlank;
  bool last_ascii_ = false;
};

// Reads capture-pane -e output: SGR sequences with 24-bit colours, and the
// half-block, full-block and blank characters.
std::vector<std::vector<ReplayCell>> ParseCells(const std::string& capture) {
  std::vector<std::vector<ReplayCell>> rows;
  std::istringstream lines(capture);
  std::string line;
  std::uint32_t fg = 0xC0C0C0, bg = 0;
  while (std::getline(lines, line)) {
    std::vector<ReplayCell> row;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == '\x1b') {
        std::size_t end = line.find('m', i);
        if (end == std::string::npos) break;
        std::vector<int> p;
        std::stringstream params(line.substr(i + 2, end - i - 2));
        std::string value;
        while (std::getline(params, value, ';')) p.push_back(value.empty() ? 0 : std::stoi(value));
        for (std::size_t k = 0; k < p.size(); ++k) {
          if (p[k] == 0) {
            fg = 0xC0C0C0;
            bg = 0;
          } else if (p[k] == 39) {
            fg = 0xC0C0C0;
          } else if (p[k] == 49) {
            bg = 0;
          } else if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() + 0 && p[k + 1] == 2) {
            std::uint32_t colour = static_cast<std::uint32_t>((p[k + 2] << 16) | (p[k + 3] << 8) | p[k + 4]);
            (p[k] == 38 ? fg : bg) = colour;
            k += 4;
          }
        }
        i = end + 1;
      } else if (const CellGlyph glyph = HalfBlockAt(line, i); glyph != CellGlyph::kBlank) {
        row.push_back(Shown(glyph, fg, bg));
        i += kHalfBlockBytes;
      } else {
        row.push_back(Shown(CellGlyph::kBlank, fg, bg));
        i += 1;
      }
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace tidings::testing
