// The picture as terminal cells, and the bytes that draw them.
//
// Output uses only what every terminal of the last decades knows: SGR
// colours (38;2 / 48;2 for 24-bit, 38;5 / 48;5 for 256 colours), CUP and CUF
// for the cursor, and REP (CSI n b, ECMA-48) where the terminal repeats the
// last character; tmux repeats only ASCII characters, so there REP is used
// for blank cells only.
#include "terminal/terminal_picture.h"

#include <algorithm>

#include "model/text_codes.h"

namespace intro {

PictureFit FitPicture(int term_cols, int term_rows) {
  PictureFit fit;
  fit.term_cols = term_cols;
  fit.term_rows = term_rows;
  // In 64 bits: 8 times any int fits.
  const std::int64_t cols =
      std::min({std::int64_t{term_cols}, std::int64_t{term_rows} * 8 / 3, std::int64_t{kMostPictureCols}});
  const std::int64_t rows = std::min(std::int64_t{term_rows}, (cols * 3 + 4) / 8);  // 3/8 of it, rounded
  if (cols < kMinPictureCols || rows < kMinPictureRows) return fit;
  fit.cols = static_cast<int>(cols);
  fit.rows = static_cast<int>(rows);
  fit.left = (term_cols - fit.cols) / 2;
  fit.top = (term_rows - fit.rows) / 2;
  return fit;
}

TerminalCaps CapsFromEnvironment(std::string_view term, std::string_view colorterm, bool inside_tmux,
                                 std::string_view rep_setting) {
  TerminalCaps caps;
  caps.colour =
      (colorterm == "truecolor" || colorterm == "24bit") ? ColourMode::kTrueColour : ColourMode::kPalette256;
  auto starts = [&](std::string_view prefix) { return term.substr(0, prefix.size()) == prefix; };
  if (inside_tmux || starts("tmux")) {
    caps.repeat = RepeatMode::kBlanksOnly;
  } else if (starts("xterm") || starts("kitty") || starts("vte") || starts("foot")) {
    caps.repeat = RepeatMode::kAny;
  }
  if (rep_setting == "off") {
    caps.repeat = RepeatMode::kNone;
  } else if (rep_setting == "on" && caps.repeat == RepeatMode::kNone) {
    caps.repeat = RepeatMode::kAny;
  }
  return caps;
}

namespace {

constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

int NearestCubeStep(int v) {
  if (v < 48) return 0;
  if (v < 115) return 1;
  return std::min(5, (v - 35) / 40);
}

int SquaredDistance(int r1, int g1, int b1, int r2, int g2, int b2) {
  return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

}  // namespace

std::uint8_t NearestXterm256(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  int cr = NearestCubeStep(r), cg = NearestCubeStep(g), cb = NearestCubeStep(b);
  int cube_distance = SquaredDistance(r, g, b, kCubeLevels[cr], kCubeLevels[cg], kCubeLevels[cb]);
  // Grey ramp: 232 + i is 8 + 10i for i = 0..23.
  int average = (r + g + b) / 3;
  int grey_step = std::clamp((average - 3) / 10, 0, 23);
  int grey = 8 + 10 * grey_step;
  int grey_distance = SquaredDistance(r, g, b, grey, grey, grey);
  if (grey_distance < cube_distance) return static_cast<std::uint8_t>(232 + grey_step);
  return static_cast<std::uint8_t>(16 + 36 * cr + 6 * cg + cb);
}

TermPalette TerminalColours(const Palette& palette, ColourMode mode) {
  const Palette8 expanded = ExpandPalette(palette);
  TermPalette colours{};
  for (std::size_t i = 0; i < expanded.size(); ++i) {
    const Rgb8 c = expanded[i];
    colours[i] = mode == ColourMode::kTrueColour
                     ? (TermColour{c.r} << 16) | (TermColour{c.g} << 8) | TermColour{c.b}
                     : NearestXterm256(c.r, c.g, c.b);
  }
  return colours;
}

namespace {

constexpr std::string_view kUpperHalfBlock = "\xE2\x96\x80";  // U+2580
constexpr std::string_view kLowerHalfBlock = "\xE2\x96\x84";  // U+2584

std::size_t DecimalDigits(int value) {
  std::size_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

HalfBlockEncoder::HalfBlockEncoder(TerminalCaps caps, PictureFit fit)
    : caps_(caps),
      fit_(fit),
      sampler_(fit.cols, fit.rows),
      previous_(static_cast<std::size_t>(fit.cols) * static_cast<std::size_t>(fit.rows)) {}

void HalfBlockEncoder::Encode(const FrameBuffer& frame, const Palette& palette, std::string& out) {
  if (!fit_.fits()) return;
  sampler_.Sample(frame, TerminalColours(palette, caps_.colour), cells_);
  EncodeCells(cells_, out);
}

void HalfBlockEncoder::Invalidate() {
  drawn_ = false;
  cursor_x_ = cursor_y_ = -1;
  fg_known_ = bg_known_ = false;
}

// A cell of two equal pixels is a blank in the background colour; else the
// upper half block, or the lower one with the colours swapped when that
// needs fewer colour changes.
HalfBlockEncoder::Glyph HalfBlockEncoder::ChooseGlyph(const HalfBlockCell& cell) const {
  if (cell.top == cell.bottom) return Glyph::kBlank;
  int upper_cost = (fg_known_ && fg_ == cell.top ? 0 : 1) + (bg_known_ && bg_ == cell.bottom ? 0 : 1);
  int lower_cost = (fg_known_ && fg_ == cell.bottom ? 0 : 1) + (bg_known_ && bg_ == cell.top ? 0 : 1);
  return lower_cost < upper_cost ? Glyph::kLowerHalf : Glyph::kUpperHalf;
}

void HalfBlockEncoder::MoveTo(int x, int y, std::string& out) {
  AppendCursorMove(out, cursor_x_, cursor_y_, x, y, FirstColumn::kWritten);
  cursor_x_ = x;
  cursor_y_ = y;
}

void HalfBlockEncoder::AppendColour(bool foreground, TermColour colour, std::string& out) const {
  out += foreground ? "38;" : "48;";
  if (caps_.colour == ColourMode::kTrueColour) {
    out += "2;";
    AppendNumber(out, static_cast<int>((colour >> 16) & 0xFF));
    out += ';';
    AppendNumber(out, static_cast<int>((colour >> 8) & 0xFF));
    out += ';';
    AppendNumber(out, static_cast<int>(colour & 0xFF));
  } else {
    out += "5;";
    AppendNumber(out, static_cast<int>(colour));
  }
}

void HalfBlockEncoder::SetColours(const HalfBlockCell& cell, Glyph glyph, std::string& out) {
  bool set_fg = false, set_bg = false;
  TermColour fg = 0, bg = 0;
  switch (glyph) {
    case Glyph::kUpperHalf:
      fg = cell.top;
      bg = cell.bottom;
      set_fg = set_bg = true;
      break;
    case Glyph::kLowerHalf:
      fg = cell.bottom;
      bg = cell.top;
      set_fg = set_bg = true;
      break;
    case Glyph::kBlank:
      bg = cell.top;
      set_bg = true;
      break;
  }
  set_fg = set_fg && !(fg_known_ && fg_ == fg);
  set_bg = set_bg && !(bg_known_ && bg_ == bg);
  if (!set_fg && !set_bg) return;
  out += "\x1b[";
  if (set_fg) AppendColour(true, fg, out);
  if (set_fg && set_bg) out += ';';
  if (set_bg) AppendColour(false, bg, out);
  out += 'm';
  if (set_fg) {
    fg_ = fg;
    fg_known_ = true;
  }
  if (set_bg) {
    bg_ = bg;
    bg_known_ = true;
  }
}

void HalfBlockEncoder::EncodeCells(std::span<const HalfBlockCell> cells, std::string& out) {
  const int cols = fit_.cols;
  const bool whole = !drawn_;
  for (int y = 0; y < fit_.rows; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(cols);
    int x = 0;
    while (x < cols) {
      const std::size_t i = row + static_cast<std::size_t>(x);
      const HalfBlockCell cell = cells[i];
      if (!whole && cell == previous_[i]) {
        ++x;
        continue;
      }
      MoveTo(fit_.left + x, fit_.top + y, out);
      Glyph glyph = ChooseGlyph(cell);
      SetColours(cell, glyph, out);
      std::string_view text = glyph == Glyph::kBlank       ? std::string_view(" ")
                              : glyph == Glyph::kUpperHalf ? kUpperHalfBlock
                                                           : kLowerHalfBlock;
      bool repeatable = caps_.repeat == RepeatMode::kAny ||
                        (caps_.repeat == RepeatMode::kBlanksOnly && glyph == Glyph::kBlank);
      // The run of equal cells from here; where REP can repeat the
      // character, unchanged equal cells join it too, as they cost nothing.
      int run = 1;
      while (x + run < cols && cells[i + static_cast<std::size_t>(run)] == cell &&
             (whole || repeatable ||
              !(cells[i + static_cast<std::size_t>(run)] == previous_[i + static_cast<std::size_t>(run)]))) {
        ++run;
      }
      out += text;
      int repeats = run - 1;
      if (repeats > 0) {
        std::size_t literal_bytes = text.size() * static_cast<std::size_t>(repeats);
        std::size_t rep_bytes = 3 + DecimalDigits(repeats);
        if (repeatable && rep_bytes < literal_bytes) {
          out += "\x1b[";
          AppendNumber(out, repeats);
          out += 'b';
        } else {
          for (int k = 0; k < repeats; ++k) out += text;
        }
      }
      x += run;
      cursor_x_ = fit_.left + x;
      // Writing the last column leaves the cursor waiting to wrap; its
      // position is then not worth relying on.
      if (cursor_x_ >= fit_.term_cols) cursor_x_ = cursor_y_ = -1;
    }
  }
  std::copy(cells.begin(), cells.end(), previous_.begin());
  drawn_ = true;
}

}  // namespace intro
