// Which signal asked the program to end: one record for the whole process.
//
// The handler CatchEndSignals installs only stores the signal's number;
// the program looks at it between frames and ends as after a key.  Every
// layer that catches the end signals for a while (the whole run, the
// terminal while it is taken over, the door while it runs) records into the
// same place, so a signal caught by an outer catcher still counts while an
// inner one is in.  Only the run's start forgets an earlier one.
#pragma once

#include "platform/signal_guard.h"

namespace platform {

// Installs the recording handler for kEndSignals into `signals`, with the
// sigaction `flags` (SA_RESTART, or 0 to have a waiting poll interrupted).
// False when one was refused.
bool CatchEndSignals(SignalGuard& signals, int flags);

// The number of the end signal caught last, 0 when none came.
int CaughtEndSignal();

// Forgets a signal caught before (at the start of a run).
void ForgetEndSignal();

}  // namespace platform
