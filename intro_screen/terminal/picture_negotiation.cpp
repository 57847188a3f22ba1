// Choosing the picture's kind.
#include "terminal/picture_negotiation.h"

#include <string_view>
#include <utility>

namespace intro {
namespace {

// Both limits are inclusive: 256x256 passes, while 0x16 and 257x16 do not. Both sides must pass,
// since one good side alone cannot place a picture.
bool Believable(int cell_width, int cell_height) {
  return cell_width > 0 && cell_height > 0 && cell_width <= kMostCellPixels && cell_height <= kMostCellPixels;
}
bool Sized(const PixelCaps& answers) { return Believable(answers.cell_width, answers.cell_height); }

// Whether the answers that came say the terminal draws `kind`.
bool Draws(const PictureKind& kind, const PixelCaps& answers) {
  // This test has to come first, because `drawn` is called below and may be null.
  if (kind.drawn == nullptr) return true;
  if (answers.through_multiplexer && !kind.not_in_multiplexer.empty()) return false;
  // A kind drawn in pixels needs a believable cell size as well as the terminal's yes, because
  // FitPixelPicture returns an empty fit without one.
  return kind.drawn(answers) && (!kind.in_pixels || Sized(answers));
}

// Why the terminal cannot be given `kind` when it is asked for by name; a
// terminal that did not answer all the questions is not trusted with it.
// Empty when it can.
std::string Lacking(const PictureKind& kind, const PixelCaps& answers) {
  if (kind.drawn == nullptr) return {};
  // The order of these tests picks the message. The multiplexer's reason comes before the one for
  // missing answers, so the user reads the more specific cause.
  if (answers.through_multiplexer && !kind.not_in_multiplexer.empty())
    return std::string(kind.not_in_multiplexer);
  if (!answers.answered) return "the terminal did not answer when asked what it can draw";
  if (!kind.drawn(answers)) return std::string(kind.not_drawn);
  if (!kind.in_pixels || Sized(answers)) return {};
  // WithCellSize has run before this, so a side of 0 or less means that no source gave a usable
  // number. Otherwise a side is too large: 300x20 reaches the last message, which quotes it.
  if (answers.cell_width <= 0 || answers.cell_height <= 0)
    return "the terminal does not tell the size of its character cells in pixels";
  return "the terminal tells character cells of " + std::to_string(answers.cell_width) + "x" +
         std::to_string(answers.cell_height) + " pixels, more than the " + std::to_string(kMostCellPixels) +
         "x" + std::to_string(kMostCellPixels) + " there can be";
}

}  // namespace

// `answers` is a copy that is changed and returned. A window size with zero columns or rows ends
// the search early, since both are divisors below.
PixelCaps WithCellSize(PixelCaps answers, const std::optional<winsize>& size) {
  if (Sized(answers) || !size || size->ws_col == 0 || size->ws_row == 0) return answers;
  // Derives the cell size from an area in pixels and returns whether it is believable. The
  // division rounds down: 1920x1080 pixels over 240x54 cells give 8x20.
  auto from_area = [&](int width, int height) {
    if (width <= 0 || height <= 0) return false;
    const int cell_width = width / size->ws_col, cell_height = height / size->ws_row;
    // Keeps the first size told even when it is not believable, so that Lacking can quote it. A
    // later believable size still replaces it.
    if (answers.cell_width <= 0 || answers.cell_height <= 0) {
      answers.cell_width = cell_width;
      answers.cell_height = cell_height;
    }
    if (!Believable(cell_width, cell_height)) return false;
    answers.cell_width = cell_width;
    answers.cell_height = cell_height;
    return true;
  };
  // The window size's pixel fields are tried only when the text area the terminal reported gives
  // no believable size.
  if (!from_area(answers.window_width, answers.window_height)) from_area(size->ws_xpixel, size->ws_ypixel);
  return answers;
}

const PictureKind* ChoosePictureKind(PictureRequest request, const PixelCaps& answers, std::string& reason) {
  if (request.kind != nullptr) {
    std::string lacking = Lacking(*request.kind, answers);
    if (lacking.empty()) return request.kind;
    reason = std::move(lacking);
    return nullptr;
  }
  const PictureKind* best = nullptr;
  for (const PictureKind& kind : PictureKinds()) {
    // With both image protocols drawn, sixel (2) is taken first, kitty (1) replaces it and cells
    // (3) does not. The strict comparison lets the earlier row win a tie.
    if (Draws(kind, answers) && (best == nullptr || kind.preference < best->preference)) {
      best = &kind;
    }
  }
  return best;
}

std::optional<PictureChoice> NegotiatePicture(TerminalSession& session, PictureRequest request,
                                              bool inside_multiplexer, std::string& reason) {
  // A kind that every terminal draws needs no questions.
  if (request.kind != nullptr && request.kind->drawn == nullptr) return PictureChoice{request.kind};
  session.BeginQuestions();
  PixelCaps answers = QueryTerminal(session.fd(), inside_multiplexer ? kMultiplexerQueryBatch : kQueryBatch,
                                    kQueryTimeout, session.input());
  // Set after the query, whose result replaces the whole struct, and before the choice, since
  // Draws and Lacking both read it.
  answers.through_multiplexer = inside_multiplexer;
  answers = WithCellSize(answers, session.Size());
  const PictureKind* kind = ChoosePictureKind(request, answers, reason);
  // The session is told whether a kind was found before either outcome returns, so BeginQuestions
  // is matched on failure too.
  session.EndQuestions(answers, kind != nullptr);
  if (kind == nullptr) return std::nullopt;
  // Only a kind not drawn in pixels gets here, as the others were refused without a believable
  // size. Leaving the size out keeps an oversized one from reaching the display.
  if (!Sized(answers)) return PictureChoice{kind};
  return PictureChoice{kind, answers.cell_width, answers.cell_height};
}

}  // namespace intro
