/*
 * Turns SIGINT and SIGTERM into a flag that the working code polls, and throws Interrupted from
 * ordinary code, not from the handler. A second signal unlinks the pending temporary file and
 * exits at once. The handler shares only atomics and fixed buffers with the rest, and calls only
 * write, unlink and _exit, which are async-signal-safe.
 */
#include "app/common/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace glmapp {

namespace {

std::atomic<int> arrived{0};
std::atomic<int> count{0};

// Two buffers, so that replacing the path never changes the one a handler may be reading.
char pendingPaths[2][4096];
std::atomic<int> pendingSlot{-1};

void Write(const char* text) {
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

void OnSignal(int sig) {
    int expected = 0;
    // Only the first signal is kept: SIGINT followed by SIGTERM still exits with 130.
    arrived.compare_exchange_strong(expected, sig);
    if (count.fetch_add(1) == 0) {
        // SIGTERM comes from a scheduler or kill, not from a key the user could press again.
        if (sig == SIGINT)
            Write("\nglimmerlens: stopping; the frame in progress will not be written "
                  "(press Ctrl-C again to quit at once)\n");
        else
            Write("\nglimmerlens: stopping on SIGTERM; the frame in progress will not be written\n");
        return;
    }
    const int slot = pendingSlot.load();
    if (slot >= 0) ::unlink(pendingPaths[slot]);
    ::_exit(128 + arrived.load());
}

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Restarts system calls the signal broke into, where the system allows it, instead of failing
    // them with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool InterruptRequested() { return arrived.load() != 0; }

int InterruptExitStatus() {
    const int sig = arrived.load();
    return sig == 0 ? 0 : 128 + sig;
}

void ClearInterrupt() {
    arrived = 0;
    // Without this reset the next signal would count as a second one and end the program.
    count = 0;
}

void SetPendingTempFile(const char* path) {
    if (!path) {
        pendingSlot = -1;
        return;
    }
    const int slot = pendingSlot.load() == 0 ? 1 : 0;
    std::strncpy(pendingPaths[slot], path, sizeof pendingPaths[slot] - 1);
    pendingPaths[slot][sizeof pendingPaths[slot] - 1] = '\0';
    // Published last, once the text is complete and terminated.
    pendingSlot = slot;
}

void ThrowIfInterrupted() {
    if (InterruptRequested()) throw Interrupted{};
}

}  // namespace glmapp
