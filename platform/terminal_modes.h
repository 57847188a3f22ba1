// The terminal modes for reading keys one by one: one set of changes for
// both programs' terminals, the terminal of one's own and a board's line.
#pragma once

#include <termios.h>

namespace platform {

// Who owns the line's character framing (size and parity).
enum class LineFraming {
  kKeep,               // a board's line: its size and parity are the board's setting
  kEightBitsNoParity,  // a terminal of one's own: 8-bit bytes, so UTF-8 keys arrive whole
};

// `saved` changed for raw key input: every byte as typed, none echoed,
// none turned into a signal or into another byte; a read returns what has
// come and never waits (both programs poll before they read).
termios RawKeyModes(const termios& saved, LineFraming framing);

// Sets `modes` on the terminal `fd` (tcsetattr with `when`: TCSANOW,
// TCSADRAIN or TCSAFLUSH) and reads them back: true when the terminal took
// the line discipline's modes and the read timing (tcsetattr succeeds when
// it takes any change), false with errno set otherwise.
bool SetTerminalModes(int fd, const termios& modes, int when);

}  // namespace platform
