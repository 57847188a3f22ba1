// Image output: PNG through libpng, animated GIF through giflib.
//
// PNG: one file per frame, IHDR 320x200 bit depth 8 colour type 3
// (palette), PLTE with all 256 DAC entries expanded from 6 to 8 bits.
//
// GIF (GIF89a): the logical screen with a global colour table of frame 0's
// palette, the NETSCAPE2.0 application extension for endless looping, then
// per written frame a graphic control extension (its delay; disposal "do
// not dispose") and an image.  The first image covers the screen; each later
// one covers only the rectangle whose shown colours changed since the
// previous written frame, and carries a local colour table whenever its
// palette differs from the global one.
#include "image_output.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace intro {
namespace {

// ---- PNG ----------------------------------------------------------------

struct PngContext {
  std::FILE* file = nullptr;
  char message[256] = {};
};

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(context->message, sizeof context->message, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngWriteData(png_structp png, png_bytep data, png_size_t length) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, context->file) != length) png_error(png, std::strerror(errno));
}

void PngFlush(png_structp png) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  if (std::fflush(context->file) != 0) png_error(png, std::strerror(errno));
}

// The libpng calls, in a function of its own: nothing here has a destructor
// for the error jump to skip.  False with context.message set on failure.
bool EncodePng(PngContext& context, const FrameBuffer& frame, const png_color* colours) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, PngError, PngWarning);
  if (png == nullptr) {
    std::snprintf(context.message, sizeof context.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  png_bytep rows[kScreenHeight];
  for (int y = 0; y < kScreenHeight; ++y) {
    rows[y] = const_cast<png_bytep>(frame.data() + static_cast<std::size_t>(y) * kScreenWidth);
  }
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    if (context.message[0] == '\0')
      std::snprintf(context.message, sizeof context.message, "out of memory");
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &context, PngWriteData, PngFlush);
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

class PngWriter : public FrameWriter {
 public:
  explicit PngWriter(std::string dir) : dir_(std::move(dir)) {}

  bool WriteFrame(int k, const FrameBuffer& frame, const Palette& palette,
                  std::string& error) override {
    if (k == 0) {
      std::error_code ec;
      std::filesystem::create_directories(dir_, ec);
      if (ec) {
        error = "cannot create the directory " + dir_ + ": " + ec.message();
        return false;
      }
    }
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04d.png", k);
    return WritePng((std::filesystem::path(dir_) / name).string(), frame, palette, error);
  }

  bool Finish(std::string&) override { return true; }

 private:
  std::string dir_;
};

// ---- GIF ----------------------------------------------------------------

void FillColourMap(ColorMapObject& map, const Palette& palette) {
  const Palette8 colours = ExpandPalette(palette);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    map.Colors[i] = GifColorType{colours[i].r, colours[i].g, colours[i].b};
  }
}

struct ColourMapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, ColourMapDeleter>;

class GifWriter : public FrameWriter {
 public:
  GifWriter(std::string path, double frame_rate_hz)
      : path_(std::move(path)),
        pacer_(frame_rate_hz),
        global_map_(GifMakeMapObject(256, nullptr)),
        local_map_(GifMakeMapObject(256, nullptr)),
        held_(std::make_unique<FrameBuffer>()),
        shown_(std::make_unique<FrameBuffer>()) {}

  ~GifWriter() override {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  }

  bool WriteFrame(int k, const FrameBuffer& frame, const Palette& palette,
                  std::string& error) override {
    if (k == 0) {
      if (!Open(palette, error)) return false;
    } else {
      const int delay_cs = pacer_.Offer(k);
      if (delay_cs == 0) return true;  // too close to the frame held back: dropped
      if (!PutHeld(delay_cs, error)) return false;
    }
    *held_ = frame;
    held_palette_ = palette;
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
    return true;
  }

 private:
  bool Failed(int code, std::string& error) {
    error = "cannot write " + path_ + ": " + GifErrorString(code);
    if (code == E_GIF_ERR_WRITE_FAILED && errno != 0)
      error += std::string(" (") + std::strerror(errno) + ")";
    return false;
  }
  bool Failed(std::string& error) { return Failed(gif_->Error, error); }

  bool Open(const Palette& palette, std::string& error) {
    if (global_map_ == nullptr || local_map_ == nullptr) {
      error = "out of memory";
      return false;
    }
    // Opened here rather than by giflib, so the file gets the usual 0666
    // less the umask.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
      error = "cannot create " + path_ + ": " + std::strerror(errno);
      return false;
    }
    int code = 0;
    gif_ = EGifOpenFileHandle(fd, &code);  // closes fd when it fails
    if (gif_ == nullptr) {
      error = "cannot create " + path_ + ": " + GifErrorString(code);
      return false;
    }
    EGifSetGifVersion(gif_, true);
    global_palette_ = palette;
    FillColourMap(*global_map_, palette);
    if (EGifPutScreenDesc(gif_, kScreenWidth, kScreenHeight, 8, 0, global_map_.get()) != GIF_OK) {
      return Failed(error);
    }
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
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delay_cs;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_OK)
      return Failed(error);

    int left = 0, top = 0, right = kScreenWidth - 1, bottom = kScreenHeight - 1;
    if (frames_written_ > 0) ChangedRectangle(left, top, right, bottom);
    const ColorMapObject* map = nullptr;
    if (held_palette_ != global_palette_) {
      FillColourMap(*local_map_, held_palette_);
      map = local_map_.get();
    }
    const int width = right - left + 1;
    if (EGifPutImageDesc(gif_, left, top, width, bottom - top + 1, false, map) != GIF_OK) {
      return Failed(error);
    }
    for (int y = top; y <= bottom; ++y) {
      GifPixelType* row = held_->data() + static_cast<std::size_t>(y) * kScreenWidth + left;
      if (EGifPutLine(gif_, row, width) != GIF_OK) return Failed(error);
    }
    *shown_ = *held_;
    shown_palette_ = held_palette_;
    ++frames_written_;
    return true;
  }

  // The smallest rectangle holding every pixel whose colour on screen
  // changes from the frame shown to the frame held back; 1x1 when none does.
  void ChangedRectangle(int& left, int& top, int& right, int& bottom) const {
    left = kScreenWidth, top = kScreenHeight, right = -1, bottom = -1;
    for (int y = 0; y < kScreenHeight; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * kScreenWidth;
      for (int x = 0; x < kScreenWidth; ++x) {
        const std::size_t i = row + static_cast<std::size_t>(x);
        if (held_palette_[(*held_)[i]] == shown_palette_[(*shown_)[i]]) continue;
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
  GifFileType* gif_ = nullptr;
  ColourMap global_map_, local_map_;
  Palette global_palette_{};
  std::unique_ptr<FrameBuffer> held_, shown_;
  Palette held_palette_{}, shown_palette_{};
  int last_frame_ = 0;
  int frames_written_ = 0;
};

}  // namespace

bool WritePng(const std::string& path, const FrameBuffer& frame, const Palette& palette,
              std::string& error) {
  const Palette8 expanded = ExpandPalette(palette);
  png_color colours[256];
  for (std::size_t i = 0; i < expanded.size(); ++i) {
    colours[i] = png_color{expanded[i].r, expanded[i].g, expanded[i].b};
  }
  PngContext context;
  context.file = std::fopen(path.c_str(), "wb");
  if (context.file == nullptr) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  // A half-written file is taken away again, but only an ordinary file:
  // never a device such as /dev/full.
  struct stat info {};
  const bool regular = ::fstat(::fileno(context.file), &info) == 0 && S_ISREG(info.st_mode);
  const bool encoded = EncodePng(context, frame, colours);
  const bool closed = std::fclose(context.file) == 0;
  if (!encoded || !closed) {
    error = "cannot write " + path + ": " + (encoded ? std::strerror(errno) : context.message);
    if (regular) std::remove(path.c_str());
    return false;
  }
  return true;
}

std::unique_ptr<FrameWriter> MakePngWriter(const std::string& dir) {
  return std::make_unique<PngWriter>(dir);
}

std::unique_ptr<FrameWriter> MakeGifWriter(const std::string& path, double frame_rate_hz) {
  return std::make_unique<GifWriter>(path, frame_rate_hz);
}

int GifPacer::TimeCs(int n) const {
  return static_cast<int>(std::lround(n * 100.0 / frame_rate_hz_));
}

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

ImageDisplay::ImageDisplay(int last_frame, std::unique_ptr<FrameWriter> writer)
    : last_frame_(last_frame), writer_(std::move(writer)) {}

void ImageDisplay::ModeChanged(std::uint8_t mode, const Vga&) {
  in_graphics_ = mode == kModeGraphics;
}

void ImageDisplay::WaitRetrace(const Vga& vga) {
  if (in_graphics_) Take(vga);
}

void ImageDisplay::PictureEnds(const Vga& vga) {
  Take(vga);
  if (error_.empty()) writer_->Finish(error_);
}

bool ImageDisplay::KeyWaiting() { return next_frame_ >= last_frame_ || !error_.empty(); }

void ImageDisplay::Take(const Vga& vga) {
  if (!error_.empty() || next_frame_ > last_frame_) return;
  if (writer_->WriteFrame(next_frame_, vga.frame(), vga.palette(), error_)) ++next_frame_;
}

}  // namespace intro
