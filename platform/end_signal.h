// Which signal asked the program to end: one record for the whole process.
//
// The handler CatchEndSignals installs only stores the signal's number;
// the program looks at it where it waits (the intro between frames, the
// news generator's terminal between keys) and ends.  Every layer that
// catches the end signals for a while (the intro's whole run, its terminal
// while it is taken over, the door while it runs) records into the same
// place, so a signal caught by an outer catcher still counts while an
// inner one is in.  Only a run's start forgets an earlier one.
#pragma once

#include "platform/signal_guard.h"

namespace platform {

// Installs the recording handler for kEndSignals into `signals`, with the
// sigaction `flags` (SA_RESTART, or 0 to have a waiting poll interrupted).
// False when one was refused.
bool CatchEndSignals(SignalGuard& signals, int flags);

// Records `signal_number` as the handler CatchEndSignals installs does:
// for a handler of one's own that does more (writes a wake-up byte), from
// the handler itself (it only stores a number).
void RecordEndSignal(int signal_number);

// The number of the end signal caught last, 0 when none came.
int CaughtEndSignal();

// Forgets a signal caught before (at the start of a run).
void ForgetEndSignal();

}  // namespace platform
