// The one-line editor.  Cell k of the field (k from 1) is screen column
// column + k - 1; the cursor position p runs from 1 to width + 1, where
// width + 1 is the resting cell right after the field.  Every change goes
// through the console: characters that move are read back with ReadCell
// and written again, one cell at a time, in the colours current at the
// call (the editor sets none).  No write reaches column 80 or beyond the
// resting cell, so the console's wrap rule never comes into play.
#include "editor/line_editor.h"

#include <cstdint>

namespace tidings {
namespace {

constexpr char kFill = '_';

// Bytes of the keys the editor knows; the extended keys are `scan` codes.
constexpr std::uint8_t kEnter = 13, kBackspace = 8, kCtrlG = 7, kSectionSign = 21;

class Field {
 public:
  Field(Console& console, int row, int column, int width)
      : console_(console), row_(row), column_(column), width_(width) {}

  void SetUp(std::string_view initialText) {
    console_.Locate(row_, column_);
    console_.Write(std::string(static_cast<std::size_t>(width_), kFill));
    console_.EndLine();
    console_.Locate(row_, column_);
    // Never more than the field: a longer text would run over the resting
    // cell and on into the rest of the row.
    console_.Write(initialText.substr(0, static_cast<std::size_t>(width_)));
    console_.Locate(row_, column_);
    console_.ShowCursor(true);
  }

  // Waits for keys and acts on them until Enter, then reads the field.
  // Broken off, it leaves the field's text in `text_so_far`.
  std::string Run(std::string& text_so_far) {
    try {
      return KeyLoop();
    } catch (const SessionEnd&) {
      text_so_far = ReadBack();
      throw;
    }
  }

 private:
  std::string KeyLoop() {
    for (;;) {
      const Key key = console_.WaitForKey();
      if (key.extended()) {
        switch (key.scan) {
          case scan::kDelete: DeleteAtCursor(); break;
          case scan::kLeft: MoveLeft(); break;
          case scan::kRight: MoveRight(); break;
          case scan::kInsert: insert_ = !insert_; break;
          default: break;  // Home, End, Up, Down, function and Alt keys
        }
        continue;
      }
      const std::uint8_t byte = key.byte;
      if (byte == kEnter) return ReadBack();
      if (byte == kBackspace)
        DeleteLeft();
      else if (byte == kCtrlG)
        DeleteAtCursor();
      else if (byte >= 32 || byte == kSectionSign)
        Type(static_cast<char>(byte));
      // The other control bytes (Tab, Esc, Ctrl-Enter, ...) are ignored.
    }
  }

  int ColumnOf(int cell) const { return column_ + cell - 1; }
  void PlaceCursor() { console_.Locate(row_, ColumnOf(p_)); }
  void Put(int cell, char character) {
    console_.Locate(row_, ColumnOf(cell));
    console_.Write(std::string_view(&character, 1));
  }
  char Get(int cell) const { return static_cast<char>(console_.ReadCell(row_, ColumnOf(cell))); }

  void MoveLeft() {
    if (p_ <= 1) return;
    --p_;
    PlaceCursor();
  }

  // Moves over field cells only: it stops on the last cell.
  void MoveRight() {
    if (p_ >= width_) return;
    ++p_;
    PlaceCursor();
  }

  void Type(char character) {
    if (p_ > width_) {
      // On the resting cell there is no room: beep and replace the last
      // cell's character.  Overwrite mode then rests on the resting cell
      // again; insert mode (reached by typing the last cell in overwrite
      // mode and pressing Ins) keeps the cursor on the last cell, as it
      // does for every character typed there.
      console_.Beep();
      p_ = width_;
      Put(p_, character);
      if (!insert_) ++p_;
      PlaceCursor();
      return;
    }
    if (!insert_) {
      Put(p_, character);
      ++p_;
      PlaceCursor();
      return;
    }
    // Make room: the last cell's character is pushed out without a beep.
    for (int cell = width_ - 1; cell >= p_; --cell) Put(cell + 1, Get(cell));
    Put(p_, character);
    ++p_;
    PlaceCursor();
    if (p_ > width_) {
      console_.Beep();
      p_ = width_;
      PlaceCursor();
    }
  }

  // Ctrl-G and Del: the text right of the cursor moves one cell left and
  // the last cell becomes empty.  Nothing happens on the resting cell.
  void DeleteAtCursor() {
    if (p_ > width_) return;
    for (int cell = p_ + 1; cell <= width_; ++cell) Put(cell - 1, Get(cell));
    Put(width_, kFill);
    PlaceCursor();
  }

  void DeleteLeft() {
    if (p_ <= 1) return;
    --p_;
    DeleteAtCursor();
  }

  // The field stays on the screen as it is; every "_" is left out.
  std::string ReadBack() const {
    std::string text;
    for (int cell = 1; cell <= width_; ++cell) {
      const char character = Get(cell);
      if (character != kFill) text += character;
    }
    return text;
  }

  Console& console_;
  const int row_;
  const int column_;
  const int width_;
  int p_ = 1;
  bool insert_ = true;
};

}  // namespace

std::string EditLine(Console& console, int row, int column, int width, std::string_view initialText,
                     std::string& text_so_far) {
  Field field(console, row, column, width);
  field.SetUp(initialText);
  return field.Run(text_so_far);
}

std::string EditLine(Console& console, int row, int column, int width, std::string_view initialText) {
  std::string unused;
  return EditLine(console, row, column, width, initialText, unused);
}

}  // namespace tidings
