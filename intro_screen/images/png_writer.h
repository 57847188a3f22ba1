// The intro's frames as PNG files, one a frame, through libpng.
#pragma once

#include <memory>
#include <string>

#include "model/frame_writer.h"
#include "model/vga.h"

namespace intro {

// One 8-bit indexed 320x200 PNG; the palette expanded by ExpandPalette.
// It replaces an ordinary file of that name in one step; a link, directory,
// FIFO or device there is refused, and a failure leaves the old file.
bool WritePng(const std::string& path, const FrameBuffer& frame, const Palette& palette, std::string& error);

// DIR/frame-0000.png, DIR/frame-0001.png ...; DIR is created if needed,
// and what killed runs left of their frames' temporary files is removed.
std::unique_ptr<FrameWriter> MakePngWriter(const std::string& dir);

}  // namespace intro
