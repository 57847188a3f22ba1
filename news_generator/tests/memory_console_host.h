// The in-memory console host of the tests: keys come from a queue, the
// screens shown and the beeps are recorded.  When the queue runs dry the
// run ends as batch input does at its end.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "screen/console.h"

namespace tidings::testing {

class MemoryConsoleHost : public ConsoleHost {
 public:
  void Show(const Screen& screen) override { shown_ = screen; }
  std::optional<Key> ReadKey(std::chrono::milliseconds) override {
    if (keys_.empty()) throw SessionEnd{2, "no more keys"};
    Key key = keys_.front();
    keys_.pop_front();
    if (break_after_ && --break_after_ == 0) break_requested_ = true;
    return key;
  }
  bool BreakRequested() override { return break_requested_; }
  void Beep() override { ++beeps_; }
  void KeepFinalScreen(const Screen& screen) override { final_screen_ = screen; }

  // Queue keys: each byte of `text` as an ordinary key.
  void Type(std::string_view text) {
    for (char c : text) keys_.push_back(Key::Byte(static_cast<std::uint8_t>(c)));
  }
  void Press(Key key) { keys_.push_back(key); }
  // Ctrl-Break is pressed together with the n-th key read from now on.
  void BreakWithKey(int n) { break_after_ = n; }

  int beeps() const { return beeps_; }
  std::size_t keys_left() const { return keys_.size(); }
  const std::optional<Screen>& final_screen() const { return final_screen_; }
  const Screen& shown() const { return shown_; }

 private:
  std::deque<Key> keys_;
  int beeps_ = 0;
  int break_after_ = 0;
  bool break_requested_ = false;
  Screen shown_{};
  std::optional<Screen> final_screen_;
};

}  // namespace tidings::testing
