// `intro --ans FILE [--frames N]`: the advertisement as an ANSI-BBS file,
// for a board to show its callers.  Frame 0 (the still picture after
// set-up) is drawn whole; with --frames N each frame 1 ... N follows as the
// cells that changed, so the file is an ANSI animation that plays at the
// pace the caller's line carries it.  A SAUCE record closes the file.  The
// file is replaced in one step (platform/replace_file.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ansi/ansi_encoder.h"
#include "ansi/sauce.h"
#include "ansi/text_cell_display.h"
#include "platform/replace_file.h"

namespace intro {

class AnsFileDisplay : public TextCellDisplay {
 public:
  // Frames 0 ... last_frame into `path`; the SAUCE record gets `sauce`'s
  // title, author, group and date, and the size and flags of the file.
  AnsFileDisplay(std::string path, int last_frame, Backgrounds backgrounds, SauceFields sauce);

  bool CanShowPicture() override { return true; }
  void ModeChanged(std::uint8_t mode, const Vga& vga) override;
  void PictureEnds(const Vga& vga) override;
  void WaitRetrace(const Vga& vga) override;
  bool KeyWaiting() override;
  void ReadKey() override {}
  std::string failure() const override { return error_; }

 private:
  void Take(const Vga& vga);
  bool WritePending();

  std::string path_;
  int last_frame_;
  int next_frame_ = 0;
  bool in_graphics_ = false;
  SauceFields sauce_;
  AnsiEncoder encoder_;
  TextScreen screen_{};
  std::optional<platform::FileReplacement> file_;
  std::string pending_;
  std::uint64_t written_ = 0;
  std::string error_;
};

// The display for --ans: the record titled as the board's advertisement,
// dated today.
std::unique_ptr<AnsFileDisplay> MakeAnsFileDisplay(const std::string& path, int last_frame, bool ice_colours);

}  // namespace intro
