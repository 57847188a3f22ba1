// The page that `intro --web` writes, played in headless Chromium from a
// file:// URL: every frame drawn is the frame `intro --png` writes, pixel
// for pixel; it plays by the clock, stands still while hidden, and shows the
// picture at 4:3, each pixel sharp (read back from the canvas and from
// screenshots of the page).  Skipped without the intro program, its WebAssembly
// module or Chromium.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "headless_chromium.h"
#include "image_decoding.h"
#include "intro_fixtures.h"
#include "model/frame_clock.h"
#include "model/vga.h"

namespace intro::testing {
namespace {

constexpr int kLastFrame = 1000;  // --png frames written for the comparisons

// What the canvas showed at one moment: the page's clock and the pixels.
struct CanvasRead {
  double time_ms = 0;
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row by row
};

// Reads the canvas once the first frame is drawn, in an animation frame
// just after the page's own: the frame shown is the one due then.
constexpr char kReadCanvas[] = R"(intro.ready.then(() => new Promise(requestAnimationFrame)).then(() => {
  const canvas = document.getElementById('intro');
  const now = performance.now();
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const hex = [];
  for (let i = 0; i < data.length; i += 4)
    hex.push(((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]).toString(16).padStart(6, '0'));
  return now + ' ' + canvas.width + ' ' + canvas.height + ' ' + hex.join('');
}))";

std::optional<CanvasRead> ReadCanvas(HeadlessChromium& browser) {
  const std::optional<std::string> value = browser.Evaluate(kReadCanvas);
  if (!value) return std::nullopt;
  CanvasRead read;
  std::size_t at = 0;
  read.time_ms = std::stod(*value, &at);
  const char* p = value->c_str() + at;
  char* end = nullptr;
  read.width = static_cast<int>(std::strtol(p, &end, 10));
  read.height = static_cast<int>(std::strtol(end, &end, 10));
  const std::string hex(end + 1);
  for (std::size_t i = 0; i + 6 <= hex.size(); i += 6) {
    read.rgb.push_back(static_cast<std::uint32_t>(std::stoul(hex.substr(i, 6), nullptr, 16)));
  }
  return read;
}

class WebPageInBrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* intro = std::getenv("INTRO_EXE");
    if (intro == nullptr || !HaveChromium()) return;
    scratch_ = std::make_unique<ScratchDir>();
    const std::string command = std::string(intro) + " --web " + scratch_->File("site") + " 2>" +
                                scratch_->File("web.err") + " && " + intro + " --frames " +
                                std::to_string(kLastFrame) + " --png " + scratch_->File("png");
    web_written_ = std::system(command.c_str()) == 0;
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  void SetUp() override {
    if (std::getenv("INTRO_EXE") == nullptr) GTEST_SKIP() << "INTRO_EXE not set";
    if (!HaveChromium()) GTEST_SKIP() << kChromium << " not installed (tools/install-dependencies test)";
    if (!web_written_) {
      const auto message = ReadFile(scratch_->File("web.err"));
      GTEST_SKIP() << "intro --web wrote no page: " << std::string(message.begin(), message.end());
    }
    ASSERT_TRUE(browser_.emplace().ok()) << "cannot start " << kChromium;
  }

  static std::string PageUrl(const std::string& query = "") {
    return "file://" + scratch_->File("site/index.html") + query;
  }

  // Frame k as --png wrote it, in 8-bit colours.
  static const std::vector<std::uint32_t>& Frame(int k) {
    static std::map<int, std::vector<std::uint32_t>> frames;
    auto& frame = frames[k];
    if (frame.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "png/frame-%04d.png", k);
      const DecodedPng png = DecodePng(scratch_->File(name));
      for (const std::uint8_t index : png.indices) {
        const png_color c = png.palette.at(index);
        frame.push_back(std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue);
      }
    }
    return frame;
  }

  // The frame these pixels are, or -1 when they are none of 0 ... kLastFrame.
  static int FrameShown(const std::vector<std::uint32_t>& rgb) {
    for (int k = 0; k <= kLastFrame; ++k) {
      if (Frame(k) == rgb) return k;
    }
    return -1;
  }
  static int FrameShown(const CanvasRead& read) { return FrameShown(read.rgb); }

  static std::unique_ptr<ScratchDir> scratch_;  // the page and the PNG frames
  static bool web_written_;
  std::optional<HeadlessChromium> browser_;  // started once the test runs
};

std::unique_ptr<ScratchDir> WebPageInBrowserTest::scratch_;
bool WebPageInBrowserTest::web_written_ = false;

TEST_F(WebPageInBrowserTest, EveryFrameAsThePngFrame) {
  for (const int k : {0, 1, 2, 100, 319, 1000}) {
    SCOPED_TRACE("frame " + std::to_string(k));
    ASSERT_TRUE(browser_->Open(PageUrl("?frame=" + std::to_string(k)), 800, 600)) << browser_->error();
    const std::optional<CanvasRead> read = ReadCanvas(*browser_);
    ASSERT_TRUE(read) << browser_->error();
    ASSERT_EQ(read->width, kScreenWidth);
    ASSERT_EQ(read->height, kScreenHeight);
    const std::vector<std::uint32_t>& expected = Frame(k);
    ASSERT_EQ(read->rgb.size(), expected.size());
    int wrong = 0, first = -1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (read->rgb[i] == expected[i]) continue;
      if (wrong++ == 0) first = static_cast<int>(i);
    }
    EXPECT_EQ(wrong, 0) << "first at x " << first % kScreenWidth << ", y " << first / kScreenWidth;
  }
}

TEST_F(WebPageInBrowserTest, FrameNumbersGoUpToTheLimitOfFrames) {
  // The last frame that --frames N writes is drawn; one more is refused
  // with a message where the picture would be, as is anything but a number.
  ASSERT_TRUE(browser_->Open(PageUrl("?frame=1000000"), 800, 600)) << browser_->error();
  EXPECT_EQ(browser_->Evaluate("intro.ready.then(() => String(intro.shown))"), "1000000")
      << browser_->error();
  // One call of the module runs no more passes than that either.
  EXPECT_EQ(
      browser_->Evaluate("intro.ready.then(() => [intro.frame(2000001), intro.frame(-1), intro.frame(NaN),"
                         " intro.frame(Infinity), intro.frame(1000001)].join(' '))"),
      "false false false false true")
      << browser_->error();
  for (const char* wanted : {"1000001", "99999999999999999999", "-1", "1e3"}) {
    SCOPED_TRACE(wanted);
    ASSERT_TRUE(browser_->Open(PageUrl("?frame=" + std::string(wanted)), 800, 600)) << browser_->error();
    EXPECT_EQ(
        browser_->Evaluate("intro.ready.catch(() => document.getElementById('intro-failure').textContent)"),
        "The advertisement cannot play here: ?frame= needs a frame number from 0 to 1000000, not \"" +
            std::string(wanted) + "\"")
        << browser_->error();
  }
}

// Frames shown between two reads, against the page's clock between them.
void ExpectOnTime(const CanvasRead& before, int k_before, const CanvasRead& after, int k_after,
                  double paused_ms = 0) {
  const double due =
      (after.time_ms - before.time_ms - paused_ms) * static_cast<double>(kVgaFrameRateMilliHz) / 1.0e6;
  EXPECT_NEAR(k_after - k_before, due, 2.0)
      << "frames " << k_before << " and " << k_after << ", " << after.time_ms - before.time_ms << " ms apart";
}

TEST_F(WebPageInBrowserTest, PlaysByTheClock) {
  ASSERT_TRUE(browser_->Open(PageUrl(), 800, 600)) << browser_->error();
  const auto first = ReadCanvas(*browser_);
  ASSERT_TRUE(first) << browser_->error();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto second = ReadCanvas(*browser_);
  ASSERT_TRUE(second) << browser_->error();

  const int k1 = FrameShown(*first), k2 = FrameShown(*second);
  ASSERT_GE(k1, 0) << "the first read shows no frame of the intro";
  ASSERT_GE(k2, 0) << "the second read shows no frame of the intro";
  ExpectOnTime(*first, k1, *second, k2);
  EXPECT_GT(k2 - k1, 90);  // it does play: 1.5 s is 105 frames
}

TEST_F(WebPageInBrowserTest, StandsStillWhileHiddenAndGoesOnFromThere) {
  ASSERT_TRUE(browser_->Open(PageUrl(), 800, 600)) << browser_->error();
  ASSERT_TRUE(browser_->Evaluate("intro.ready.then(() => 'ok')")) << browser_->error();
  // The page hidden and shown again as a browser does it when the tab is
  // switched away from and back; the page's clock when it happened.
  const auto Visibility = [&](bool hidden) -> std::optional<double> {
    const auto now = browser_->Evaluate(
        "Object.defineProperty(document, 'hidden', {value: " + std::string(hidden ? "true" : "false") +
        ", configurable: true}); document.dispatchEvent(new Event('visibilitychange'));"
        " String(performance.now())");
    if (!now) return std::nullopt;
    return std::stod(*now);
  };
  const auto before = ReadCanvas(*browser_);
  const auto hidden_ms = Visibility(true);
  ASSERT_TRUE(before && hidden_ms) << browser_->error();
  const auto hidden_read = ReadCanvas(*browser_);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const auto still = ReadCanvas(*browser_);
  const auto shown_ms = Visibility(false);
  ASSERT_TRUE(hidden_read && still && shown_ms) << browser_->error();
  const double paused_ms = *shown_ms - *hidden_ms;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto after = ReadCanvas(*browser_);
  ASSERT_TRUE(after) << browser_->error();

  const int k_hidden = FrameShown(*hidden_read);
  EXPECT_EQ(FrameShown(*still), k_hidden) << "the picture moved while hidden";
  const int k_before = FrameShown(*before), k_after = FrameShown(*after);
  ASSERT_GE(k_before, 0);
  ASSERT_GE(k_after, 0);
  ExpectOnTime(*before, k_before, *after, k_after, paused_ms);
}

TEST_F(WebPageInBrowserTest, OnScreenAWholeFrameOnTime) {
  // At 1000x720 the picture is 960x720 at x 20: each pixel 3 x 3.6 device
  // pixels, read at its centre.  What the screen shows is a frame, exact,
  // and between two screenshots the frames move on with the clock.
  ASSERT_TRUE(browser_->Open(PageUrl(), 1000, 720)) << browser_->error();
  ASSERT_TRUE(browser_->Evaluate("intro.ready.then(() => 'ok')")) << browser_->error();
  struct Shot {
    double before_ms, after_ms;  // the page's clock around the screenshot
    int frame;
  };
  const auto Take = [&]() -> std::optional<Shot> {
    const auto before = browser_->Evaluate("String(performance.now())");
    const auto shot = browser_->TakeScreenshot();
    const auto after = browser_->Evaluate("String(performance.now())");
    if (!before || !shot || !after) return std::nullopt;
    if (shot->width != 1000 || shot->height != 720) return Shot{0, 0, -2};
    std::vector<std::uint32_t> picture;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        const int sx = 20 + static_cast<int>((x + 0.5) * 3.0);
        const int sy = static_cast<int>((y + 0.5) * 3.6);
        picture.push_back(shot->rgb[static_cast<std::size_t>(sy) * 1000 + static_cast<std::size_t>(sx)]);
      }
    }
    return Shot{std::stod(*before), std::stod(*after), FrameShown(picture)};
  };
  const auto first = Take();
  ASSERT_TRUE(first) << browser_->error();
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  const auto second = Take();
  ASSERT_TRUE(second) << browser_->error();
  ASSERT_GE(first->frame, 0) << "the first screenshot shows no frame of the intro, pixel for pixel";
  ASSERT_GE(second->frame, 0) << "the second screenshot shows no frame of the intro, pixel for pixel";

  const double rate = static_cast<double>(kVgaFrameRateMilliHz) / 1.0e6;  // frames per ms
  const double least = (second->before_ms - first->after_ms) * rate - 2;
  const double most = (second->after_ms - first->before_ms) * rate + 2;
  const int moved = second->frame - first->frame;
  EXPECT_GE(moved, least) << "frames " << first->frame << " and " << second->frame;
  EXPECT_LE(moved, most) << "frames " << first->frame << " and " << second->frame;
}

TEST_F(WebPageInBrowserTest, LetterboxedAtFourToThreeWithSharpPixels) {
  const struct {
    int width, height;
    double scale;
    double left, top, shown_width, shown_height;
  } cases[] = {
      {1000, 600, 1.0, 100, 0, 800, 600},  // wide: bars left and right
      {640, 800, 1.0, 0, 160, 640, 480},   // tall: bars above and below
      {1000, 600, 2.0, 100, 0, 800, 600},  // a high-density screen
      {333, 250, 1.5, 0, 0.125, 333, 249.75},
  };
  ASSERT_TRUE(browser_->Open(PageUrl("?frame=0"), 800, 600)) << browser_->error();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.scale));
    browser_->Resize(c.width, c.height, c.scale);
    const auto box = browser_->Evaluate(R"(intro.ready.then(() => {
      const canvas = document.getElementById('intro');
      const r = canvas.getBoundingClientRect();
      return [r.left, r.top, r.width, r.height, getComputedStyle(canvas).imageRendering].join(' ');
    }))");
    ASSERT_TRUE(box) << browser_->error();
    double left = 0, top = 0, width = 0, height = 0;
    char rendering[32] = {};
    ASSERT_EQ(std::sscanf(box->c_str(), "%lf %lf %lf %lf %31s", &left, &top, &width, &height, rendering), 5)
        << *box;
    EXPECT_NEAR(left, c.left, 0.5);
    EXPECT_NEAR(top, c.top, 0.5);
    EXPECT_NEAR(width, c.shown_width, 0.5);
    EXPECT_NEAR(height, c.shown_height, 0.5);
    EXPECT_STREQ(rendering, "pixelated");
  }
}

}  // namespace
}  // namespace intro::testing
