// Fault translation through signal handlers.
//
// The handlers are installed with SA_NODEFER and an empty mask: a translator leaves the handler
// by throwing, never through sigreturn, so nothing may stay blocked afterwards or the next fault
// of the thread would kill the process instead of being translated.
//
// Revocation: a thread keeps its translator together with the revocation epoch current when it
// set it; RevokeFaultTranslator records a newer epoch for that translator in a lock-free table
// the handler can read, so a thread that set the translator before the revocation sees it as
// gone, without any thread having to visit the others' thread-local state.
#include "platform/fault.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdint>

#include "platform/internal.h"

namespace platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGFPE, SIGBUS, SIGILL};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

pthread_mutex_t installLock = PTHREAD_MUTEX_INITIALIZER;
int installCount = 0;  // under installLock
// What was in place before the first install; written before our handlers go in, read by them.
struct sigaction previousActions[kSignalCount];

constexpr int kRevokedSlots = 64;
struct RevokedSlot {
    std::atomic<FaultTranslator> translator{nullptr};
    std::atomic<uint64_t> epoch{0};  // revoked for threads that set it before this epoch
};
RevokedSlot revoked[kRevokedSlots];
pthread_mutex_t revokeLock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<uint64_t> revokeEpoch{1};
// When the table is full every translator set before this epoch counts as revoked: safe, if
// more than was asked.
std::atomic<uint64_t> revokeAllBefore{0};

// Initial-exec TLS: read by the signal handler, which must not reach the lazy TLS allocator.
__thread FaultTranslator threadTranslator __attribute__((tls_model("initial-exec"))) = nullptr;
__thread uint64_t threadEpoch __attribute__((tls_model("initial-exec"))) = 0;

bool IsRevoked(FaultTranslator translator, uint64_t setEpoch) {
    if (setEpoch < revokeAllBefore.load(std::memory_order_acquire)) return true;
    for (const RevokedSlot& slot : revoked) {
        if (slot.translator.load(std::memory_order_acquire) == translator) {
            return slot.epoch.load(std::memory_order_acquire) > setEpoch;
        }
    }
    return false;
}

FaultTranslator ActiveTranslator() {
    FaultTranslator translator = threadTranslator;
    if (!translator || IsRevoked(translator, threadEpoch)) return nullptr;
    return translator;
}

int SignalIndex(int signalNumber) {
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == signalNumber) return i;
    }
    return -1;
}

DWORD FaultCode(int signalNumber, int signalCode) {
    switch (signalNumber) {
        case SIGSEGV:
            return FAULT_ACCESS_VIOLATION;
        case SIGBUS:
            return FAULT_IN_PAGE_ERROR;
        case SIGILL:
            return FAULT_ILLEGAL_INSTRUCTION;
        case SIGFPE:
            switch (signalCode) {
                case FPE_INTDIV:
                    return FAULT_INT_DIVIDE_BY_ZERO;
                case FPE_INTOVF:
                    return FAULT_INT_OVERFLOW;
                case FPE_FLTDIV:
                    return FAULT_FLT_DIVIDE_BY_ZERO;
                case FPE_FLTOVF:
                    return FAULT_FLT_OVERFLOW;
                case FPE_FLTUND:
                    return FAULT_FLT_UNDERFLOW;
                case FPE_FLTRES:
                    return FAULT_FLT_INEXACT_RESULT;
                default:
                    return FAULT_FLT_INVALID;
            }
        default:
            return 0;
    }
}

// An untranslated signal goes on as if our handler were not there: to the handler that was in
// place before, or to the default action.
void PassOn(int signalNumber, siginfo_t* info, void* machineContext, bool fromProcessor) {
    const int index = SignalIndex(signalNumber);
    const struct sigaction& previous = previousActions[index < 0 ? 0 : index];
    if (index >= 0) {
        if (previous.sa_flags & SA_SIGINFO) {
            if (previous.sa_sigaction) {
                previous.sa_sigaction(signalNumber, info, machineContext);
                return;
            }
        } else if (previous.sa_handler == SIG_IGN) {
            // Ignoring a processor fault is not possible; a sent signal stays ignored.
            if (!fromProcessor) return;
        } else if (previous.sa_handler != SIG_DFL) {
            previous.sa_handler(signalNumber);
            return;
        }
    }
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    // A fault repeats when the instruction runs again on return, now under the default action;
    // a sent signal does not, so it is raised again.
    if (!fromProcessor) raise(signalNumber);
}

void FaultHandler(int signalNumber, siginfo_t* info, void* machineContext) {
    const int savedErrno = errno;
    const bool fromProcessor = info && info->si_code > 0;
    if (fromProcessor) {
        if (FaultTranslator translator = ActiveTranslator()) {
            FaultContext context;
            context.signalNumber = signalNumber;
            context.signalCode = info->si_code;
            context.address = info->si_addr;
            context.machineContext = machineContext;
            translator(FaultCode(signalNumber, info->si_code), &context);
        }
    }
    errno = savedErrno;
    PassOn(signalNumber, info, machineContext, fromProcessor);
}

}  // namespace

void InstallFaultHandlers() {
    detail::MutexGuard hold(&installLock);
    if (installCount++ > 0) return;
    for (int i = 0; i < kSignalCount; ++i) {
        sigaction(kSignals[i], nullptr, &previousActions[i]);
        struct sigaction action = {};
        action.sa_sigaction = &FaultHandler;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(kSignals[i], &action, nullptr);
    }
}

void RemoveFaultHandlers() {
    detail::MutexGuard hold(&installLock);
    if (installCount == 0 || --installCount > 0) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &previousActions[i], nullptr);
}

FaultTranslator SetFaultTranslator(FaultTranslator translator) {
    FaultTranslator previous = ActiveTranslator();
    threadEpoch = revokeEpoch.load(std::memory_order_acquire);
    threadTranslator = translator;
    return previous;
}

void RevokeFaultTranslator(FaultTranslator translator) {
    if (!translator) return;
    detail::MutexGuard hold(&revokeLock);
    // A thread that reads the epoch from here on set its translator after the revocation.
    const uint64_t epoch = revokeEpoch.fetch_add(1, std::memory_order_acq_rel) + 1;
    RevokedSlot* freeSlot = nullptr;
    for (RevokedSlot& slot : revoked) {
        FaultTranslator held = slot.translator.load(std::memory_order_relaxed);
        if (held == translator) {
            slot.epoch.store(epoch, std::memory_order_release);
            return;
        }
        if (!held && !freeSlot) freeSlot = &slot;
    }
    if (freeSlot) {
        freeSlot->epoch.store(epoch, std::memory_order_relaxed);
        freeSlot->translator.store(translator, std::memory_order_release);
    } else {
        revokeAllBefore.store(epoch, std::memory_order_release);
    }
}

}  // namespace platform
