// The news file read back, record by record, by the layout of
// FormatNewsFile.  The lead line and the tail text may hold line ends of
// their own (a quoted value), so the records are found from the first rule
// line on: record 2 is the first that holds RuleLine, record 21 whatever
// follows record 20.
#include "writer/news_reader.h"

#include <cctype>
#include <vector>

#include "base/screen_texts.h"
#include "writer/news_writer.h"

namespace tidings {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// From the record of the first rule (record 2) to the empty record 20.
constexpr std::size_t kFramedRecords = 19;
// The header fields after the colour code and the blank, in either layout:
// 28 + 36 + 14 (standard) and 29 + 38 + 11 (layout A).
constexpr std::size_t kHeaderFields = 78;

std::vector<std::string_view> Records(std::string_view text) {
  std::vector<std::string_view> records;
  for (;;) {
    const std::size_t end = text.find(kLineEnd);
    if (end == std::string_view::npos) break;
    records.push_back(text.substr(0, end));
    text.remove_prefix(end + kLineEnd.size());
  }
  records.push_back(text);
  return records;
}

bool Digits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The date part of the header fields of either layout.
bool IsHeaderDate(std::string_view fields) {
  // Standard: "05. Mrz. 1997 " after 28 + 36 characters.
  const std::string_view standard = fields.substr(64);
  bool month = false;
  for (std::string_view name : MonthNames) month = month || standard.substr(4, 4) == name;
  if (Digits(standard.substr(0, 2)) && standard.substr(2, 2) == ". " && month && standard[8] == ' ' &&
      Digits(standard.substr(9, 4)) && standard[13] == ' ')
    return true;
  // Layout A: "03-05-1997 " after 29 + 38 characters.
  const std::string_view a = fields.substr(67);
  return Digits(a.substr(0, 2)) && a[2] == '-' && Digits(a.substr(3, 2)) && a[5] == '-' &&
         Digits(a.substr(6, 4)) && a[10] == ' ';
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The text of a line record after its colour code and the blank; nothing
// when it does not begin with `colour` and a blank.
std::optional<std::string_view> AfterColour(std::string_view record, std::string_view colour) {
  if (!record.starts_with(colour) || record.size() == colour.size() || record[colour.size()] != ' ')
    return std::nullopt;
  return record.substr(colour.size() + 1);
}

// The same, the colour code being the "@X" codes in front of the blank.
std::optional<std::string_view> AfterAnyColour(std::string_view record) {
  while (record.size() >= 4 && record.starts_with("@X") && IsHexDigit(record[2]) && IsHexDigit(record[3]))
    record.remove_prefix(4);
  return AfterColour(record, "");
}

// A record of a rule: the colour in front of it and the one behind.
struct Rule {
  std::string_view before, after;
};
std::optional<Rule> RuleRecord(std::string_view record) {
  const std::size_t at = record.find(RuleLine);
  if (at == std::string_view::npos) return std::nullopt;
  return Rule{record.substr(0, at), record.substr(at + RuleLine.size())};
}

NewsReadBack Not(std::string why) { return {std::nullopt, std::move(why), {}}; }

}  // namespace

NewsReadBack ReadNewsLines(std::string_view news_file, std::string_view body_colour) {
  const std::vector<std::string_view> all = Records(news_file);
  std::size_t first = 0;
  while (first < all.size() && !RuleRecord(all[first])) ++first;
  if (first == all.size()) return Not("it holds no rule line");
  // The records from 2 on, numbered as the layout numbers them.
  if (all.size() - first < kFramedRecords + 1) return Not("it ends before record 21");
  auto record = [&](std::size_t number) { return all[first + number - 2]; };

  const std::optional<Rule> top = RuleRecord(record(2));
  const std::string_view frame = top->before, header = top->after;
  const std::optional<Rule> below_header = RuleRecord(record(4));
  if (!below_header || below_header->before != frame) return Not("record 4 is not the rule below the header");
  const std::string_view headline = below_header->after;
  const std::string_view header_line = record(3);
  if (header_line.size() != header.size() + 1 + kHeaderFields + frame.size() ||
      !AfterColour(header_line, header) || !header_line.ends_with(frame) ||
      !IsHeaderDate(header_line.substr(header.size() + 1, kHeaderFields)))
    return Not("record 3 is not a header line");
  for (std::size_t number : {5, 8, 16, 20})
    if (!record(number).empty()) return Not("record " + std::to_string(number) + " is not empty");
  const std::optional<Rule> above_credit = RuleRecord(record(17));
  const std::optional<Rule> last_rule = RuleRecord(record(19));
  if (!above_credit || above_credit->before != frame || above_credit->after != header || !last_rule ||
      last_rule->before != frame ||
      record(18) != std::string(header) + std::string(CreditLine) + std::string(frame))
    return Not("records 17 to 19 are not the credit line between its rules");

  bool body_configured = true;
  for (std::size_t number = 9; number <= 15; ++number)
    body_configured = body_configured && AfterColour(record(number), body_colour);
  NewsReadBack read{NewsLines{}, {}, {}};
  auto not_read = [&](std::size_t i, const std::string& why) {
    read.lines_not_read.push_back(static_cast<int>(i + 1));
    read.why_not += (read.why_not.empty() ? "" : "; ") + why;
  };
  for (std::size_t i = 0; i < read.lines->size(); ++i) {
    const std::size_t number = i < kHeadlineLines ? 6 + i : 9 + i - kHeadlineLines;
    const std::optional<std::string_view> text = i < kHeadlineLines ? AfterColour(record(number), headline)
                                                 : body_configured  ? AfterColour(record(number), body_colour)
                                                                    : AfterAnyColour(record(number));
    const std::string line = "news line " + std::to_string(i + 1);
    if (!text)
      not_read(i, line + " (record " + std::to_string(number) +
                      ") does not begin with its colour code and a blank");
    else if (text->size() > static_cast<std::size_t>(kNewsLineWidth))
      not_read(i, line + " is " + std::to_string(text->size()) + " characters long, its field " +
                      std::to_string(kNewsLineWidth));
    else if (text->find('_') != std::string_view::npos)
      not_read(i, line + " holds \"_\", which the field shows as an empty cell");
    else
      (*read.lines)[i] = std::string(*text);
  }
  return read;
}

}  // namespace tidings
