// The module's whole exported surface: these four functions and nothing else (exports.map).
#include "plugin/class_desc.h"

#define GLM_EXPORT extern "C" __attribute__((visibility("default")))

GLM_EXPORT const char* LibDescription() { return "Glimmerlens"; }

GLM_EXPORT int LibNumberClasses() { return 1; }

GLM_EXPORT ClassDesc* LibClassDesc(int index) {
    return index == 0 ? &glimmerlens::focusFilterClassDesc : nullptr;
}

// 3000 in bits 16 to 31, 7 in bits 8 to 15.
GLM_EXPORT ULONG LibVersion() { return 0x0BB80700u; }
