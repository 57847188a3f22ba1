// Raw key modes: on a pseudo-terminal every byte comes through as typed,
// none echoed, none a signal; the framing is changed only when it is ours;
// a descriptor that is no terminal is refused.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_descriptor.h"
#include "platform/terminal_modes.h"

namespace platform {
namespace {

TEST(RawKeyModesTest, FramingChangesOnlyWhenItIsOurs) {
  termios seven_even{};
  seven_even.c_cflag = CS7 | PARENB | CREAD;
  seven_even.c_lflag = ECHO | ICANON | ISIG | IEXTEN;
  seven_even.c_cc[VMIN] = 1;
  const struct Case {
    LineFraming framing;
    tcflag_t framing_bits;
  } cases[] = {{LineFraming::kKeep, CS7 | PARENB}, {LineFraming::kEightBitsNoParity, CS8}};
  for (const Case& c : cases) {
    const termios raw = RawKeyModes(seven_even, c.framing);
    EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB), c.framing_bits);
    EXPECT_EQ(raw.c_cflag & CREAD, static_cast<tcflag_t>(CREAD));
    EXPECT_EQ(raw.c_lflag, 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 0);
  }
}

TEST(RawKeyModesTest, EveryByteComesThroughAsTypedOnATerminal) {
  int controller_fd = -1, terminal_fd = -1;
  ASSERT_EQ(openpty(&controller_fd, &terminal_fd, nullptr, nullptr, nullptr), 0);
  const UniqueFd controller(controller_fd), terminal(terminal_fd);
  termios saved{};
  ASSERT_EQ(tcgetattr(terminal.get(), &saved), 0);
  ASSERT_TRUE(SetTerminalModes(terminal.get(), RawKeyModes(saved, LineFraming::kEightBitsNoParity), TCSANOW));

  // Enter, Ctrl-C, Ctrl-S, Ctrl-V, a byte with the eighth bit, no newline.
  const std::string typed = "a\r\x03\x13\x16\xff";
  ASSERT_EQ(write(controller.get(), typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  std::string got;
  char buffer[64];
  pollfd in{terminal.get(), POLLIN, 0};
  while (got.size() < typed.size() && poll(&in, 1, 2000) == 1) {
    const ssize_t n = read(terminal.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, typed);
  // Nothing echoed, and a read with nothing waiting returns at once.
  pollfd echo{controller.get(), POLLIN, 0};
  EXPECT_EQ(poll(&echo, 1, 0), 0);
  EXPECT_EQ(read(terminal.get(), buffer, sizeof buffer), 0);
}

TEST(RawKeyModesTest, ADescriptorThatIsNoTerminalIsRefused) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const UniqueFd reading(ends[0]), writing(ends[1]);
  errno = 0;
  EXPECT_FALSE(SetTerminalModes(reading.get(), termios{}, TCSANOW));
  EXPECT_EQ(errno, ENOTTY);
}

}  // namespace
}  // namespace platform
