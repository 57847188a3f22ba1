// The drop file readers: one a kind, over the file's lines.
#include "ansi/drop_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>

#include "platform/file_descriptor.h"
#include "platform/utf8.h"

namespace intro {
namespace {

// Turns the text of a BBS drop file into a DropFile, or into a problem message when the text does
// not fit its format. ReadDropFile loads the file and picks a reader by the kind it is given, by
// the file's name, or failing that by the shape of the content. The five formats of numbered lines
// are read through the Lines class, which remembers the first failure so that a reader can ask for
// its fields in a row and check once at the end. The key=value format has its own loop, which
// returns at the first bad line. Callers further out put more context in front of the message, the
// path last of all.
constexpr std::size_t kMaxTextLine = 80;
constexpr std::size_t kMaxUtf8TextLine = 160;
// The largest 32-bit signed value, so a number accepted up to it also fits the int that handles
// are cast to.
constexpr long kMaxLong = 2147483647;
constexpr long kMaxScreenSide = 999;

// What a line shows in a message: its start (the message's writer writes
// control bytes out).
std::string Quoted(std::string_view line) {
  // Counted in bytes: a line of 45 is shown as its first 40 and "...", one of exactly 40 is shown
  // whole.
  constexpr std::size_t kShown = 40;
  std::string shown(line.substr(0, kShown));
  if (line.size() > kShown) shown += "...";
  return "'" + shown + "'";
}

// The views point into `text`, so its storage must outlive the result. A newline ends a line
// rather than starting one: "a\r\nb\n" gives "a" and "b", "a\n\n" gives "a" and an empty line, and
// empty text gives no lines.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Without this break, end + 1 would wrap round to 0 for a last line with no newline; nothing
    // would be removed and the loop would never finish.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool IsDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The whole text must be digits and the value within low and high, both included. Nothing comes
// back for empty text, a number too big for long, or trailing characters.
std::optional<long> ToNumber(std::string_view text, long low, long high) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars alone would take a leading minus, so "-5" is turned away by IsDigits, even where
  // the range would allow it.
  if (!IsDigits(text) || ec != std::errc{} || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  // Only ASCII letters change, whatever the locale; bytes from 0x80 up pass through as they are.
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return upper;
}

// The lines of a file of numbered lines, each read as what it should hold;
// the first line that does not sets the problem, and the rest are not read.
class Lines {
 public:
  // Keeps views into `text` and a reference to `problem`, so both must outlive this object.
  Lines(std::string_view text, std::string& problem) : lines_(SplitLines(text)), problem_(problem) {}

  std::size_t count() const { return lines_.size(); }
  bool ok() const { return ok_; }
  bool Has(int number) const { return static_cast<std::size_t>(number) <= lines_.size(); }
  // Line numbers start at 1, as in the messages. There is no range check here: the reader must
  // have passed CountWithin with a low count that covers the number, or have asked Has first.
  std::string_view At(int number) const { return lines_[static_cast<std::size_t>(number - 1)]; }

  // Blank lines after the last are allowed.
  bool CountWithin(std::string_view kind, std::size_t low, std::size_t high) {
    while (lines_.size() > high && lines_.back().empty()) lines_.pop_back();
    // Blank lines were dropped only while the count was above `high`. Within the range a blank
    // last line stays, since it may be an empty field: 13 lines ending in two blank ones pass as
    // 11 when 11 is the limit, but a blank 36th line of a DOOR.SYS is kept.
    if (count() >= low && count() <= high) return true;
    const std::string want =
        low == high ? std::to_string(low) : std::to_string(low) + " to " + std::to_string(high);
    problem_ = "a " + std::string(kind) + " has " + want + " lines, this one " + std::to_string(count());
    return ok_ = false;
  }

  void Fail(int number, std::string_view what, std::string_view should) {
    // The first failure wins, so the message names the earliest field the reader asked for that
    // was wrong.
    if (!ok_) return;
    problem_ =
        "line " + std::to_string(number) + " (" + std::string(what) + ") should be " + std::string(should);
    ok_ = false;
  }

  // Returns 0 on a failure and after any earlier one. That 0 looks like a real value, so readers
  // must check ok() before they rely on results.
  long Number(int number, std::string_view what, long low = 0, long high = kMaxLong) {
    if (!ok_) return 0;
    const std::optional<long> value = ToNumber(At(number), low, high);
    if (!value) {
      Fail(number, what,
           "a number from " + std::to_string(low) + " to " + std::to_string(high) + ", not " +
               Quoted(At(number)));
      return 0;
    }
    return *value;
  }

  std::string Text(int number, std::string_view what) {
    if (!ok_) return {};
    const std::string_view line = At(number);
    if (line.size() > kMaxTextLine) {
      Fail(number, what, "at most " + std::to_string(kMaxTextLine) + " characters long");
      return {};
    }
    for (const char c : line) {
      // Where char is signed, a byte such as 0x82 would compare as negative and be taken for a
      // control character; the cast lets high characters of any code page through.
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) {
        Fail(number, what, "text without control characters, not " + Quoted(line));
        return {};
      }
    }
    return std::string(line);
  }

  // One of `words` (any case): its index.
  std::size_t Word(int number, std::string_view what, std::initializer_list<std::string_view> words) {
    if (!ok_) return 0;
    const std::string upper = Upper(At(number));
    std::size_t index = 0;
    std::string listed;
    for (const std::string_view word : words) {
      if (upper == word) return index;
      // Builds the list for the message as it goes: GR, NG, 7E becomes "GR, NG or 7E", and two
      // words become "Y or N".
      listed += (index == 0 ? "" : index + 1 == words.size() ? " or " : ", ") + std::string(word);
      ++index;
    }
    Fail(number, what, listed + ", not " + Quoted(At(number)));
    // The same value as a match on the first word, so only ok() tells the two apart.
    return 0;
  }

  // "COM0", "COM1:" ...: the port's number (0 the local console).
  long Port(int number, std::string_view what, bool colon) {
    if (!ok_) return 0;
    std::string upper = Upper(At(number));
    // The colon is optional in the input whatever `colon` says; that flag only changes the wording
    // of the message. "com1:" becomes "COM1", then "1", then port 1.
    if (upper.ends_with(':')) upper.pop_back();
    const std::optional<long> port =
        upper.starts_with("COM") ? ToNumber(std::string_view(upper).substr(3), 0, 255) : std::nullopt;
    if (!port)
      Fail(number, what,
           std::string(colon ? "COM0: to COM255:" : "COM0 to COM255") + ", not " + Quoted(At(number)));
    return port.value_or(0);
  }

  // A number and what follows it ("38400 BAUD,N,8,1").
  long LeadingNumber(int number, std::string_view what) {
    if (!ok_) return 0;
    const std::string_view line = At(number);
    // find_first_not_of gives npos when the line is all digits, and min turns that into the line's
    // length.
    const std::size_t digits = std::min(line.find_first_not_of("0123456789"), line.size());
    const std::optional<long> value = ToNumber(line.substr(0, digits), 0, kMaxLong);
    // The digits must end the line or be followed by a space or comma: "38400 BAUD,N,8,1" gives
    // 38400, while "38400X" and an empty line fail.
    if (!value || (digits < line.size() && line[digits] != ' ' && line[digits] != ',')) {
      Fail(number, what,
           "a number from 0 to " + std::to_string(kMaxLong) + " (and its rest), not " + Quoted(line));
      return 0;
    }
    return *value;
  }

 private:
  std::vector<std::string_view> lines_;
  std::string& problem_;
  bool ok_ = true;
};

// A side of 0 in a drop file means the size is not given, so it becomes an empty optional rather
// than a screen with no rows or columns.
std::optional<int> ScreenSide(long value) {
  return value > 0 ? std::optional<int>(static_cast<int>(value)) : std::nullopt;
}

// The return converts minutes to seconds exactly: 60 minutes become 3600 seconds.
std::chrono::seconds Minutes(long minutes) { return std::chrono::minutes(minutes); }

std::optional<DropFile> Door32Sys(std::string_view text, std::string& problem) {
  Lines lines(text, problem);
  if (!lines.CountWithin("DOOR32.SYS", 11, 11)) return std::nullopt;
  DropFile drop;
  drop.kind = DropFileKind::kDoor32Sys;
  const long type = lines.Number(1, "communication type", 0, 2);
  const long handle = lines.Number(2, "socket handle");
  drop.line_bps = lines.Number(3, "line speed");
  // Fields whose result is dropped are still checked, which helps to reject a file of another
  // format that happens to have the right number of lines.
  lines.Text(4, "BBS software");
  lines.Number(5, "user record");
  lines.Text(6, "real name");
  drop.alias = lines.Text(7, "handle");
  lines.Number(8, "security level");
  drop.time_left = Minutes(lines.Number(9, "minutes left"));
  const long emulation = lines.Number(10, "emulation", 0, 4);
  drop.node = lines.Number(11, "node number");
  // Must come before the fields are interpreted: after a failure `type` and `emulation` may be 0
  // only because a read failed, and 0 is also a valid value for both.
  if (!lines.ok()) return std::nullopt;
  drop.line = type == 0   ? CallerLineKind::kStdio
              : type == 1 ? CallerLineKind::kSerial
                          : CallerLineKind::kSocket;
  // Type 0 talks over standard input and output, so the handle in the file is ignored and -1
  // stands for none.
  drop.handle = type == 0 ? -1 : static_cast<int>(handle);
  drop.ansi = emulation != 0;
  if (!drop.ansi) drop.ansi_field = "line 10 (emulation) is 0";
  return drop;
}

// Only the lines named below are looked at; the others may hold anything. The range starts at 21
// because that is the highest line read unconditionally.
std::optional<DropFile> DoorSys(std::string_view text, std::string& problem) {
  Lines lines(text, problem);
  if (!lines.CountWithin("DOOR.SYS", 21, 52)) return std::nullopt;
  DropFile drop;
  drop.kind = DropFileKind::kDoorSys;
  lines.Port(1, "COM port", true);
  drop.line_bps = lines.Number(2, "line speed");
  drop.node = lines.Number(4, "node number");
  drop.alias = lines.Text(10, "user's name");
  drop.time_left = Minutes(lines.Number(19, "minutes left"));
  const std::size_t graphics = lines.Word(20, "graphics mode", {"GR", "NG", "7E"});
  drop.rows = ScreenSide(lines.Number(21, "screen length", 0, kMaxScreenSide));
  if (lines.Has(36)) {
    const std::string alias = lines.Text(36, "alias");
    if (!alias.empty()) drop.alias = alias;
  }
  if (!lines.ok()) return std::nullopt;
  // Index 0 is "GR"; both "NG" and "7E" count as no ANSI.
  drop.ansi = graphics == 0;
  if (!drop.ansi) drop.ansi_field = "line 20 (graphics mode) is " + Quoted(lines.At(20));
  return drop;
}

// The node number is not among the lines read here; ParseNamedDropFile takes it from the file's
// name.
std::optional<DropFile> DorinfoDef(std::string_view text, std::string& problem) {
  Lines lines(text, problem);
  if (!lines.CountWithin("DORINFO1.DEF", 12, 13)) return std::nullopt;
  DropFile drop;
  drop.kind = DropFileKind::kDorinfoDef;
  lines.Text(1, "BBS name");
  lines.Port(4, "COM port", false);
  drop.line_bps = lines.LeadingNumber(5, "line speed");
  const std::string first = lines.Text(7, "user's first name");
  const std::string last = lines.Text(8, "user's last name");
  const long graphics = lines.Number(10, "graphics", 0, 3);
  lines.Number(11, "security level");
  drop.time_left = Minutes(lines.Number(12, "minutes left"));
  if (!lines.ok()) return std::nullopt;
  // An empty last name adds no trailing space.
  drop.alias = last.empty() ? first : first + " " + last;
  drop.ansi = graphics != 0;
  if (!drop.ansi) drop.ansi_field = "line 10 (graphics) is 0";
  return drop;
}

std::optional<DropFile> ChainTxt(std::string_view text, std::string& problem) {
  Lines lines(text, problem);
  if (!lines.CountWithin("CHAIN.TXT", 31, 32)) return std::nullopt;
  DropFile drop;
  drop.kind = DropFileKind::kChainTxt;
  lines.Number(1, "user number");
  drop.alias = lines.Text(2, "user's handle");
  drop.columns = ScreenSide(lines.Number(9, "screen columns", 0, kMaxScreenSide));
  drop.rows = ScreenSide(lines.Number(10, "screen rows", 0, kMaxScreenSide));
  const long ansi = lines.Number(14, "ANSI", 0, 1);
  // This format counts in seconds, so the value does not go through Minutes as in the other
  // readers.
  drop.time_left = std::chrono::seconds(lines.Number(16, "seconds left"));
  // "KB" on the local keyboard, else the line's speed.
  if (Upper(lines.At(21)) != "KB") drop.line_bps = lines.Number(21, "line speed");
  if (!lines.ok()) return std::nullopt;
  drop.ansi = ansi == 1;
  if (!drop.ansi) drop.ansi_field = "line 14 (ANSI) is 0";
  return drop;
}

std::optional<DropFile> TribbsSys(std::string_view text, std::string& problem) {
  Lines lines(text, problem);
  if (!lines.CountWithin("TRIBBS.SYS", 18, 21)) return std::nullopt;
  DropFile drop;
  drop.kind = DropFileKind::kTribbsSys;
  lines.Number(1, "user record");
  drop.alias = lines.Text(2, "user's name");
  const std::size_t ansi = lines.Word(6, "ANSI", {"Y", "N"});
  drop.time_left = Minutes(lines.Number(7, "minutes left"));
  drop.node = lines.Number(11, "node number");
  lines.Number(12, "serial port", 0, 255);
  drop.line_bps = lines.Number(13, "line speed");
  // The same rule as in DoorSys: a file of 18 lines has no alias line, and a blank one leaves the
  // user's name in place.
  if (lines.Has(19)) {
    const std::string alias = lines.Text(19, "alias");
    if (!alias.empty()) drop.alias = alias;
  }
  if (!lines.ok()) return std::nullopt;
  drop.ansi = ansi == 0;
  if (!drop.ansi) drop.ansi_field = "line 6 (ANSI) is 'N'";
  return drop;
}

// Decodes one character after another and drops its bytes, so one bad sequence anywhere fails the
// whole text; empty text is valid.
bool ValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::optional<platform::Utf8Character> c = platform::DecodeUtf8(text);
    if (!c) return false;
    text.remove_prefix(c->length);
  }
  return true;
}

// Keys may come in any order and are compared exactly, case included. Fields without a key keep
// the defaults of DropFile.
std::optional<DropFile> BbsdevDrp(std::string_view text, std::string& problem) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte order mark
  const std::vector<std::string_view> lines = SplitLines(text);
  DropFile drop;
  drop.kind = DropFileKind::kBbsdevDrp;
  // The keys met so far, unknown ones too. It catches repeats and, when still empty at the end,
  // shows that the file held no settings.
  std::map<std::string, int, std::less<>> seen;
  // Takes the index from 0 and reports the line from 1. It returns nullopt so that a caller can
  // set the problem and leave in one statement.
  auto fail = [&](std::size_t index, std::string_view what) {
    problem = "line " + std::to_string(index + 1) + " " + std::string(what);
    return std::nullopt;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // Skipped lines still advance `i`, so the numbers in messages match the file as an editor
    // shows it.
    if (line.empty() || line.starts_with('#')) continue;
    // The first '=' divides the line, so a value may hold more of them: "alias=a=b" gives the key
    // "alias" and the value "a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) return fail(i, "should be key=value, not " + Quoted(line));
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (!ValidUtf8(line)) return fail(i, "should be UTF-8 text");
    for (const char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F)
        return fail(i, "should be text without control characters, not " + Quoted(line));
    }
    if (line.size() > kMaxUtf8TextLine)
      return fail(i, "should be at most " + std::to_string(kMaxUtf8TextLine) + " bytes long");
    // emplace leaves an existing entry alone and reports false, so a repeated key is an error
    // rather than the last one winning.
    if (!seen.emplace(std::string(key), static_cast<int>(i)).second)
      return fail(i, "gives " + std::string(key) + "= a second time");
    auto number = [&](long low, long high) -> std::optional<long> {
      const std::optional<long> n = ToNumber(value, low, high);
      if (!n) {
        problem = "line " + std::to_string(i + 1) + " (" + std::string(key) + ") should be a number from " +
                  std::to_string(low) + " to " + std::to_string(high) + ", not " + Quoted(value);
      }
      return n;
    };
    // Three outcomes: true for `a`, false for `b`, and nothing, with the problem set, for other
    // text. Callers must test the optional before its value, since a present false is a valid
    // answer.
    auto word = [&](std::string_view a, std::string_view b) -> std::optional<bool> {
      if (value == a) return true;
      if (value == b) return false;
      problem = "line " + std::to_string(i + 1) + " (" + std::string(key) + ") should be " + std::string(a) +
                " or " + std::string(b) + ", not " + Quoted(value);
      return std::nullopt;
    };
    if (key == "socket") {
      const std::optional<long> n = number(0, kMaxLong);
      if (!n) return std::nullopt;
      drop.line = CallerLineKind::kSocket;
      drop.handle = static_cast<int>(*n);
    } else if (key == "node") {
      const std::optional<long> n = number(0, kMaxLong);
      if (!n) return std::nullopt;
      drop.node = *n;
    } else if (key == "alias") {
      drop.alias = std::string(value);
    } else if (key == "minutes") {
      const std::optional<long> n = number(0, kMaxLong);
      if (!n) return std::nullopt;
      drop.time_left = Minutes(*n);
    } else if (key == "bps") {
      const std::optional<long> n = number(0, kMaxLong);
      if (!n) return std::nullopt;
      drop.line_bps = *n;
    } else if (key == "columns" || key == "rows") {
      // Starts at 1, unlike the screen sides of the other formats: here an unknown size is told by
      // leaving the key out.
      const std::optional<long> n = number(1, kMaxScreenSide);
      if (!n) return std::nullopt;
      (key == "rows" ? drop.rows : drop.columns) = static_cast<int>(*n);
    } else if (key == "charset") {
      const std::optional<bool> utf8 = word("utf8", "cp437");
      if (!utf8) return std::nullopt;
      drop.charset = *utf8 ? Charset::kUtf8 : Charset::kCp437;
    } else if (key == "ansi") {
      const std::optional<bool> ansi = word("yes", "no");
      if (!ansi) return std::nullopt;
      drop.ansi = *ansi;
      if (!drop.ansi) drop.ansi_field = "line " + std::to_string(i + 1) + " (ansi) is 'no'";
    } else {
      // An unknown key is noted and does not fail the file, so a board may write keys this reader
      // does not know. Its line has still passed the checks above.
      drop.notes.push_back("line " + std::to_string(i + 1) + ": unknown key " + Quoted(key) + ", left aside");
    }
  }
  if (seen.empty()) {
    problem = "a BBSDEV.DRP has key=value lines, this one none";
    return std::nullopt;
  }
  return drop;
}

// The kind a text shows, for a file whose name says none.
std::optional<DropFileKind> KindOfContent(std::string_view text) {
  // Trailing blank lines are all dropped before counting, because the tests below go mostly by the
  // number of lines.
  std::vector<std::string_view> lines = SplitLines(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return std::nullopt;
  std::string_view first = lines[0];
  if (first.starts_with("\xEF\xBB\xBF")) first.remove_prefix(3);
  const auto is_port = [](std::string_view line, bool colon) {
    std::string u = Upper(line);
    if (colon != u.ends_with(':')) return false;
    if (colon) u.pop_back();
    return u.starts_with("COM") && IsDigits(std::string_view(u).substr(3));
  };
  // The order of these tests matters. The signs in the text come before the bare counts, since the
  // counts overlap: a file of 21 lines could be a DOOR.SYS or a TRIBBS.SYS, and one of 31 a
  // DOOR.SYS or a CHAIN.TXT. A first line such as "COM1:" settles both as DOOR.SYS.
  if (first.find('=') != std::string_view::npos || first.starts_with('#')) return DropFileKind::kBbsdevDrp;
  if (is_port(first, true)) return DropFileKind::kDoorSys;
  if (lines.size() == 11) return DropFileKind::kDoor32Sys;
  if (lines.size() >= 12 && lines.size() <= 13 && is_port(lines[3], false)) return DropFileKind::kDorinfoDef;
  if (lines.size() >= 31 && lines.size() <= 32) return DropFileKind::kChainTxt;
  if (lines.size() >= 18 && lines.size() <= 21) return DropFileKind::kTribbsSys;
  // No guess is made for other shapes; the caller then asks for the file to be named as its board
  // does.
  return std::nullopt;
}

}  // namespace

std::string_view DropFileKindName(DropFileKind kind) {
  switch (kind) {
    case DropFileKind::kDoor32Sys: return "DOOR32.SYS";
    case DropFileKind::kDoorSys: return "DOOR.SYS";
    case DropFileKind::kDorinfoDef: return "DORINFO1.DEF";
    case DropFileKind::kChainTxt: return "CHAIN.TXT";
    case DropFileKind::kTribbsSys: return "TRIBBS.SYS";
    case DropFileKind::kBbsdevDrp: return "BBSDEV.DRP";
  }
  return "";
}

// Looks only at the part after the last slash, in any case of letters. `node` is written only for
// a DORINFO name and otherwise keeps the caller's value.
std::optional<DropFileKind> DropFileKindOfName(std::string_view path, long& node) {
  const std::size_t slash = path.rfind('/');
  const std::string name = Upper(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (const DropFileKind kind : {DropFileKind::kDoor32Sys, DropFileKind::kDoorSys, DropFileKind::kChainTxt,
                                  DropFileKind::kTribbsSys, DropFileKind::kBbsdevDrp}) {
    if (name == DropFileKindName(kind)) return kind;
  }
  // 7 letters, one node character and 4 for the extension make 12. The character counts 1 to 9,
  // then 0 for 10, then A to Z for 11 to 36: DORINFO3.DEF is node 3, DORINFOB.DEF node 12.
  if (name.size() == 12 && name.starts_with("DORINFO") && name.ends_with(".DEF")) {
    const char n = name[7];
    if (n >= '1' && n <= '9')
      node = n - '0';
    else if (n == '0')
      node = 10;
    else if (n >= 'A' && n <= 'Z')
      node = 11 + (n - 'A');
    else
      return std::nullopt;
    return DropFileKind::kDorinfoDef;
  }
  return std::nullopt;
}

std::optional<DropFile> ParseDropFile(DropFileKind kind, std::string_view text, std::string& problem) {
  switch (kind) {
    case DropFileKind::kDoor32Sys: return Door32Sys(text, problem);
    case DropFileKind::kDoorSys: return DoorSys(text, problem);
    case DropFileKind::kDorinfoDef: return DorinfoDef(text, problem);
    case DropFileKind::kChainTxt: return ChainTxt(text, problem);
    case DropFileKind::kTribbsSys: return TribbsSys(text, problem);
    case DropFileKind::kBbsdevDrp: return BbsdevDrp(text, problem);
  }
  return std::nullopt;
}

std::optional<DropFile> ParseNamedDropFile(std::string_view path, std::string_view text,
                                           std::string& problem) {
  long node = 0;
  // A name that is known decides alone: if the text does not fit that format, the reader's problem
  // is returned and no other kind is tried.
  if (const std::optional<DropFileKind> kind = DropFileKindOfName(path, node)) {
    std::optional<DropFile> drop = ParseDropFile(*kind, text, problem);
    if (drop && *kind == DropFileKind::kDorinfoDef) drop->node = node;
    return drop;
  }
  const std::optional<DropFileKind> kind = KindOfContent(text);
  if (!kind) {
    problem =
        "not a drop file this door reads (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, CHAIN.TXT, TRIBBS.SYS or "
        "BBSDEV.DRP); name it as its board does";
    return std::nullopt;
  }
  std::optional<DropFile> drop = ParseDropFile(*kind, text, problem);
  // Says which kind was guessed, since the name did not tell the user why these rules were
  // applied.
  if (!drop) problem = "read as a " + std::string(DropFileKindName(*kind)) + ": " + problem;
  return drop;
}

std::optional<DropFile> ReadDropFile(const std::string& path, std::string& problem,
                                     std::optional<DropFileKind> kind) {
  // O_NONBLOCK keeps the open from hanging on a named pipe with no writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one; the check below then refuses both.
  platform::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file) {
    problem = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  // Asks about the open descriptor, not the path, so the file checked is the one that is read even
  // if the path is replaced in between.
  if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    problem = path + ": not an ordinary file";
    return std::nullopt;
  }
  std::string text;
  std::array<char, 1024> buffer;
  for (;;) {
    const ssize_t got = read(file.get(), buffer.data(), buffer.size());
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = path + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
    // Checked after each block, so the text in memory never passes the limit by more than one
    // buffer of 1024 bytes, however long the file is. A file of exactly the limit is accepted.
    if (text.size() > kMaxDropFileBytes) {
      problem = path + ": longer than a drop file (" + std::to_string(kMaxDropFileBytes) + " bytes at most)";
      return std::nullopt;
    }
  }
  // A kind given by the caller overrides both the name and the content.
  std::optional<DropFile> drop =
      kind ? ParseDropFile(*kind, text, problem) : ParseNamedDropFile(path, text, problem);
  if (!drop) problem = path + ": " + problem;
  return drop;
}

}  // namespace intro
