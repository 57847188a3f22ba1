// The "@X" colour codes and the board's line wrap.
#include "preview/board_text.h"

#include <optional>

namespace tidings {
namespace {

std::optional<std::uint8_t> HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return std::nullopt;
}

constexpr char kEndOfFile = '\x1A';

}  // namespace

std::vector<BoardPiece> ParseBoardText(std::string_view bytes) {
  using Kind = BoardPiece::Kind;
  std::vector<BoardPiece> pieces;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == kEndOfFile) break;
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      pieces.push_back({Kind::kLineEnd, 0});
      continue;
    }
    if (c == '@' && i + 3 < bytes.size() && bytes[i + 1] == 'X') {
      const auto high = HexDigit(bytes[i + 2]), low = HexDigit(bytes[i + 3]);
      if (high && low) {
        pieces.push_back({Kind::kColour, static_cast<std::uint8_t>(*high << 4 | *low)});
        i += 3;
        continue;
      }
    }
    pieces.push_back({Kind::kCharacter, static_cast<std::uint8_t>(c)});
  }
  return pieces;
}

BoardPicture DrawBoardText(std::string_view bytes) {
  BoardPicture picture;
  std::uint8_t attribute = kBoardStartAttribute;
  int column = 1;         // where the next character goes
  bool row_open = false;  // the cursor's row has been started
  // The first cell of the cursor's row, which is started when something
  // is written to it or it is ended.
  auto current_row = [&]() -> Cell* {
    if (!row_open) {
      picture.cells.resize(picture.cells.size() + kScreenColumns, Cell{' ', kBoardStartAttribute});
      row_open = true;
    }
    return picture.cells.data() + picture.cells.size() - kScreenColumns;
  };
  for (const BoardPiece& piece : ParseBoardText(bytes)) {
    switch (piece.kind) {
      case BoardPiece::Kind::kColour: attribute = piece.value; break;
      case BoardPiece::Kind::kLineEnd:
        current_row();
        row_open = false;
        column = 1;
        break;
      case BoardPiece::Kind::kCharacter:
        current_row()[column - 1] = Cell{piece.value, attribute};
        if (++column > kScreenColumns) {
          row_open = false;
          column = 1;
        }
        break;
    }
  }
  return picture;
}

}  // namespace tidings
