// The record of the signal that asked to end.
#include "platform/end_signal.h"

#include <signal.h>

#include "platform/signal_guard.h"

namespace platform {
namespace {

// Process-wide because a signal handler can reach nothing else.
volatile sig_atomic_t g_end_signal = 0;

extern "C" void RecordingEndSignalHandler(int signal_number) { g_end_signal = signal_number; }

}  // namespace

void RecordEndSignal(int signal_number) { g_end_signal = signal_number; }

bool CatchEndSignals(SignalGuard& signals, int flags) {
  bool all = true;
  for (int signal_number : kEndSignals)
    all = signals.Install(signal_number, RecordingEndSignalHandler, flags) && all;
  return all;
}

int CaughtEndSignal() { return g_end_signal; }

void ForgetEndSignal() { g_end_signal = 0; }

}  // namespace platform
