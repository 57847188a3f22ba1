// `intro --ans FILE [--frames N | --frame K] [--utf8]`: the advertisement
// as an ANSI-BBS file, for a board to show its callers.  A writer of the
// run's frames (model/frame_writer.h), driven by the display that writes
// frames to files (images/image_display.h).  A still is one frame, drawn
// whole: frame K, or by default the frame whose scroll line starts with the
// beginning of the advertisement text, the board's name (StillFrameFor).
// With --frames N, frame 0 is drawn whole and each frame 1 ... N follows as
// the cells that changed, so the file is an ANSI animation that plays at
// the pace the caller's line carries it.  The file ends clean
// (AnsiEncoder::End), then a SAUCE record closes it: a still as ANSi, an
// animation as ANSiMation.  The UTF-8 form (--utf8) carries no record: it
// is for terminals that are sent the file as it is, which would show the
// record as text.  The file is replaced in one step
// (platform/replace_file.h).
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

struct AnsFileForm {
  Backgrounds backgrounds = Backgrounds::kEight;
  Charset charset = Charset::kCp437;
  // The first frame written; the frames before it are passed over.
  int first_frame = 0;
};

class AnsFileWriter : public FrameWriter {
 public:
  // Frames into `path`; the SAUCE record gets `sauce`'s title, author,
  // group and date, and the size, type and flags of the file.
  AnsFileWriter(std::string path, AnsFileForm form, SauceFields sauce);

  bool WriteFrame(int k, const FrameBuffer& frame, const Palette& palette, std::string& error) override;
  bool Finish(std::string& error) override;

  // The picture the frames are composed in (it takes the scroll text).
  AnsiPicture& picture() { return picture_; }

 private:
  bool WritePending(std::string& error);

  std::string path_;
  AnsFileForm form_;
  SauceFields sauce_;
  int frames_written_ = 0;
  AnsiPicture picture_;
  AnsiEncoder encoder_;
  TextScreen screen_{};
  std::optional<platform::FileReplacement> file_;
  std::string pending_;
  std::uint64_t written_ = 0;
};

// The writer for --ans: the record titled as the board's advertisement,
// dated today.
std::unique_ptr<AnsFileWriter> MakeAnsFileWriter(const std::string& path, AnsFileForm form);

// The record's title, author and group for the board's advertisement,
// dated today.
SauceFields AdvertisementSauce();

}  // namespace intro
