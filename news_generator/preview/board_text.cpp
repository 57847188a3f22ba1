// The "@X" colour codes and the board's line wrap.
#include "preview/board_text.h"

#include <algorithm>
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

// The piece that starts at `at`, which is moved past it; nothing at the
// end of the text or its end-of-file mark.
std::optional<BoardPiece> NextPiece(std::string_view bytes, std::size_t& at) {
  using Kind = BoardPiece::Kind;
  if (at >= bytes.size() || bytes[at] == kEndOfFile) return std::nullopt;
  const char c = bytes[at++];
  if (c == '\r' || c == '\n') {
    if (c == '\r' && at < bytes.size() && bytes[at] == '\n') ++at;
    return BoardPiece{Kind::kLineEnd, 0};
  }
  if (c == '@' && at + 2 < bytes.size() && bytes[at] == 'X') {
    const auto high = HexDigit(bytes[at + 1]), low = HexDigit(bytes[at + 2]);
    if (high && low) {
      at += 3;
      return BoardPiece{Kind::kColour, static_cast<std::uint8_t>(*high << 4 | *low)};
    }
  }
  return BoardPiece{Kind::kCharacter, static_cast<std::uint8_t>(c)};
}

// The last row of a picture cut short.
void AppendNoteRow(BoardPicture& picture) {
  const std::string text = " The preview ends here: " + picture.cut + ". ";
  const std::size_t start = picture.cells.size();
  picture.cells.resize(start + kScreenColumns, Cell{' ', kBoardNoteAttribute});
  const std::size_t shown = std::min<std::size_t>(text.size(), kScreenColumns);
  for (std::size_t i = 0; i < shown; ++i)
    picture.cells[start + i].character = static_cast<std::uint8_t>(text[i]);
}

}  // namespace

std::vector<BoardPiece> ParseBoardText(std::string_view bytes) {
  std::vector<BoardPiece> pieces;
  std::size_t at = 0;
  while (const std::optional<BoardPiece> piece = NextPiece(bytes, at)) pieces.push_back(*piece);
  return pieces;
}

BoardPicture DrawBoardText(std::string_view bytes, bool more_follows) {
  BoardPicture picture;
  std::uint8_t attribute = kBoardStartAttribute;
  int rows = 0;
  int column = 1;         // where the next character goes
  bool row_open = false;  // the cursor's row has been started
  // The first cell of the cursor's row, which is started when something
  // is written to it or it is ended; nothing once the picture is full.
  auto current_row = [&]() -> Cell* {
    if (!row_open) {
      if (rows == kBoardPictureRows) return nullptr;
      picture.cells.resize(picture.cells.size() + kScreenColumns, Cell{' ', kBoardStartAttribute});
      ++rows;
      row_open = true;
    }
    return picture.cells.data() + picture.cells.size() - kScreenColumns;
  };
  std::size_t at = 0;
  for (std::optional<BoardPiece> piece; (piece = NextPiece(bytes, at));) {
    if (piece->kind == BoardPiece::Kind::kColour) {
      attribute = piece->value;
      continue;
    }
    Cell* row = current_row();
    if (row == nullptr) {
      picture.cut = "the text goes on past its first " + std::to_string(kBoardPictureRows) + " rows";
      break;
    }
    if (piece->kind == BoardPiece::Kind::kLineEnd) {
      row_open = false;
      column = 1;
      continue;
    }
    row[column - 1] = Cell{piece->value, attribute};
    if (++column > kScreenColumns) {
      row_open = false;
      column = 1;
    }
  }
  // Bytes that were not read are cut, unless an end-of-file mark ended the
  // text before them.
  const bool ended_by_mark = at < bytes.size();
  if (picture.cut.empty() && more_follows && !ended_by_mark)
    picture.cut =
        "the text goes on past its first " + std::to_string(kBoardTextBytes / (1024 * 1024)) + " MiB";
  if (!picture.cut.empty()) AppendNoteRow(picture);
  return picture;
}

}  // namespace tidings
