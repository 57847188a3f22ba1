// Shared helpers of the intro's model, image and end-to-end tests and of its
// benchmarks: displays that show nothing or record what the frame loop
// shows, a scroll text put in place without a program file and a check that
// hands the main line a text block, the pictures of a run with a board's
// usual text, scratch files.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "model/intro.h"
#include "model/scroller.h"
#include "model/vga.h"

namespace intro::testing {

// A display that can show a picture, shows nothing and never has a key.
class NullDisplay : public VgaDisplay {
 public:
  bool CanShowPicture() override { return true; }
  void ModeChanged(std::uint8_t, const Vga&) override {}
  void WaitRetrace(const Vga&) override {}
  bool KeyWaiting() override { return false; }
  void ReadKey() override {}
};

inline std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The scroll text and its length as a read of the appended block would set them.
inline void PutScrollText(Scroller& scroller, std::string_view text) {
  SetScrollText(scroller, static_cast<unsigned>(text.size()), Bytes(text));
}

// The block intro-stamp appends for `text`: its length word, then the text.
inline std::vector<std::uint8_t> TextBlock(std::string_view text) {
  std::vector<std::uint8_t> block(2 + text.size());
  block[0] = static_cast<std::uint8_t>(text.size() & 0xFF);
  block[1] = static_cast<std::uint8_t>(text.size() >> 8);
  std::copy(text.begin(), text.end(), block.begin() + 2);
  return block;
}

// An integrity check that finds the program intact, its block carrying `text`.
inline IntegrityCheck IntactWith(std::string_view text) {
  return [block = TextBlock(text)] { return CheckedProgram{{}, block}; };
}

// A console that keeps what is written on it in `text`.
inline ConsoleWriter ConsoleInto(std::string& text) {
  return [&text](std::string_view written) { text += written; };
}

// One frame as the VGA shows it.
struct Picture {
  FrameBuffer frame;
  Palette palette;
};

// A board's usual advertisement.
inline constexpr std::string_view kBoardText =
    "HARBOR BBS   -   Hamburg, Germany      Modem: +49 40 555 0123      ISDN: +49 40 555 0124"
    "      www.harbor-bbs.example      Call us today!      Press any key ...      ";

// Pictures 100 to 200 of a run of the intro with a board's usual text.
inline const std::vector<Picture>& IntroPictures() {
  static const std::vector<Picture> pictures = [] {
    NullDisplay display;
    Vga vga(display);
    IntroState state;
    PutScrollText(state.Scroll, kBoardText);
    vga.SetVideoMode(kModeGraphics);
    SetUpPicture(vga, state);
    std::vector<Picture> result;
    for (int pass = 1; pass <= 200; ++pass) {
      RunFrame(vga, state);
      if (pass >= 100) result.push_back({vga.frame(), vga.palette()});
    }
    return result;
  }();
  return pictures;
}

// Records the picture at each retrace and ends the loop after a set number
// of passes.  shown[k] is the picture that pass k put on screen (shown[0]
// the still picture after set-up), as the retrace of pass k + 1 sees it.
class RecordingDisplay : public VgaDisplay {
 public:
  struct Picture {
    FrameBuffer frame;
    Palette palette;
    int dac_entries_written;  // by the whole run so far
  };

  explicit RecordingDisplay(int passes, bool vga = true) : passes_(passes), vga_(vga) {}

  bool CanShowPicture() override { return vga_; }
  void ModeChanged(std::uint8_t mode, const Vga&) override { modes.push_back(mode); }
  void PictureEnds(const Vga& vga) override { Record(vga); }
  void WaitRetrace(const Vga& vga) override { Record(vga); }
  bool KeyWaiting() override { return static_cast<int>(shown.size()) >= passes_; }
  void ReadKey() override { ++keys_read; }

  std::vector<Picture> shown;
  std::vector<std::uint8_t> modes;
  int keys_read = 0;

 private:
  void Record(const Vga& vga) { shown.push_back({vga.frame(), vga.palette(), vga.dac_entries_written()}); }
  int passes_;
  bool vga_;
};

// A fresh directory under the system's temporary directory, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "intro-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::uint8_t Pixel(const FrameBuffer& frame, int x, int y) {
  return frame[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)];
}

}  // namespace intro::testing
