// The window's letterbox.
#include <gtest/gtest.h>

#include <string>

#include "window/window_display.h"

namespace intro {
namespace {

TEST(LetterboxTest, KeepsFourToThreeCentred) {
  struct Case {
    int w, h;
    Letterbox expected;
  };
  const Case cases[] = {
      {960, 720, {0, 0, 960, 720}},
      {640, 480, {0, 0, 640, 480}},
      {1280, 720, {160, 0, 960, 720}},  // wide: bars left and right
      {640, 720, {0, 120, 640, 480}},   // tall: bars above and below
      {1, 1, {0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(FitLetterbox(c.w, c.h), c.expected);
  }
}

}  // namespace
}  // namespace intro
