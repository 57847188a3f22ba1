// The words of --display: what each chooses, and that the manual page and
// the shell completion offer exactly them (the help takes them from the
// table of picture kinds; the completion reads the help).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program/screen_displays.h"

namespace intro {
namespace {

std::vector<std::string> Words() {
  std::vector<std::string> words;
  for (const DisplayWord& display : DisplayWords()) words.emplace_back(display.word);
  return words;
}

// "a | b | c" as its words.
std::vector<std::string> SplitBars(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    if (word != "|") words.push_back(word);
  }
  return words;
}

TEST(DisplayWordsTest, EachWordChoosesAWindowOrTheTerminalOrOnePictureKind) {
  struct Case {
    const char* word;
    bool window;
    bool terminal;
    const char* kind;  // nullptr: the terminal's best
  };
  const Case cases[] = {
      {"window", true, false, nullptr}, {"terminal", false, true, nullptr}, {"auto", true, true, nullptr},
      {"sixel", false, true, "sixel"},  {"kitty", false, true, "kitty"},    {"cells", false, true, "cells"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const std::optional<DisplayChoice> choice = ParseDisplayChoice(c.word);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->window, c.window);
    ASSERT_EQ(choice->terminal.has_value(), c.terminal);
    if (c.terminal) {
      EXPECT_EQ(choice->terminal->kind, c.kind != nullptr ? FindPictureKind(c.kind) : nullptr);
    }
  }
  for (const char* word : {"", "tv", "Window", "cell"}) EXPECT_FALSE(ParseDisplayChoice(word)) << word;
  // Every kind of terminal picture has its word, after the two of the
  // displays themselves.
  std::vector<std::string> expected = {"window", "terminal"};
  for (const PictureKind& kind : PictureKinds()) expected.emplace_back(kind.word);
  EXPECT_EQ(Words(), expected);
}

// The synopsis lists every word in order, and the options describe them
// all, in the same order.
TEST(DisplayWordsTest, TheManualPageNamesEachWord) {
  std::ifstream page(INTRO_MANUAL_PAGE);
  ASSERT_TRUE(page) << INTRO_MANUAL_PAGE;
  const std::string synopsis_start = ".RB [ \\-\\-display=", option_start = ".BR \\-\\-display=";
  std::vector<std::string> synopsis, options;
  for (std::string line; std::getline(page, line);) {
    if (line.starts_with(synopsis_start) && line.ends_with(" ]")) {
      synopsis = SplitBars(line.substr(synopsis_start.size(), line.size() - synopsis_start.size() - 2));
    } else if (line.starts_with(option_start)) {
      for (const std::string& word : SplitBars(line.substr(option_start.size()))) options.push_back(word);
    }
  }
  EXPECT_EQ(synopsis, Words());
  EXPECT_EQ(options, Words());
}

TEST(DisplayWordsTest, TheCompletionOffersEachWord) {
  const char* intro = std::getenv("INTRO_EXE");
  if (intro == nullptr) GTEST_SKIP() << "INTRO_EXE is not set";
  // What bash completes after "intro --display=".
  const std::string command = "bash --norc -c 'source \"" + std::string(INTRO_COMPLETION) +
                              "\"; COMP_WORDS=(intro --display = \"\"); COMP_CWORD=3; _harbor_bbs \"" +
                              intro + "\"; printf \"%s\\n\" \"${COMPREPLY[@]}\"' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> offered;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string word = line;
    if (!word.empty() && word.back() == '\n') word.pop_back();
    if (!word.empty()) offered.push_back(word);
  }
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(offered, Words());
}

}  // namespace
}  // namespace intro
