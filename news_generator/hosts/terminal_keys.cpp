// The terminal's keys: bytes to sequences, sequences and characters to the
// console's bytes and scan codes.
//
// Map of this file:
//   - the PC's codes: scan codes of the named keys with Shift, Ctrl and
//     Alt, and of the Alt keys of the main block
//   - the common sequences: what a CSI or SS3 sequence means when the
//     terminfo entry does not say (xterm's modifier parameter, rxvt's $ ^ @
//     finals and lower-case arrows, the Linux console's ESC [ [ A, the VT100
//     application keypad, CSI u)
//   - the decoder's state machine, one code point at a time (UTF-8 or the
//     locale's single-byte set decoded first, so the 8-bit introducers are
//     seen as the C1 controls U+0080-U+009F they stand for)
#include "hosts/terminal_keys.h"

#include <charconv>
#include <utility>

#include "base/cp437.h"
#include "base/typed_text.h"

namespace tidings {
namespace {

constexpr char32_t kEsc = 0x1B;
constexpr std::size_t kMostBodyBytes = 64;  // more is no key of any terminal

// ---------------------------------------------------------------------------
// The PC's codes

// The PC's scan code of a key pressed with Alt, by the character the key
// types without it (letters in either case); 0 for keys the PC gives no
// Alt code.  Letters and digits are the PC/AT codes, the punctuation keys,
// Backspace, Tab, Enter and Esc those of the enhanced keyboard.
std::uint8_t AltScanCode(char32_t character) {
  // Scan codes of the letters a-z.
  static constexpr std::uint8_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (character >= 'a' && character <= 'z') return kLetters[character - 'a'];
  if (character >= 'A' && character <= 'Z') return kLetters[character - 'A'];
  if (character >= '1' && character <= '9') return static_cast<std::uint8_t>(120 + character - '1');
  switch (character) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    case '[': return 26;
    case ']': return 27;
    case ';': return 39;
    case '\'': return 40;
    case '`': return 41;
    case '\\': return 43;
    case ',': return 51;
    case '.': return 52;
    case '/': return 53;
    case 8:
    case 127: return 14;  // Backspace
    case 9: return 165;   // Tab
    case 13: return 28;   // Enter
    case kEsc: return 1;  // Esc
    default: return 0;
  }
}

// Scan codes of the cursor and editing keys: plain (Shift gives the same),
// with Ctrl, with Alt; 0 where the PC has none.
struct EditingCodes {
  std::uint8_t plain, ctrl, alt;
};
constexpr EditingCodes kEditingCodes[] = {
    {scan::kUp, 141, 152},
    {scan::kDown, 145, 160},
    {scan::kLeft, 115, 155},
    {scan::kRight, 116, 157},
    {scan::kHome, 119, 151},
    {scan::kEnd, 117, 159},
    {scan::kPageUp, 132, 153},
    {scan::kPageDown, 118, 161},
    {scan::kInsert, 146, 162},
    {scan::kDelete, 147, 163},
    {76, 143, 0},
};

// F1-F10 are 59-68, with Shift 84-93, with Ctrl 94-103, with Alt 104-113;
// F11 and F12 are 133/134, 135/136, 137/138, 139/140.
std::uint8_t FunctionScanCode(int f, int modifiers) {
  const int group = (modifiers & kAltBit) ? 3 : (modifiers & kCtrlBit) ? 2 : (modifiers & kShiftBit) ? 1 : 0;
  static constexpr int kF1[] = {59, 84, 94, 104};
  if (f <= 10) return static_cast<std::uint8_t>(kF1[group] + f - 1);
  return static_cast<std::uint8_t>(133 + 2 * group + f - 11);
}

// The control byte Ctrl gives with a character, 0 for none.
std::uint8_t ControlByte(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return static_cast<std::uint8_t>(c & 0x1F);
  switch (c) {
    case '[': return 27;
    case '\\': return 28;
    case ']': return 29;
    case '^': return 30;
    case '_': return 31;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// The common sequences

constexpr KeyPress Named(NamedKey key, int modifiers = 0) { return {key, modifiers, 0}; }
constexpr KeyPress Character(char32_t c, int modifiers = 0) { return {NamedKey::kCharacter, modifiers, c}; }
NamedKey Function(int n) { return static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + n - 1); }

// The numbers of a parameter string "1;5" (a sub-parameter "97:65" counts
// by its first part); an empty or overlong number is 0.
std::vector<int> Numbers(std::string_view params) {
  std::vector<int> numbers;
  while (true) {
    const std::size_t end = params.find(';');
    std::string_view field = params.substr(0, end);
    field = field.substr(0, field.find(':'));
    int value = 0;
    if (std::from_chars(field.data(), field.data() + field.size(), value).ec != std::errc{}) value = 0;
    numbers.push_back(value);
    if (end == std::string_view::npos) return numbers;
    params.remove_prefix(end + 1);
  }
}

// xterm's modifier parameter (2 Shift, 3 Alt, 5 Ctrl, ...) as bits; Meta
// (bit 8) counts as Alt.
int ModifierBits(int parameter) {
  if (parameter < 2) return 0;
  const int bits = parameter - 1;
  return (bits & 7) | ((bits & 8) ? kAltBit : 0);
}

// CSI n ~ (and rxvt's $ ^ @): the VT220 editing keys and F1-F12.  rxvt
// and the Linux console send Shift-F3 to Shift-F10 as 25~ to 34~ (their
// Shift-F1 and Shift-F2 are F11 and F12).
std::optional<KeyPress> TildeKey(int n, int modifiers) {
  switch (n) {
    case 1:
    case 7: return Named(NamedKey::kHome, modifiers);
    case 2: return Named(NamedKey::kInsert, modifiers);
    case 3: return Named(NamedKey::kDelete, modifiers);
    case 4:
    case 8: return Named(NamedKey::kEnd, modifiers);
    case 5: return Named(NamedKey::kPageUp, modifiers);
    case 6: return Named(NamedKey::kPageDown, modifiers);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return Named(Function(n - 10), modifiers);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return Named(Function(n - 11), modifiers);
    case 23:
    case 24: return Named(Function(n - 12), modifiers);
    case 25:
    case 26: return Named(Function(n - 22), modifiers | kShiftBit);
    case 28:
    case 29: return Named(Function(n - 23), modifiers | kShiftBit);
    case 31:
    case 32:
    case 33:
    case 34: return Named(Function(n - 24), modifiers | kShiftBit);
    default: return std::nullopt;
  }
}

// CSI code ; modifiers u (fixterms, kitty, tmux's extended keys), and
// xterm's CSI 27 ; modifiers ; code ~.
std::optional<KeyPress> CodeKey(int code, int modifiers) {
  switch (code) {
    case 8:
    case 127: return Named(NamedKey::kBackspace, modifiers);
    case 9: return Named(modifiers & kShiftBit ? NamedKey::kBackTab : NamedKey::kTab, modifiers);
    case 13: return Named(NamedKey::kEnter, modifiers);
    case 27: return Named(NamedKey::kEscape, modifiers);
    default: break;
  }
  // Printable characters only: kitty's private-use codes of the keypad
  // and other keys are sent only once a program asks for them.
  if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0) || code > 0x10FFFF ||
      (code >= 0xE000 && code < 0xF900))
    return std::nullopt;
  return Character(static_cast<char32_t>(code), modifiers);
}

// A cursor key by its final byte (CSI or SS3): A B C D, H F, and the
// keypad's centre as E (xterm) or G (the Linux console).
std::optional<NamedKey> CursorKey(char final_byte) {
  switch (final_byte) {
    case 'A': return NamedKey::kUp;
    case 'B': return NamedKey::kDown;
    case 'C': return NamedKey::kRight;
    case 'D': return NamedKey::kLeft;
    case 'H': return NamedKey::kHome;
    case 'F': return NamedKey::kEnd;
    case 'E':
    case 'G': return NamedKey::kBegin;
    default: return std::nullopt;
  }
}

std::optional<KeyPress> CsiKey(std::string_view body, char final_byte) {
  // A private marker (<, =, >, ?) starts a report or a mouse event, and
  // intermediates are in no key but rxvt's $ (taken as its final).
  if (!body.empty() && body.front() >= '<' && body.front() <= '?') return std::nullopt;
  if (body.find_first_of(" !\"#%&'()*+,-./") != std::string_view::npos) return std::nullopt;
  const std::vector<int> numbers = Numbers(body);
  const int first = numbers[0];
  const int second = numbers.size() > 1 ? numbers[1] : 0;
  switch (final_byte) {
    case '~': {
      if (first == 27 && numbers.size() > 2) return CodeKey(numbers[2], ModifierBits(second));
      return TildeKey(first, ModifierBits(second));
    }
    case '$': return TildeKey(first, kShiftBit);
    case '^': return TildeKey(first, kCtrlBit);
    case '@': return TildeKey(first, kCtrlBit | kShiftBit);
    case 'u': return CodeKey(first, ModifierBits(second));
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return Named(Function(final_byte - 'P' + 1), ModifierBits(second));
    case 'Z': return Named(NamedKey::kBackTab);
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt's Shift and the arrows
      return Named(*CursorKey(static_cast<char>(final_byte - 'a' + 'A')), kShiftBit);
    default: break;
  }
  if (const std::optional<NamedKey> key = CursorKey(final_byte)) return Named(*key, ModifierBits(second));
  return std::nullopt;
}

std::optional<KeyPress> Ss3Key(std::string_view body, char final_byte) {
  const int modifiers = ModifierBits(Numbers(body)[0]);
  if (final_byte >= 'P' && final_byte <= 'S') return Named(Function(final_byte - 'P' + 1), modifiers);
  if (final_byte >= 'a' && final_byte <= 'd')  // rxvt's Ctrl and the arrows
    return Named(*CursorKey(static_cast<char>(final_byte - 'a' + 'A')), kCtrlBit);
  if (const std::optional<NamedKey> key = CursorKey(final_byte)) return Named(*key, modifiers);
  // The VT100 application keypad: the digits as the PC's keypad keys with
  // Num Lock off (the terminfo names ka1, kb2, ... agree), the operators
  // as the characters they type.
  switch (final_byte) {
    case 'p': return Named(NamedKey::kInsert, modifiers);
    case 'q': return Named(NamedKey::kEnd, modifiers);
    case 'r': return Named(NamedKey::kDown, modifiers);
    case 's': return Named(NamedKey::kPageDown, modifiers);
    case 't': return Named(NamedKey::kLeft, modifiers);
    case 'u': return Named(NamedKey::kBegin, modifiers);
    case 'v': return Named(NamedKey::kRight, modifiers);
    case 'w': return Named(NamedKey::kHome, modifiers);
    case 'x': return Named(NamedKey::kUp, modifiers);
    case 'y': return Named(NamedKey::kPageUp, modifiers);
    case 'n': return Named(NamedKey::kDelete, modifiers);
    case 'M': return Named(NamedKey::kEnter, modifiers);
    case 'j': return Character('*');
    case 'k': return Character('+');
    case 'l': return Character(',');
    case 'm': return Character('-');
    case 'o': return Character('/');
    case 'X': return Character('=');
    default: return std::nullopt;
  }
}

bool IsParameterOrIntermediate(char32_t c) { return c >= 0x20 && c <= 0x3F; }
bool IsFinal(char32_t c) { return c >= 0x40 && c <= 0x7E; }

}  // namespace

// ---------------------------------------------------------------------------
// The decoder

TerminalKeyDecoder::TerminalKeyDecoder(std::vector<KnownSequence> known, TerminalEncoding encoding)
    : known_(std::move(known)), encoding_(encoding) {}

void TerminalKeyDecoder::Feed(std::string_view bytes, Clock::time_point now,
                              std::vector<TerminalEvent>& events) {
  // A sequence that waited too long is settled before the new bytes count.
  Expire(now, events);
  for (char byte : bytes) {
    last_byte_ = now;
    const auto b = static_cast<std::uint8_t>(byte);
    if (!encoding_.utf8) {
      Take(b < 0x80 ? b : encoding_.high_bytes[b - 0x80], events);
      continue;
    }
    if (const std::optional<char32_t> c = utf8_.Feed(b)) Take(*c, events);
  }
}

std::optional<TerminalKeyDecoder::Clock::time_point> TerminalKeyDecoder::Deadline() const {
  switch (state_) {
    case State::kGround: return paste_ != 0 ? std::optional(last_byte_ + kPasteTimeout) : std::nullopt;
    case State::kEscape: return last_byte_ + kEscapeDelay;
    default: return last_byte_ + (body_started_ ? kSequenceTimeout : kEscapeDelay);
  }
}

void TerminalKeyDecoder::Expire(Clock::time_point now, std::vector<TerminalEvent>& events) {
  // One settled wait may leave another one due (an Esc in a paste whose
  // end never came).
  for (std::optional<Clock::time_point> deadline = Deadline(); deadline && now >= *deadline;
       deadline = Deadline()) {
    const State state = state_;
    const bool alt = alt_;
    Abandon();
    if (state == State::kGround) {
      paste_ = 0;  // a paste without its end
    } else if (state == State::kEscape) {
      Press(Named(NamedKey::kEscape, alt ? kAltBit : 0), events);
    } else if (!body_started_ && seven_bit_) {
      // Esc and an introducer with nothing behind it: Alt and that key.
      Press(Character(static_cast<char32_t>(introducer_), kAltBit), events);
    }
  }
}

void TerminalKeyDecoder::Take(char32_t c, std::vector<TerminalEvent>& events) {
  switch (state_) {
    case State::kGround: TakeInGround(c, events); return;
    case State::kEscape: TakeAfterEscape(c, events); return;
    case State::kCsi: TakeInCsi(c, events); return;
    case State::kSs3: TakeInSs3(c, events); return;
    case State::kString:
    case State::kStringEscape: TakeInString(c, events); return;
  }
}

void TerminalKeyDecoder::StartSequence(State state, char introducer) {
  state_ = state;
  introducer_ = introducer;
  body_.clear();
  body_overflow_ = false;
  body_started_ = false;
  linux_function_ = false;
}

void TerminalKeyDecoder::TakeInGround(char32_t c, std::vector<TerminalEvent>& events) {
  alt_ = false;
  seven_bit_ = false;
  switch (c) {
    case kEsc:
      state_ = State::kEscape;
      seven_bit_ = true;
      return;
    case 0x9B: StartSequence(State::kCsi, '['); return;
    case 0x8F: StartSequence(State::kSs3, 'O'); return;
    case 0x9D:
      StartSequence(State::kString, ']');
      string_kind_ = StringKind::kOsc;
      return;
    case 0x90:
    case 0x98:
    case 0x9E:
    case 0x9F:
      StartSequence(State::kString, 'P');
      string_kind_ = StringKind::kOther;
      return;
    default: break;
  }
  if (c >= 0x80 && c < 0xA0) return;  // the other C1 controls
  TypeCharacter(c, events);
}

void TerminalKeyDecoder::TakeAfterEscape(char32_t c, std::vector<TerminalEvent>& events) {
  switch (c) {
    case kEsc:
      // Esc Esc: Alt and Esc, or Alt and the sequence behind it (rxvt).
      if (alt_) Press(Named(NamedKey::kEscape, kAltBit), events);
      alt_ = true;
      return;
    case '[': StartSequence(State::kCsi, '['); return;
    case 'O': StartSequence(State::kSs3, 'O'); return;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
      StartSequence(State::kString, static_cast<char>(c));
      string_kind_ = c == ']' ? StringKind::kOsc : StringKind::kOther;
      return;
    default: break;
  }
  state_ = State::kGround;
  if (c >= 0x80 && c < 0xA0) return;
  // Esc and a key sent together: Alt held with that key.
  if (alt_) return;  // Esc Esc and a key: no PC key
  Press(Character(c, kAltBit), events);
}

void TerminalKeyDecoder::TakeInCsi(char32_t c, std::vector<TerminalEvent>& events) {
  const bool first = !body_started_;
  body_started_ = true;
  if (linux_function_) {
    if (IsFinal(c)) {
      FinishSequence(static_cast<char>(c), events);
      return;
    }
  } else if (first && c == '[') {
    linux_function_ = true;
    return;
  } else if (IsParameterOrIntermediate(c)) {
    // rxvt's Shift form "CSI 2 $" has no final byte: the $ ends it.
    if (c == '$' && !body_.empty() && body_.find_first_not_of("0123456789") == std::string::npos) {
      FinishSequence('$', events);
      return;
    }
    if (body_.size() < kMostBodyBytes)
      body_ += static_cast<char>(c);
    else
      body_overflow_ = true;
    return;
  } else if (IsFinal(c)) {
    FinishSequence(static_cast<char>(c), events);
    return;
  }
  // Anything else cuts the sequence short: it is dropped, and the
  // character acts on its own (an Esc starts the next sequence).
  Abandon();
  Take(c, events);
}

void TerminalKeyDecoder::TakeInSs3(char32_t c, std::vector<TerminalEvent>& events) {
  body_started_ = true;
  if (c >= '0' && c <= '9' && body_.size() < 4) {
    body_ += static_cast<char>(c);  // an old form with the modifier: ESC O 5 A
    return;
  }
  if (IsFinal(c)) {
    FinishSequence(static_cast<char>(c), events);
    return;
  }
  Abandon();
  Take(c, events);
}

void TerminalKeyDecoder::TakeInString(char32_t c, std::vector<TerminalEvent>& events) {
  body_started_ = true;
  if (state_ == State::kStringEscape) {
    Abandon();
    if (c == '\\') return;  // ESC \ is the string terminator
    // An Esc that starts something else ends the string and begins that.
    state_ = State::kEscape;
    seven_bit_ = true;
    alt_ = false;
    Take(c, events);
    return;
  }
  if (c == kEsc) {
    state_ = State::kStringEscape;
    return;
  }
  const bool bell_ends = c == 0x07 && string_kind_ == StringKind::kOsc;
  if (c == 0x9C || bell_ends || c == 0x18 || c == 0x1A) Abandon();  // ST, BEL, CAN, SUB
  // Everything else is the string's content, never typed.
}

void TerminalKeyDecoder::FinishSequence(char final_byte, std::vector<TerminalEvent>& events) {
  const bool alt = alt_;
  const State state = state_;
  Abandon();
  if (body_overflow_) return;
  if (state == State::kCsi && !linux_function_ && final_byte == '~') {
    if (body_ == "200") {
      paste_ = ++pastes_;
      paste_after_cr_ = false;
      return;
    }
    if (body_ == "201") {
      paste_ = 0;
      return;
    }
  }
  std::string bytes = "\x1b";
  bytes += state == State::kCsi ? '[' : 'O';
  if (linux_function_) bytes += '[';
  bytes += body_;
  bytes += final_byte;
  std::optional<KeyPress> press;
  for (const KnownSequence& known : known_) {
    if (known.bytes == bytes) {
      press = known.press;
      break;
    }
  }
  if (!press) {
    if (linux_function_) {
      if (final_byte >= 'A' && final_byte <= 'E') press = Named(Function(final_byte - 'A' + 1));
    } else {
      press = state == State::kCsi ? CsiKey(body_, final_byte) : Ss3Key(body_, final_byte);
    }
  }
  if (!press) return;
  if (alt) press->modifiers |= kAltBit;
  Press(*press, events);
}

void TerminalKeyDecoder::PushKey(Key key, std::vector<TerminalEvent>& events) {
  if (key.byte == 0 && key.scan == 0) return;
  events.push_back({TerminalEvent::Kind::kKey, key, paste_});
}

void TerminalKeyDecoder::TypeCharacter(char32_t c, std::vector<TerminalEvent>& events) {
  if (paste_ != 0) {
    // Pasted text: a line break is Enter (CR LF once), a tab one blank
    // (a field has no tab stops), other control characters do nothing.
    const bool after_cr = std::exchange(paste_after_cr_, c == '\r');
    if (c == '\r' || (c == '\n' && !after_cr)) PushKey(Key::Byte(13), events);
    if (c == '\t') c = ' ';
    if (c < 0x20 || c == 0x7F) return;
  } else {
    if (c == 3) {
      events.push_back({TerminalEvent::Kind::kBreak, {}, 0});
      return;
    }
    if (c == 8 || c == 0x7F) {  // Backspace arrives as ^H or ^?
      PushKey(Key::Byte(8), events);
      return;
    }
    if (c < 0x20) {  // byte 0 (Ctrl-Space) would read as an extended key
      if (c != 0) PushKey(Key::Byte(static_cast<std::uint8_t>(c)), events);
      return;
    }
  }
  if (c < 0x80) {
    PushKey(Key::Byte(static_cast<std::uint8_t>(c)), events);
    return;
  }
  // Beyond ASCII: the code page 437 byte, else the stand-in batch input
  // gets; never a byte the editor acts on.
  for (char b : ToCp437(c).bytes) PushKey(Key::Byte(static_cast<std::uint8_t>(b)), events);
}

void TerminalKeyDecoder::Press(const KeyPress& press, std::vector<TerminalEvent>& events) {
  // Keys in a paste are its text only.
  if (paste_ != 0) return;
  const int m = press.modifiers;
  const bool alt = (m & kAltBit) != 0;
  const bool ctrl = (m & kCtrlBit) != 0;
  switch (press.key) {
    case NamedKey::kCharacter: {
      if (alt) {
        if (press.character == 3) {  // Esc before Ctrl-C: still the break
          events.push_back({TerminalEvent::Kind::kBreak, {}, 0});
          return;
        }
        if (const std::uint8_t code = AltScanCode(press.character)) PushKey(Key::Extended(code), events);
        return;
      }
      if (ctrl) {
        if (const std::uint8_t byte = ControlByte(press.character)) TypeCharacter(byte, events);
        return;
      }
      TypeCharacter(press.character, events);
      return;
    }
    case NamedKey::kEnter:
      if (alt) return PushKey(Key::Extended(28), events);
      return PushKey(Key::Byte(ctrl ? 10 : 13), events);  // Ctrl-Enter is byte 10
    case NamedKey::kTab:
      if (alt) return PushKey(Key::Extended(165), events);
      return PushKey(ctrl ? Key::Extended(148) : Key::Byte(9), events);
    case NamedKey::kBackTab: return PushKey(Key::Extended(15), events);
    case NamedKey::kBackspace:
      if (alt) return PushKey(Key::Extended(14), events);
      return PushKey(Key::Byte(ctrl ? 127 : 8), events);  // Ctrl-Backspace is byte 127
    case NamedKey::kEscape: return PushKey(alt ? Key::Extended(1) : Key::Byte(27), events);
    default: break;
  }
  const int index = static_cast<int>(press.key);
  if (press.key >= NamedKey::kF1 && press.key <= NamedKey::kF12) {
    PushKey(Key::Extended(FunctionScanCode(index - static_cast<int>(NamedKey::kF1) + 1, m)), events);
    return;
  }
  const EditingCodes& codes = kEditingCodes[index];
  PushKey(Key::Extended(alt ? codes.alt : ctrl ? codes.ctrl : codes.plain), events);
}

}  // namespace tidings
