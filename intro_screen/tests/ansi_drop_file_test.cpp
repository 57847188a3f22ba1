// The drop files a board writes for a door, every kind: what the door takes
// from a well-formed one, known by its name or by its content, what it says
// about a broken one, and the door's settings made of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ansi/door_display.h"
#include "ansi/drop_file.h"

namespace intro {
namespace {

// A file of `lines` with line `line` (1-based) replaced by `value`.
std::string Numbered(std::vector<std::string> lines, int line = 0, const std::string& value = {},
                     const std::string& end = "\r\n") {
  if (line > 0) lines.at(static_cast<std::size_t>(line - 1)) = value;
  std::string text;
  // The last line gets its line end too, so a case can append "extra\r\n" and have exactly one
  // line more.
  for (const std::string& l : lines) text += l + end;
  return text;
}

std::string Door32(int line = 0, const std::string& value = {}, const std::string& end = "\r\n") {
  return Numbered({"2", "5", "38400", "Mystic BBS", "12", "Jane Caller", "jc", "20", "45", "1", "3"}, line,
                  value, end);
}

// The 52 lines of a DOOR.SYS: what the door reads set, the rest as a board
// might fill them.
std::string DoorSys(int line = 0, const std::string& value = {}, std::size_t count = 52) {
  // The filler "0" is a valid number, so an unset line does not by itself break a numeric field.
  // `count` sets the length of the file, for the short form and for one too short to be read.
  std::vector<std::string> lines(count, "0");
  const std::vector<std::pair<int, std::string>> set = {
      {1, "COM1:"},        {2, "38400"},    {3, "8"},   {4, "2"},   {5, "115200"}, {6, "Y"},
      {10, "JANE CALLER"}, {11, "Anytown"}, {19, "45"}, {20, "GR"}, {21, "24"},    {36, "jc"}};
  for (const auto& [n, v] : set) {
    if (static_cast<std::size_t>(n) <= count) lines[static_cast<std::size_t>(n - 1)] = v;
  }
  return Numbered(lines, line, value);
}

std::string Dorinfo(int line = 0, const std::string& value = {}) {
  return Numbered({"HARBOR BBS", "Sys", "Op", "COM1", "38400 BAUD,N,8,1", "0", "JANE", "CALLER", "Anytown",
                   "1", "30", "45", "-1"},
                  line, value);
}

std::string Chain(int line = 0, const std::string& value = {}) {
  std::vector<std::string> lines(31, "0");
  const std::vector<std::pair<int, std::string>> set = {
      {1, "27"},  {2, "jc"},    {3, "Jane Caller"},         {8, "10/14/91"}, {9, "132"}, {10, "50"},
      {14, "1"},  {16, "2700"}, {17, "C:\\WWIV\\GFILES\\"}, {21, "38400"},   {22, "1"},  {23, "HARBOR BBS"},
      {31, "8N1"}};
  // No check of the length is needed here as in DoorSys: the highest line set is 31, the size of
  // the vector.
  for (const auto& [n, v] : set) lines[static_cast<std::size_t>(n - 1)] = v;
  return Numbered(lines, line, value);
}

std::string Tribbs(int line = 0, const std::string& value = {}) {
  return Numbered({"12",       "JANE CALLER", "secret",     "20",        "N",  "Y",     "45",
                   "555-0100", "Anytown",     "01/01/70",   "2",         "1",  "38400", "115200",
                   "Y",        "Y",           "HARBOR BBS", "The Sysop", "jc", "0",     "N"},
                  line, value);
}

// It begins with a comment line, uses bare LF and sets a socket of 0, a valid descriptor that must
// not be taken for "no socket". The alias holds a two-byte UTF-8 letter, to come through
// unchanged.
const std::string kBbsdev =
    "# written by the board\nsocket=0\nnode=2\nalias=J\xC3\xA4ne\nminutes=45\nbps=0\ncolumns=132\nrows=50\n"
    "charset=utf8\n";

// What the door took from a file, in one line to compare.
std::string Taken(const DropFile& drop) {
  // The names are picked by the numeric value of the line kind, so their order must follow the
  // enum's. A new kind needs its name here, or the index runs past the array.
  const char* lines[] = {"stdio", "serial", "socket"};
  std::string taken = std::string(DropFileKindName(drop.kind)) + " " + lines[static_cast<int>(drop.line)];
  // The handle is left out for stdio, so the expected texts do not depend on what the field holds
  // there.
  if (drop.line != CallerLineKind::kStdio) taken += " " + std::to_string(drop.handle);
  taken += " node " + std::to_string(drop.node) + " alias " + drop.alias;
  // "none" keeps a file that gives no time apart from one that gives 0 seconds.
  taken += " time " + (drop.time_left ? std::to_string(drop.time_left->count()) : std::string("none"));
  taken += drop.ansi ? " ansi" : " no-ansi";
  taken += " bps " + std::to_string(drop.line_bps);
  // A "-" stands for a size the file does not give. DOOR.SYS has a screen length but no width
  // here, hence "-x24".
  taken += " size " + (drop.columns ? std::to_string(*drop.columns) : "-") + "x" +
           (drop.rows ? std::to_string(*drop.rows) : "-");
  taken += drop.charset == Charset::kUtf8 ? " utf8" : " cp437";
  return taken;
}

// Each kind is read twice, once under its own name and once as "drop", where only the content can
// tell the kind. Both ways should take the same values, save the node of a DORINFO file.
TEST(DropFileTest, TakesWhatEachKindGivesKnownByItsNameOrItsContent) {
  struct Case {
    const char* path;
    std::string text;
    std::string taken;
  };
  // A name counts without its directory and in either case of letters. For DORINFOn.DEF the
  // character before the dot gives the node: 1 is 1, 0 is 10 and B is 12; under the name "drop"
  // there is none, so node 0. A speed that is "KB" in CHAIN.TXT or "0 BAUD" in DORINFO1.DEF
  // becomes 0, and blank lines after the 11 of a DOOR32.SYS are not counted.
  const Case cases[] = {
      {"DOOR32.SYS", Door32(), "DOOR32.SYS socket 5 node 3 alias jc time 2700 ansi bps 38400 size -x- cp437"},
      {"/bbs/node1/door32.sys", Door32(0, {}, "\n") + "\n\n",
       "DOOR32.SYS socket 5 node 3 alias jc time 2700 ansi bps 38400 size -x- cp437"},
      {"door32.sys", Door32(1, "0"),
       "DOOR32.SYS stdio node 3 alias jc time 2700 ansi bps 38400 size -x- cp437"},
      {"DOOR.SYS", DoorSys(), "DOOR.SYS stdio node 2 alias jc time 2700 ansi bps 38400 size -x24 cp437"},
      // The 31-line DOOR.SYS has no alias: the caller's name.
      {"door.sys", DoorSys(0, {}, 31),
       "DOOR.SYS stdio node 2 alias JANE CALLER time 2700 ansi bps 38400 size -x24 cp437"},
      {"DORINFO1.DEF", Dorinfo(),
       "DORINFO1.DEF stdio node 1 alias JANE CALLER time 2700 ansi bps 38400 size -x- cp437"},
      {"node/dorinfo0.def", Dorinfo(),
       "DORINFO1.DEF stdio node 10 alias JANE CALLER time 2700 ansi bps 38400 size -x- cp437"},
      {"DORINFOB.DEF", Dorinfo(5, "0 BAUD,N,8,1"),
       "DORINFO1.DEF stdio node 12 alias JANE CALLER time 2700 ansi bps 0 size -x- cp437"},
      {"CHAIN.TXT", Chain(), "CHAIN.TXT stdio node 0 alias jc time 2700 ansi bps 38400 size 132x50 cp437"},
      {"chain.txt", Chain(21, "KB"),
       "CHAIN.TXT stdio node 0 alias jc time 2700 ansi bps 0 size 132x50 cp437"},
      {"TRIBBS.SYS", Tribbs(), "TRIBBS.SYS stdio node 2 alias jc time 2700 ansi bps 38400 size -x- cp437"},
      {"BBSDEV.DRP", kBbsdev,
       "BBSDEV.DRP socket 0 node 2 alias J\xC3\xA4ne time 2700 ansi bps 0 size 132x50 utf8"},
      {"bbsdev.drp", "alias=x\r\n", "BBSDEV.DRP stdio node 0 alias x time none ansi bps 0 size -x- cp437"},
      // Under other names: by the content.
      {"drop", Door32(), "DOOR32.SYS socket 5 node 3 alias jc time 2700 ansi bps 38400 size -x- cp437"},
      {"drop", DoorSys(), "DOOR.SYS stdio node 2 alias jc time 2700 ansi bps 38400 size -x24 cp437"},
      {"drop", Dorinfo(),
       "DORINFO1.DEF stdio node 0 alias JANE CALLER time 2700 ansi bps 38400 size -x- cp437"},
      {"drop", Chain(), "CHAIN.TXT stdio node 0 alias jc time 2700 ansi bps 38400 size 132x50 cp437"},
      {"drop", Tribbs(), "TRIBBS.SYS stdio node 2 alias jc time 2700 ansi bps 38400 size -x- cp437"},
      {"drop", kBbsdev, "BBSDEV.DRP socket 0 node 2 alias J\xC3\xA4ne time 2700 ansi bps 0 size 132x50 utf8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + ": " + c.taken);
    std::string problem;
    const std::optional<DropFile> drop = ParseNamedDropFile(c.path, c.text, problem);
    // The result is dereferenced next, so an empty one must end the test here; the parser's own
    // message then says why.
    ASSERT_TRUE(drop) << problem;
    EXPECT_EQ(Taken(*drop), c.taken);
  }
}

// The messages are compared word for word, since they are what a sysop sees: they name the line,
// the field, the allowed range and the value found. A changed wording in the parser must be
// changed here too.
TEST(DropFileTest, SaysWhichLineIsWrongAndWhatItShouldHold) {
  struct Case {
    const char* path;
    std::string text;
    std::string problem;
  };
  // The cases sit on the borders of the ranges: 20 lines where 21 is the least, 81 characters
  // where 80 fit, 1000 where 999 is the most. A number too large for an int gets the range
  // message, not a wrapped value. In "J\xE4ne" the byte E4 opens a three-byte UTF-8 sequence, but
  // an "n" follows, so the line is not UTF-8.
  const Case cases[] = {
      {"DOOR32.SYS", "", "a DOOR32.SYS has 11 lines, this one 0"},
      {"DOOR32.SYS", "2\r\n5\r\n", "a DOOR32.SYS has 11 lines, this one 2"},
      {"DOOR32.SYS", Door32() + "extra\r\n", "a DOOR32.SYS has 11 lines, this one 12"},
      {"DOOR32.SYS", Door32(1, "3"), "line 1 (communication type) should be a number from 0 to 2, not '3'"},
      {"DOOR32.SYS", Door32(2, "-1"),
       "line 2 (socket handle) should be a number from 0 to 2147483647, not '-1'"},
      {"DOOR32.SYS", Door32(3, "38400 baud"),
       "line 3 (line speed) should be a number from 0 to 2147483647, not '38400 baud'"},
      {"DOOR32.SYS", Door32(9, "99999999999999999999"),
       "line 9 (minutes left) should be a number from 0 to 2147483647, not '99999999999999999999'"},
      {"DOOR32.SYS", Door32(11, ""), "line 11 (node number) should be a number from 0 to 2147483647, not ''"},
      {"DOOR32.SYS", Door32(6, "Jane\x1b[2J"),
       "line 6 (real name) should be text without control characters, not 'Jane\x1b[2J'"},
      {"DOOR32.SYS", Door32(4, std::string(81, 'x')),
       "line 4 (BBS software) should be at most 80 characters long"},
      {"DOOR32.SYS", Door32(10, "5"), "line 10 (emulation) should be a number from 0 to 4, not '5'"},
      {"DOOR.SYS", DoorSys(0, {}, 20), "a DOOR.SYS has 21 to 52 lines, this one 20"},
      {"DOOR.SYS", DoorSys(1, "LPT1:"), "line 1 (COM port) should be COM0: to COM255:, not 'LPT1:'"},
      {"DOOR.SYS", DoorSys(19, "many"),
       "line 19 (minutes left) should be a number from 0 to 2147483647, not 'many'"},
      {"DOOR.SYS", DoorSys(20, "RIP"), "line 20 (graphics mode) should be GR, NG or 7E, not 'RIP'"},
      {"DOOR.SYS", DoorSys(21, "1000"),
       "line 21 (screen length) should be a number from 0 to 999, not '1000'"},
      {"DOOR.SYS", DoorSys(36, "j\tc"),
       "line 36 (alias) should be text without control characters, not 'j\tc'"},
      {"DORINFO1.DEF", Dorinfo() + "x\r\n", "a DORINFO1.DEF has 12 to 13 lines, this one 14"},
      {"DORINFO1.DEF", Dorinfo(4, "COMX"), "line 4 (COM port) should be COM0 to COM255, not 'COMX'"},
      {"DORINFO1.DEF", Dorinfo(5, "fast"),
       "line 5 (line speed) should be a number from 0 to 2147483647 (and its rest), not 'fast'"},
      {"DORINFO1.DEF", Dorinfo(10, "4"), "line 10 (graphics) should be a number from 0 to 3, not '4'"},
      {"CHAIN.TXT", Chain() + "x\r\ny\r\n", "a CHAIN.TXT has 31 to 32 lines, this one 33"},
      {"CHAIN.TXT", Chain(9, "wide"), "line 9 (screen columns) should be a number from 0 to 999, not 'wide'"},
      {"CHAIN.TXT", Chain(14, "2"), "line 14 (ANSI) should be a number from 0 to 1, not '2'"},
      {"CHAIN.TXT", Chain(16, "-5"),
       "line 16 (seconds left) should be a number from 0 to 2147483647, not '-5'"},
      {"TRIBBS.SYS", "1\r\n", "a TRIBBS.SYS has 18 to 21 lines, this one 1"},
      {"TRIBBS.SYS", Tribbs(6, "maybe"), "line 6 (ANSI) should be Y or N, not 'maybe'"},
      {"TRIBBS.SYS", Tribbs(11, "two"),
       "line 11 (node number) should be a number from 0 to 2147483647, not 'two'"},
      {"BBSDEV.DRP", "", "a BBSDEV.DRP has key=value lines, this one none"},
      {"BBSDEV.DRP", "node=1\nsocket 5\n", "line 2 should be key=value, not 'socket 5'"},
      {"BBSDEV.DRP", "node=1\nnode=2\n", "line 2 gives node= a second time"},
      {"BBSDEV.DRP", "charset=latin1\n", "line 1 (charset) should be utf8 or cp437, not 'latin1'"},
      {"BBSDEV.DRP", "rows=0\n", "line 1 (rows) should be a number from 1 to 999, not '0'"},
      {"BBSDEV.DRP", "alias=J\xE4ne\n", "line 1 should be UTF-8 text"},
      {"BBSDEV.DRP", "alias=a\x1b[2J\n",
       "line 1 should be text without control characters, not 'alias=a\x1b[2J'"},
      // Under another name, the kind the content showed is said first.
      {"drop", DoorSys(19, "many"),
       "read as a DOOR.SYS: line 19 (minutes left) should be a number from 0 to 2147483647, not 'many'"},
      {"drop", "just\r\nthree\r\nlines\r\n",
       "not a drop file this door reads (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, CHAIN.TXT, TRIBBS.SYS or "
       "BBSDEV.DRP); name it as its board does"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + ": " + c.problem);
    // A fresh string for each case, so a message left by the case before cannot pass for this
    // one's.
    std::string problem;
    EXPECT_FALSE(ParseNamedDropFile(c.path, c.text, problem));
    EXPECT_EQ(problem, c.problem);
  }
}

// A key the door does not know is no error: the file is still accepted, the known keys around it
// count, and the key is reported in the notes.
TEST(DropFileTest, AnUnknownBbsdevKeyIsNamedAndLeftAside) {
  std::string problem;
  const std::optional<DropFile> drop = ParseNamedDropFile("BBSDEV.DRP", "node=4\ncolour=blue\n", problem);
  ASSERT_TRUE(drop) << problem;
  EXPECT_EQ(drop->node, 4);
  EXPECT_EQ(drop->notes, std::vector<std::string>{"line 2: unknown key 'colour', left aside"});
}

// The settings come from the drop file first, then from the values passed beside it: the flag for
// sixteen backgrounds, a line speed and a limit in seconds. `settings` and `problem` are reused
// from step to step, so the order of the checks matters.
TEST(DropFileTest, TheSettingsTakeTheLineTheCallerAndTheShorterTime) {
  std::string problem;
  const std::optional<DropFile> door32 = ParseDropFile(DropFileKind::kDoor32Sys, Door32(), problem);
  ASSERT_TRUE(door32);
  std::optional<DoorSettings> settings = DoorSettingsFor(door32, false, std::nullopt, std::nullopt, problem);
  ASSERT_TRUE(settings) << problem;
  EXPECT_EQ(settings->line.in_fd, 5);
  EXPECT_EQ(settings->line.out_fd, 5);
  EXPECT_TRUE(settings->line.telnet);
  EXPECT_EQ(settings->line_bps, 38400);
  EXPECT_EQ(settings->time_left, std::chrono::minutes(45));
  EXPECT_EQ(settings->node, 3);
  EXPECT_EQ(settings->alias, "jc");
  settings = DoorSettingsFor(door32, true, 115200, 60, problem);
  // The speed passed in replaces the file's 38400. Of the two times the shorter holds: 60 seconds
  // against the 2700 of the file.
  EXPECT_EQ(settings->line_bps, 115200);
  EXPECT_EQ(settings->time_left, std::chrono::seconds(60));
  EXPECT_EQ(settings->backgrounds, Backgrounds::kSixteen);
  // Without a drop file: standard input and output, no limit but --seconds.
  settings = DoorSettingsFor(std::nullopt, false, std::nullopt, std::nullopt, problem);
  EXPECT_EQ(settings->line.in_fd, 0);
  EXPECT_EQ(settings->line.out_fd, 1);
  EXPECT_FALSE(settings->line.telnet);
  // No time at all is expected here, which is not the same as a limit of 0 seconds.
  EXPECT_FALSE(settings->time_left);
  // More minutes than a year's are a year's.
  settings = DoorSettingsFor(ParseDropFile(DropFileKind::kDoor32Sys, Door32(9, "2147483647"), problem), false,
                             {}, {}, problem);
  // The limit is 366 days of 24 hours, or 31,622,400 seconds. The 2147483647 minutes of the file
  // would be over 128 thousand million seconds, more than 32 bits hold.
  EXPECT_EQ(settings->time_left, std::chrono::hours(24 * 366));
  // The caller's screen and character set, and a socket on descriptor 0.
  settings =
      DoorSettingsFor(ParseDropFile(DropFileKind::kBbsdevDrp, kBbsdev, problem), false, {}, {}, problem);
  ASSERT_TRUE(settings) << problem;
  EXPECT_EQ(settings->line.in_fd, 0);
  // Descriptor 0 is also what a run without a drop file reads from, so the number alone proves
  // little. Telnet being on shows that the 0 was taken as the file's socket, not as standard
  // input.
  EXPECT_TRUE(settings->line.telnet);
  EXPECT_EQ(settings->screen_cols, 132);
  EXPECT_EQ(settings->screen_rows, 50);
  EXPECT_EQ(settings->charset, Charset::kUtf8);
  // A serial line and a terminal without ANSI are refused, where the file says so.
  EXPECT_FALSE(DoorSettingsFor(ParseDropFile(DropFileKind::kDoor32Sys, Door32(1, "1"), problem), false, {},
                               {}, problem));
  // rfind with position 0 compares just the beginning, so the advice that follows in the message
  // may change without touching this test.
  EXPECT_EQ(problem.rfind("line 1 (communication type) is 1, a serial line", 0), 0u) << problem;
  // One kind of file that reads well but says the terminal has no ANSI, and the refusal expected
  // for it.
  struct NoAnsi {
    DropFileKind kind;
    std::string text;
    const char* problem;
  };
  // The message quotes the value as the reader keeps it: the "n" in the TRIBBS.SYS comes back as
  // 'N'. A BBSDEV.DRP has to say ansi=no, since one without the key counts as ANSI.
  const NoAnsi no_ansi[] = {
      {DropFileKind::kDoor32Sys, Door32(10, "0"),
       "line 10 (emulation) is 0: the caller's terminal shows no ANSI"},
      {DropFileKind::kDoorSys, DoorSys(20, "NG"),
       "line 20 (graphics mode) is 'NG': the caller's terminal shows no ANSI"},
      {DropFileKind::kDorinfoDef, Dorinfo(10, "0"),
       "line 10 (graphics) is 0: the caller's terminal shows no ANSI"},
      {DropFileKind::kChainTxt, Chain(14, "0"), "line 14 (ANSI) is 0: the caller's terminal shows no ANSI"},
      {DropFileKind::kTribbsSys, Tribbs(6, "n"), "line 6 (ANSI) is 'N': the caller's terminal shows no ANSI"},
      {DropFileKind::kBbsdevDrp, "ansi=no\n", "line 1 (ansi) is 'no': the caller's terminal shows no ANSI"},
  };
  for (const NoAnsi& c : no_ansi) {
    SCOPED_TRACE(c.problem);
    const std::optional<DropFile> drop = ParseDropFile(c.kind, c.text, problem);
    // Reading has to succeed first. An empty result passed on would count as "no drop file" and
    // give settings for standard input and output, hiding the real cause.
    ASSERT_TRUE(drop) << problem;
    EXPECT_FALSE(DoorSettingsFor(drop, false, {}, {}, problem));
    // `problem` now holds the refusal from DoorSettingsFor, as the reading before it succeeded.
    EXPECT_EQ(problem, c.problem);
  }
}

}  // namespace
}  // namespace intro
