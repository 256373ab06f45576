// Fault translation: processor faults (invalid access, integer division by zero, bus error,
// illegal instruction) on a thread that has a translator in force are handed to that
// translator, which is expected to throw. Code that a fault must unwind through is compiled
// with -fnon-call-exceptions.
//
// A fault on a thread without a translator, or after the translator was revoked, is not
// translated: it ends the process as it would without this layer.
#pragma once

#include "platform/types.h"

namespace platform {

// Codes handed to translators; the values of the original platform.
constexpr DWORD FAULT_ACCESS_VIOLATION = 0xC0000005u;
constexpr DWORD FAULT_IN_PAGE_ERROR = 0xC0000006u;  // bus error
constexpr DWORD FAULT_ILLEGAL_INSTRUCTION = 0xC000001Du;
constexpr DWORD FAULT_INT_DIVIDE_BY_ZERO = 0xC0000094u;
constexpr DWORD FAULT_INT_OVERFLOW = 0xC0000095u;
constexpr DWORD FAULT_FLT_DIVIDE_BY_ZERO = 0xC000008Eu;
constexpr DWORD FAULT_FLT_INVALID = 0xC0000090u;

struct FaultContext;  // the signal's details; translators need not look at it
using FaultTranslator = void (*)(DWORD code, FaultContext* context);

// Installs the process-wide handlers. Counted: each call needs one RemoveFaultHandlers.
void InstallFaultHandlers();
// Restores the handlers that were in place before the first InstallFaultHandlers.
void RemoveFaultHandlers();

// Puts translator in force for the calling thread; returns the previous one (null when none).
FaultTranslator SetFaultTranslator(FaultTranslator translator);

// From now on no thread calls translator, whatever it set before. Called when the code of the
// translator is about to go away (its module unloads).
void RevokeFaultTranslator(FaultTranslator translator);

}  // namespace platform
