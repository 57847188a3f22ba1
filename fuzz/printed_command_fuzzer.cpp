// The command printed to write kept lines, on any directory, settings,
// program path and arguments: read back by a POSIX shell's word rules (a
// small parser below: plain characters, '...', \', $'...'), it gives the
// same words, a setting whose name no shell can set is left out with a
// note, no unquoted character is one a shell acts on, and printing it sends
// nothing a terminal acts on.  ShellWord alone, in both encodings, too.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "main_line/failure_report.h"
#include "platform/shell_word.h"
#include "platform/terminal_text.h"

namespace {

bool PlainCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("_-+.,/:@%").find(c) != std::string_view::npos;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One token of a command line: a word, or the operator && or <.
struct Token {
  bool op = false;
  std::string text;
  friend bool operator==(const Token&, const Token&) = default;
};

// The tokens of a command line as a POSIX shell splits and unquotes them;
// nothing when it holds what the printed commands never do (an unquoted
// character a shell acts on, an unknown escape, an open quote).  An
// unquoted "=" may only end an assignment's name.
std::optional<std::vector<Token>> Tokens(std::string_view line) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    if (line.substr(i, 2) == "&&" || line[i] == '<') {
      const std::size_t length = line[i] == '<' ? 1 : 2;
      tokens.push_back({true, std::string(line.substr(i, length))});
      i += length;
      continue;
    }
    std::string word;
    bool quoted = false;
    while (i < line.size() && line[i] != ' ') {
      const char c = line[i];
      if (c == '\'') {
        const std::size_t end = line.find('\'', i + 1);
        if (end == std::string_view::npos) return std::nullopt;
        word += line.substr(i + 1, end - i - 1);
        i = end + 1;
        quoted = true;
      } else if (c == '\\') {
        if (i + 1 >= line.size() || line[i + 1] != '\'') return std::nullopt;
        word += '\'';
        i += 2;
        quoted = true;
      } else if (c == '$' && i + 1 < line.size() && line[i + 1] == '\'') {
        i += 2;
        while (true) {
          if (i >= line.size()) return std::nullopt;
          if (line[i] == '\'') break;
          if (line[i] != '\\' || i + 1 >= line.size()) return std::nullopt;
          const char e = line[i + 1];
          i += 2;
          switch (e) {
            case 'n': word += '\n'; break;
            case 't': word += '\t'; break;
            case 'r': word += '\r'; break;
            case 'e': word += '\x1b'; break;
            case 'x': {
              if (i + 2 > line.size() || HexDigit(line[i]) < 0 || HexDigit(line[i + 1]) < 0)
                return std::nullopt;
              word += static_cast<char>(HexDigit(line[i]) * 16 + HexDigit(line[i + 1]));
              i += 2;
              break;
            }
            default: return std::nullopt;
          }
        }
        ++i;
        quoted = true;
      } else if (PlainCharacter(c) || (c == '=' && !quoted && platform::IsShellName(word))) {
        word += c;
        ++i;
      } else {
        return std::nullopt;
      }
    }
    tokens.push_back({false, std::move(word)});
  }
  return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  tidings::ReportContext context;
  std::vector<std::string> entries;
  const int settings = input.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < settings; ++i) {
    const std::string name =
        input.ConsumeBool() ? "TIDINGS_DOSBOX_CONF" : "TIDINGS_DRIVE_" + input.ConsumeRandomLengthString(6);
    if (name.find('=') != std::string::npos || name.find('\0') != std::string::npos) continue;
    entries.push_back(name + "=" + input.ConsumeRandomLengthString(24));
  }
  entries.push_back("HOME=/home/sysop");  // not a drive setting: never in the command
  for (const std::string& entry : entries) context.environment.push_back(entry);
  context.working_directory = input.ConsumeRandomLengthString(32);
  context.program = input.ConsumeRandomLengthString(24);
  const int arguments = input.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < arguments; ++i) {
    const int kind = input.ConsumeIntegralInRange(0, 3);
    context.arguments.push_back(kind == 0   ? std::string("--edit")
                                : kind == 1 ? std::string("--cp437")
                                            : input.ConsumeRandomLengthString(16));
  }
  const std::string saved = input.ConsumeRemainingBytesAsString();

  const tidings::RerunCommandText rerun = tidings::RerunCommand(context, saved);
  FUZZ_CHECK(platform::EscapeControlBytes(rerun.command) == rerun.command);
  std::vector<Token> expected = {{false, "cd"}, {false, context.working_directory}, {true, "&&"}};
  std::size_t left_out = 0;
  for (const std::string& entry : entries) {
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "HOME") continue;
    if (!platform::IsShellName(name)) {
      ++left_out;
      continue;
    }
    expected.push_back({false, entry});
  }
  expected.push_back({false, context.program});
  for (const std::string& argument : context.arguments) expected.push_back({false, argument});
  expected.push_back({true, "<"});
  expected.push_back({false, saved});
  const std::optional<std::vector<Token>> tokens = Tokens(rerun.command);
  FUZZ_CHECK(tokens.has_value());
  FUZZ_CHECK(*tokens == expected);
  FUZZ_CHECK(rerun.notes.size() == left_out);

  // The command that takes kept lines up again: the same start, --resume,
  // the words that name the configuration (--edit left out in front), and
  // no input.
  const tidings::RerunCommandText resume = tidings::ResumeCommand(context);
  FUZZ_CHECK(platform::EscapeControlBytes(resume.command) == resume.command);
  std::vector<Token> resumed(expected.begin(),
                             expected.end() - 2 - static_cast<long>(context.arguments.size()));
  resumed.push_back({false, "--resume"});
  bool in_front = true;
  for (const std::string& argument : context.arguments) {
    if (in_front && (argument == "--edit" || argument == "--resume")) continue;
    in_front = in_front && argument == "--cp437";
    resumed.push_back({false, argument});
  }
  const std::optional<std::vector<Token>> resume_tokens = Tokens(resume.command);
  FUZZ_CHECK(resume_tokens && *resume_tokens == resumed);

  for (platform::TextEncoding encoding :
       {platform::TextEncoding::kUtf8, platform::TextEncoding::kSingleByte}) {
    const std::string word = platform::ShellWord(saved, encoding);
    FUZZ_CHECK(platform::EscapeControlBytes(word, encoding) == word);
    const std::optional<std::vector<Token>> back = Tokens(word);
    const std::vector<Token> one_word = {{false, saved}};
    FUZZ_CHECK(back && *back == one_word);
  }
  return 0;
}
