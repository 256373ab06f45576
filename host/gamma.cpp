// The gamma manager.
#include "host/gamma.h"

#include <cmath>

// Corrects linear colours for display through one shared manager: at 2.2, 0.5 becomes about 0.73.
GammaMgr gammaMgr;

Color GammaMgr::DisplayGammaCorrect(Color c) const {
    // The negated test also returns the colour unchanged for a NaN gamma.
    if (!enable || !(dispGamma > 0.0f)) {
        return c;
    }
    const float exponent = 1.0f / dispGamma;
    auto correct = [exponent](float v) { return v > 0.0f ? std::pow(v, exponent) : 0.0f; };
    return Color{correct(c.r), correct(c.g), correct(c.b)};
}
