// The message-area ad: its lines, as ANSI or plain text.
#include "ansi/ad_file.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>
#include <vector>

#include "ansi/ans_file.h"
#include "ansi/sauce.h"
#include "ansi/text_colours.h"
#include "model/scroller.h"
#include "model/text_codes.h"
#include "model/title_text.h"
#include "platform/cp437.h"
#include "platform/replace_file.h"

namespace intro {
namespace {

// Lays the scroll text out as a framed, centred ad and writes it to a file. AdBytes renders the
// lines that AdLines builds, and AdLines takes its body from TextLines, which splits the text into
// parts and has Wrapped break each one. Layout works on code page 437 bytes, one to a column;
// colour codes and UTF-8 come in only at rendering, so they never affect a width. RunAdExport runs
// the integrity check first and uses the text block it returns.
constexpr TextColour kRuleTop = 12, kTitleColour = 14, kSloganColour = kTextWhite, kRuleMiddle = 6,
                     kTextColour = 11, kRuleBottom = 9;
// AdLines leaves 23 - 7 = 16 rows for the text, so a fixed line added or removed there must be
// counted here too.
constexpr int kFixedRows = 7;  // the rules, the blank lines, the title and the slogan
constexpr std::string_view kCut = "...";

struct AdLine {
  TextColour colour;
  std::string text;  // code page 437
};

// `text` must have at most kAdColumns characters, because the difference becomes unsigned before
// it is halved. With 10 characters, 69 columns are left and 34 blanks go in front; nothing is
// padded on the right.
std::string Centred(std::string_view text) {
  std::string line(static_cast<std::size_t>(kAdColumns - static_cast<int>(text.size())) / 2, ' ');
  line += text;
  return line;
}

// The words of `part` in lines of at most kAdColumns characters; a word
// longer than a line is cut into lines.
std::vector<std::string> Wrapped(std::string_view part) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < part.size()) {
    const std::size_t end = std::min(part.find(' ', at), part.size());
    std::string_view word = part.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    // A word that does not fit first closes the current line and is tried again on an empty one,
    // where it is cut if still too long. With "ab" waiting, a word of 100 characters gives "ab",
    // then 79 characters, and the other 21 start the next line.
    while (!word.empty()) {
      const std::size_t needed = line.empty() ? word.size() : line.size() + 1 + word.size();
      if (needed <= kAdColumns) {
        if (!line.empty()) line += ' ';
        line += word;
        break;
      }
      if (!line.empty()) {
        lines.push_back(std::move(line));
        line.clear();
        continue;
      }
      lines.emplace_back(word.substr(0, kAdColumns));
      word.remove_prefix(kAdColumns);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

bool HasLetterOrDigit(std::string_view part) {
  return std::any_of(part.begin(), part.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The advertisement text's lines: its parts, as runs of two or more blanks
// part them, each wrapped.  A part of punctuation alone ("-", "*") joins
// the parts on either side of it, as the separator it is.
std::vector<std::string> TextLines(std::span<const std::uint8_t> text_block) {
  const auto scroller = std::make_unique<Scroller>();
  LoadScrollText(*scroller, text_block);
  std::string text;
  for (int i = 1; i <= scroller->ScrollTextLen; ++i) {
    const std::uint8_t code = scroller->ScrollText[i];
    text += code < 0x20 || code == 0x7F ? ' ' : static_cast<char>(code);
  }
  std::vector<std::string> parts;
  bool join_next = false;
  for (std::size_t at = text.find_first_not_of(' '); at != std::string::npos;
       at = text.find_first_not_of(' ', at)) {
    const std::size_t end = std::min(text.find("  ", at), text.size());
    const std::string part = text.substr(at, end - at);
    at = end;
    // The flag is set only after a part exists, so back() is valid here. "A  -  B" becomes "A -
    // B", but "A  -  *  B" becomes "A - *" and "B", since the joined part clears the flag whatever
    // it holds. Punctuation with nothing before it stays a part of its own.
    if (join_next) {
      parts.back() += ' ' + part;
      join_next = false;
    } else if (!HasLetterOrDigit(part) && !parts.empty()) {
      parts.back() += ' ' + part;
      join_next = true;
    } else {
      parts.push_back(part);
    }
  }
  std::vector<std::string> lines;
  for (const std::string& part : parts) {
    for (std::string& line : Wrapped(part)) lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<AdLine> AdLines(std::span<const std::uint8_t> text_block) {
  const std::string rule_top(kAdColumns, '='), rule_middle(kAdColumns, '-');
  // The slogan must stay at index 3, where the trimming below looks for it.
  std::vector<AdLine> lines = {
      {kRuleTop, rule_top},
      {kTextLightGrey, ""},
      {kTitleColour, Centred(TitleText)},
      {kSloganColour, Centred(std::string_view(SloganText).substr(SloganText.find_first_not_of(' ')))},
      {kTextLightGrey, ""},
      {kRuleMiddle, rule_middle},
  };
  // The slogan's own blanks trail it; they are not kept.
  while (!lines[3].text.empty() && lines[3].text.back() == ' ') lines[3].text.pop_back();
  std::vector<std::string> text = TextLines(text_block);
  constexpr std::size_t kTextRoom = kAdRows - kFixedRows;
  if (text.size() > kTextRoom) {
    text.resize(kTextRoom);
    std::string& last = text.back();
    // Makes room for the dots within the width: a last line of 78 characters is cut to 76 and ends
    // at 79, while one of 76 or fewer keeps all its text.
    if (last.size() + kCut.size() > kAdColumns) last.resize(kAdColumns - kCut.size());
    last += kCut;
  }
  for (std::string& line : text) lines.push_back({kTextColour, Centred(line)});
  lines.push_back({kRuleBottom, rule_top});
  return lines;
}

void AppendGlyphs(std::string& out, std::string_view text, Charset charset) {
  if (charset == Charset::kUtf8) {
    out += platform::Cp437ToUtf8(text);
  } else {
    out += text;
  }
}

}  // namespace

std::string AdBytes(std::span<const std::uint8_t> text_block, AdForm form) {
  std::string out;
  for (const AdLine& line : AdLines(text_block)) {
    if (!form.plain && !line.text.empty()) {
      // Colours 8 to 15 are the bold forms of the eight base colours. No reset is needed in front,
      // as each coloured line ends with one.
      out += line.colour >= 8 ? "\x1b[1;" : "\x1b[";
      AppendNumber(out, 30 + AnsiDigit(line.colour));
      out += 'm';
    }
    AppendGlyphs(out, line.text, form.charset);
    if (!form.plain && !line.text.empty()) out += "\x1b[0m";
    out += "\r\n";
  }
  return out;
}

IntroOutcome RunAdExport(const std::string& path, AdForm form, const IntegrityCheck& integrity_check) {
  CheckedProgram program = integrity_check();
  if (!program.problem.empty()) return {kExitAltered, std::move(program.problem)};
  std::string bytes = AdBytes(program.text_block, form);
  if (!form.plain && form.charset == Charset::kCp437) {
    SauceFields sauce = AdvertisementSauce();
    // Taken before the record is appended, because a SAUCE file size leaves the record out.
    sauce.file_size = static_cast<std::uint32_t>(bytes.size());
    sauce.height = static_cast<std::uint16_t>(AdLines(program.text_block).size());
    bytes += SauceRecord(sauce);
  }
  platform::RemoveStaleReplacements(path);
  platform::FileReplacement file(path);
  // The chain stops at the first failure, so Commit is reached only after a complete write.
  if (!file.ok() || !file.Write(bytes) || !file.Commit()) return {kExitImagesFailed, file.problem()};
  return {};
}

}  // namespace intro
