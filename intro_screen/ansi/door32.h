// The DOOR32.SYS drop file a board writes for a door: eleven lines, read
// strictly, as it comes from outside.
//
//   line  what                          taken as
//      1  communication type            0 local (standard input and output),
//                                       1 serial (not supported), 2 telnet socket
//      2  the socket's handle           a file descriptor the door inherited
//      3  line speed in bps             0 unknown: paced by the socket alone
//      4  the BBS software's name       text
//      5  the user's record number      a number
//      6  the caller's real name        text
//      7  the caller's handle           text
//      8  security level                a number
//      9  minutes left                  a number: the door ends when they are up
//     10  emulation                     0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max
//     11  node number                   a number
//
// Lines end in CR LF or LF; blank lines after the eleventh are allowed.
// A number is decimal digits only; a text line is printable (no control
// bytes) and at most 80 bytes long.  What is wrong is said with the line's
// number and what it should have held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace intro {

enum class CommunicationType { kLocal = 0, kSerial = 1, kTelnet = 2 };

struct Door32 {
  CommunicationType type = CommunicationType::kLocal;
  int handle = -1;
  long line_bps = 0;
  std::string bbs_name;
  long user_record = 0;
  std::string real_name, user_handle;
  long security_level = 0;
  long minutes_left = 0;
  int emulation = 1;
  long node = 0;
};

// The most a drop file may hold; a longer one is not a drop file.
inline constexpr std::size_t kMaxDropFileBytes = 4096;

// The drop file's text read; nothing, and `problem` says what is wrong
// (without the file's name), when it is not a DOOR32.SYS as above.
std::optional<Door32> ParseDoor32(std::string_view text, std::string& problem);

// The file at `path` read (at most kMaxDropFileBytes) and parsed; `problem`
// names the file.
std::optional<Door32> ReadDoor32(const std::string& path, std::string& problem);

}  // namespace intro
