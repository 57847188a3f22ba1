// The "@X" colour codes and the board's line wrap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preview/board_text.h"

namespace tidings {
namespace {

// Pieces as text: characters as themselves, a colour as [AB], a line end as |.
std::string Pieces(std::string_view bytes) {
  std::string out;
  for (const BoardPiece& piece : ParseBoardText(bytes)) {
    switch (piece.kind) {
      case BoardPiece::Kind::kCharacter: out += static_cast<char>(piece.value); break;
      case BoardPiece::Kind::kLineEnd: out += '|'; break;
      // The high four bits are the background, the low four the foreground. Digits come out in
      // upper case, so "@X1f" and "@X1F" both read [1F].
      case BoardPiece::Kind::kColour: {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += '[';
        out += kHex[piece.value >> 4];
        out += kHex[piece.value & 15];
        out += ']';
      }
    }
  }
  return out;
}

TEST(ParseBoardText, ColourCodesAndLineEnds) {
  // A code is @, a capital X and two hex digits of either case; anything else stays text. A failed
  // code must not swallow what follows: in "@X@X07" the second @ still starts a code. LF CR counts
  // as two line ends, unlike CR LF. The 1Ah literal is split because "\x1Ab" would be read as one
  // escape.
  struct Case {
    const char* name;
    std::string bytes;
    std::string pieces;
  } cases[] = {
      {"valid codes", "@X0Ea@X1Fb", "[0E]a[1F]b"},
      {"lower-case hex digits", "@X1f@Xab@Xc0", "[1F][AB][C0]"},
      {"blinking backgrounds 8-F", "@X8E@XFF", "[8E][FF]"},
      {"lower-case x is no code", "@x0E", "@x0E"},
      {"a digit that is no hex digit", "@X0G@XG0", "@X0G@XG0"},
      {"a code cut by the end", "a@X0", "a@X0"},
      {"only @X at the end", "@X", "@X"},
      {"a lone @", "mail@board @", "mail@board @"},
      {"@ before a code", "@@X07", "@[07]"},
      {"a code right after a literal @X", "@X@X07", "@X[07]"},
      {"CR LF, CR and LF are one line end each", "a\r\nb\rc\nd\n\re", "a|b|c|d||e"},
      {"1Ah ends the text",
       "a\x1A"
       "b",
       "a"},
      {"other control bytes are glyphs", "\x01\t\x1B", "\x01\t\x1B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Pieces(c.bytes), c.pieces);
  }
}

std::string RowText(const BoardPicture& picture, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column)
    text += static_cast<char>(picture.At(row, column).character);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is empty.
  // Blanks written at a row's end cannot be told from cells not written.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(DrawBoardText, WrapsAtColumn80AsTheScreenDoes) {
  const std::string eighty(80, 'x');
  // The eightieth character already ends its row, so a line end after it closes a second, empty
  // row and "b" lands in row 3. A row counts once something follows: eighty characters at the end
  // of the text make one row, not two.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;
  } cases[] = {
      {"empty text", "", {}},
      {"final line end adds no row", "a\r\n", {"a"}},
      {"empty lines stay", "a\r\n\r\nb", {"a", "", "b"}},
      {"81 characters wrap", eighty + "yz", {eighty, "yz"}},
      {"80 characters and a line end leave an empty row", eighty + "\r\nb", {eighty, "", "b"}},
      {"80 characters at the end add no row", eighty, {eighty}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BoardPicture picture = DrawBoardText(c.bytes);
    // ASSERT, because the loop below uses the picture's row numbers to index c.rows.
    ASSERT_EQ(picture.rows(), static_cast<int>(c.rows.size()));
    for (int row = 1; row <= picture.rows(); ++row) EXPECT_EQ(RowText(picture, row), c.rows[row - 1]) << row;
  }
}

TEST(DrawBoardText, ColoursCarryAcrossLinesAndCellsNotWrittenAreGreyOnBlack) {
  // The code 1Eh colours "b" and, past the line end, "c" as well. The rest of row 1 stays 07h: a
  // line end does not fill the row with the current background.
  const BoardPicture picture = DrawBoardText("a@X1Eb\r\nc@X8Fd");
  ASSERT_EQ(picture.rows(), 2);
  EXPECT_EQ(picture.At(1, 1), (Cell{'a', 0x07}));
  EXPECT_EQ(picture.At(1, 2), (Cell{'b', 0x1E}));
  EXPECT_EQ(picture.At(1, 3), (Cell{' ', 0x07}));
  EXPECT_EQ(picture.At(2, 1), (Cell{'c', 0x1E}));
  EXPECT_EQ(picture.At(2, 2), (Cell{'d', 0x8F}));
}

// A text is drawn up to kBoardPictureRows rows, and up to the bytes read;
// beyond either the picture ends with a note row that says what was cut.
TEST(DrawBoardText, ALongTextIsCutAndSaysSo) {
  // Gives exactly `count` rows, since the final line end adds none.
  auto lines = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "a\r\n";
    return text;
  };
  // The limits are spelled out here rather than built from kBoardPictureRows, so a change of that
  // constant has to be followed in these words.
  const std::string rows_cut = "the text goes on past its first 1000 rows";
  const std::string bytes_cut = "the text goes on past its first 1 MiB";
  // `rows` includes the note row: "a\r\nb" with more to follow makes 2 + 1 = 3. Colour codes after
  // the last row draw nothing and so cut nothing. When both limits apply the note names the rows.
  // After 1Ah the unread bytes would not be drawn, so no note appears. The byte limit is reported
  // by `more_follows`, not by the text's length: 4 MiB without it is cut by rows.
  struct Case {
    const char* name;
    std::string bytes;
    bool more_follows;
    int rows;
    std::string cut;
  } cases[] = {
      {"exactly the most rows", lines(kBoardPictureRows), false, kBoardPictureRows, ""},
      {"colour codes after the last row", lines(kBoardPictureRows) + "@X1E@X07", false, kBoardPictureRows,
       ""},
      {"one row more", lines(kBoardPictureRows) + "b", false, kBoardPictureRows + 1, rows_cut},
      {"an empty row more", lines(kBoardPictureRows) + "\r\n", false, kBoardPictureRows + 1, rows_cut},
      {"4 MiB of line feeds", std::string(4 << 20, '\n'), false, kBoardPictureRows + 1, rows_cut},
      {"bytes not read", "a\r\nb", true, 3, bytes_cut},
      {"bytes not read and too many rows", lines(kBoardPictureRows + 1), true, kBoardPictureRows + 1,
       rows_cut},
      {"an end-of-file mark before the bytes not read", "a\x1A", true, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BoardPicture picture = DrawBoardText(c.bytes, c.more_follows);
    // ASSERT, because the checks below read the picture's last row by this number.
    ASSERT_EQ(picture.rows(), c.rows);
    EXPECT_EQ(picture.cut, c.cut);
    // Without a cut the last row is ordinary text, not a note.
    if (c.cut.empty()) continue;
    EXPECT_EQ(RowText(picture, picture.rows()), " The preview ends here: " + c.cut + ".");
    // The note's text ends well before column 80, so this shows that its colour runs across the
    // full row.
    EXPECT_EQ(picture.At(picture.rows(), kScreenColumns).attribute, kBoardNoteAttribute);
  }
}

}  // namespace
}  // namespace tidings
