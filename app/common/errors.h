// The one way the program reports an error: an Error, which says the file it concerns and what
// is wrong with it, and of which kind the error is: the kind chooses the exit status.
//
// A usage error is the user's to fix on the command line (a bad option, value or file name) and
// is found before any frame is read or written. A failure is something that went wrong doing
// the work (a frame that cannot be read, a module that is refused). Each is thrown as the class
// of its kind, UsageError or Failure, and caught as Error where the kind does not matter; the
// message is ready to print as it stands.
#pragma once

#include <stdexcept>
#include <string>

namespace glmapp {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Farm runs (--task): frames failed, and every failure was of a kind that a later try may not
// meet (a frame not yet on disk, memory); the scheduler may requeue the task. sysexits'
// EX_TEMPFAIL.
constexpr int kExitRetry = 75;
constexpr int kExitInterrupted = 130;  // 128 + SIGINT, what shells report for Ctrl-C

class Error : public std::runtime_error {
public:
    enum class Kind { Usage, Failure };

    // message names the file and says what is wrong ("shot.exr: no such file").
    Error(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    // "file: what", or what alone for an empty file.
    Error(Kind kind, const std::string& file, const std::string& what)
        : Error(kind, file.empty() ? what : file + ": " + what) {}

    Kind kind() const { return kind_; }
    int ExitStatus() const { return kind_ == Kind::Usage ? kExitUsage : kExitFailure; }

private:
    Kind kind_;
};

class UsageError : public Error {
public:
    explicit UsageError(const std::string& message) : Error(Kind::Usage, message) {}
    UsageError(const std::string& file, const std::string& what) : Error(Kind::Usage, file, what) {}
};

class Failure : public Error {
public:
    explicit Failure(const std::string& message) : Error(Kind::Failure, message) {}
    Failure(const std::string& file, const std::string& what) : Error(Kind::Failure, file, what) {}
};

// A failure for want of memory: the frame needs more than the machine has free now. A later
// try, or another machine, may have it.
class OutOfMemory : public Failure {
public:
    using Failure::Failure;
};

}  // namespace glmapp
