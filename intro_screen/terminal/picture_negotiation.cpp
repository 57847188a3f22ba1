// Choosing the picture's kind.
#include "terminal/picture_negotiation.h"

#include <string_view>

namespace intro {
namespace {

bool Sized(const PixelCaps& answers) { return answers.cell_width > 0 && answers.cell_height > 0; }

// Whether the answers that came say the terminal draws `kind`.
bool Draws(const PictureKind& kind, const PixelCaps& answers) {
  return kind.drawn == nullptr || (kind.drawn(answers) && (!kind.in_pixels || Sized(answers)));
}

// Why the terminal cannot be given `kind` when it is asked for by name; a
// terminal that did not answer all the questions is not trusted with it.
// Empty when it can.
std::string_view Lacking(const PictureKind& kind, const PixelCaps& answers) {
  if (kind.drawn == nullptr) return {};
  if (!answers.answered) return "the terminal did not answer when asked what it can draw";
  if (!kind.drawn(answers)) return kind.not_drawn;
  if (kind.in_pixels && !Sized(answers))
    return "the terminal does not tell the size of its character cells in pixels";
  return {};
}

// The cell size, when the terminal did not report it: from the text area's
// pixels, else from the pixel fields of the window size.
void FillCellSize(PixelCaps& answers, const std::optional<winsize>& size) {
  if (Sized(answers) || !size) return;
  if (answers.window_width > 0 && answers.window_height > 0) {
    answers.cell_width = answers.window_width / size->ws_col;
    answers.cell_height = answers.window_height / size->ws_row;
  } else if (size->ws_xpixel > 0 && size->ws_ypixel > 0) {
    answers.cell_width = size->ws_xpixel / size->ws_col;
    answers.cell_height = size->ws_ypixel / size->ws_row;
  }
}

}  // namespace

const PictureKind* ChoosePictureKind(PictureRequest request, const PixelCaps& answers, std::string& reason) {
  if (request.kind != nullptr) {
    const std::string_view lacking = Lacking(*request.kind, answers);
    if (lacking.empty()) return request.kind;
    reason = lacking;
    return nullptr;
  }
  const PictureKind* best = nullptr;
  for (const PictureKind& kind : PictureKinds()) {
    if (Draws(kind, answers) && (best == nullptr || kind.preference < best->preference)) {
      best = &kind;
    }
  }
  return best;
}

std::optional<PictureChoice> NegotiatePicture(TerminalSession& session, PictureRequest request,
                                              std::string& reason) {
  // A kind that every terminal draws needs no questions.
  if (request.kind != nullptr && request.kind->drawn == nullptr) return PictureChoice{request.kind};
  session.BeginQuestions();
  PixelCaps answers = QueryTerminal(session.fd(), kQueryTimeout, session.input());
  FillCellSize(answers, session.Size());
  const PictureKind* kind = ChoosePictureKind(request, answers, reason);
  session.EndQuestions(answers, kind != nullptr);
  if (kind == nullptr) return std::nullopt;
  return PictureChoice{kind, answers.cell_width, answers.cell_height};
}

}  // namespace intro
