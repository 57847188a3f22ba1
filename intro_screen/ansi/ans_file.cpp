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

AnsFileWriter::AnsFileWriter(std::string path, Backgrounds backgrounds, SauceFields sauce)
    : path_(std::move(path)), sauce_(std::move(sauce)), picture_(backgrounds), encoder_(backgrounds) {
  sauce_.ice_colours = backgrounds == Backgrounds::kSixteen;
  sauce_.width = kTextCols;
  sauce_.height = kTextRows;
}

bool AnsFileWriter::WriteFrame(int k, const FrameBuffer& frame, const Palette& palette, std::string& error) {
  // The first frame opens the file, so a run that ends without one creates nothing and Finish
  // returns true at once.
  if (!file_) {
    // What killed runs left beside FILE goes first.
    platform::RemoveStaleReplacements(path_);
    file_.emplace(path_);
    if (!file_->ok()) {
      error = file_->problem();
      return false;
    }
  }
  picture_.Compose(k, frame, palette, screen_);
  encoder_.Encode(screen_, pending_);
  // Below the chunk size the frame only stays in pending_ and counts as a success, so a full disk
  // may show up some frames later or in Finish.
  return pending_.size() < kWriteChunk || WritePending(error);
}

bool AnsFileWriter::Finish(std::string& error) {
  if (!file_) return true;
  // The sum is taken in 64 bits before the record is appended: file_size is a 32-bit field and
  // counts the frames' bytes without the record.
  if (written_ + pending_.size() > std::numeric_limits<std::uint32_t>::max()) {
    error = path_ + ": the animation is larger than the 4 GB a SAUCE record can describe";
    return false;
  }
  sauce_.file_size = static_cast<std::uint32_t>(written_ + pending_.size());
  pending_ += SauceRecord(sauce_);
  if (!WritePending(error)) return false;
  // Committed last, once frames and record are written: every earlier return leaves the
  // replacement uncommitted.
  if (!file_->Commit()) {
    error = file_->problem();
    return false;
  }
  return true;
}

bool AnsFileWriter::WritePending(std::string& error) {
  if (!file_->Write(pending_)) {
    error = file_->problem();
    return false;
  }
  // Counted before the clear, so that written_ plus pending_.size() stays the total encoded so
  // far; a failed write changes neither.
  written_ += pending_.size();
  pending_.clear();
  return true;
}

std::unique_ptr<AnsFileWriter> MakeAnsFileWriter(const std::string& path, bool ice_colours) {
  SauceFields sauce;
  sauce.title = std::string(TitleText) + " advertisement";
  sauce.author = std::string(TitleText);
  sauce.group = std::string(TitleText);
  sauce.date = TodayAsSauceDate();
  return std::make_unique<AnsFileWriter>(path, ice_colours ? Backgrounds::kSixteen : Backgrounds::kEight,
                                         std::move(sauce));
}

}  // namespace intro
