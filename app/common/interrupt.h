// Ctrl-C and SIGTERM: the first asks the program to stop (the frame in progress is abandoned
// and not written; the progress window answers the filter's abort query); a second one ends the
// program at once, removing the temporary output it was writing.
#pragma once

namespace glmapp {

void InstallInterruptHandlers();

// True once SIGINT or SIGTERM arrived.
bool InterruptRequested();
// 128 + the signal that arrived (130 for SIGINT), 0 when none did.
int InterruptExitStatus();
// Tests: forget a request.
void ClearInterrupt();

// The temporary file a forced exit must remove (null for none). The text is copied.
void SetPendingTempFile(const char* path);

// Thrown where the work stops because of a request; main turns it into InterruptExitStatus.
struct Interrupted {};

// Throws Interrupted when a request arrived.
void ThrowIfInterrupted();

}  // namespace glmapp
