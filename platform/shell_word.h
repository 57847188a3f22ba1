// Words for a POSIX shell: a command printed for the user to paste runs
// as printed, and printing it sends nothing a terminal acts on.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal_text.h"

namespace platform {

// `text` as one word of a POSIX shell command, quoted only when it needs
// it: a word of letters, digits and _-+.,/:@% stays as it is; any other is
// put in single quotes ('it'\''s'), and a character a terminal reading
// `encoding` would act on (a control, a C1 control, a byte that is no
// character: FrontPiece) goes into $'...' as \n, \t, \r, \e or \xNN, so
// the word has only characters the terminal shows.  $'...' is POSIX
// (2024), in bash, zsh, ksh, mksh, busybox and dash from 0.5.13 on.
std::string ShellWord(std::string_view text, TextEncoding encoding);
// The same, in the encoding of the program's locale.
std::string ShellWord(std::string_view text);

// True when `name` is a name a shell can set (NAME=value): a letter or
// underscore, then letters, digits and underscores.
bool IsShellName(std::string_view name);

}  // namespace platform
