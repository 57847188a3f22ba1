// The terminal modes for raw key input.
#include "platform/terminal_modes.h"

#include <cerrno>

namespace platform {

termios RawKeyModes(const termios& saved, LineFraming framing) {
  termios raw = saved;
  // Input bytes as they come: no CR/NL translation (Enter stays CR), no
  // eighth bit stripped, no XON/XOFF flow control (Ctrl-S and Ctrl-Q are
  // keys), a break neither ignored nor a signal, and no parity marks (which
  // would double every 0xFF byte).
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  // Keys one by one rather than lines, none echoed, Ctrl-C, Ctrl-Z and
  // Ctrl-\ keys rather than signals, Ctrl-V no escape.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // The character size and parity, when they are ours to set.
  if (framing == LineFraming::kEightBitsNoParity)
    raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  // A read returns at once with what has come, or nothing: the programs
  // wait in poll and draw frames meanwhile.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool SetTerminalModes(int fd, const termios& modes, int when) {
  if (tcsetattr(fd, when, &modes) != 0) return false;
  // tcsetattr succeeds when the terminal took any of the changes: the ones
  // key reading stands on are read back.
  termios now{};
  if (tcgetattr(fd, &now) != 0) return false;
  constexpr tcflag_t kLineModes = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
  const bool taken = (now.c_lflag & kLineModes) == (modes.c_lflag & kLineModes) &&
                     now.c_cc[VMIN] == modes.c_cc[VMIN] && now.c_cc[VTIME] == modes.c_cc[VTIME];
  if (!taken) errno = EINVAL;
  return taken;
}

}  // namespace platform
