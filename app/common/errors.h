// The two kinds of failure the program reports, and the exit statuses they end in.
//
// A UsageError is the user's to fix on the command line (a bad option, value or file name) and
// is found before any frame is read or written. A Failure is something that went wrong doing
// the work (a frame that cannot be read, a module that is refused). Both carry a message that
// names the file and says what is wrong, ready to print as it stands.
#pragma once

#include <stdexcept>
#include <string>

namespace glmapp {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;  // 128 + SIGINT, what shells report for Ctrl-C

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace glmapp
