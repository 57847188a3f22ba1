// Outside bytes made safe to print on a terminal.
//
// A terminal acts on control bytes: ESC starts sequences that move the
// cursor, retitle the window or answer with text typed into the shell; BEL
// rings; CR and LF break a one-line message; the C1 controls (bytes
// 80h-9Fh on a single-byte terminal, U+0080-U+009F on a UTF-8 one: kitty
// takes U+009B as CSI) do what their ESC forms do.  Every byte a program
// did not write itself (a terminal type from the environment, a file name,
// a value read from a file, a typed character in a warning, a scroll text)
// goes through EscapeControlBytes before it is part of a message.  The
// text is decoded first, as the terminal will, so the escape sees the
// characters the terminal would see.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// How the terminal reads the bytes of a message: as UTF-8, or one
// character per byte (a Latin-1 terminal, where bytes 80h-9Fh are the C1
// controls).
enum class TextEncoding { kUtf8, kSingleByte };

// The encoding of the program's locale: kUtf8 when its character set is
// UTF-8, else kSingleByte (which is safe on a UTF-8 terminal too, if less
// readable).
TextEncoding LocaleTextEncoding();

// The piece at the front of a text as a terminal reading it in an encoding
// takes it: one character it shows as it is, or one it would act on or
// cannot show (a C0 control, DEL, a C1 control, a byte that is no
// character) and that must be written out.
struct TextPiece {
  std::size_t length = 0;  // bytes, at least 1 for a text that is not empty
  bool shown = true;
  char32_t code_point = 0;  // for a control decoded from UTF-8: the control
  bool decoded = false;     // false: a single byte (any byte of a single-byte text)
};
TextPiece FrontPiece(std::string_view text, TextEncoding encoding);

// `text` with every control character written out instead of sent:
//   ESC as \e; TAB, LF and CR as \t, \n and \r; the other C0 controls and
//   DEL as \x followed by two lower-case hex digits;
//   kUtf8: the C1 controls U+0080-U+009F as \u0080-\u009f, and every byte
//   that is not part of well-formed UTF-8 as \xNN; other characters stay;
//   kSingleByte: bytes 80h-9Fh as \xNN; bytes A0h-FFh stay.
// Printable ASCII, the backslash included, stays as it is (DOS paths read
// as they are), so the result is for people to read, not to be parsed back.
std::string EscapeControlBytes(std::string_view text, TextEncoding encoding);

// The same, in the encoding of the program's locale.
std::string EscapeControlBytes(std::string_view text);

// How the reader of file descriptor `fd` takes a message: a terminal in
// the encoding of the program's locale; anything else (a file, a pipe,
// the mail cron sends) as UTF-8, the encoding messages are written in,
// whatever the locale (cron starts programs without one).  errno is left
// as it was, so that a message can be made beside strerror(errno).
TextEncoding MessageEncoding(int fd);

// A message, UTF-8 text, made safe for a reader of `encoding`: for kUtf8
// as EscapeControlBytes; for kSingleByte the same as far as ASCII goes,
// and every character beyond it written out as \uXXXX (its UTF-8 bytes
// would show as other characters there, some of them C1 controls), a byte
// that is no UTF-8 as \xNN.  The one escape every message of the programs
// goes through.
std::string EscapeMessage(std::string_view message, TextEncoding encoding);

}  // namespace platform
