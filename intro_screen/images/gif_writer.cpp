// Animated GIF through giflib (GIF89a): the logical screen with a global
// table of the colours the frames show, the NETSCAPE2.0 application
// extension for endless looping, then per written frame a graphic control
// extension (its delay; disposal "do not dispose"; the transparent index 0
// when the image has unchanged pixels) and an image of the rectangle that
// changed.  See GifWriter.
#include "images/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/replace_file.h"

namespace intro {
namespace {

// Colours as 0xRRGGBB.
using Colour = std::uint32_t;
using ColourFrame = std::array<Colour, kFrameBytes>;

inline constexpr int kTransparentIndex = 0;  // the index of "unchanged" in every table
inline constexpr std::size_t kTableSize = 256;
// "GIF89a", the logical screen descriptor (its flags byte last), then the
// global table.
inline constexpr std::size_t kGlobalTableAt = 13;

// The fewest bits (2 at least, as GIF wants) that hold every index below
// `end`: the image's LZW code size.
int IndexBits(int end) {
  int bits = 2;
  while ((1 << bits) < end) ++bits;
  return bits;
}

struct ColourMapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, ColourMapDeleter>;

// EGifPutImageDesc: an image on the global table after one with a local
// table.  giflib keeps a copy of the image's local table, but only frees it
// when the next image brings a table of its own; without one it forgets
// the copy.  Freed here first.
int PutImageDesc(GifFileType* gif, int left, int top, int width, int height,
                 const ColorMapObject* local_map) {
  if (local_map == nullptr && gif->Image.ColorMap != nullptr) {
    GifFreeMapObject(gif->Image.ColorMap);
    gif->Image.ColorMap = nullptr;
  }
  return EGifPutImageDesc(gif, left, top, width, height, false, local_map);
}

// How an image codes the pixels that keep their colour: sent again, or
// transparent, or transparent except beside a run of their own colour
// (which they make longer).
enum class Unchanged { kSent, kTransparent, kTransparentBesideRuns };

struct Rectangle {
  int left, top, width, height;
};

// Measures how long an image's LZW data would be: giflib encoding into
// nothing but a count.
class TrialEncoder {
 public:
  TrialEncoder() {
    int code = 0;
    gif_ = EGifOpen(this, &TrialEncoder::Count, &code);
    const ColourMap table(GifMakeMapObject(kTableSize, nullptr));
    if (gif_ != nullptr && table != nullptr &&
        EGifPutScreenDesc(gif_, kScreenWidth, kScreenHeight, 8, 0, table.get()) != GIF_OK) {
      EGifCloseFile(gif_, nullptr);
      gif_ = nullptr;
    }
  }
  TrialEncoder(const TrialEncoder&) = delete;
  TrialEncoder& operator=(const TrialEncoder&) = delete;
  ~TrialEncoder() {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  }

  // The bytes of the image of `box` with these indices (row by row) on
  // `local_map`, or on the global table when there is none.  Without a
  // working encoder every image measures the same.
  std::size_t Size(const Rectangle& box, const ColorMapObject* local_map, int highest, FrameBuffer& indices) {
    if (gif_ == nullptr) return 0;
    count_ = 0;
    gif_->SColorMap->BitsPerPixel = IndexBits(highest + 1);
    if (PutImageDesc(gif_, box.left, box.top, box.width, box.height, local_map) != GIF_OK) {
      return 0;
    }
    for (int y = 0; y < box.height; ++y) {
      GifPixelType* row = indices.data() + static_cast<std::size_t>(y) * box.width;
      if (EGifPutLine(gif_, row, box.width) != GIF_OK) return 0;
    }
    return count_;
  }

 private:
  static int Count(GifFileType* gif, const GifByteType*, int length) {
    static_cast<TrialEncoder*>(gif->UserData)->count_ += static_cast<std::size_t>(length);
    return length;
  }

  GifFileType* gif_ = nullptr;
  std::size_t count_ = 0;
};

// The animation's GIF.  The global table holds the colours the frames show,
// in the order they first appear after the transparent entry 0, so it is
// known only at the end.  The file is kept in memory and written then, with
// a table only as long as its colours need; a file too big to keep is
// written as it comes, and its table of 256 entries put in place last.
// Each image after the
// first covers the rectangle of pixels whose colour changed since the image
// before; inside it the pixels that kept their colour are sent again or made
// transparent, whichever LZW codes shorter.  An image needs a local table
// only when its new colours no longer fit in the global one.  Its LZW code
// size is the fewest bits that hold the indices it uses.
//
// The file goes to a temporary file beside FILE that replaces FILE once it
// is complete (platform's FileReplacement): a failure leaves the old one.
class GifWriter : public FrameWriter {
 public:
  GifWriter(std::string path, double frame_rate_hz, std::size_t most_kept)
      : path_(std::move(path)),
        pacer_(frame_rate_hz),
        most_kept_(most_kept),
        held_(std::make_unique<ColourFrame>()),
        shown_(std::make_unique<ColourFrame>()),
        indices_(std::make_unique<FrameBuffer>()) {}

  ~GifWriter() override {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  }

  bool WriteFrame(int k, const FrameBuffer& frame, const Palette& palette, std::string& error) override {
    if (k == 0) {
      if (!Open(error)) return false;
    } else {
      const int delay_cs = pacer_.Offer(k);
      if (delay_cs == 0) return true;  // too close to the frame held back: dropped
      if (!PutHeld(delay_cs, error)) return false;
    }
    const ArgbPalette colours = ExpandPaletteToArgb(palette);
    for (std::size_t i = 0; i < frame.size(); ++i) (*held_)[i] = colours[frame[i]] & 0xFFFFFF;
    last_frame_ = k;
    return true;
  }

  bool Finish(std::string& error) override {
    if (gif_ == nullptr) return true;
    if (!PutHeld(pacer_.Last(last_frame_ + 1), error)) return false;
    int code = 0;
    const int result = EGifCloseFile(gif_, &code);
    gif_ = nullptr;
    if (result != GIF_OK) return Failed(code, error);

    // The global table: as long as its colours need when the file is still
    // held, else in its 256 entries' place.
    const std::size_t entries =
        streaming_ ? kTableSize : std::size_t{1} << IndexBits(static_cast<int>(global_.size()));
    std::vector<std::uint8_t> table(3 * entries);
    for (std::size_t i = 0; i < global_.size(); ++i) {
      table[3 * i + 0] = static_cast<std::uint8_t>(global_[i] >> 16);
      table[3 * i + 1] = static_cast<std::uint8_t>(global_[i] >> 8);
      table[3 * i + 2] = static_cast<std::uint8_t>(global_[i]);
    }
    if (streaming_) {
      if (!platform::WriteAllAt(out_->fd(), table.data(), table.size(), kGlobalTableAt)) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
      }
    } else {
      kept_[kGlobalTableAt - 3] = static_cast<std::uint8_t>((kept_[kGlobalTableAt - 3] & ~0x07) |
                                                            (IndexBits(static_cast<int>(entries)) - 1));
      kept_.erase(kept_.begin() + kGlobalTableAt, kept_.begin() + kGlobalTableAt + 3 * kTableSize);
      kept_.insert(kept_.begin() + kGlobalTableAt, table.begin(), table.end());
      if (!Write(kept_.data(), kept_.size())) {
        error = "cannot write " + out_->problem();
        return false;
      }
    }
    if (!out_->Commit()) {
      error = "cannot write " + out_->problem();
      return false;
    }
    return true;
  }

 private:
  bool Failed(int code, std::string& error) {
    error = "cannot write " + path_ + ": " + GifErrorString(code);
    if (code == E_GIF_ERR_WRITE_FAILED && write_errno_ != 0)
      error += std::string(" (") + std::strerror(write_errno_) + ")";
    return false;
  }
  bool Failed(std::string& error) { return Failed(gif_->Error, error); }

  bool Write(const std::uint8_t* bytes, std::size_t size) {
    if (out_->Write({reinterpret_cast<const char*>(bytes), size})) return true;
    write_errno_ = errno;
    return false;
  }

  // giflib's output: the bytes kept, or the file.
  static int Output(GifFileType* gif, const GifByteType* bytes, int length) {
    auto& self = *static_cast<GifWriter*>(gif->UserData);
    if (self.streaming_) return self.Write(bytes, static_cast<std::size_t>(length)) ? length : 0;
    self.kept_.insert(self.kept_.end(), bytes, bytes + length);
    if (self.kept_.size() >= self.most_kept_) {
      // Too much to hold: from here on the file is written as it comes.
      self.streaming_ = true;
      const bool written = self.Write(self.kept_.data(), self.kept_.size());
      self.kept_ = {};
      if (!written) return 0;
    }
    return length;
  }

  bool Open(std::string& error) {
    // Opened here rather than by giflib: written beside FILE, which it
    // replaces when it is complete.  What killed runs left there goes first.
    platform::RemoveStaleReplacements(path_);
    out_.emplace(path_);
    if (!out_->ok()) {
      error = out_->problem();
      return false;
    }
    int code = 0;
    gif_ = EGifOpen(this, &GifWriter::Output, &code);
    if (gif_ == nullptr) {
      error = "cannot create " + path_ + ": " + GifErrorString(code);
      return false;
    }
    EGifSetGifVersion(gif_, true);
    // The table's place in the header; its colours come at the end.
    const ColourMap placeholder(GifMakeMapObject(kTableSize, nullptr));
    if (placeholder == nullptr) {
      error = "out of memory";
      return false;
    }
    if (EGifPutScreenDesc(gif_, kScreenWidth, kScreenHeight, 8, 0, placeholder.get()) != GIF_OK) {
      return Failed(error);
    }
    global_.assign(1, 0);  // entry 0: transparent
    global_index_.clear();
    // NETSCAPE2.0: sub-block 1, loop count 0 = for ever.
    const GifByteType loop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") != GIF_OK ||
        EGifPutExtensionBlock(gif_, 3, loop) != GIF_OK || EGifPutExtensionTrailer(gif_) != GIF_OK) {
      return Failed(error);
    }
    return true;
  }

  // Writes the frame held back with its delay.
  bool PutHeld(int delay_cs, std::string& error) {
    const bool first = frames_written_ == 0;
    int left = 0, top = 0, right = kScreenWidth - 1, bottom = kScreenHeight - 1;
    if (!first) ChangedRectangle(left, top, right, bottom);
    const int width = right - left + 1, height = bottom - top + 1;

    // The colours in the rectangle, and those of its changed pixels, in the
    // order they come.
    const auto changed = [&](std::size_t i) { return first || (*held_)[i] != (*shown_)[i]; };
    std::vector<Colour> all, fresh;
    std::unordered_set<Colour> seen_all, seen_fresh;
    bool unchanged = false;
    ForEachPixel(left, top, right, bottom, [&](std::size_t i) {
      const Colour c = (*held_)[i];
      if (seen_all.insert(c).second) all.push_back(c);
      if (!changed(i)) {
        unchanged = true;
      } else if (seen_fresh.insert(c).second) {
        fresh.push_back(c);
      }
    });
    const auto new_colours = [&](const std::vector<Colour>& colours) {
      return static_cast<std::size_t>(std::count_if(colours.begin(), colours.end(),
                                                    [&](Colour c) { return !global_index_.contains(c); }));
    };
    // The ways open to the image: sending every pixel needs all its
    // colours in the table, transparency only the changed ones and entry 0.
    std::vector<Unchanged> ways;
    std::vector<Colour> local_table;
    std::unordered_map<Colour, int> local_index;
    const std::vector<Colour>* colours = nullptr;  // to go into the global table
    bool entry_0_transparent = true;
    if (global_.size() + new_colours(all) <= kTableSize) {
      colours = &all;
      ways = {Unchanged::kSent, Unchanged::kTransparent, Unchanged::kTransparentBesideRuns};
    } else if (unchanged && global_.size() + new_colours(fresh) <= kTableSize) {
      colours = &fresh;
      ways = {Unchanged::kTransparent, Unchanged::kTransparentBesideRuns};
    } else if (all.size() < kTableSize) {
      local_table.assign(1, 0);
      local_table.insert(local_table.end(), all.begin(), all.end());
      ways = {Unchanged::kSent, Unchanged::kTransparent, Unchanged::kTransparentBesideRuns};
    } else if (unchanged && fresh.size() < kTableSize) {
      local_table.assign(1, 0);
      local_table.insert(local_table.end(), fresh.begin(), fresh.end());
      ways = {Unchanged::kTransparent, Unchanged::kTransparentBesideRuns};
    } else {
      local_table = all;  // 256 colours: no room for a transparent entry
      entry_0_transparent = false;
      ways = {Unchanged::kSent};
    }
    if (!unchanged) ways.resize(1);  // nothing to make transparent
    const bool local = colours == nullptr;
    if (local) {
      for (std::size_t i = entry_0_transparent ? 1 : 0; i < local_table.size(); ++i) {
        local_index.emplace(local_table[i], static_cast<int>(i));
      }
    } else {
      for (const Colour c : *colours) {
        if (global_index_.emplace(c, static_cast<int>(global_.size())).second) global_.push_back(c);
      }
    }
    const std::vector<Colour>& table = local ? local_table : global_;
    const std::unordered_map<Colour, int>& index_of = local ? local_index : global_index_;

    // The image's indices: with the unchanged pixels transparent (where
    // that does not break a run of a colour), or with every pixel sent,
    // whichever is the shorter.
    ColourMap local_map;
    if (local) {
      local_map.reset(GifMakeMapObject(1 << IndexBits(static_cast<int>(table.size())), nullptr));
      if (local_map == nullptr) {
        error = "out of memory";
        return false;
      }
      for (std::size_t i = 0; i < table.size(); ++i) {
        local_map->Colors[i] =
            GifColorType{static_cast<GifByteType>(table[i] >> 16), static_cast<GifByteType>(table[i] >> 8),
                         static_cast<GifByteType>(table[i])};
      }
    }
    const Rectangle box{left, top, width, height};
    Unchanged chosen = ways.front();
    int highest = Indices(box, table, index_of, first, chosen, *indices_);
    if (ways.size() > 1) {
      std::size_t size = trial_.Size(box, local_map.get(), highest, *indices_);
      for (auto way = ways.begin() + 1; way != ways.end(); ++way) {
        const int trial_highest = Indices(box, table, index_of, first, *way, *trial_indices_);
        const std::size_t trial_size = trial_.Size(box, local_map.get(), trial_highest, *trial_indices_);
        if (trial_size < size) {
          std::swap(indices_, trial_indices_);
          highest = trial_highest;
          size = trial_size;
          chosen = *way;
        }
      }
    }
    const bool transparent = chosen != Unchanged::kSent;

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delay_cs;
    control.TransparentColor = transparent ? kTransparentIndex : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_OK) return Failed(error);

    // giflib takes an image's LZW code size from the table it uses: the
    // global table's depth is set to what this image needs (the table in the
    // header is written already and stays 256 entries).
    if (!local) gif_->SColorMap->BitsPerPixel = IndexBits(highest + 1);
    if (PutImageDesc(gif_, left, top, width, height, local_map.get()) != GIF_OK) {
      return Failed(error);
    }
    for (int y = 0; y < height; ++y) {
      GifPixelType* row = indices_->data() + static_cast<std::size_t>(y) * width;
      if (EGifPutLine(gif_, row, width) != GIF_OK) return Failed(error);
    }
    *shown_ = *held_;
    ++frames_written_;
    return true;
  }

  // Fills `out` with the indices of the held frame's pixels in `box`, the
  // unchanged ones sent as they are or transparent; returns the highest
  // index used.
  int Indices(const Rectangle& box, const std::vector<Colour>& table,
              const std::unordered_map<Colour, int>& index_of, bool first, Unchanged unchanged,
              FrameBuffer& out) const {
    const bool transparent = unchanged != Unchanged::kSent && !first;
    const bool runs = unchanged == Unchanged::kTransparentBesideRuns;
    int highest = 0;
    for (int y = 0; y < box.height; ++y) {
      const std::size_t from = static_cast<std::size_t>(box.top + y) * kScreenWidth + box.left;
      const Colour* held = held_->data() + from;
      const Colour* shown = shown_->data() + from;
      std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * box.width;
      for (int x = 0; x < box.width; ++x) {
        int index = kTransparentIndex;
        if (!transparent || held[x] != shown[x]) {
          index = index_of.at(held[x]);
        } else if (runs && x > 0 && row[x - 1] != kTransparentIndex && table[row[x - 1]] == held[x]) {
          index = row[x - 1];  // an unchanged pixel that goes on a run of its colour ...
        }
        highest = std::max(highest, index);
        row[x] = static_cast<std::uint8_t>(index);
      }
      if (!runs) continue;
      for (int x = box.width - 2; x >= 0; --x) {  // ... or ends where one begins
        if (row[x] == kTransparentIndex && row[x + 1] != kTransparentIndex && table[row[x + 1]] == held[x]) {
          row[x] = row[x + 1];
        }
      }
    }
    return highest;
  }

  template <typename Visit>
  static void ForEachPixel(int left, int top, int right, int bottom, Visit visit) {
    for (int y = top; y <= bottom; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * kScreenWidth;
      for (int x = left; x <= right; ++x) visit(row + static_cast<std::size_t>(x));
    }
  }

  // The smallest rectangle holding every pixel whose colour on screen
  // changes from the frame shown to the frame held back; 1x1 when none does.
  void ChangedRectangle(int& left, int& top, int& right, int& bottom) const {
    left = kScreenWidth, top = kScreenHeight, right = -1, bottom = -1;
    for (int y = 0; y < kScreenHeight; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * kScreenWidth;
      for (int x = 0; x < kScreenWidth; ++x) {
        const std::size_t i = row + static_cast<std::size_t>(x);
        if ((*held_)[i] == (*shown_)[i]) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = y;
      }
    }
    if (right < 0) left = top = right = bottom = 0;
  }

  std::string path_;
  GifPacer pacer_;
  std::size_t most_kept_;
  std::optional<platform::FileReplacement> out_;
  bool streaming_ = false;          // written as it comes, else kept
  std::vector<std::uint8_t> kept_;  // the file so far, while it is kept
  int write_errno_ = 0;
  GifFileType* gif_ = nullptr;
  std::vector<Colour> global_;  // the global table so far
  std::unordered_map<Colour, int> global_index_;
  std::unique_ptr<ColourFrame> held_, shown_;
  std::unique_ptr<FrameBuffer> indices_;  // the image being written
  std::unique_ptr<FrameBuffer> trial_indices_ = std::make_unique<FrameBuffer>();
  TrialEncoder trial_;
  int last_frame_ = 0;
  int frames_written_ = 0;
};

}  // namespace

std::unique_ptr<FrameWriter> MakeGifWriter(const std::string& path, double frame_rate_hz,
                                           std::size_t most_kept) {
  return std::make_unique<GifWriter>(path, frame_rate_hz, most_kept);
}

int GifPacer::TimeCs(int n) const { return static_cast<int>(std::lround(n * 100.0 / frame_rate_hz_)); }

int GifPacer::Offer(int n) {
  const int delay_cs = TimeCs(n) - written_cs_;
  if (delay_cs < 2) return 0;
  written_cs_ += delay_cs;
  return delay_cs;
}

int GifPacer::Last(int n) {
  const int delay_cs = std::max(2, TimeCs(n) - written_cs_);
  written_cs_ += delay_cs;
  return delay_cs;
}

}  // namespace intro
