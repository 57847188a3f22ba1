// `intro --ans FILE [--frames N]`: the advertisement as an ANSI-BBS file,
// for a board to show its callers.  A writer of the run's frames
// (model/frame_writer.h), driven by the display that writes frames to files
// (images/image_display.h): frame 0, the still picture after set-up, is
// drawn whole; with --frames N each frame 1 ... N follows as the cells that
// changed, so the file is an ANSI animation that plays at the pace the
// caller's line carries it.  A SAUCE record closes the file, which is
// replaced in one step (platform/replace_file.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ansi/ansi_encoder.h"
#include "ansi/ansi_picture.h"
#include "ansi/sauce.h"
#include "model/frame_writer.h"
#include "platform/replace_file.h"

namespace intro {

class AnsFileWriter : public FrameWriter {
 public:
  // Frames into `path`; the SAUCE record gets `sauce`'s title, author,
  // group and date, and the size and flags of the file.
  AnsFileWriter(std::string path, Backgrounds backgrounds, SauceFields sauce);

  bool WriteFrame(int k, const FrameBuffer& frame, const Palette& palette, std::string& error) override;
  bool Finish(std::string& error) override;

  // The picture the frames are composed in (it takes the scroll text).
  AnsiPicture& picture() { return picture_; }

 private:
  bool WritePending(std::string& error);

  std::string path_;
  SauceFields sauce_;
  AnsiPicture picture_;
  AnsiEncoder encoder_;
  TextScreen screen_{};
  std::optional<platform::FileReplacement> file_;
  std::string pending_;
  std::uint64_t written_ = 0;
};

// The writer for --ans: the record titled as the board's advertisement,
// dated today.
std::unique_ptr<AnsFileWriter> MakeAnsFileWriter(const std::string& path, bool ice_colours);

}  // namespace intro
