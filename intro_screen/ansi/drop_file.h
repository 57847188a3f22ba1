// The drop file a board writes for a door: what the door takes from it,
// whichever of the kinds below the board writes.  Each is read strictly, as
// it comes from outside; a file is known by its name (any case) and, under
// any other name, by its content.
//
//   kind          lines   the line               node   alias     time    ANSI      speed  size, set
//   DOOR32.SYS    11      1 type, 2 handle       11     7         9 min   10        3      -
//   DOOR.SYS      21-52   1 COMn: (stdio)        4      36 or 10  19 min  20 GR     2      21 rows
//   DORINFOn.DEF  12-13   4 COMn (stdio)         n      7 + 8     12 min  10        5      -
//   CHAIN.TXT     31-32   stdio                  -      2         16 sec  14        21     9 cols, 10 rows
//   TRIBBS.SYS    18-21   12 port (stdio)        11     19 or 2   7 min   6 Y/N     13     -
//   BBSDEV.DRP    key=value lines, UTF-8: socket= node= alias= minutes= bps= columns= rows=
//                 charset=cp437|utf8 ansi=yes|no (each at most once, all optional)
//
// DOOR32.SYS type 0 and the kinds without a handle put the caller on
// standard input and output (a board on Linux hands a door the caller's
// line there, whatever COM port the file names); DOOR32.SYS type 2 and
// BBSDEV.DRP's socket= name a socket the door inherited (0 too).  DORINFOn
// is node n for n 1-9, 10 for DORINFO0.DEF and 11-36 for DORINFOA-Z.DEF.
//
// Lines end in CR LF or LF; blank lines after the last are allowed.  A
// number is decimal digits only; a text line is printable (no control
// bytes) and at most 80 bytes long (BBSDEV.DRP: UTF-8, at most 160 bytes).
// What is wrong is said with the line's number and what it should have held.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/ansi_encoder.h"

namespace intro {

enum class DropFileKind { kDoor32Sys, kDoorSys, kDorinfoDef, kChainTxt, kTribbsSys, kBbsdevDrp };

// The kind's file name, as boards write it ("DOOR32.SYS", "DORINFO1.DEF" ...).
std::string_view DropFileKindName(DropFileKind kind);

enum class CallerLineKind {
  kStdio,   // standard input and output
  kSerial,  // a serial port's handle: no line this door can use
  kSocket,  // the socket `handle`, inherited
};

struct DropFile {
  DropFileKind kind = DropFileKind::kDoor32Sys;
  CallerLineKind line = CallerLineKind::kStdio;
  int handle = -1;  // the socket (or serial port) when the file names one
  long node = 0;    // 0: the file gives none
  std::string alias;
  std::optional<std::chrono::seconds> time_left;  // none: no limit (BBSDEV.DRP without minutes=)
  bool ansi = true;
  // Where the file said the caller has no ANSI, for the message: "line 10 (emulation)".
  std::string ansi_field;
  long line_bps = 0;  // 0: not known (a local or telnet line)
  std::optional<int> columns, rows;
  Charset charset = Charset::kCp437;  // what the caller's terminal reads
  // What was read and left aside (a key this door does not know), to be
  // named on stderr; the file is still used.
  std::vector<std::string> notes;
};

// The most a drop file may hold; a longer one is not a drop file.
inline constexpr std::size_t kMaxDropFileBytes = 4096;

// The kind a file's name says ("door.sys", "/bbs/node2/DORINFO2.DEF"), or
// nothing for a name that is none of them.  `node` is set by DORINFOn.DEF.
std::optional<DropFileKind> DropFileKindOfName(std::string_view path, long& node);

// The text read as that kind; nothing, and `problem` says what is wrong
// (without the file's name), when it is not one.
std::optional<DropFile> ParseDropFile(DropFileKind kind, std::string_view text, std::string& problem);

// The text read as the kind its name says, or else as the kind its content
// shows; `problem` then begins with the kind it was read as.
std::optional<DropFile> ParseNamedDropFile(std::string_view path, std::string_view text,
                                           std::string& problem);

// The file at `path` read (at most kMaxDropFileBytes) and parsed as above,
// or as `kind` when given; `problem` names the file.
std::optional<DropFile> ReadDropFile(const std::string& path, std::string& problem,
                                     std::optional<DropFileKind> kind = std::nullopt);

}  // namespace intro
