// The documents that describe the configuration values hold them as
// kNewsConfigValues does: the manual page and the README number each value
// at its position with its label, the example configuration holds one line
// for each, and every count of values they give is the table's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/news_data.h"
#include "harbor_config.h"
#include "main_line/news_config.h"

namespace tidings {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

// The text from the line `start` begins up to the line `end` begins, or the end.
std::string Between(const std::string& text, const std::string& start, const std::string& end) {
  const std::size_t from = text.find(start);
  if (from == std::string::npos) return {};
  return text.substr(from, text.find(end, from + start.size()) - from);
}

// "header title" as an entry begins: "Header title".
std::string EntryLabel(std::size_t index) {
  std::string label(kNewsConfigValues[index].label);
  label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
  return label;
}

// The count words a text puts before "values" or "settings".
std::set<std::string> CountsOfValues(const std::string& text) {
  static const std::regex count(R"(\b([a-z]+) (?:values|settings)\b)");
  std::set<std::string> words;
  for (std::sregex_iterator it(text.begin(), text.end(), count), end; it != end; ++it) {
    const std::string word = (*it)[1].str();
    if (std::find(kCountWords.begin(), kCountWords.end(), word) != kCountWords.end()) words.insert(word);
  }
  return words;
}

// Whether a text's counts of values are the table's: the number of all
// the values, and maybe the number a file must hold.
void ExpectTheTablesCounts(const std::string& text) {
  const std::set<std::string> counts = CountsOfValues(text);
  EXPECT_TRUE(counts.contains(std::string(kConfigValueCountWord))) << kConfigValueCountWord;
  for (const std::string& count : counts)
    EXPECT_TRUE(count == kConfigValueCountWord || count == kCountWords[kRequiredConfigValues]) << count;
}

// The example configuration: one value a CR LF line, as many as the table's rows.
std::vector<std::string> ExampleLines() {
  const std::string bytes = ReadText(TIDINGS_EXAMPLES_DIR "/harbor.cfg");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "the last line ends in CR LF";
    if (end == std::string::npos) break;
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST(ConfigDocumentsTest, TheExampleHoldsOneLineForEachValue) {
  const std::vector<std::string> lines = ExampleLines();
  ASSERT_EQ(lines.size(), kNewsConfigValues.size());
  for (const std::string& line : lines)
    EXPECT_EQ(line.find_first_of("\n,\""), std::string::npos) << line << ": one plain value";
  const ConfigReading reading =
      DecodeNewsConfig(ReadText(TIDINGS_EXAMPLES_DIR "/harbor.cfg"), ConfigEncoding::kDetect);
  EXPECT_EQ(testing::ValuesOf(reading.values), lines);
  EXPECT_EQ(reading.warnings, std::vector<std::string>{});
}

// Each entry of the section: ".TP", ".B <number>", then "<Label>: ...".
TEST(ConfigDocumentsTest, TheManualPageDescribesEachValueAtItsNumber) {
  const std::string page = ReadText(TIDINGS_SOURCE_DIR "/man/tidings.1.in");
  const std::string section = Between(page, ".SH CONFIGURATION FILE\n", "\n.SH ");
  static const std::regex entry(R"(\n\.B (\d+)\n([^\n:]*):)");
  std::vector<std::string> entries, expected;
  for (std::sregex_iterator it(section.begin(), section.end(), entry), end; it != end; ++it)
    entries.push_back((*it)[1].str() + " " + (*it)[2].str());
  for (std::size_t i = 0; i < kNewsConfigValues.size(); ++i)
    expected.push_back(std::to_string(i + 1) + " " + EntryLabel(i));
  EXPECT_EQ(entries, expected);
  ExpectTheTablesCounts(page);
}

// Step 2 of the walkthrough: "<number>. *<Label>* (`<example>`)", where the
// example is the example configuration's value, or its start before "...".
TEST(ConfigDocumentsTest, TheReadmeListsEachValueWithTheExamplesValue) {
  const std::string readme = ReadText(TIDINGS_SOURCE_DIR "/README.md");
  const std::string step = Between(readme, "**2. Write the configuration.**", "\n**3.");
  static const std::regex entry(R"(\n(\d+)\. \*([^*]+)\* \(`([^`]*)`\))");
  const std::vector<std::string> values = ExampleLines();
  std::vector<std::string> entries, expected;
  for (std::sregex_iterator it(step.begin(), step.end(), entry), end; it != end; ++it) {
    entries.push_back((*it)[1].str() + " " + (*it)[2].str());
    const std::size_t number = std::stoul((*it)[1].str());
    std::string example = (*it)[3].str();
    if (example.ends_with("...")) example.resize(example.size() - 3);
    if (number >= 1 && number <= values.size()) {
      EXPECT_TRUE(values[number - 1].starts_with(example)) << number << ": " << example;
    }
  }
  for (std::size_t i = 0; i < kNewsConfigValues.size(); ++i)
    expected.push_back(std::to_string(i + 1) + " " + EntryLabel(i));
  EXPECT_EQ(entries, expected);
  ExpectTheTablesCounts(readme);
}

}  // namespace
}  // namespace tidings
