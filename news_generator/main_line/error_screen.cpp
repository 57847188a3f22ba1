// The error screen and the ERROR banner.  Every position and text is
// fixed, so with a working console nothing here can fail.
#include "main_line/error_screen.h"

#include <string>

#include "base/screen_texts.h"

namespace tidings {

void DrawErrorBanner(Console& console) {
  // Light red (12) plus 16 for blinking; the background stays.
  console.SetColour(28);
  for (const BannerRow& banner_row : kErrorBanner) {
    console.Locate(banner_row.row, banner_row.column);
    console.Write(banner_row.text);
    console.EndLine();
  }
  // From row 15 down to row 20.
  for (int i = 0; i < 5; ++i) console.EndLine();
  console.SetColour(14, 0);
}

void DrawFailureScreenTop(Console& console) {
  console.Clear();
  console.Beep();
  console.SetColour(3, 0);
  console.Locate(2, 1);
  console.Write(kProgramTitleRow);
  console.EndLine();
  console.Write(kMakerRow);
  console.EndLine();
  DrawErrorBanner(console);
}

void ShowErrorScreen(Console& console, int number) {
  DrawFailureScreenTop(console);
  // One blank on each side of the number, whatever its number of digits.
  std::string sentence(kErrorSentenceStart);
  sentence += ' ';
  sentence += std::to_string(number);
  sentence += ' ';
  sentence += kErrorSentenceEnd;
  console.Write(sentence);
  console.EndLine();
  console.EndLine();
}

}  // namespace tidings
