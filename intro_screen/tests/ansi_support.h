// Helpers of the tests of the intro's ANSI output: the text screens of a run
// as our own picture of them, and the real renderer `ansilove` (a test peer:
// it draws ANSI art as BBS terminals show it) run on our bytes, its picture
// read back cell by cell and compared with our screens.
//
// What ansilove draws is compared by what it shows, not by its internals: a
// calibration file, drawn by ansilove too, gives its glyphs (8x16 pixels)
// and its 16 colours; a cell of our screen is then what that glyph in those
// colours looks like, and every pixel of every cell must match.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/ansi_encoder.h"
#include "ansi/ansi_picture.h"
#include "ansi/text_screen.h"
#include "image_decoding.h"
#include "intro_fixtures.h"
#include "model/intro.h"
#include "platform/cp437.h"

namespace intro::testing {

// The text screens of frames 0 ... last of a run with `text`.
inline std::vector<TextScreen> AnsiFrames(std::string_view text, int last, Backgrounds backgrounds) {
  NullDisplay display;
  Vga vga(display);
  auto state = std::make_unique<IntroState>();
  PutScrollText(state->Scroll, text);
  SetUpPicture(vga, *state);
  AnsiPicture picture(backgrounds);
  picture.LoadText(TextBlock(text));
  std::vector<TextScreen> screens(static_cast<std::size_t>(last) + 1);
  for (int k = 0; k <= last; ++k) {
    if (k > 0) RunFrame(vga, *state);
    picture.Compose(k, vga.frame(), vga.palette(), screens[static_cast<std::size_t>(k)]);
  }
  return screens;
}

// A picture in 8-bit RGB, row by row.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<std::array<std::uint8_t, 3>> pixels;
  std::array<std::uint8_t, 3> At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// ansilove writes an indexed PNG (4 bits a pixel); its colours.
inline std::optional<RgbImage> ReadIndexedPng(const std::string& path) {
  const DecodedPng png = DecodePng(path);
  if (!png.ok || png.colour_type != PNG_COLOR_TYPE_PALETTE) return std::nullopt;
  RgbImage image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
  for (const std::uint8_t index : png.indices) {
    if (index >= png.palette.size()) return std::nullopt;
    const png_color c = png.palette[index];
    image.pixels.push_back({c.red, c.green, c.blue});
  }
  return image;
}

inline bool HaveAnsilove() { return std::system("command -v ansilove >/dev/null 2>&1") == 0; }

// ansilove's picture of the ANSI file at `path` (with iCE colours when
// `ice`), or nothing when it failed.
inline std::optional<RgbImage> RenderWithAnsilove(const std::string& path, bool ice) {
  const std::string png_path = path + ".png";
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
    if (ice) {
      execlp("ansilove", "ansilove", "-q", "-i", "-o", png_path.c_str(), path.c_str(), nullptr);
    } else {
      execlp("ansilove", "ansilove", "-q", "-o", png_path.c_str(), path.c_str(), nullptr);
    }
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return ReadIndexedPng(png_path);
}

inline constexpr int kGlyphWidth = 8, kGlyphHeight = 16;

// ansilove's glyphs and colours, from a file it draws.
struct AnsiloveLook {
  std::map<std::uint8_t, std::array<bool, kGlyphWidth * kGlyphHeight>> glyphs;
  std::array<std::array<std::uint8_t, 3>, kTextColourCount> colours{};
  bool ok = false;
};

inline std::string SgrFor(TextColour fg) {
  return std::string("\x1b[0;") + (fg >= 8 ? "1;" : "") + "3" + std::to_string(AnsiDigit(fg)) + "m";
}

inline AnsiloveLook CalibrateAnsilove(const ScratchDir& dir) {
  // Rows 1-3: the glyphs, white on black; row 5: a full block in each colour.
  std::vector<std::uint8_t> codes;
  for (int c = 0x20; c <= 0xFF; ++c) {
    if (c != 0x7F) codes.push_back(static_cast<std::uint8_t>(c));
  }
  std::string ans = "\x1b[0m\x1b[2J\x1b[1;1H" + SgrFor(kTextWhite);
  for (const std::uint8_t c : codes) ans += static_cast<char>(c);
  ans += "\x1b[5;1H";
  for (TextColour c = 0; c < kTextColourCount; ++c) ans += SgrFor(c) + static_cast<char>(kFullBlock);
  const std::string path = dir.File("calibration.ans");
  WriteFile(path, Bytes(ans));
  AnsiloveLook look;
  const std::optional<RgbImage> image = RenderWithAnsilove(path, false);
  if (!image || image->width != kTextCols * kGlyphWidth) return look;
  for (TextColour c = 0; c < kTextColourCount; ++c) {
    look.colours[c] = image->At(c * kGlyphWidth + 3, 4 * kGlyphHeight + 8);
  }
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const int cell_x = static_cast<int>(i % kTextCols) * kGlyphWidth;
    const int cell_y = static_cast<int>(i / kTextCols) * kGlyphHeight;
    auto& mask = look.glyphs[codes[i]];
    for (int y = 0; y < kGlyphHeight; ++y) {
      for (int x = 0; x < kGlyphWidth; ++x) {
        mask[static_cast<std::size_t>(y * kGlyphWidth + x)] =
            image->At(cell_x + x, cell_y + y) == look.colours[kTextWhite];
      }
    }
  }
  look.ok = true;
  return look;
}

// Where ansilove's picture differs from `screen`, cell by cell, in a few
// lines; empty when every pixel of every cell is as the screen says.  Rows
// below the last one ansilove drew are blank on black, as never written.
inline std::string CompareWithScreen(const RgbImage& image, const TextScreen& screen,
                                     const AnsiloveLook& look) {
  if (image.width != kTextCols * kGlyphWidth || image.height > kTextRows * kGlyphHeight) {
    return "ansilove drew " + std::to_string(image.width) + "x" + std::to_string(image.height) + " pixels";
  }
  std::string out;
  int differing = 0;
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextCols; ++col) {
      const TextCell& cell = screen[CellIndex(col, row)];
      const auto glyph = look.glyphs.find(cell.glyph);
      if (glyph == look.glyphs.end()) return "no calibration for glyph " + std::to_string(cell.glyph);
      bool same = true;
      for (int y = 0; y < kGlyphHeight && same; ++y) {
        for (int x = 0; x < kGlyphWidth && same; ++x) {
          const int px = col * kGlyphWidth + x, py = row * kGlyphHeight + y;
          const std::array<std::uint8_t, 3> got =
              py < image.height ? image.At(px, py) : look.colours[kTextBlack];
          const bool ink = glyph->second[static_cast<std::size_t>(y * kGlyphWidth + x)];
          same = got == look.colours[ink ? cell.fg : cell.bg];
        }
      }
      if (!same && differing++ < 8) {
        out += "cell " + std::to_string(col) + "," + std::to_string(row) + " (glyph " +
               std::to_string(cell.glyph) + ", " + std::to_string(cell.fg) + " on " +
               std::to_string(cell.bg) + ") is drawn otherwise\n";
      }
    }
  }
  if (differing > 0) out += std::to_string(differing) + " cells differ\n";
  return out;
}

// The length of the escape sequence at `at` (ESC [, parameters, a final
// byte), or 0 when there is none.
inline std::size_t EscapeLength(std::string_view bytes, std::size_t at) {
  if (at + 1 >= bytes.size() || bytes[at] != '\x1b' || bytes[at + 1] != '[') return 0;
  std::size_t end = at + 2;
  while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
  return end < bytes.size() ? end + 1 - at : 0;
}

// An ANSI stream in code page 437 as the same stream in UTF-8: each
// character byte as its glyph's UTF-8 form, the escape sequences and the
// control bytes (CR, LF) as they are.
inline std::string Cp437AnsiToUtf8(std::string_view bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    if (const std::size_t length = EscapeLength(bytes, at); length > 0) {
      out += bytes.substr(at, length);
      at += length;
    } else {
      const auto b = static_cast<std::uint8_t>(bytes[at++]);
      if (b < 0x20) {
        out += static_cast<char>(b);
      } else {
        out += platform::Cp437ToUtf8(std::string_view(reinterpret_cast<const char*>(&b), 1));
      }
    }
  }
  return out;
}

// The stream with every escape sequence taken out.
inline std::string StripEscapes(std::string_view bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    if (const std::size_t length = EscapeLength(bytes, at); length > 0) {
      at += length;
    } else {
      out += bytes[at++];
    }
  }
  return out;
}

}  // namespace intro::testing
