// Words for a POSIX shell: a command printed for the user to paste runs
// as printed.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `text` as one word of a POSIX shell command, quoted only when it needs
// it.
std::string ShellWord(std::string_view text);

}  // namespace platform
