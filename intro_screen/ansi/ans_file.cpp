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

AnsFileWriter::AnsFileWriter(std::string path, AnsFileForm form, SauceFields sauce)
    : path_(std::move(path)),
      form_(form),
      sauce_(std::move(sauce)),
      picture_(form.backgrounds),
      encoder_(form.backgrounds, form.charset) {
  sauce_.ice_colours = form.backgrounds == Backgrounds::kSixteen;
  sauce_.width = kTextCols;
  sauce_.height = kTextRows;
}

bool AnsFileWriter::WriteFrame(int k, const FrameBuffer& frame, const Palette& palette, std::string& error) {
  // Passed-over frames return before the file is opened, so a run that ends before first_frame
  // leaves the path untouched.
  if (k < form_.first_frame) return true;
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
  ++frames_written_;
  // Below 1 MiB the bytes only wait in pending_, so a full disk may be reported by a later frame
  // or by Finish.
  return pending_.size() < kWriteChunk || WritePending(error);
}

bool AnsFileWriter::Finish(std::string& error) {
  if (!file_) return true;
  encoder_.End(pending_);
  // Checked before the narrowing cast below, which would wrap a larger size. The sum is everything
  // encoded so far, closing bytes included, because WritePending moves its count from pending_ to
  // written_. The record is not yet in it.
  if (written_ + pending_.size() > std::numeric_limits<std::uint32_t>::max()) {
    error = path_ + ": the animation is larger than the 4 GB a SAUCE record can describe";
    return false;
  }
  sauce_.file_size = static_cast<std::uint32_t>(written_ + pending_.size());
  sauce_.file_type = frames_written_ > 1 ? SauceFileType::kAnsimation : SauceFileType::kAnsi;
  if (form_.charset == Charset::kCp437) pending_ += SauceRecord(sauce_);
  if (!WritePending(error)) return false;
  // Commit comes after the last write has succeeded; every earlier error returns without asking
  // for the replacement.
  if (!file_->Commit()) {
    error = file_->problem();
    return false;
  }
  return true;
}

// Needs file_ to be open, which both callers see to. On failure pending_ and written_ stay as they
// were, so the byte count covers only what the file accepted.
bool AnsFileWriter::WritePending(std::string& error) {
  if (!file_->Write(pending_)) {
    error = file_->problem();
    return false;
  }
  written_ += pending_.size();
  pending_.clear();
  return true;
}

SauceFields AdvertisementSauce() {
  SauceFields sauce;
  sauce.title = std::string(TitleText) + " advertisement";
  sauce.author = std::string(TitleText);
  sauce.group = std::string(TitleText);
  sauce.date = TodayAsSauceDate();
  return sauce;
}

std::unique_ptr<AnsFileWriter> MakeAnsFileWriter(const std::string& path, AnsFileForm form) {
  return std::make_unique<AnsFileWriter>(path, form, AdvertisementSauce());
}

}  // namespace intro
