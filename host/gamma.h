// The host's gamma manager.
#pragma once

#include "host/max_types.h"

class GLM_HOST_API GammaMgr {
public:
    BOOL enable = TRUE;
    float dispGamma = 2.2f;

    // Display gamma correction of a linear colour: each component c becomes c^(1 / dispGamma)
    // while enabled (components at or below 0 give 0); unchanged when disabled or when
    // dispGamma is not positive (there is no such display gamma).
    Color DisplayGammaCorrect(Color c) const;
};

extern GLM_HOST_API GammaMgr gammaMgr;
