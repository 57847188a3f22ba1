// PNG through libpng: one file per frame, IHDR 320x200 bit depth 8 colour
// type 3 (palette), PLTE with all 256 DAC entries expanded from 6 to 8 bits.
#include "images/png_writer.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

namespace intro {
namespace {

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
    if (context.message[0] == '\0') std::snprintf(context.message, sizeof context.message, "out of memory");
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &context, PngWriteData, PngFlush);
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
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

  bool WriteFrame(int k, const FrameBuffer& frame, const Palette& palette, std::string& error) override {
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

}  // namespace

bool WritePng(const std::string& path, const FrameBuffer& frame, const Palette& palette, std::string& error) {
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

}  // namespace intro
