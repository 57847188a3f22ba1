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
#include <bitset>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "images/gif_lzw.h"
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
// More than any one image takes: 16 bits a pixel of the whole screen covers
// its codes of at most 12 bits, their sub-blocks' length bytes, a local
// table and the extension before it.
inline constexpr std::size_t kMostImageBytes = 2 * kFrameBytes;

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

// Colours as 18-bit DAC values, for sets of them: 6 bits of red, green and
// blue, the top bits of each 8-bit component.
inline constexpr std::size_t kDacColours = std::size_t{1} << 18;
constexpr std::size_t DacColour(Colour c) { return (c >> 6 & 0x3F000) | (c >> 4 & 0xFC0) | (c >> 2 & 0x3F); }

// A colour table as it is filled: its colours in order and, by a bit set
// over the DAC colours, the index of each.
class ColourTable {
 public:
  ColourTable() : index_(std::make_unique<std::array<std::uint8_t, kDacColours>>()) {}

  const std::vector<Colour>& colours() const { return colours_; }
  std::size_t size() const { return colours_.size(); }
  // The index of `c`, or -1.
  int Find(Colour c) const {
    const std::size_t dac = DacColour(c);
    return present_.test(dac) ? (*index_)[dac] : -1;
  }
  // Puts `c` at the end unless it is there.
  void Add(Colour c) {
    const std::size_t dac = DacColour(c);
    if (present_.test(dac)) return;
    present_.set(dac);
    (*index_)[dac] = static_cast<std::uint8_t>(colours_.size());
    colours_.push_back(c);
  }
  // An entry that no colour is found at (the transparent one).
  void AddUnused() { colours_.push_back(0); }
  void Clear() {
    for (const Colour c : colours_) present_.reset(DacColour(c));
    colours_.clear();
  }

 private:
  std::vector<Colour> colours_;
  std::bitset<kDacColours> present_;
  std::unique_ptr<std::array<std::uint8_t, kDacColours>> index_;
};

struct Rectangle {
  int left, top, width, height;
};
inline constexpr Rectangle kWholeScreen{0, 0, kScreenWidth, kScreenHeight};

// The animation's GIF.  The global table holds the colours the frames show,
// after the transparent entry 0 in the order they are first needed (the
// first image's last, see below), so it is known only at the end.  The file is kept in memory and written
// then, with a table only as long as its colours need; a file too big to keep is written as it comes, and
// its table of 256 entries put in place last.
//
// Each image after the first covers the rectangle of pixels whose colour
// changed since the image before.  The colours of its changed pixels go
// into the global table while it has room; an image whose colours do not
// fit brings a table of its own.  Its LZW code size is the fewest bits that
// hold the indices of those colours and of the transparent entry.  A pixel
// in the rectangle that kept its colour is transparent, unless it lies on a
// run of pixels of its colour that are sent (then it makes the run longer,
// which LZW codes in fewer codes than a run broken by transparent pixels).
//
// The first image, the whole screen, is held back while the file is kept:
// it is coded last, so that the colours of the later images, those that
// change, come first in the global table and the later images get small
// code sizes; its bytes are then moved to their place.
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
        held_indices_(std::make_unique<FrameBuffer>()),
        indices_(std::make_unique<FrameBuffer>()),
        global_(std::make_unique<ColourTable>()),
        local_(std::make_unique<ColourTable>()),
        coder_(std::make_unique<GifLzwCoder>()) {}

  ~GifWriter() override {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  }

  bool WriteFrame(int k, const FrameBuffer& frame, const Palette& palette, std::string& error) override {
    if (k == 0) {
      if (!Open(error)) return false;
    } else {
      const int delay_cs = pacer_.Offer(k);
      if (delay_cs == 0) {
        // Too close to the frame held back: dropped, unless it turns out
        // to be the last one (Finish).
        if (!dropped_) dropped_ = std::make_unique<std::pair<FrameBuffer, Palette>>();
        dropped_->first = frame;
        dropped_->second = palette;
        dropped_frame_ = k;
        return true;
      }
      if (!PutHeld(delay_cs, error)) return false;
    }
    Hold(k, frame, palette);
    return true;
  }

  bool Finish(std::string& error) override {
    if (gif_ == nullptr) return true;
    if (dropped_frame_ > last_frame_) {
      // The run ended on a frame that was dropped: the animation still
      // ends on it, after the frame held back has had its shortest delay.
      if (!PutHeld(pacer_.Last(dropped_frame_), error)) return false;
      Hold(dropped_frame_, dropped_->first, dropped_->second);
    }
    if (!PutHeld(pacer_.Last(last_frame_ + 1), error)) return false;
    if (first_ != nullptr && !PutFirst(error)) return false;
    int code = 0;
    const int result = EGifCloseFile(gif_, &code);
    gif_ = nullptr;
    if (result != GIF_OK) return Failed(code, error);

    // The global table: as long as its colours need when the file is still
    // held, else in its 256 entries' place.
    const std::vector<Colour>& global = global_->colours();
    const std::size_t entries =
        streaming_ ? kTableSize : std::size_t{1} << IndexBits(static_cast<int>(global.size()));
    std::vector<std::uint8_t> table(3 * entries);
    for (std::size_t i = 0; i < global.size(); ++i) {
      table[3 * i + 0] = static_cast<std::uint8_t>(global[i] >> 16);
      table[3 * i + 1] = static_cast<std::uint8_t>(global[i] >> 8);
      table[3 * i + 2] = static_cast<std::uint8_t>(global[i]);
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
    global_->Clear();
    global_->AddUnused();  // entry 0: transparent
    // NETSCAPE2.0: sub-block 1, loop count 0 = for ever.
    const GifByteType loop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") != GIF_OK ||
        EGifPutExtensionBlock(gif_, 3, loop) != GIF_OK || EGifPutExtensionTrailer(gif_) != GIF_OK) {
      return Failed(error);
    }
    return true;
  }

  // Makes frame k the frame held back.
  void Hold(int k, const FrameBuffer& frame, const Palette& palette) {
    const ArgbPalette colours = ExpandPaletteToArgb(palette);
    for (std::size_t i = 0; i < colours.size(); ++i) held_colours_[i] = colours[i] & 0xFFFFFF;
    for (std::size_t i = 0; i < frame.size(); ++i) (*held_)[i] = held_colours_[frame[i]];
    *held_indices_ = frame;
    last_frame_ = k;
  }

  // Writes the frame held back with its delay.  The first image is held
  // back further while the file kept has room for two more images: it is
  // written, and put in its place, before an image that leaves less, so it
  // is in place before the file grows too big to keep.
  bool PutHeld(int delay_cs, std::string& error) {
    const bool room_for_two = !streaming_ && kept_.size() + 2 * kMostImageBytes < most_kept_;
    if (first_ != nullptr && !room_for_two && !PutFirst(error)) return false;
    bool put = true;
    if (images_ == 0 && room_for_two) {
      first_ =
          std::make_unique<FirstImage>(FirstImage{*held_indices_, held_colours_, delay_cs, kept_.size(), {}});
      // The global table keeps room for its colours, as if it had been
      // written first (unless they cannot all go there: then it gets a
      // table of its own anyway).
      std::bitset<256> seen;
      for (const std::uint8_t p : first_->frame) seen.set(p);
      local_->Clear();
      for (std::size_t p = 0; p < seen.size(); ++p) {
        if (seen.test(p)) local_->Add(held_colours_[p]);
      }
      if (local_->size() < kTableSize) first_->colours_kept_for = local_->colours();
    } else if (images_ == 0) {
      put = PutImage(kWholeScreen, *held_indices_, held_colours_, nullptr, delay_cs, error);
    } else {
      put = PutImage(ChangedRectangle(), *held_indices_, held_colours_, shown_.get(), delay_cs, error);
    }
    ++images_;
    std::swap(held_, shown_);
    return put;
  }

  // Writes the first image, held back, and moves its bytes to their place.
  bool PutFirst(std::string& error) {
    const std::size_t end = kept_.size();
    if (!PutImage(kWholeScreen, first_->frame, first_->colours, nullptr, first_->delay_cs, error))
      return false;
    std::rotate(kept_.begin() + static_cast<std::ptrdiff_t>(first_->at),
                kept_.begin() + static_cast<std::ptrdiff_t>(end), kept_.end());
    first_.reset();
    return true;
  }

  // Writes the image of `box`: the pixels of `frame` in the colours of its
  // palette, over the screen `before` (nullptr: over nothing, so that every
  // pixel is new).
  bool PutImage(const Rectangle& box, const FrameBuffer& frame, const std::array<Colour, 256>& colours,
                const ColourFrame* before, int delay_cs, std::string& error) {
    const auto changed = [&](std::size_t i) {
      return before == nullptr || colours[frame[i]] != (*before)[i];
    };

    // The colours of the changed pixels, in the order they come (through
    // the palette indices that show them), and whether any pixel kept its
    // colour.
    std::bitset<256> seen;
    local_->Clear();
    bool unchanged = false;
    ForEachPixel(box, [&](std::size_t i) {
      if (!changed(i)) {
        unchanged = true;
      } else if (!seen.test(frame[i])) {
        seen.set(frame[i]);
        local_->Add(colours[frame[i]]);
      }
    });
    // Into the global table if they fit, else into the image's own, with
    // the transparent entry first if there is room for it (with 256 colours
    // there is not, and every pixel is sent: the frame has no others).
    std::size_t new_colours = 0;
    for (const Colour c : local_->colours()) new_colours += global_->Find(c) < 0 ? 1 : 0;
    if (first_ != nullptr) {  // and the room kept for the first image's
      for (const Colour c : first_->colours_kept_for) {
        new_colours += global_->Find(c) < 0 && local_->Find(c) < 0 ? 1 : 0;
      }
    }
    const bool local = global_->size() + new_colours > kTableSize;
    bool transparent = unchanged;
    if (!local) {
      for (const Colour c : local_->colours()) global_->Add(c);
    } else if (unchanged && local_->size() < kTableSize) {
      const std::vector<Colour> fresh = local_->colours();
      local_->Clear();
      local_->AddUnused();
      for (const Colour c : fresh) local_->Add(c);
    } else {
      transparent = false;
    }
    const ColourTable& table = local ? *local_ : *global_;

    // Each palette index's index in the table (-1 for a colour only on
    // unchanged pixels, which are then transparent), and the code size.
    std::array<int, 256> index_of{};
    int highest = kTransparentIndex;
    for (std::size_t p = 0; p < index_of.size(); ++p) {
      index_of[p] = table.Find(colours[p]);
      if (seen.test(p)) highest = std::max(highest, index_of[p]);
    }
    const int code_size = IndexBits(local ? static_cast<int>(table.size()) : highest + 1);

    // The image's indices, row by row.
    std::size_t n = 0;
    for (int y = box.top; y < box.top + box.height; ++y) {
      const std::size_t from =
          static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(box.left);
      std::uint8_t* row = indices_->data() + n;
      for (int x = 0; x < box.width; ++x) {
        const std::size_t i = from + static_cast<std::size_t>(x);
        const int index = index_of[frame[i]];
        if (!transparent || changed(i)) {
          row[x] = static_cast<std::uint8_t>(index);
        } else if (x > 0 && row[x - 1] != kTransparentIndex && row[x - 1] == index) {
          row[x] = row[x - 1];  // an unchanged pixel that goes on a run of its colour ...
        } else {
          row[x] = kTransparentIndex;
        }
      }
      if (transparent) {
        for (int x = box.width - 2; x >= 0; --x) {  // ... or ends where one begins
          const std::size_t i = from + static_cast<std::size_t>(x);
          if (row[x] == kTransparentIndex && row[x + 1] != kTransparentIndex &&
              row[x + 1] == index_of[frame[i]]) {
            row[x] = row[x + 1];
          }
        }
      }
      n += static_cast<std::size_t>(box.width);
    }
    data_.clear();
    coder_->Code(code_size, indices_->data(), n, data_);

    ColourMap local_map;
    if (local) {
      local_map.reset(GifMakeMapObject(1 << code_size, nullptr));
      if (local_map == nullptr) {
        error = "out of memory";
        return false;
      }
      const std::vector<Colour>& entries = table.colours();
      for (std::size_t i = 0; i < entries.size(); ++i) {
        local_map->Colors[i] =
            GifColorType{static_cast<GifByteType>(entries[i] >> 16),
                         static_cast<GifByteType>(entries[i] >> 8), static_cast<GifByteType>(entries[i])};
      }
    }

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delay_cs;
    control.TransparentColor = transparent ? kTransparentIndex : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_OK) return Failed(error);

    // giflib writes the image's LZW code size from the depth of the table
    // it uses: the global table's depth is set to this image's (the table
    // in the header is written already and stays 256 entries).  The data
    // then go as they are.
    if (!local) gif_->SColorMap->BitsPerPixel = code_size;
    if (PutImageDesc(gif_, box.left, box.top, box.width, box.height, local_map.get()) != GIF_OK) {
      return Failed(error);
    }
    for (std::size_t at = 0; at < data_.size(); at += std::size_t{data_[at]} + 1) {
      if (EGifPutCodeNext(gif_, &data_[at]) != GIF_OK) return Failed(error);
    }
    if (EGifPutCodeNext(gif_, nullptr) != GIF_OK) return Failed(error);
    return true;
  }

  template <typename Visit>
  static void ForEachPixel(const Rectangle& box, Visit visit) {
    for (int y = box.top; y < box.top + box.height; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * kScreenWidth;
      for (int x = box.left; x < box.left + box.width; ++x) visit(row + static_cast<std::size_t>(x));
    }
  }

  // The smallest rectangle holding every pixel whose colour on screen
  // changes from the frame shown to the frame held back; 1x1 when none does.
  Rectangle ChangedRectangle() const {
    int left = kScreenWidth, top = kScreenHeight, right = -1, bottom = -1;
    for (int y = 0; y < kScreenHeight; ++y) {
      const Colour* held = held_->data() + static_cast<std::size_t>(y) * kScreenWidth;
      const Colour* shown = shown_->data() + static_cast<std::size_t>(y) * kScreenWidth;
      if (std::equal(held, held + kScreenWidth, shown)) continue;
      int x = 0;
      while (held[x] == shown[x]) ++x;
      left = std::min(left, x);
      x = kScreenWidth - 1;
      while (held[x] == shown[x]) --x;
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = y;
    }
    if (right < 0) return Rectangle{0, 0, 1, 1};
    return Rectangle{left, top, right - left + 1, bottom - top + 1};
  }

  // The first image while it is held back: the frame, its palette's
  // colours, its delay, where its bytes go in the file kept, and the
  // colours the global table keeps room for.
  struct FirstImage {
    FrameBuffer frame;
    std::array<Colour, 256> colours;
    int delay_cs;
    std::size_t at;
    std::vector<Colour> colours_kept_for;
  };

  std::string path_;
  GifPacer pacer_;
  std::size_t most_kept_;
  std::optional<platform::FileReplacement> out_;
  bool streaming_ = false;          // written as it comes, else kept
  std::vector<std::uint8_t> kept_;  // the file so far, while it is kept
  int write_errno_ = 0;
  GifFileType* gif_ = nullptr;
  std::unique_ptr<ColourFrame> held_, shown_;  // the colours of the frame held back and of the screen
  std::unique_ptr<FrameBuffer> held_indices_;  // the frame held back, and its palette's colours
  std::array<Colour, 256> held_colours_{};
  std::unique_ptr<FirstImage> first_;            // the first image, while it is held back
  std::unique_ptr<FrameBuffer> indices_;         // the image being written
  std::unique_ptr<ColourTable> global_, local_;  // the global table so far, and an image's own
  std::unique_ptr<GifLzwCoder> coder_;
  std::vector<std::uint8_t> data_;  // the image's LZW data
  int last_frame_ = 0;
  // The last frame dropped, kept in case the run ends on it.
  std::unique_ptr<std::pair<FrameBuffer, Palette>> dropped_;
  int dropped_frame_ = 0;
  int images_ = 0;  // written or held back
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
