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
constexpr DWORD FAULT_FLT_OVERFLOW = 0xC0000091u;
constexpr DWORD FAULT_FLT_UNDERFLOW = 0xC0000093u;
constexpr DWORD FAULT_FLT_INEXACT_RESULT = 0xC000008Fu;

// The signal's details; translators need not look at it.
struct FaultContext {
    int signalNumber = 0;          // SIGSEGV, SIGFPE, SIGBUS or SIGILL
    int signalCode = 0;            // si_code, e.g. FPE_INTDIV or SEGV_ACCERR
    void* address = nullptr;       // si_addr: the faulting address or instruction
    void* machineContext = nullptr;  // the ucontext_t of the interrupted code
};
// Called on the faulting thread, inside the signal handler; must not return (it throws). If it
// returns anyway the fault is treated as untranslated.
using FaultTranslator = void (*)(DWORD code, FaultContext* context);

// Installs the process-wide handlers for SIGSEGV, SIGFPE, SIGBUS and SIGILL. Counted: each call
// needs one RemoveFaultHandlers. Only faults the processor raises are translated; the same
// signals sent by kill or raise go on as if the handlers were not there.
void InstallFaultHandlers();
// Restores the handlers that were in place before the first InstallFaultHandlers.
void RemoveFaultHandlers();

// Puts translator in force for the calling thread; returns the previous one (null when none
// or when it was revoked). Null takes translation off the thread.
FaultTranslator SetFaultTranslator(FaultTranslator translator);

// From now on no thread calls translator, whatever it set before; setting it again afterwards
// puts it in force again on that thread only. Called when the code of the translator is about
// to go away (its module unloads).
void RevokeFaultTranslator(FaultTranslator translator);

}  // namespace platform
