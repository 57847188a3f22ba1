// The screen model of the text console.
//
// Write rule: a text of at most 80 bytes that does not fit between the
// cursor and column 80 starts on column 1 of the next row.  Writing past
// column 80 goes on in column 1 of the next row; going down from row 25
// scrolls the screen up one row, the new row blank in the current colours.
// A write whose last byte lands in (25, 80) leaves that scroll pending
// until the next output (a write or an end of line); setting the cursor or
// clearing the screen drops it.
#include "screen/console.h"

#include <algorithm>

#include "base/cp437.h"
#include "base/run_error.h"

namespace tidings {
namespace {

void CheckRange(int value, int low, int high, const char* what) {
  if (value < low || value > high)
    throw RunError(error::kIllegalFunctionCall, std::string(what) + " " + std::to_string(value) +
                                                    " out of range " + std::to_string(low) + "-" +
                                                    std::to_string(high));
}

}  // namespace

std::string ScreenText(const Screen& screen, bool trim) {
  std::string out;
  std::size_t kept = 0;  // length of out up to the last non-empty row
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string line;
    for (int column = 1; column <= kScreenColumns; ++column)
      AppendUtf8(line, Cp437ToUnicode(screen.At(row, column).character));
    if (trim) {
      auto end = line.find_last_not_of(' ');
      line.erase(end == std::string::npos ? 0 : end + 1);
    }
    out += line;
    out += '\n';
    if (!trim || line.size() > 0) kept = out.size();
  }
  out.resize(kept);
  return out;
}

std::string ScreenAttributes(const Screen& screen) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      auto a = screen.At(row, column).attribute;
      out += kHex[a >> 4];
      out += kHex[a & 15];
    }
    out += '\n';
  }
  return out;
}

void Console::SetTextMode() {
  attribute_ = 0x07;
  changed_ = true;
}

void Console::Clear() {
  screen_.cells.fill(Cell{' ', attribute_});
  screen_.cursor_row = 1;
  screen_.cursor_column = 1;
  pending_scroll_ = false;
  changed_ = true;
}

void Console::SetColour(std::optional<int> foreground, std::optional<int> background) {
  if (foreground) CheckRange(*foreground, 0, 31, "foreground colour");
  if (background) CheckRange(*background, 0, 15, "background colour");
  int attr = attribute_;
  if (foreground) attr = (attr & 0x70) | (*foreground & 15) | ((*foreground & 16) << 3);
  if (background) attr = (attr & 0x8F) | ((*background & 7) << 4);
  attribute_ = static_cast<std::uint8_t>(attr);
}

void Console::Locate(std::optional<int> row, std::optional<int> column) {
  if (row) CheckRange(*row, 1, kScreenRows, "row");
  if (column) CheckRange(*column, 1, kScreenColumns, "column");
  if (row) screen_.cursor_row = *row;
  if (column) screen_.cursor_column = *column;
  pending_scroll_ = false;
  changed_ = true;
}

void Console::ShowCursor(bool visible) {
  screen_.cursor_visible = visible;
  changed_ = true;
}

void Console::ScrollUp() {
  std::copy(screen_.cells.begin() + kScreenColumns, screen_.cells.end(), screen_.cells.begin());
  std::fill(screen_.cells.end() - kScreenColumns, screen_.cells.end(), Cell{' ', attribute_});
}

void Console::NextRow() {
  screen_.cursor_column = 1;
  if (screen_.cursor_row == kScreenRows)
    ScrollUp();
  else
    ++screen_.cursor_row;
}

void Console::ResolvePendingScroll() {
  if (!pending_scroll_) return;
  pending_scroll_ = false;
  NextRow();
}

void Console::Write(std::string_view text) {
  CheckBreak();
  if (text.empty()) return;
  ResolvePendingScroll();
  changed_ = true;
  if (text.size() <= kScreenColumns && screen_.cursor_column > 1 &&
      screen_.cursor_column - 1 + static_cast<int>(text.size()) > kScreenColumns)
    NextRow();
  for (char c : text) {
    if (pending_scroll_) ResolvePendingScroll();
    screen_.At(screen_.cursor_row, screen_.cursor_column) = Cell{static_cast<std::uint8_t>(c), attribute_};
    if (screen_.cursor_column < kScreenColumns)
      ++screen_.cursor_column;
    else if (screen_.cursor_row < kScreenRows)
      NextRow();
    else
      pending_scroll_ = true;
  }
}

void Console::EndLine() {
  ResolvePendingScroll();
  NextRow();
  changed_ = true;
}

std::uint8_t Console::ReadCell(int row, int column) const {
  CheckRange(row, 1, kScreenRows, "row");
  CheckRange(column, 1, kScreenColumns, "column");
  return screen_.At(row, column).character;
}

void Console::ShowIfChanged() {
  if (!changed_) return;
  host_.Show(screen_);
  changed_ = false;
}

Key Console::WaitForKey() {
  for (;;) {
    CheckBreak();
    ShowIfChanged();
    const std::optional<Key> key = host_.ReadKey(kWaitForever);
    // A break pressed while waiting ends the run; the key that came with
    // it, and any others waiting, are discarded.
    CheckBreak();
    if (key) return *key;
  }
}

void Console::Beep() {
  ShowIfChanged();
  host_.Beep();
}

void Console::KeepFinalScreen() {
  host_.Show(screen_);
  changed_ = false;
  host_.KeepFinalScreen(screen_);
}

void Console::CheckBreak() {
  if (host_.BreakRequested()) throw SessionEnd{0, {}, /*interrupted=*/true};
}

}  // namespace tidings
