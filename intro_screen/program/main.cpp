// intro: the HARBOR BBS advertisement screen (intro_command.h).
#include <cstdio>
#include <new>

#include "platform/signal_guard.h"
#include "program/intro_command.h"

int main(int argc, char** argv) {
  // A file past the size limit is a write that fails, never a kill.
  platform::IgnoreFileSizeLimitSignal();
  try {
    return intro::RunIntroCommand(argc, argv, intro::MakeTerminalDisplay);
  } catch (const std::bad_alloc&) {
    // Out of memory (ulimit -v): the terminal is back and any file half
    // written is gone, as the displays' destructors have run.
    std::fputs("intro: out of memory; raise the memory limit (ulimit -v) and run it again\n", stderr);
    return 1;
  }
}
