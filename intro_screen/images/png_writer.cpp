// PNG through libpng: one file per frame, IHDR 320x200 bit depth 8 colour
// type 3 (palette), PLTE with all 256 DAC entries expanded from 6 to 8 bits.
// Each file is coded in memory and then replaces what stood under its name
// in one step (platform's FileReplacement).
#include "images/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "platform/replace_file.h"

namespace intro {
namespace {

struct PngContext {
  std::string bytes;  // the file so far
  char message[256] = {};
};

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(context->message, sizeof context->message, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngWriteData(png_structp png, png_bytep data, png_size_t length) {
  bool kept = true;
  try {
    static_cast<PngContext*>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    kept = false;
  }
  // The error jump only once nothing of this function is left to unwind.
  if (!kept) png_error(png, "out of memory");
}

void PngFlush(png_structp) {}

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
      if (!platform::MakeDirectories(dir_, error)) return false;
      // What killed runs left of their frames.
      platform::RemoveStaleReplacements(dir_, "frame-");
    }
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04d.png", k);
    return WritePng(platform::JoinPath(dir_, name), frame, palette, error);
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
  // Room for a frame that does not compress at all.
  context.bytes.reserve(kFrameBytes + 4096);
  if (!EncodePng(context, frame, colours)) {
    error = "cannot write " + path + ": " + context.message;
    return false;
  }
  // A frame that replaces none is not synced: a rerun makes it again, and a
  // run of frames would otherwise wait for the disk twice a frame.
  platform::FileReplacement out(path, {.sync_new_file = false});
  const bool created = out.ok();
  if (created && out.Write(context.bytes) && out.Commit()) return true;
  // What stands at the name, or why no file could be made beside it, says
  // it all; a failed write is said to be one.
  error = (created ? "cannot write " : "") + out.problem();
  return false;
}

std::unique_ptr<FrameWriter> MakePngWriter(const std::string& dir) {
  return std::make_unique<PngWriter>(dir);
}

}  // namespace intro
