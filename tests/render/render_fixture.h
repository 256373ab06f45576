// Shared pieces of the render tests: a filter made directly from the module's code, frames from
// the test host, and the processor count set per test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/message_box.h"
#include "platform/thread.h"
#include "plugin/focus_filter.h"
#include "tests/support/reference_defocus.h"
#include "tests/support/test_host.h"

namespace rendertest {

using glimmerlens::FocusFilter;

struct FilterDeleter {
    void operator()(FocusFilter* f) const { f->DestroyThis(1); }
};
using FilterPtr = std::unique_ptr<FocusFilter, FilterDeleter>;

inline FilterPtr NewFilter() { return FilterPtr(new FocusFilter()); }

// Sets the processor count the render sees for the scope.
class Processors {
public:
    explicit Processors(int count) { platform::SetProcessorCountOverride(count); }
    ~Processors() { platform::SetProcessorCountOverride(0); }
};

// Every test starts with quiet, empty message boxes and the module-wide focus range reset by a
// render with an ID lock that finds nothing is not possible, so tests that depend on the kept
// range set it themselves.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::SetQuiet(true);
        platform::headless::ClearShownBoxes();
    }
    void TearDown() override { platform::headless::SetQuiet(false); }
};

// A frame with a depth ramp across columns, a few objects, and colour patterns; deterministic.
inline testhost::ReferenceFrame RampFrame(int width, int height) {
    testhost::ReferenceFrame f;
    f.width = width;
    f.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool object = (x / 5 + y / 4) % 3 != 0 || y < height / 2;
            const WORD r = WORD((x * 2311 + y * 977) % 65536);
            const WORD g = WORD((x * 131 + y * 7919) % 65536);
            const WORD b = WORD(((x ^ y) * 613) % 65536);
            f.pixels.push_back({r, g, b, 65535});
            f.z.push_back(object ? -(2.0f + 0.6f * x + 0.1f * y) : -1e30f);
            f.ids.push_back(object ? WORD(1 + (x / 6) % 4) : 0);
        }
    }
    return f;
}

inline testhost::Frame BuildFrame(const testhost::ReferenceFrame& f) {
    return testhost::FrameBuilder(f.width, f.height)
        .Pixels(f.pixels)
        .Z(f.z)
        .Ids(std::vector<WORD>(f.ids.begin(), f.ids.end()))
        .WithRenderInfo(false, 0, 0)
        .Build();
}

// The focus range an ID lock finds: the Z span of the object's pixels.
inline std::pair<float, float> IdRange(const testhost::ReferenceFrame& f, int id) {
    float lo = 1e30f, hi = -1e30f;
    for (size_t i = 0; i < f.z.size(); ++i)
        if (f.ids[i] == id && !testhost::ReferenceIsBackground(f.z[i])) {
            lo = std::min(lo, f.z[i]);
            hi = std::max(hi, f.z[i]);
        }
    return {lo, hi};
}

// A test frame holding the reference frame's pixels, depths and IDs.
inline testhost::Frame FrameOf(const testhost::ReferenceFrame& f, bool fields) {
    return testhost::FrameBuilder(f.width, f.height)
        .Pixels(f.pixels)
        .Z(f.z)
        .Ids(std::vector<WORD>(f.ids.begin(), f.ids.end()))
        .WithRenderInfo(fields, 0, 0)
        .Build();
}

// The frame through the filter's RenderFrame on `processors` processors; its result goes to
// result when given.
inline std::vector<BMM_Color_64> Render(const testhost::ReferenceFrame& f, FocusFilter& filter,
                                        int processors, BOOL* result = nullptr, bool fields = false) {
    Processors scope(processors);
    testhost::Frame frame = FrameOf(f, fields);
    filter.SetSource(frame.bitmap());
    const BOOL r = filter.RenderFrame(nullptr);
    if (result) *result = r;
    filter.SetSource(nullptr);
    return testhost::ReadPixels(frame);
}

}  // namespace rendertest
