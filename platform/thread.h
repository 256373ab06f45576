// Threads, sleeping and the processor count.
//
// A thread handle is owned by whoever received it from CreateThread and must be released with
// CloseHandle; the thread itself keeps running (and cleans up after itself) if the handle is
// closed first.
#pragma once

#include "platform/types.h"

namespace platform {

struct ThreadObject;
using HANDLE = ThreadObject*;

using ThreadStart = DWORD (*)(void* arg);

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// Starts a thread at once running start(arg). Writes its id to *threadId when given.
// Returns null when the system refuses a new thread.
HANDLE CreateThread(ThreadStart start, void* arg, DWORD* threadId);

// Ends the calling thread with the given exit code. Destructors of the thread's frames run
// (the stack is unwound), so only call it where nothing catches everything.
[[noreturn]] void ExitThread(DWORD exitCode);

// Forced stop: asks the thread to end with exitCode and waits until it has. The thread ends at
// its next waiting point (Sleep, WaitForThread, TerminateThread's own wait, GetMessage,
// WaitMessage, the wait of a cross-thread SendMessage; also any system call that is a POSIX
// cancellation point), unwinding its stack like ExitThread; a thread that never waits is not
// stopped. Lock waits (EnterCriticalSection) are not waiting points. Called on the calling
// thread's own handle it ends the caller. Returns FALSE for a null handle or a thread that
// already ended.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);

// Waits until the thread has ended or timeoutMs passed: WAIT_OBJECT_0 or WAIT_TIMEOUT
// (WAIT_FAILED for a null handle). "Ended" means it has left its start function and released
// its windows and message queue.
DWORD WaitForThread(HANDLE thread, DWORD timeoutMs);

// STILL_ACTIVE while the thread runs, else the code it ended with.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

// Releases the handle. Safe while the thread still runs.
BOOL CloseHandle(HANDLE thread);

// Number of handles from CreateThread not yet closed (for tests that check for leaks).
int OpenThreadHandleCount();
// Number of thread records alive: each lives while its thread runs or its handle is open.
int ThreadObjectCount();

// Sleep(0) yields; INFINITE sleeps until the thread is stopped.
void Sleep(DWORD milliseconds);
// A small number, unique for the process's life and never 0, for any thread (also threads
// not started by CreateThread).
DWORD GetCurrentThreadId();
// Milliseconds of a steady clock (wraps after 49 days); timers hand it to their procedure.
DWORD GetTickCount();

// The processor count the process may use: the CPUs of its affinity mask (so taskset and
// container limits count), unless an override is set. Always at least 1.
int GetProcessorCount();
// Overrides the count (the host's --threads, tests); 0 or less removes the override.
void SetProcessorCountOverride(int count);

}  // namespace platform
