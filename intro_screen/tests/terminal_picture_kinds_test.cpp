// The table of picture kinds: what the terminal's answers choose from it,
// and what every kind in it keeps to, so that a kind added to the table is
// held to the same.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "intro_fixtures.h"
#include "terminal/picture_kinds.h"
#include "terminal/picture_negotiation.h"

namespace intro {
namespace {

const PictureKind* Kind(const char* word) {
  const PictureKind* kind = FindPictureKind(word);
  EXPECT_NE(kind, nullptr) << word;
  return kind;
}

TEST(ChoosePictureKindTest, BestTakesWhatTheTerminalHasAndAForcedKindSaysWhyNot) {
  const PixelCaps silent{};
  const PixelCaps plain{.answered = true};
  const PixelCaps sixel{.answered = true, .sixel = true, .cell_width = 8, .cell_height = 16};
  const PixelCaps both{.answered = true, .sixel = true, .kitty = true, .cell_width = 8, .cell_height = 16};
  const PixelCaps unsized{.answered = true, .sixel = true};
  PixelCaps multiplexed = both;
  multiplexed.through_multiplexer = true;
  // Kitty's own answers came, its DA1 reply not yet.
  const PixelCaps kitty_late{.kitty = true, .cell_width = 8, .cell_height = 16};
  struct Case {
    const char* request;  // nullptr: the best
    PixelCaps caps;
    const char* kind;  // nullptr: none
    const char* reason;
  };
  const Case cases[] = {
      {nullptr, silent, "cells", ""},
      {nullptr, plain, "cells", ""},
      {nullptr, sixel, "sixel", ""},
      {nullptr, both, "kitty", ""},
      {nullptr, unsized, "cells", ""},
      {nullptr, kitty_late, "kitty", ""},
      {"cells", both, "cells", ""},
      {"cells", silent, "cells", ""},
      {"sixel", both, "sixel", ""},
      {"sixel", silent, nullptr, "the terminal did not answer when asked what it can draw"},
      {"kitty", kitty_late, nullptr, "the terminal did not answer when asked what it can draw"},
      {"sixel", plain, nullptr, "the terminal does not draw sixel images (its device attributes lack 4)"},
      {"kitty", sixel, nullptr, "the terminal does not answer the kitty graphics protocol's query"},
      {"sixel", unsized, nullptr, "the terminal does not tell the size of its character cells in pixels"},
      {nullptr, multiplexed, "sixel", ""},
      {"kitty", multiplexed, nullptr,
       "a terminal multiplexer (tmux, screen) does not pass kitty graphics on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.request != nullptr ? c.request : "best") + " " + c.reason);
    std::string reason;
    const PictureRequest request{c.request != nullptr ? Kind(c.request) : nullptr};
    EXPECT_EQ(ChoosePictureKind(request, c.caps, reason), c.kind != nullptr ? Kind(c.kind) : nullptr);
    EXPECT_EQ(reason, c.reason);
  }
}

// Every kind: a word that can stand on the command line, a preference of
// its own, a reason when the answers can say no; and an encoder that draws
// a frame of the intro in its place, sends nothing for the same frame
// again, and nothing at all where the terminal is too small.
TEST(PictureKindsTest, EveryKindIsAskedForByItsWordAndDrawsTheIntro) {
  const testing::Picture& picture = testing::IntroPictures()[0];
  std::set<std::string_view> words;
  std::set<int> preferences;
  for (const PictureKind& kind : PictureKinds()) {
    SCOPED_TRACE(std::string(kind.word));
    EXPECT_EQ(kind.word.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string_view::npos);
    EXPECT_TRUE(words.insert(kind.word).second);
    EXPECT_TRUE(preferences.insert(kind.preference).second);
    EXPECT_EQ(FindPictureKind(kind.word), &kind);
    EXPECT_FALSE(kind.help.empty());
    EXPECT_EQ(kind.drawn == nullptr, kind.not_drawn.empty());
    EXPECT_TRUE(kind.drawn != nullptr || !kind.in_pixels) << "a size in pixels needs the terminal asked";

    std::unique_ptr<PictureEncoder> encoder =
        kind.make({{ColourMode::kTrueColour, RepeatMode::kAny}, 160, 60, 8, 16});
    ASSERT_TRUE(encoder->place().fits());
    std::string first, again;
    encoder->Encode(picture.frame, picture.palette, first);
    encoder->Encode(picture.frame, picture.palette, again);
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(again, "");
    encoder->Invalidate();
    encoder->Encode(picture.frame, picture.palette, again);
    EXPECT_EQ(again, first);

    std::unique_ptr<PictureEncoder> cramped =
        kind.make({{ColourMode::kTrueColour, RepeatMode::kAny}, 20, 8, 8, 16});
    EXPECT_FALSE(cramped->place().fits());
    std::string none;
    cramped->Encode(picture.frame, picture.palette, none);
    EXPECT_EQ(none, "");
  }
  EXPECT_EQ(FindPictureKind("window"), nullptr);
}

}  // namespace
}  // namespace intro
