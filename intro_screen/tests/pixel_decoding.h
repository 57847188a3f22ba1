// Reading back the pixel pictures the terminal display writes: a small
// sixel interpreter and a small kitty graphics interpreter, each painting
// onto a canvas of screen pixels as a terminal would, for the tests.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace intro::testing {

// Screen pixels: sixel colours in percent (0-100), kitty colours 0-255.
struct Canvas {
  Canvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h), {-1, -1, -1}) {}
  int width, height;
  std::vector<std::array<int, 3>> pixels;  // -1: never painted
  long painted = 0;                        // pixel writes by the last Play
  std::array<int, 3>& At(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
  void Paint(int x, int y, const std::array<int, 3>& colour) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    At(x, y) = colour;
    ++painted;
  }
};

inline int ReadNumber(std::string_view s, std::size_t& i) {
  int v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
  return v;
}

// The cursor moves of CUP (ESC [ row ; col H), which place the images.
struct Cursor {
  int row = 0, col = 0;  // 0-based
  bool Take(std::string_view s, std::size_t& i) {
    if (s.compare(i, 2, "\x1b[") != 0) return false;
    std::size_t j = i + 2;
    int r = ReadNumber(s, j);
    if (j >= s.size() || s[j] != ';') return false;
    ++j;
    int c = ReadNumber(s, j);
    if (j >= s.size() || s[j] != 'H') return false;
    row = r - 1;
    col = c - 1;
    i = j + 1;
    return true;
  }
};

// Plays sixel output onto `canvas`; each image starts at the cell the cursor
// was last moved to.  Empty when all was understood, else what was not.
inline std::string PlaySixel(std::string_view s, Canvas& canvas, int cell_width, int cell_height) {
  canvas.painted = 0;
  Cursor cursor;
  std::map<int, std::array<int, 3>> registers;
  std::size_t i = 0;
  while (i < s.size()) {
    if (cursor.Take(s, i)) continue;
    if (s.compare(i, 2, "\x1bP") != 0) return "unexpected byte at " + std::to_string(i);
    std::size_t q = s.find('q', i);
    if (s.substr(i + 2, q - i - 2) != "0;1")
      return "not a transparent image: " + std::string(s.substr(i, q - i + 1));
    i = q + 1;
    const int left = cursor.col * cell_width, top = cursor.row * cell_height;
    int x = 0, y = 0, colour = -1;
    while (true) {
      if (i >= s.size()) return "image not ended";
      char c = s[i];
      if (c == '\x1b') {
        if (s.compare(i, 2, "\x1b\\") != 0) return "bad end";
        i += 2;
        break;
      }
      if (c == '"') {
        ++i;
        while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
      } else if (c == '#') {
        ++i;
        const int n = ReadNumber(s, i);
        // A definition (#n;2;r;g;b) does not select the register, as in
        // xterm; #n alone does.
        if (i < s.size() && s[i] == ';') {
          ++i;
          if (ReadNumber(s, i) != 2) return "colour not RGB";
          std::array<int, 3> rgb{};
          for (int& v : rgb) {
            if (s[i] != ';') return "bad colour";
            ++i;
            v = ReadNumber(s, i);
            if (v > 100) return "colour above 100";
          }
          registers[n] = rgb;
        } else {
          colour = n;
          if (registers.count(colour) == 0) return "register " + std::to_string(colour) + " used undefined";
        }
      } else if (c == '$') {
        x = 0;
        ++i;
      } else if (c == '-') {
        x = 0;
        y += 6;
        ++i;
      } else if (c == '!' || (c >= 63 && c <= 126)) {
        int count = 1;
        if (c == '!') {
          ++i;
          count = ReadNumber(s, i);
          c = s[i];
          if (c < 63 || c > 126) return "bad repeat";
        }
        ++i;
        if (colour < 0) return "no colour selected";
        const int bits = c - 63;
        for (int k = 0; k < count; ++k, ++x) {
          for (int b = 0; b < 6; ++b) {
            if (bits & (1 << b)) canvas.Paint(left + x, top + y + b, registers[colour]);
          }
        }
      } else {
        return "unexpected sixel byte '" + std::string(1, c) + "'";
      }
    }
  }
  return "";
}

inline std::vector<std::uint8_t> DecodeBase64(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      continue;  // padding
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// Plays kitty graphics output onto `canvas`: transmissions (a=T, zlib RGB)
// painted at the cursor's cell, deletions counted.  Empty when all was
// understood.
struct KittyPlay {
  std::string error;
  int images = 0, deletions = 0, chunks = 0;
  std::size_t largest_chunk = 0;
  std::string first_keys;  // the keys of the last image's first chunk
};

inline KittyPlay PlayKitty(std::string_view s, Canvas& canvas, int cell_width, int cell_height) {
  KittyPlay play;
  canvas.painted = 0;
  Cursor cursor;
  std::size_t i = 0;
  std::string keys, payload;
  bool in_image = false;
  while (i < s.size()) {
    if (cursor.Take(s, i)) continue;
    if (s.compare(i, 3, "\x1b_G") != 0) {
      play.error = "unexpected byte at " + std::to_string(i);
      return play;
    }
    std::size_t end = s.find("\x1b\\", i);
    std::string_view body = s.substr(i + 3, end - i - 3);
    i = end + 2;
    std::size_t semicolon = body.find(';');
    std::string_view control = body.substr(0, semicolon);
    std::string_view data = semicolon == std::string_view::npos ? "" : body.substr(semicolon + 1);
    ++play.chunks;
    play.largest_chunk = std::max(play.largest_chunk, data.size());
    if (!in_image) {
      if (control.find("a=d") != std::string_view::npos) {
        ++play.deletions;
        continue;
      }
      keys = std::string(control);
      play.first_keys = keys;
      payload.clear();
      in_image = true;
    }
    payload += data;
    if (control.find("m=1") != std::string_view::npos) continue;
    in_image = false;
    auto key = [&](const std::string& name) {
      std::size_t at = ("," + keys).find("," + name + "=");
      if (at == std::string::npos) return -1;
      std::size_t j = at + name.size() + 1;
      return ReadNumber(keys, j);
    };
    const int w = key("s"), h = key("v");
    std::vector<std::uint8_t> packed = DecodeBase64(payload);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w * h * 3));
    uLongf size = rgb.size();
    if (keys.find("a=T") == std::string::npos || key("f") != 24 ||
        uncompress(rgb.data(), &size, packed.data(), packed.size()) != Z_OK || size != rgb.size()) {
      play.error = "image not understood: " + keys;
      return play;
    }
    ++play.images;
    const int left = cursor.col * cell_width, top = cursor.row * cell_height;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = rgb.data() + (y * w + x) * 3;
        canvas.Paint(left + x, top + y, {p[0], p[1], p[2]});
      }
    }
  }
  return play;
}

}  // namespace intro::testing
