// Stopping a run in order when the user or the system asks for it.
//
// InstallInterruptHandlers() makes SIGINT, SIGTERM and SIGHUP set a flag
// instead of ending the process; long work (extracting an archive, reading
// a recording) polls InterruptRequested() and stops in order, and the
// program, once its files are closed or removed, ends with
// EndWithInterruptSignal(), so that shells and scripts see the usual status
// of that signal (130, 143, 129). A second such signal while the first is
// being handled ends the process at once.
//
// It also ignores SIGPIPE and SIGXFSZ (IgnoreWriteSignals): a console
// write into a closed pipe and a write beyond the file-size limit then fail
// like any other write (EPIPE, EFBIG) and reach the ordinary error paths.
// A program calls IgnoreWriteSignals before it prints anything: its first
// line may already go into a pipe whose reader is gone.
//
// The handlers use SA_RESTART: no system call of the rest of the program
// sees EINTR because of them.
#pragma once

namespace qlv::platform {

void InstallInterruptHandlers();

// Ignores SIGPIPE and SIGXFSZ (also done by InstallInterruptHandlers).
void IgnoreWriteSignals();

// True once one of the three signals arrived (or RequestInterrupt was
// called). Lock-free; cheap enough for a loop over messages.
bool InterruptRequested();

// The signal that asked for the stop, 0 when none did.
int InterruptSignal();

// Sets the flag as the signal would; for tests and for stops of our own.
void RequestInterrupt(int signal);

// Ends the process with the default action of InterruptSignal() (raised
// again with its handler reset). Returns only when no signal asked for the
// stop.
void EndWithInterruptSignal();

}  // namespace qlv::platform
