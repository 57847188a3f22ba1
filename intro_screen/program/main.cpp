// intro: the HARBOR BBS advertisement screen (intro_command.h).
#include <cstdio>
#include <new>

#include "platform/memory_reserve.h"
#include "platform/signal_guard.h"
#include "program/intro_command.h"

int main(int argc, char** argv) {
  // A file past the size limit is a write that fails, never a kill.
  platform::IgnoreFileSizeLimitSignal();
  constexpr char kOutOfMemory[] =
      "intro: out of memory; raise the memory limit (ulimit -v) and run it again\n";
  // Memory held back, so that running out of it is the message below,
  // never an abort in the C++ runtime that has no room left to throw.
  const platform::MemoryReserve reserve;
  if (!reserve.held()) {
    std::fputs(kOutOfMemory, stderr);
    return 1;
  }
  try {
    return intro::RunIntroCommand(argc, argv, intro::MakeTerminalDisplay);
  } catch (const std::bad_alloc&) {
    // Out of memory (ulimit -v): the terminal is back and any file half
    // written is gone, as the displays' destructors have run.
    std::fputs(kOutOfMemory, stderr);
    return 1;
  }
}
