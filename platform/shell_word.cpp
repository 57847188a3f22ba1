// Words for a POSIX shell.
#include "platform/shell_word.h"

namespace platform {
namespace {

// Turns text into one word of a shell command. A text of plain characters only comes back as it
// is. Any other is cut into pieces by FrontPiece, and two flags, of which at most one is set, tell
// which kind of quote is open, so neighbouring pieces of one kind share a run. IsShellName tests a
// name against the same two character sets.
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
constexpr std::string_view kDigits = "0123456789";

void AppendEscaped(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : bytes) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\x1b': out += "\\e"; break;
      default: {
        // A plain char may be negative, and shifting it would give an index outside kHex.
        const auto byte = static_cast<unsigned char>(c);
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
      }
    }
  }
}

}  // namespace

std::string ShellWord(std::string_view text, TextEncoding encoding) {
  const bool plain = !text.empty() && text.find_first_not_of(std::string(kLetters) + std::string(kDigits) +
                                                             "-+.,/:@%") == std::string_view::npos;
  if (plain) return std::string(text);
  // Runs of shown characters in '...', the others in $'...'.
  std::string word;
  bool in_quotes = false;
  bool in_escapes = false;
  auto close = [&] {
    if (in_quotes || in_escapes) word += '\'';
    in_quotes = in_escapes = false;
  };
  while (!text.empty()) {
    const TextPiece piece = FrontPiece(text, encoding);
    const std::string_view bytes = text.substr(0, piece.length);
    text.remove_prefix(piece.length);
    if (!piece.shown) {
      if (!in_escapes) {
        // Only escapes go between $' and ', so a shown digit after \x07 cannot be read as part of
        // the number.
        close();
        word += "$'";
        in_escapes = true;
      }
      AppendEscaped(word, bytes);
      continue;
    }
    if (bytes == "'") {
      // No quote can stand inside '...', so the run ends first: a'b becomes 'a'\''b'.
      close();
      word += "\\'";
      continue;
    }
    if (!in_quotes) {
      close();
      word += '\'';
      in_quotes = true;
    }
    word += bytes;
  }
  close();
  return word.empty() ? "''" : word;
}

std::string ShellWord(std::string_view text) { return ShellWord(text, LocaleTextEncoding()); }

bool IsShellName(std::string_view name) {
  return !name.empty() && kLetters.find(name.front()) != std::string_view::npos &&
         name.find_first_not_of(std::string(kLetters) + std::string(kDigits)) == std::string_view::npos;
}

}  // namespace platform
