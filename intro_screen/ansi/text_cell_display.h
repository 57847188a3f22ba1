// What the displays of text cells (the ANSI file, the door) have in
// common: the picture of text cells they compose each frame into, which
// shows the scroller as text and so needs the scroll text itself.  The
// model keeps its state to itself, so the program's integrity check, which
// reads the text block once, hands it to the display too.
#pragma once

#include <cstdint>
#include <span>

#include "ansi/ansi_picture.h"
#include "model/intro.h"
#include "model/vga.h"

namespace intro {

class TextCellDisplay : public VgaDisplay {
 public:
  explicit TextCellDisplay(Backgrounds backgrounds) : picture_(backgrounds) {}
  void TakeTextBlock(std::span<const std::uint8_t> text_block) { picture_.LoadText(text_block); }

 protected:
  AnsiPicture picture_;
};

// `check`, which also hands the text block of an intact program to
// `display`.
IntegrityCheck HandingTextTo(IntegrityCheck check, TextCellDisplay& display);

}  // namespace intro
