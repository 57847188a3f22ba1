// The ANSI file: frames encoded as they come, written through a file
// replacement, the SAUCE record at the end.
#include "ansi/ans_file.h"

#include <limits>
#include <utility>

#include "model/title_text.h"

namespace intro {
namespace {

// Bytes gathered before they go to the file.
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

}  // namespace

AnsFileDisplay::AnsFileDisplay(std::string path, int last_frame, Backgrounds backgrounds, SauceFields sauce)
    : TextCellDisplay(backgrounds),
      path_(std::move(path)),
      last_frame_(last_frame),
      sauce_(std::move(sauce)),
      encoder_(backgrounds) {
  sauce_.ice_colours = backgrounds == Backgrounds::kSixteen;
  sauce_.width = kTextCols;
  sauce_.height = kTextRows;
}

void AnsFileDisplay::ModeChanged(std::uint8_t mode, const Vga&) {
  in_graphics_ = mode == kModeGraphics;
  if (in_graphics_ && !file_) {
    file_.emplace(path_);
    if (!file_->ok()) error_ = file_->problem();
  }
}

void AnsFileDisplay::WaitRetrace(const Vga& vga) {
  if (in_graphics_) Take(vga);
}

void AnsFileDisplay::PictureEnds(const Vga& vga) {
  Take(vga);
  if (!error_.empty() || !file_) return;
  if (written_ + pending_.size() > std::numeric_limits<std::uint32_t>::max()) {
    error_ = path_ + ": the animation is larger than the 4 GB a SAUCE record can describe";
    return;
  }
  sauce_.file_size = static_cast<std::uint32_t>(written_ + pending_.size());
  pending_ += SauceRecord(sauce_);
  if (WritePending() && !file_->Commit()) error_ = file_->problem();
}

bool AnsFileDisplay::KeyWaiting() { return next_frame_ >= last_frame_ || !error_.empty(); }

void AnsFileDisplay::Take(const Vga& vga) {
  if (!error_.empty() || next_frame_ > last_frame_) return;
  picture_.Compose(next_frame_, vga.frame(), vga.palette(), screen_);
  encoder_.Encode(screen_, pending_);
  ++next_frame_;
  if (pending_.size() >= kWriteChunk) WritePending();
}

bool AnsFileDisplay::WritePending() {
  if (!file_->Write(pending_)) {
    error_ = file_->problem();
    return false;
  }
  written_ += pending_.size();
  pending_.clear();
  return true;
}

std::unique_ptr<AnsFileDisplay> MakeAnsFileDisplay(const std::string& path, int last_frame,
                                                   bool ice_colours) {
  SauceFields sauce;
  sauce.title = std::string(TitleText) + " advertisement";
  sauce.author = std::string(TitleText);
  sauce.group = std::string(TitleText);
  sauce.date = TodayAsSauceDate();
  return std::make_unique<AnsFileDisplay>(
      path, last_frame, ice_colours ? Backgrounds::kSixteen : Backgrounds::kEight, std::move(sauce));
}

}  // namespace intro
