// The text block handed to a display of text cells.
#include "ansi/text_cell_display.h"

#include <utility>

namespace intro {

IntegrityCheck HandingTextTo(IntegrityCheck check, TextCellDisplay& display) {
  return [check = std::move(check), &display] {
    CheckedProgram program = check();
    if (program.problem.empty()) display.TakeTextBlock(program.text_block);
    return program;
  };
}

}  // namespace intro
