// The error screen: where every run-time error of the news generator ends.
// The one trap lives in the main line (tidings.cpp), which catches RunError
// once and draws this screen; the ERROR banner is shared with the
// configuration-missing screen.
#pragma once

#include "screen/console.h"

namespace tidings {

// The seven rows of the blinking light red ERROR banner (rows 8 to 14).
// Leaves the cursor on (20, 1) and the colours at 14 on 0.  The background
// is left as the caller set it.
void DrawErrorBanner(Console& console);

// The part the error screen and the configuration-missing screen share:
// clears the screen in the current colours, beeps, writes the title and
// maker rows (2 and 3) in cyan on black and draws the banner.  Leaves the
// cursor on (20, 1) and the colours at 14 on 0.
void DrawFailureScreenTop(Console& console);

// DrawFailureScreenTop, then "Es ist Fehler <number> aufgetreten !" on row 20; leaves
// the cursor on (22, 1).  The run ends after it; the caller owns the exit.
void ShowErrorScreen(Console& console, int number);

}  // namespace tidings
