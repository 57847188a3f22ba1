// What the terminal itself says it can draw, asked once at start: whether it
// draws sixel images (attribute 4 of its primary device attributes), whether
// it speaks the kitty graphics protocol (its answer to a query action), and
// the size of a character cell in pixels.
//
// The questions go out in one batch that ends with the primary device
// attributes request (DA1).  Every terminal answers DA1, and answers in the
// order asked, so the DA1 reply closes the batch: once it is in, no other
// reply can still be on its way, and nothing is left in the input for the
// shell.  A terminal that stays silent is given a bounded time; its late
// replies are recognised and dropped by the key reader (StripReplies), and
// before the terminal is given back they are waited for once more
// (DropLateReplies), so that none that was still on its way reaches the
// shell.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace intro {

struct PixelCaps {
  bool answered = false;  // the DA1 reply came: every reply is in
  bool sixel = false;
  bool kitty = false;
  int cell_width = 0, cell_height = 0;      // CSI 16 t; 0 when not told
  int window_width = 0, window_height = 0;  // text area, CSI 14 t; 0 when not told
  // Asked through a terminal multiplexer, which was asked DA1 alone.
  bool through_multiplexer = false;
  friend bool operator==(const PixelCaps&, const PixelCaps&) = default;
};

// A number in a reply is taken up to this and no further: ten times it
// still fits an int, and no size in pixels comes near it.  What the
// numbers may be as sizes is settled where they are used
// (picture_negotiation.h).
inline constexpr int kMostReplyNumber = 1'000'000;

// The kitty query (a 1x1 RGB image with a=q, which the terminal checks but
// does not keep), the text area and the cell size in pixels, and DA1 last.
inline constexpr int kQueryImageId = 7031;
inline constexpr std::string_view kQueryBatch =
    "\x1b_Gi=7031,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b[14t"
    "\x1b[16t"
    "\x1b[c";

// Inside a terminal multiplexer (tmux, GNU screen) the questions reach the
// multiplexer, not the terminal around it.  It answers DA1 itself (with 4
// when it passes sixel images on) and leaves the pixel questions
// unanswered (tmux 3.3 answers neither CSI 14 t nor CSI 16 t), but it takes
// an APC string, the kitty query, for the pane's title (tmux) or its hard
// status line (screen), where the question would still stand after the
// intro has ended.  So there DA1 is all that is asked; the cell size comes
// from the window size's pixel fields, which tmux fills in from the
// terminal around it.
inline constexpr std::string_view kMultiplexerQueryBatch = "\x1b[c";

// Whether the intro runs inside a terminal multiplexer: TMUX or STY is
// set, or TERM names tmux or screen (as it still does over ssh from a
// pane).
bool InsideMultiplexer(std::string_view term, bool tmux_set, bool sty_set);

enum class ReplyScan { kNotAReply, kIncomplete, kReply };

// Looks at the start of `input` for one of the replies to kQueryBatch:
// CSI ? ... c, CSI 4 ; h ; w t, CSI 6 ; h ; w t, or APC G ... ST.  On
// kReply, `length` is its size and `caps` holds what it said.
ReplyScan ScanReply(std::span<const unsigned char> input, std::size_t& length, PixelCaps& caps);

// Takes the replies out of `input` from `from` on, keeping everything else
// (key strokes typed meanwhile) in order; an unfinished reply at the end
// stays.  Returns where that unfinished reply starts (input.size() when
// there is none): the bytes before it are settled and need no second look.
std::size_t StripReplies(std::vector<unsigned char>& input, PixelCaps& caps, std::size_t from = 0);

// Sends `batch` (kQueryBatch, or kMultiplexerQueryBatch) on `fd` (a
// terminal in raw mode) and reads until the DA1 reply or until `limit` has
// passed.  Input that is no reply is appended to `other`.
PixelCaps QueryTerminal(int fd, std::string_view batch, std::chrono::milliseconds limit,
                        std::vector<unsigned char>& other);

// For a batch whose DA1 reply has not come yet: reads `fd` (still
// unechoed) until that reply has gone by or `limit` has passed, dropping
// everything read; `unread` is input already taken that may begin the
// reply.  True when the reply came.
bool DropLateReplies(int fd, std::chrono::milliseconds limit, std::span<const unsigned char> unread = {});

// The replies to the batch that were still on their way when QueryTerminal
// gave up on them: taken out of the key input as they come in, and waited
// for once more before the terminal is given back.
class LateReplies {
 public:
  // How long, at the end, the replies still on their way are waited for.  A
  // terminal just started can take that long (kitty compiling its shaders).
  static constexpr std::chrono::milliseconds kWaitAtEnd{1000};

  LateReplies() = default;  // none to come
  // Those of a batch that got `answers` in time.
  explicit LateReplies(const PixelCaps& answers) : outstanding_(!answers.answered) {}

  // The DA1 reply has not come yet.
  bool outstanding() const { return outstanding_; }
  // Takes the replies out of `input`, which has grown since the last look.
  void Strip(std::vector<unsigned char>& input);
  // `length` bytes were taken off the front of the input.
  void Consumed(std::size_t length) { settled_ -= std::min(settled_, length); }
  // How much of `input` (as last stripped) may be key strokes: all of it,
  // but for a reply begun at its end and not finished yet (a lone ESC is
  // no reply: it is the Escape key).
  std::size_t KeysIn(std::span<const unsigned char> input) const {
    if (!outstanding_ || settled_ >= input.size() || input.size() - settled_ < 2) return input.size();
    return settled_;
  }
  // Waits on `fd` (still unechoed) for the rest, up to kWaitAtEnd, and drops
  // it, with the replies begun in `input` (the input not yet taken); none
  // is outstanding afterwards.
  void DropRest(int fd, std::span<const unsigned char> input);

 private:
  PixelCaps answers_;
  std::size_t settled_ = 0;  // the input before this holds no late reply
  bool outstanding_ = false;
};

}  // namespace intro
