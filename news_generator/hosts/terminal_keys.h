// The terminal's keys as the console knows them: the bytes a terminal
// sends, taken apart and mapped to the PC's bytes and scan codes.  Pure:
// bytes and the time they arrived go in, events come out, so a table test
// covers every row and the escape delay is tested without sleeping.
//
// Every ECMA-48 sequence is taken whole, whatever the terminal's terminfo
// entry knows of it: CSI with its parameter and intermediate bytes, SS3,
// and the OSC, DCS, SOS, PM and APC strings up to their terminator, in the
// 7-bit form (ESC [) and the 8-bit one (U+009B).  A sequence neither the
// entry nor the common table below maps is ignored, never typed.  The
// common table holds what xterm, tmux, the Linux console, kitty and rxvt
// send for the cursor and editing keys, the keypad and F1-F12, with the
// modifiers xterm and rxvt encode.
//
// A bracketed paste (CSI 200 ~ ... CSI 201 ~) is text: its characters are
// typed as keys with the same stand-ins as typed ones, a line break (CR,
// LF or CR LF) is Enter, other control characters and sequences in it are
// dropped, so a pasted Ctrl-C or Backspace does nothing.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437.h"
#include "screen/console.h"

namespace tidings {

// The keys terminals send as sequences, by name, and kCharacter for a key
// that types a character (the keypad's "+", a CSI u key).
enum class NamedKey : std::uint8_t {
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kBegin,  // keypad 5 with Num Lock off
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kBackTab,
  kEnter,
  kTab,
  kBackspace,
  kEscape,
  kCharacter,
};

// Modifier bits as xterm numbers them (its parameter is one more); Meta
// counts as Alt.
inline constexpr int kShiftBit = 1, kAltBit = 2, kCtrlBit = 4;

struct KeyPress {
  NamedKey key = NamedKey::kCharacter;
  int modifiers = 0;
  char32_t character = 0;  // for kCharacter
  friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// A sequence that a terminfo entry names for a key, in the 7-bit form
// terminfo writes ("\x1b[A").
struct KnownSequence {
  std::string bytes;
  KeyPress press;
};

// What the terminal's input means to the console.  A key that came in a
// bracketed paste carries the paste's number (1, 2, ... in the order the
// pastes came), a typed key 0.
struct TerminalEvent {
  enum class Kind { kKey, kBreak };
  Kind kind = Kind::kKey;
  Key key{};
  int paste = 0;
  friend bool operator==(const TerminalEvent&, const TerminalEvent&) = default;
};

// How the terminal encodes characters: UTF-8, or one byte each, bytes
// 80h-FFh standing for `high_bytes` (from the locale's character set).
struct TerminalEncoding {
  bool utf8 = true;
  std::array<char32_t, 128> high_bytes{};
};

class TerminalKeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  // An Esc with nothing behind it for this long is the Esc key; with a key
  // behind it sooner, Alt held with that key.  A started sequence that
  // stops for kSequenceTimeout is dropped, never typed.
  static constexpr std::chrono::milliseconds kEscapeDelay{25};
  static constexpr std::chrono::milliseconds kSequenceTimeout{100};
  // A paste whose end never comes (CSI 201 ~ lost) ends this long after
  // its last byte, so that Ctrl-C is a key again.
  static constexpr std::chrono::milliseconds kPasteTimeout{1000};

  explicit TerminalKeyDecoder(std::vector<KnownSequence> known = {}, TerminalEncoding encoding = {});

  // Takes the bytes read at `now` and appends the events they complete.
  void Feed(std::string_view bytes, Clock::time_point now, std::vector<TerminalEvent>& events);
  // While an Esc, a sequence or a paste waits for more: when it stops
  // waiting.
  std::optional<Clock::time_point> Deadline() const;
  // At or after the deadline: settles what waits (an Esc key, Alt and an
  // introducer, nothing for a cut sequence, the end of a paste).  Before
  // it, does nothing.
  void Expire(Clock::time_point now, std::vector<TerminalEvent>& events);

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kString, kStringEscape };
  enum class StringKind { kOsc, kOther };

  void Take(char32_t c, std::vector<TerminalEvent>& events);
  void TakeInGround(char32_t c, std::vector<TerminalEvent>& events);
  void TakeAfterEscape(char32_t c, std::vector<TerminalEvent>& events);
  void TakeInCsi(char32_t c, std::vector<TerminalEvent>& events);
  void TakeInSs3(char32_t c, std::vector<TerminalEvent>& events);
  void TakeInString(char32_t c, std::vector<TerminalEvent>& events);
  void StartSequence(State state, char introducer);
  void FinishSequence(char final_byte, std::vector<TerminalEvent>& events);
  void Abandon() { state_ = State::kGround; }
  void TypeCharacter(char32_t c, std::vector<TerminalEvent>& events);
  void Press(const KeyPress& press, std::vector<TerminalEvent>& events);
  void PushKey(Key key, std::vector<TerminalEvent>& events);

  std::vector<KnownSequence> known_;
  TerminalEncoding encoding_;
  Utf8Decoder utf8_;
  State state_ = State::kGround;
  StringKind string_kind_ = StringKind::kOther;
  bool alt_ = false;             // an Esc came before this Esc or sequence
  char introducer_ = 0;          // '[' or 'O' (also for the 8-bit forms), 'P', ']', ...
  bool seven_bit_ = true;        // introduced by Esc, not by a C1 control
  bool linux_function_ = false;  // ESC [ [ A: the Linux console's F1-F5
  bool body_started_ = false;    // a byte came after the introducer
  std::string body_;             // parameter and intermediate bytes, capped
  bool body_overflow_ = false;
  Clock::time_point last_byte_{};
  int paste_ = 0;  // the current paste's number while in one, else 0
  int pastes_ = 0;
  bool paste_after_cr_ = false;
};

}  // namespace tidings
