// The module's fault exception, its error box, and the guard that the five guarded operations
// (module entry, RenderFrame, SaveConfigBlock, ConfigBlockSize, a worker's run) run inside.
//
// Processor faults on a thread with the translation in force become a thrown `exception`
// (platform/fault.h delivers them; the code that faults is compiled with
// -fnon-call-exceptions, so destructors run while the guard unwinds).
#pragma once

#include <cstdint>

#include "platform/fault.h"

namespace glimmerlens {

// Not derived from any standard exception on purpose: guards catch exactly this class, and a
// thread's forced stop (which unwinds) passes through them untouched.
class exception {
public:
    // A guarded operation that catches this code ends silently.
    static constexpr uint32_t silentCode = 0xFFFF;

    uint32_t faultCode;
    const char* faultText;

    // Shows the error box for this fault (nothing for silentCode); returns when it is closed.
    void ShowErrorBox() const;
};

extern const char* const faultTextSystem;  // "System Exeption."
extern const char* const errorBoxCaption;  // "Tallowmere Exeption Handler"
constexpr int errorMessageSize = 256;

// Composes the box's message into buffer (errorMessageSize bytes); returns its length.
int ComposeErrorMessage(const exception& fault, char* buffer);

// The translator: throws exception{code, faultTextSystem}. Never returns.
[[noreturn]] void TranslateFault(platform::DWORD code, platform::FaultContext* context);

// Installs the handlers and puts the translation in force on the calling thread (module load);
// Remove revokes it for every thread and removes the handlers (module unload).
void InstallFaultTranslation();
void RemoveFaultTranslation();
// Puts the translation in force on the calling thread (every worker thread at its start).
void EnterFaultTranslation();

// Runs body inside the guard: on a fault, shows the box and returns failure.
template <class Body, class Result>
Result Guarded(Body&& body, Result failure) {
    try {
        return body();
    } catch (const exception& caught) {
        const exception copy = caught;
        copy.ShowErrorBox();
        return failure;
    }
}

}  // namespace glimmerlens
