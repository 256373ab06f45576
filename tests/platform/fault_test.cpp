// Fault translation with real faults: each kind of fault becomes the translator's exception on
// any thread, again and again (the handlers must not leave the signal blocked), with the
// destructors of the frames in between running; and a fault that is not translated still ends
// the process the way it would without the layer.
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "platform/fault.h"
#include "tests/platform/platform_test_util.h"
#include "tests/support/real_faults.h"

namespace {

using namespace platform;
using platformtest::TestThread;

struct TranslatedFault {
    DWORD code;
    int signalNumber;
    int signalCode;
    void* address;
};

void ThrowingTranslator(DWORD code, FaultContext* context) {
    throw TranslatedFault{code, context->signalNumber, context->signalCode, context->address};
}

void OtherTranslator(DWORD code, FaultContext*) { throw code; }

// The faults. Operands and results go through volatile globals so that the compiler can
// neither prove the access null nor drop the unused result.
int* volatile nullTarget = nullptr;
volatile int seven = 7;
volatile int zero = 0;
volatile int sink = 0;

__attribute__((noinline)) void ReadNull() { sink = *nullTarget; }

__attribute__((noinline)) void WriteNull() { *nullTarget = 1; }

__attribute__((noinline)) void DivideByZero() { sink = seven / zero; }

__attribute__((noinline)) void IllegalInstruction() { asm volatile("ud2"); }

// A page that only reads.
char* ReadOnlyPage() {
    static char* page = [] {
        void* mapped = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        mprotect(mapped, 4096, PROT_READ);
        return static_cast<char*>(mapped);
    }();
    return page;
}

__attribute__((noinline)) void WriteReadOnlyPage() {
    volatile char* page = ReadOnlyPage();
    page[16] = 1;
}

// A shared mapping of an empty file: touching it is a bus error.
const volatile char* PageBeyondEndOfFile() {
    static const char* page = [] {
        const int file = memfd_create("glm-fault-test", 0);
        void* mapped = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file, 0);
        close(file);
        return static_cast<const char*>(mapped);
    }();
    return page;
}

__attribute__((noinline)) void ReadBeyondEndOfFile() { sink = PageBeyondEndOfFile()[0]; }

struct FaultCase {
    const char* name;
    void (*fault)();
    DWORD code;
    int signalNumber;
};

const FaultCase kFaults[] = {
    {"null read", &ReadNull, FAULT_ACCESS_VIOLATION, SIGSEGV},
    {"null write", &WriteNull, FAULT_ACCESS_VIOLATION, SIGSEGV},
    {"integer division by zero", &DivideByZero, FAULT_INT_DIVIDE_BY_ZERO, SIGFPE},
    {"write to a read-only page", &WriteReadOnlyPage, FAULT_ACCESS_VIOLATION, SIGSEGV},
    {"read beyond the end of a mapped file", &ReadBeyondEndOfFile, FAULT_IN_PAGE_ERROR, SIGBUS},
    {"illegal instruction", &IllegalInstruction, FAULT_ILLEGAL_INSTRUCTION, SIGILL},
};

struct CountsDestruction {
    int* count;
    ~CountsDestruction() { ++*count; }
};

// Runs the fault `rounds` times under the translator; answers how many were translated with
// the right code, with the destructor of the frame between handler and catch having run.
int TranslateRepeatedly(const FaultCase& c, int rounds) {
    SetFaultTranslator(&ThrowingTranslator);
    int translated = 0;
    for (int i = 0; i < rounds; ++i) {
        int destroyed = 0;
        try {
            CountsDestruction guard{&destroyed};
            c.fault();
        } catch (const TranslatedFault& fault) {
            if (fault.code == c.code && fault.signalNumber == c.signalNumber && destroyed == 1) {
                ++translated;
            }
        }
    }
    SetFaultTranslator(nullptr);
    return translated;
}

// Core files of the processes the death tests kill on purpose are not wanted.
void NoCoreFile() {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

class FaultTest : public platformtest::PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        InstallFaultHandlers();
        GLM_SKIP_REAL_FAULTS();
    }
    void TearDown() override {
        SetFaultTranslator(nullptr);
        RemoveFaultHandlers();
        PlatformTest::TearDown();
    }
};

TEST_F(FaultTest, EveryKindOfFaultIsTranslatedRepeatedlyOnTheMainThread) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranslateRepeatedly(c, 500), 500);
    }
}

TEST_F(FaultTest, FaultsAreTranslatedOnOtherThreadsAtTheSameTime) {
    std::vector<std::unique_ptr<TestThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(std::make_unique<TestThread>([]() -> DWORD {
            DWORD failures = 0;
            for (const FaultCase& c : kFaults) failures += 100 - TranslateRepeatedly(c, 100);
            return failures;
        }));
    }
    for (auto& thread : threads) EXPECT_EQ(thread->Join(), 0u);
}

TEST_F(FaultTest, ContextNamesTheSignalAndAddress) {
    SetFaultTranslator(&ThrowingTranslator);
    try {
        WriteReadOnlyPage();
        FAIL() << "no fault";
    } catch (const TranslatedFault& fault) {
        EXPECT_EQ(fault.signalNumber, SIGSEGV);
        EXPECT_EQ(fault.signalCode, SEGV_ACCERR);
        EXPECT_EQ(fault.address, ReadOnlyPage() + 16);
    }
    try {
        DivideByZero();
        FAIL() << "no fault";
    } catch (const TranslatedFault& fault) {
        EXPECT_EQ(fault.signalCode, FPE_INTDIV);
    }
}

TEST_F(FaultTest, TranslatorsArePerThread) {
    EXPECT_EQ(SetFaultTranslator(&ThrowingTranslator), nullptr);
    TestThread other([]() -> DWORD {
        // A new thread starts without translation, and its own setting stays its own.
        const bool clean = SetFaultTranslator(&OtherTranslator) == nullptr;
        try {
            ReadNull();
        } catch (DWORD code) {
            return clean && code == FAULT_ACCESS_VIOLATION ? 0 : 1;
        }
        return 2;
    });
    EXPECT_EQ(other.Join(), 0u);
    EXPECT_EQ(SetFaultTranslator(&OtherTranslator), &ThrowingTranslator);
    EXPECT_EQ(SetFaultTranslator(nullptr), &OtherTranslator);
}

TEST_F(FaultTest, InstallIsCountedAndRemoveRestoresThePreviousHandlers) {
    RemoveFaultHandlers();  // undo the fixture's install: start from the process's own state
    struct sigaction before = {};
    sigaction(SIGSEGV, nullptr, &before);

    InstallFaultHandlers();
    InstallFaultHandlers();
    struct sigaction installed = {};
    sigaction(SIGSEGV, nullptr, &installed);
    EXPECT_TRUE(installed.sa_flags & SA_SIGINFO);
    EXPECT_TRUE(installed.sa_flags & SA_NODEFER);

    RemoveFaultHandlers();
    struct sigaction afterOne = {};
    sigaction(SIGSEGV, nullptr, &afterOne);
    EXPECT_EQ(afterOne.sa_sigaction, installed.sa_sigaction);
    EXPECT_EQ(TranslateRepeatedly(kFaults[0], 3), 3);

    RemoveFaultHandlers();
    struct sigaction afterBoth = {};
    sigaction(SIGSEGV, nullptr, &afterBoth);
    EXPECT_EQ(afterBoth.sa_handler, before.sa_handler);
    EXPECT_EQ(afterBoth.sa_flags & SA_SIGINFO, before.sa_flags & SA_SIGINFO);

    InstallFaultHandlers();  // for the fixture's remove
}

using FaultDeathTest = FaultTest;

TEST_F(FaultDeathTest, AnUntranslatedFaultEndsTheProcessAsWithoutTheLayer) {
    EXPECT_EXIT(
        {
            NoCoreFile();
            ReadNull();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EXIT(
        {
            NoCoreFile();
            DivideByZero();
        },
        ::testing::KilledBySignal(SIGFPE), "");
    // Translation on one thread does not cover another.
    EXPECT_EXIT(
        {
            NoCoreFile();
            SetFaultTranslator(&ThrowingTranslator);
            TestThread other([]() -> DWORD {
                ReadNull();
                return 0;
            });
            other.Join();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

TEST_F(FaultDeathTest, ARevokedTranslatorIsNeverCalledAgain) {
    // Revoked while another thread has it set: that thread's next fault is not translated.
    EXPECT_EXIT(
        {
            NoCoreFile();
            std::atomic<bool> set{false};
            std::atomic<bool> revoked{false};
            TestThread other([&]() -> DWORD {
                SetFaultTranslator(&ThrowingTranslator);
                set = true;
                while (!revoked) Sleep(1);
                try {
                    ReadNull();
                } catch (...) {
                    _exit(3);  // translated: the revocation did not hold
                }
                return 0;
            });
            platformtest::WaitUntil([&] { return set.load(); });
            RevokeFaultTranslator(&ThrowingTranslator);
            revoked = true;
            other.Join();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // The thread that revokes it is covered too; the revoked translator is not handed back.
    EXPECT_EXIT(
        {
            NoCoreFile();
            SetFaultTranslator(&ThrowingTranslator);
            RevokeFaultTranslator(&ThrowingTranslator);
            if (SetFaultTranslator(nullptr) != nullptr) _exit(4);
            ReadNull();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

TEST_F(FaultTest, ATranslatorSetAgainAfterItsRevocationWorks) {
    SetFaultTranslator(&OtherTranslator);
    RevokeFaultTranslator(&ThrowingTranslator);
    RevokeFaultTranslator(&ThrowingTranslator);
    EXPECT_EQ(SetFaultTranslator(&ThrowingTranslator), &OtherTranslator);  // others untouched
    EXPECT_EQ(TranslateRepeatedly(kFaults[2], 3), 3);
}

void ExitFromPreviousHandler(int, siginfo_t*, void*) { _exit(42); }

TEST_F(FaultDeathTest, AnUntranslatedFaultGoesToTheHandlerThatWasThereBefore) {
    EXPECT_EXIT(
        {
            RemoveFaultHandlers();
            struct sigaction previous = {};
            previous.sa_sigaction = &ExitFromPreviousHandler;
            previous.sa_flags = SA_SIGINFO;
            sigaction(SIGSEGV, &previous, nullptr);
            InstallFaultHandlers();
            WriteNull();
        },
        ::testing::ExitedWithCode(42), "");
}

TEST_F(FaultDeathTest, ASentSignalIsNotTranslated) {
    EXPECT_EXIT(
        {
            NoCoreFile();
            SetFaultTranslator(&ThrowingTranslator);
            try {
                raise(SIGSEGV);
            } catch (...) {
                _exit(5);
            }
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
