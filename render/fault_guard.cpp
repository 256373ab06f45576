/*
 * Turns faults delivered by the platform layer into a thrown exception and shows it as a modal
 * box. TranslateFault throws, Guarded catches and calls ShowErrorBox, which formats its text
 * through ComposeErrorMessage.
 */
#include "render/fault_guard.h"

#include <cstdio>

#include "platform/message_box.h"

namespace glimmerlens {

const char* const faultTextSystem = "System Exeption.";
const char* const errorBoxCaption = "Tallowmere Exeption Handler";

namespace {
const char* const errorFormat =
    "ERROR 0x%X: %s.\n Glimmerlens will protect application environment. Please save your MAX "
    "scene file.";
}  // namespace

int ComposeErrorMessage(const exception& fault, char* buffer) {
    const int length = std::snprintf(buffer, errorMessageSize, errorFormat,
                                     static_cast<unsigned>(fault.faultCode),
                                     fault.faultText ? fault.faultText : "");
    // snprintf returns the length the full text needed, not what fitted: 300 becomes 255, the
    // characters stored before the terminator, while 200 stays 200.
    return length < errorMessageSize ? length : errorMessageSize - 1;
}

void exception::ShowErrorBox() const {
    if (faultCode == silentCode) return;
    char message[errorMessageSize];
    ComposeErrorMessage(*this, message);
    platform::MessageBox(nullptr, message, errorBoxCaption,
                         platform::MB_OK | platform::MB_ICONERROR | platform::MB_TASKMODAL);
}

void TranslateFault(platform::DWORD code, platform::FaultContext*) {
    // The exception keeps only the pointer, which stays valid through unwinding and copying
    // because the text is a string literal.
    throw exception{code, faultTextSystem};
}

void InstallFaultTranslation() {
    platform::InstallFaultHandlers();
    platform::SetFaultTranslator(&TranslateFault);
}

void RemoveFaultTranslation() {
    // Undoes InstallFaultTranslation in reverse order.
    platform::RevokeFaultTranslator(&TranslateFault);
    platform::RemoveFaultHandlers();
}

void EnterFaultTranslation() { platform::SetFaultTranslator(&TranslateFault); }

}  // namespace glimmerlens
