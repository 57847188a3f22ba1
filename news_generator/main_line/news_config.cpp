// Reading the configuration file, byte by byte, the way a sequential text
// input of the DOS era reads comma- or line-separated values:
//
// - blanks in front of a value are skipped;
// - the end of the file, or a byte 1Ah, where a value should begin is
//   error 62 (input past end);
// - a value that begins with '"' runs to the next '"' (commas and line ends
//   included; the end of the file ends it too); after the closing quote,
//   blanks, tabs and LFs are skipped up to and including a comma, or a CR
//   with the LF right after it; any other byte starts the next value;
// - any other value runs up to a comma, CR, 1Ah or the end of the file;
//   tabs and LFs inside it are dropped, blanks at its end stay; a comma
//   ending it is consumed, a CR together with an LF right after it, and a
//   1Ah stays in place (so the next value fails).
//
// A file with LF-only line ends therefore reads as one long value, and one
// with CR CR LF line ends as every value followed by an empty one.
//
// The file is read in small blocks and only as far as the last value,
// so what follows it is never read, however large.  A value is held only up
// to the longest string of the DOS era's BASIC, 32767 bytes; a longer one
// is error 14 (out of string space) instead of memory without bound.
//
// Every byte outside the values is ASCII (blanks, tabs, line ends, commas,
// quotes), so the values are UTF-8 exactly when the bytes read are, and
// they are decoded after the reading, which the file's structure alone
// decides.
#include "main_line/news_config.h"

#include <array>
#include <functional>
#include <string>
#include <utility>

#include "base/cp437.h"
#include "base/run_error.h"
#include "base/screen_texts.h"
#include "base/typed_text.h"
#include "main_line/error_screen.h"
#include "platform/shell_word.h"

namespace tidings {
namespace {

constexpr char kQuote = '"';
constexpr char kEndOfFileMark = '\x1A';
constexpr std::size_t kLongestValue = 32767;
constexpr std::size_t kReadBlock = 4096;

// The bytes of the file, block by block; an empty block at the end.
using NextBlock = std::function<std::string_view()>;

// Lines as a text file's reader counts them: an LF, a CR alone and a CR LF
// each end one.
class LineCounter {
 public:
  // Returns true when `c` ends a line of its own (a CR, or an LF alone).
  bool Feed(char c) {
    const bool ends = c == '\r' || (c == '\n' && !after_return_);
    if (ends) ++line_;
    // Columns count characters: the bytes a UTF-8 lead byte announces
    // after it are part of its character.
    const auto byte = static_cast<std::uint8_t>(c);
    const bool continues = continuations_ > 0 && byte >= 0x80 && byte < 0xC0;
    continuations_ = continues      ? continuations_ - 1
                     : byte >= 0xF0 ? 3
                     : byte >= 0xE0 ? 2
                     : byte >= 0xC0 ? 1
                                    : 0;
    column_ = ends || c == '\n' ? 0 : column_ + (continues ? 0 : 1);
    after_return_ = c == '\r';
    return ends;
  }
  int line() const { return line_; }
  // The column of the last character fed, from 1; 0 after a line end.
  int column() const { return column_; }

 private:
  int line_ = 1;
  int column_ = 0;
  int continuations_ = 0;
  bool after_return_ = false;
};

// Whether the bytes fed are well-formed UTF-8, and whether one is beyond ASCII.
class Utf8Check {
 public:
  void Feed(char c) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      valid_ = valid_ && pending_.empty();
      pending_.clear();
      return;
    }
    beyond_ascii_ = true;
    if (pending_.empty()) {
      length_ = static_cast<std::size_t>(platform::Utf8SequenceLength(byte));
      if (length_ == 0) {  // a byte that starts no sequence
        valid_ = false;
        return;
      }
    }
    pending_ += c;
    if (pending_.size() < length_) return;
    valid_ = valid_ && platform::DecodeUtf8(pending_).has_value();
    pending_.clear();
  }
  // True when the bytes are UTF-8 and one is beyond ASCII.
  bool Utf8BeyondAscii() const { return valid_ && pending_.empty() && beyond_ascii_; }

 private:
  std::string pending_;  // the sequence under way, at most four bytes
  std::size_t length_ = 0;
  bool valid_ = true;
  bool beyond_ascii_ = false;
};

// A value's bytes with the line each stretch of them stands on.
struct RawValue {
  std::string bytes;
  std::vector<std::pair<std::size_t, int>> lines;  // from this offset on, this line
  int start_line = 0;                              // where the value begins, after the blanks in front
  int blanks_in_front = 0;                         // skipped
  // A plain value ended by a comma: where the comma stands.
  int comma_line = 0, comma_column = 0;
  bool ended_by_line_end = false;

  int LineAt(std::size_t offset) const {
    int line = lines.empty() ? 1 : lines.front().second;
    for (const auto& [from, number] : lines)
      if (from <= offset) line = number;
    return line;
  }
};

struct RawValues {
  std::array<RawValue, kNewsConfigValues.size()> values;
  bool utf8 = false;
  // Values after the last one read, as far as the bytes already read go
  // (empty values at their end not counted), and whether the file may
  // hold more.
  int values_after = 0;
  bool more_unread = false;
};

class ValueReader {
 public:
  explicit ValueReader(NextBlock next_block) : next_block_(std::move(next_block)) {}

  // The next value; `index` (from 1) names it in the error's detail.
  RawValue Next(int index) {
    int blanks = 0;
    while (More() && Peek() == ' ') {
      Take();
      ++blanks;
    }
    if (!More() || Peek() == kEndOfFileMark) {
      // A value that may be missing is empty, as is every one after it.
      if (kNewsConfigValues[static_cast<std::size_t>(index - 1)].may_be_missing) return {};
      const std::string found = index == 1 ? "no value"
                                           : "only " + std::to_string(index - 1) + " of the " +
                                                 std::to_string(kRequiredConfigValues) + " values";
      throw RunError(error::kInputPastEnd,
                     found + " found: " +
                         (More() ? "an end-of-file mark (byte 1Ah) stands where value " +
                                       std::to_string(index) + " should begin"
                                 : "the file ends where value " + std::to_string(index) + " should begin"));
    }
    const int start_line = lines_.line();
    RawValue value = Peek() == kQuote ? Quoted() : Plain();
    value.start_line = start_line;
    value.blanks_in_front = blanks;
    return value;
  }

  bool Utf8BeyondAscii() const { return text_.Utf8BeyondAscii(); }

  // The bytes of the block read so far that follow the last value taken,
  // and whether the file may go on after them; nothing more is read.
  std::string_view RestOfBlock() const { return block_.substr(at_); }
  // (A block shorter than a full one is the end of an ordinary file.)
  bool MayGoOn() const { return !ended_ && block_.size() >= kReadBlock; }

 private:
  // Whether a byte follows; fetches the next block when this one is used up.
  bool More() {
    if (at_ < block_.size()) return true;
    if (ended_) return false;
    block_ = next_block_();
    at_ = 0;
    ended_ = block_.empty();
    return !ended_;
  }
  char Peek() const { return block_[at_]; }
  // Every byte read goes through here.
  char Take() {
    const char c = block_[at_++];
    lines_.Feed(c);
    text_.Feed(c);
    return c;
  }

  void Append(RawValue& value, char c) const {
    if (value.bytes.size() == kLongestValue)
      throw RunError(error::kOutOfStringSpace, "configuration value longer than 32767 bytes");
    if (value.lines.empty() || value.lines.back().second != lines_.line())
      value.lines.emplace_back(value.bytes.size(), lines_.line());
    value.bytes += c;
  }

  // A CR just consumed takes an LF right after it along.
  void SkipLineFeedAfterReturn() {
    if (More() && Peek() == '\n') Take();
  }

  RawValue Quoted() {
    Take();  // the opening quote
    RawValue value;
    while (More()) {
      const char c = Take();
      if (c == kQuote) break;
      Append(value, c);
    }
    while (More()) {
      const char c = Peek();
      if (c == ' ' || c == '\t' || c == '\n') {
        Take();
      } else if (c == ',') {
        Take();
        break;
      } else if (c == '\r') {
        Take();
        SkipLineFeedAfterReturn();
        break;
      } else {
        break;  // the start of the next value
      }
    }
    return value;
  }

  RawValue Plain() {
    RawValue value;
    while (More()) {
      const char c = Peek();
      if (c == kEndOfFileMark) break;  // stays in place
      Take();
      if (c == ',') {
        value.comma_line = lines_.line();
        value.comma_column = lines_.column();
        break;
      }
      if (c == '\r') {
        SkipLineFeedAfterReturn();
        value.ended_by_line_end = true;
        break;
      }
      if (c != '\t' && c != '\n') Append(value, c);
    }
    if (!More()) value.ended_by_line_end = true;
    return value;
  }

  NextBlock next_block_;
  std::string_view block_;
  std::size_t at_ = 0;
  bool ended_ = false;
  LineCounter lines_;
  Utf8Check text_;
};

// The values in `bytes` by the same rules, up to a byte 1Ah: how many
// there are, empty ones at the end not counted.
int CountValues(std::string_view bytes) {
  int count = 0, up_to_last_with_text = 0;
  std::size_t at = 0;
  auto more = [&] { return at < bytes.size(); };
  while (true) {
    while (more() && bytes[at] == ' ') ++at;
    if (!more() || bytes[at] == kEndOfFileMark) break;
    bool text = false;
    if (bytes[at] == kQuote) {
      const std::size_t close = bytes.find(kQuote, at + 1);
      text = close != at + 1;
      at = close == std::string_view::npos ? bytes.size() : close + 1;
      while (more() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n')) ++at;
      if (more() && (bytes[at] == ',' || bytes[at] == '\r')) ++at;
    } else {
      for (; more() && bytes[at] != ',' && bytes[at] != '\r' && bytes[at] != kEndOfFileMark; ++at)
        text = text || (bytes[at] != '\t' && bytes[at] != '\n');
      if (more() && bytes[at] != kEndOfFileMark) ++at;
    }
    if (more() && bytes[at - 1] == '\r' && bytes[at] == '\n') ++at;
    ++count;
    if (text) up_to_last_with_text = count;
  }
  return up_to_last_with_text;
}

RawValues ParseValues(NextBlock next_block) {
  RawValues raw;
  ValueReader reader(std::move(next_block));
  int index = 0;
  for (RawValue& value : raw.values) value = reader.Next(++index);
  raw.utf8 = reader.Utf8BeyondAscii();
  raw.values_after = CountValues(reader.RestOfBlock());
  raw.more_unread = reader.MayGoOn();
  return raw;
}

NextBlock OneBlock(std::string_view bytes) {
  return [bytes, given = false]() mutable -> std::string_view {
    if (given) return {};
    given = true;
    return bytes;
  };
}

// The code page 437 form of a character of a UTF-8 configuration: the form
// typed text gets, except that the glyphs of a line feed and of the
// end-of-file mark, which no value of a text file holds as such, take
// stand-ins too.
Cp437Form ConfigCharacterForm(char32_t code_point) {
  const Cp437Form form = ToCp437(code_point);
  if (code_point >= 0x80 && form.kind == Cp437Form::Kind::kSame &&
      (form.bytes == "\n" || form.bytes.front() == kEndOfFileMark))
    return platform::StandInForm(code_point);
  return form;
}

// A UTF-8 value in code page 437; a warning for each character replaced.
std::string DecodeValue(const RawValue& value, std::vector<std::string>& warnings) {
  std::string out;
  for (std::size_t at = 0; at < value.bytes.size();) {
    const auto character = platform::DecodeUtf8(std::string_view(value.bytes).substr(at));
    const Cp437Form form = ConfigCharacterForm(character->code_point);
    out += form.bytes;
    if (form.kind != Cp437Form::Kind::kSame)
      warnings.push_back("line " + std::to_string(value.LineAt(at)) + ": " +
                         platform::ReplacementWarning(character->code_point, form));
    at += character->length;
  }
  return out;
}

// A value's bytes as a message shows them.
std::string Shown(const std::string& bytes, bool utf8) {
  constexpr std::size_t kLongest = 60;
  std::string text = utf8 ? bytes : Cp437ToMessageText(bytes);
  if (text.size() > kLongest) {
    std::size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "...";
  }
  return text;
}

// The warnings of a file with more values than it should have: how many,
// and the commas within a line that split a value, each with how to keep
// it whole.
void CountWarnings(const RawValues& raw, bool utf8, std::vector<std::string>& warnings) {
  if (raw.values_after == 0) return;
  const std::size_t read = kNewsConfigValues.size();
  const std::string found = std::to_string(read + static_cast<std::size_t>(raw.values_after));
  warnings.push_back((raw.more_unread ? "at least " : "") + found + " values found where there are " +
                     std::to_string(read) + ": only the first " + std::to_string(read) +
                     " are read, and the rest of the file is ignored");
  // Values one per line: a comma within a line is most likely part of its value.
  bool one_per_line = false;
  for (const RawValue& value : raw.values)
    one_per_line = one_per_line || value.start_line != raw.values.front().start_line;
  if (!one_per_line) return;
  constexpr int kCommasTold = 3;
  int told = 0;
  for (std::size_t i = 0; i + 1 < read && told < kCommasTold; ++i) {
    const RawValue& value = raw.values[i];
    if (value.comma_line == 0) continue;
    const RawValue& next = raw.values[i + 1];
    std::string whole = value.bytes + "," + std::string(static_cast<std::size_t>(next.blanks_in_front), ' ');
    whole =
        next.start_line == value.comma_line && next.ended_by_line_end ? whole + next.bytes : whole + "...";
    warnings.push_back("line " + std::to_string(value.comma_line) + ", column " +
                       std::to_string(value.comma_column) + ": a comma not in double quotes ends value " +
                       std::to_string(i + 1) + " (" + std::string(kNewsConfigValues[i].name) +
                       ") there, and every value after it moves down by one; if the comma belongs to the "
                       "value, write the value in double quotes: \"" +
                       Shown(whole, utf8) + "\"");
    ++told;
  }
}

ConfigReading Decode(const RawValues& raw, ConfigEncoding encoding) {
  ConfigReading reading;
  reading.utf8 = encoding == ConfigEncoding::kDetect && raw.utf8;
  CountWarnings(raw, reading.utf8, reading.warnings);
  for (std::size_t i = 0; i < kNewsConfigValues.size(); ++i)
    reading.values.*kNewsConfigValues[i].member =
        reading.utf8 ? DecodeValue(raw.values[i], reading.warnings) : raw.values[i].bytes;
  return reading;
}

// The line ends of the blocks read, in order.
class LineEndCount {
 public:
  void Feed(std::string_view block) {
    for (char c : block) {
      if (c == '\r') ++ends_.returns;
      if (c == '\n' && before_ != '\r') {
        ++ends_.lf_alone;
        if (ends_.first_lf_alone == 0) ends_.first_lf_alone = lines_.line();
      }
      if (c == '\n' && before_ == '\r' && before_that_ == '\r') ++ends_.cr_cr_lf;
      lines_.Feed(c);
      before_that_ = std::exchange(before_, c);
    }
  }
  const ConfigLineEnds& ends() const { return ends_; }

 private:
  ConfigLineEnds ends_;
  LineCounter lines_;
  char before_ = 0, before_that_ = 0;
};

// The host path a message names the file by, else its name as shown.
std::string ShownName(DosFiles& files, const ConfigFile& config) {
  const std::string host = ConfigHostPath(files, config);
  return host.empty() ? Cp437ToMessageText(config.ConfigFileName) : host;
}

}  // namespace

NewsConfig ParseNewsConfig(std::string_view bytes) {
  return Decode(ParseValues(OneBlock(bytes)), ConfigEncoding::kCp437).values;
}

ConfigReading DecodeNewsConfig(std::string_view bytes, ConfigEncoding encoding) {
  ConfigReading reading = Decode(ParseValues(OneBlock(bytes)), encoding);
  LineEndCount ends;
  ends.Feed(bytes);
  reading.line_ends = ends.ends();
  return reading;
}

bool ConfigFileExists(DosFiles& files, const ConfigFile& config) {
  if (config.host_path) return files.IsOrdinaryHostFile(*config.host_path);
  return files.FindOrdinaryFile(config.ConfigFileName);
}

std::string ConfigHostPath(DosFiles& files, const ConfigFile& config) {
  return config.host_path ? *config.host_path : files.HostPathOf(config.ConfigFileName);
}

std::string ConfigMissingCause(DosFiles& files, const ConfigFile& config) {
  if (config.host_path) return "no ordinary file " + *config.host_path;
  const std::string missing = files.MissingDirectoryOf(config.ConfigFileName);
  if (!missing.empty()) return missing;
  return "no file " + files.HostPathOf(config.ConfigFileName) + ", in any case of its name";
}

ConfigReading ReadConfigFile(DosFiles& files, const ConfigFile& config, ConfigEncoding encoding) {
  std::unique_ptr<InputFile> file =
      config.host_path ? files.OpenHostFile(*config.host_path) : files.OpenInputFile(config.ConfigFileName);
  std::array<char, kReadBlock> buffer{};
  LineEndCount ends;
  try {
    ConfigReading reading = Decode(ParseValues([&]() -> std::string_view {
                                     const std::string_view block(buffer.data(), file->Read(buffer));
                                     ends.Feed(block);
                                     return block;
                                   }),
                                   encoding);
    reading.line_ends = ends.ends();
    return reading;
  } catch (const RunError& failure) {
    const std::string hint = LineEndsHint(ends.ends(), ShownName(files, config));
    if (failure.number() != error::kInputPastEnd || hint.empty()) throw;
    throw RunError(failure.number(), failure.detail() + "; " + hint);
  }
}

std::string LineEndsHint(const ConfigLineEnds& line_ends, std::string_view shown) {
  const std::string name = platform::ShellWord(shown);
  const std::string convert = "convert the file with sed -i 's/\\r*$/\\r/' " + name;
  if (line_ends.lf_alone > 0 && line_ends.returns == 0)
    return "its lines end in LF alone, and a DOS program reads a line up to CR LF, so each line reads as "
           "part of"
           " one value: " +
           convert + " (or unix2dos " + name + ")";
  if (line_ends.cr_cr_lf > 0)
    return "the configuration's lines end in CR CR LF (a conversion to CR LF run twice), and each CR ends a "
           "line,"
           " so an empty value follows every line and the values after the first move down: " +
           convert + ", which gives CR LF however often it runs";
  if (line_ends.lf_alone > 0)
    return "line " + std::to_string(line_ends.first_lf_alone) +
           " of the configuration ends in LF alone, which a DOS program takes for no line end, so it reads as"
           " one value with the line after it: " +
           convert;
  return {};
}

void ShowConfigMissingScreen(Console& console, std::string_view ConfigFileName) {
  DrawFailureScreenTop(console);
  console.Locate(20, 20);
  std::string message(kConfigMissingPrefix);
  message += ConfigFileName;
  message += kConfigMissingSuffix;
  console.Write(message);
  console.EndLine();
  console.EndLine();
}

}  // namespace tidings
