// A crash with no stack left, for the tests of the crash handlers: they
// run on an alternate stack, so they must still run after this.
#pragma once

namespace tidings::testing {

inline volatile int g_keep_going = 1;

// Recurses until the stack is gone; the frame is kept large and alive so
// the compiler cannot turn the recursion into a loop.
[[gnu::noinline]] inline int Overflow(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (g_keep_going != 0) frame[1] = static_cast<char>(Overflow(depth + 1));
  return frame[0] + frame[1];
}

}  // namespace tidings::testing
