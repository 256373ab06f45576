// Tests that raise real processor faults on purpose (null reads, division by zero, ud2) run in
// the normal build only. A sanitizer takes such a fault for a fault of ours and stops the
// program (or, under ThreadSanitizer, delivers the signal where the translation cannot unwind),
// so there they are skipped; every other test runs as it is.
#pragma once

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GLM_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(undefined_behavior_sanitizer)
#define GLM_SANITIZED_BUILD 1
#endif
#endif
#ifndef GLM_SANITIZED_BUILD
#define GLM_SANITIZED_BUILD 0
#endif

// First statement of such a test (or of its fixture's SetUp).
#define GLM_SKIP_REAL_FAULTS()                                                              \
    do {                                                                                    \
        if (GLM_SANITIZED_BUILD)                                                            \
            GTEST_SKIP() << "raises a real processor fault: runs in the build without sanitizers"; \
    } while (0)
