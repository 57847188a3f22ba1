// Our own reading of an ANSI-BBS stream, for the tests: the bytes played
// into an 80x25 screen of text cells as ANSI.SYS would show them, strictly.
// Only what the intro's ANSI output may use is understood (CUP, CUF, ED 2,
// SGR 0, 1, 5, 30-37, 40-47, and in the door's stream ESC [ ? 25 h / l);
// anything else, a character where the cursor is off the screen, a
// write to the last cell (which scrolls on ANSI.SYS), a control byte or SGR
// 1 or 5 repeated without a reset between is noted in `faults`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/text_screen.h"
#include "model/half_block_cells.h"

namespace intro::testing {

class AnsiReplay {
 public:
  explicit AnsiReplay(bool ice) : ice_(ice) { screen.fill(kClearedCell); }

  void Play(std::string_view bytes) {
    for (const char c : bytes) Byte(static_cast<std::uint8_t>(c));
  }
  // Whether the stream ends between sequences.
  bool AtRest() const { return state_ == State::kText; }

  TextScreen screen;
  bool cursor_shown = true;
  std::vector<std::string> faults;

 private:
  enum class State { kText, kEscape, kCsi };

  void Fault(const std::string& what) {
    if (faults.size() < 20) faults.push_back(what + " at byte " + std::to_string(offset_));
  }

  void Byte(std::uint8_t b) {
    ++offset_;
    switch (state_) {
      case State::kText:
        if (b == 0x1B) {
          state_ = State::kEscape;
        } else if (b < 0x20 || b == 0x7F) {
          Fault("control byte " + std::to_string(b));
        } else {
          Put(b);
        }
        return;
      case State::kEscape:
        if (b == '[') {
          state_ = State::kCsi;
          params_.clear();
        } else {
          Fault("ESC without [");
          state_ = State::kText;
        }
        return;
      case State::kCsi:
        if ((b >= '0' && b <= '9') || b == ';' || b == '?') {
          params_ += static_cast<char>(b);
          if (params_.size() > 16) {
            Fault("sequence too long");
            state_ = State::kText;
          }
          return;
        }
        state_ = State::kText;
        Sequence(static_cast<char>(b));
        return;
    }
  }

  std::vector<int> Numbers() const {
    std::vector<int> numbers;
    std::size_t start = 0;
    while (start <= params_.size()) {
      const std::size_t end = std::min(params_.find(';', start), params_.size());
      const std::string_view part = std::string_view(params_).substr(start, end - start);
      numbers.push_back(part.empty() ? -1 : std::stoi(std::string(part)));
      start = end + 1;
    }
    return numbers;
  }

  void Sequence(char final) {
    if (params_ == "?25" && (final == 'h' || final == 'l')) {
      cursor_shown = final == 'h';
      return;
    }
    if (params_.find('?') != std::string::npos) return Fault("private sequence " + params_ + final);
    const std::vector<int> n = Numbers();
    switch (final) {
      case 'H': {
        const int row = n[0] < 1 ? 1 : n[0];
        const int col = n.size() < 2 || n[1] < 1 ? 1 : n[1];
        if (n.size() > 2 || row > kTextRows || col > kTextCols) return Fault("CUP out of the screen");
        row_ = row - 1;
        col_ = col - 1;
        return;
      }
      case 'C':
        if (n.size() != 1 || col_ < 0) return Fault("CUF with the cursor unknown");
        col_ += n[0] < 1 ? 1 : n[0];
        if (col_ >= kTextCols) return Fault("CUF past the row's end");
        return;
      case 'J':
        if (n.size() != 1 || n[0] != 2) return Fault("ED other than 2");
        screen.fill(TextCell{kSpace, fg_, bg_});
        row_ = col_ = 0;
        return;
      case 'm':
        for (const int code : n) Sgr(code < 0 ? 0 : code);
        return;
      default: Fault(std::string("sequence ") + final);
    }
  }

  void Sgr(int code) {
    if (code == 0) {
      bold_ = blink_ = false;
      fg_ = kTextLightGrey;
      bg_ = kTextBlack;
    } else if (code == 1) {
      if (bold_) Fault("SGR 1 twice");
      bold_ = true;
      fg_ = static_cast<TextColour>(fg_ | 8);
    } else if (code == 5) {
      if (blink_) Fault("SGR 5 twice");
      blink_ = true;
      if (!ice_) Fault("SGR 5 without iCE colours: the cell would blink");
      bg_ = static_cast<TextColour>(bg_ | 8);
    } else if (code >= 30 && code <= 37) {
      fg_ = static_cast<TextColour>(FromDigit(code - 30) | (bold_ ? 8 : 0));
    } else if (code >= 40 && code <= 47) {
      bg_ = static_cast<TextColour>(FromDigit(code - 40) | (blink_ ? 8 : 0));
    } else {
      Fault("SGR " + std::to_string(code));
    }
  }

  static TextColour FromDigit(int digit) {
    constexpr TextColour kColours[] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kColours[digit];
  }

  void Put(std::uint8_t glyph) {
    if (row_ < 0 || col_ < 0 || col_ >= kTextCols) return Fault("character with the cursor off the screen");
    const std::size_t at = CellIndex(col_, row_);
    if (at == kLastCell) return Fault("a write to the last cell");
    screen[at] = TextCell{glyph, fg_, bg_};
    ++col_;
    // After the last column the terminals differ: the cursor is unknown.
    if (col_ >= kTextCols) row_ = col_ = -1;
  }

  bool ice_;
  State state_ = State::kText;
  std::string params_;
  std::size_t offset_ = 0;
  int row_ = 0, col_ = 0;
  bool bold_ = false, blink_ = false;
  TextColour fg_ = kTextLightGrey, bg_ = kTextBlack;
};

// Where two screens look different, as a few lines for a message.
inline std::string ScreenDifferences(const TextScreen& want, const TextScreen& got) {
  std::string out;
  int shown = 0, differing = 0;
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextCols; ++col) {
      const TextCell& w = want[CellIndex(col, row)];
      const TextCell& g = got[CellIndex(col, row)];
      if (LookAlike(w, g)) continue;
      ++differing;
      if (shown++ < 8) {
        out += "cell " + std::to_string(col) + "," + std::to_string(row) + ": want " +
               std::to_string(w.glyph) + " " + std::to_string(w.fg) + "/" + std::to_string(w.bg) + ", got " +
               std::to_string(g.glyph) + " " + std::to_string(g.fg) + "/" + std::to_string(g.bg) + "\n";
      }
    }
  }
  if (differing > 0) out += std::to_string(differing) + " cells differ\n";
  return out;
}

}  // namespace intro::testing
