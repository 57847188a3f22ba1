// The pure part of the keyboard in a terminal: how many bytes of input make
// one key stroke.
#pragma once

#include <cstddef>
#include <span>

namespace platform {

// How long the rest of a key stroke may take to arrive once its first byte
// has (an escape sequence, a UTF-8 character): after that, what has come
// is the stroke (a lone ESC is the Escape key).
inline constexpr int kKeyStrokeRestMs = 50;

// The length of the first whole key stroke at the start of `input`: one
// character (UTF-8 sequences whole), or an escape sequence (CSI, SS3, or ESC
// followed by one character, as Alt sends it).  0 when the bytes seen may be
// the start of a longer stroke and `more_may_follow`; when no more input is
// coming, an unfinished sequence counts as one stroke.
std::size_t KeyStrokeLength(std::span<const unsigned char> input, bool more_may_follow);

}  // namespace platform
