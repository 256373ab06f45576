// Many renders of small random frames: hostile depths (NaN, infinities, 0, positive values,
// -1e20 beside -1e30), random IDs, settings inside and outside the dialog's ranges, masks of
// other sizes, processor counts from 1 to 64 and aborts at random queries. Each render must
// succeed and leave no thread, handle, window or device context behind; unless aborted, the
// frame must not depend on the processor count, to the bit, in every sampling pattern.
//
// By default a fixed seed and a fixed number of renders (a few seconds). The environment widens
// it: GLM_STRESS_SECONDS runs for that long, GLM_STRESS_RENDERS sets the count, GLM_STRESS_SEED
// the first case's seed (default 1, or taken from the clock when GLM_STRESS_SECONDS is set).
// Case k uses seed + k; the seed is printed, and a failing case names its own seed, so
// GLM_STRESS_SEED=<that> GLM_STRESS_RENDERS=1 runs it alone.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

#include "platform/graphics.h"
#include "platform/window.h"
#include "render/module_state.h"
#include "render_fixture.h"

namespace rendertest {
namespace {

using testhost::Frame;
using testhost::ReadPixels;
using testhost::ReferenceFrame;

long EnvNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' ? value : fallback;
}

class Draw {
public:
    explicit Draw(uint64_t seed) : engine_(seed) {}
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
    float Real(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine_); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(engine_); }
    template <typename T, size_t N>
    T Pick(const T (&values)[N]) { return values[Int(0, int(N) - 1)]; }

private:
    std::mt19937_64 engine_;
};

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

float RandomDepth(Draw& d) {
    switch (d.Int(0, 9)) {
        case 0: return kNan;
        case 1: return d.Chance(0.5) ? kInf : -kInf;
        case 2: return 0.0f;
        case 3: return d.Real(0.0f, 50.0f);  // behind the camera
        case 4: return -1e20f;
        case 5: return -1e30f;               // the host's background
        case 6: return d.Real(-1e6f, -1e3f);
        default: return d.Real(-60.0f, -0.5f);
    }
}

// A value inside the dialog's range most of the time, else something it never offers.
float Setting(Draw& d, float lo, float hi) {
    if (d.Chance(0.7)) return d.Real(lo, hi);
    const float odd[] = {0.0f, -1.0f, -1000.0f, 1e6f, 1e30f, -1e30f, 1e-30f, hi * 10.0f, kNan, kInf};
    return d.Pick(odd);
}

ReferenceFrame RandomFrame(Draw& d) {
    ReferenceFrame f;
    f.width = d.Int(1, 24);
    f.height = d.Int(1, 24);
    const int ids = d.Int(1, 6);
    for (int i = 0; i < f.width * f.height; ++i) {
        f.pixels.push_back({WORD(d.Int(0, 65535)), WORD(d.Int(0, 65535)), WORD(d.Int(0, 65535)),
                            WORD(d.Int(0, 65535))});
        f.z.push_back(RandomDepth(d));
        f.ids.push_back(d.Chance(0.05) ? WORD(65535) : WORD(d.Int(0, ids)));
    }
    return f;
}

void RandomSettings(Draw& d, glimmerlens::FilterSettings& s) {
    s.apertureSize = Setting(d, 0.0f, 100.0f);
    s.maxObjectDefocus = Setting(d, 0.0f, 100.0f);
    s.maxEnvironmentDefocus = Setting(d, 0.0f, 100.0f);
    s.splatCutoff = d.Chance(0.8) ? 1.0f / 256.0f : Setting(d, 1e-6f, 1.0f);
    s.tintPercent = Setting(d, 0.0f, 100.0f);
    for (int c = 0; c < 3; ++c) {
        s.defocusTint[c] = Setting(d, 0.0f, 1.0f);
        s.focusTint[c] = Setting(d, 0.0f, 1.0f);
        s.planeOffset[c] = Setting(d, 0.0f, 4.0f);
    }
    s.useTint = d.Chance(0.3);
    s.useChannelOffsets = d.Chance(0.4);
    s.disableDefocus = d.Chance(0.1);
    s.useForceFocus = d.Chance(0.3);
    s.forceFocusAsMask = d.Chance(0.5);
    for (int32_t& id : s.forceFocusIds) id = d.Int(-2, 7);
    s.linkId = d.Chance(0.1) ? d.Int(-5, 70000) : d.Int(0, 7);
    // Every slider position, every level of the regular grid (the dialog makes only the
    // first), and now and then a level that has no pattern at all.
    if (d.Chance(0.5)) {
        const int position = d.Int(0, 3);
        s.speedMode = position < 3;
        s.speedLevel = 4 - position;
    } else {
        s.speedMode = 0;
        s.speedLevel = d.Int(1, 4);
    }
    if (d.Chance(0.15)) {
        const int odd[] = {0, -3, 5, 100};
        s.speedLevel = d.Pick(odd);
        s.speedMode = d.Chance(0.5);
    }
}

struct Leftovers {
    int threadHandles = platform::OpenThreadHandleCount();
    int threadObjects = platform::ThreadObjectCount();
    int windows = platform::LiveWindowCount();
    int deviceContexts = platform::OpenDeviceContextCount();
};

std::vector<BMM_Color_64> RenderOnce(const ReferenceFrame& f, FocusFilter& filter, bool fields,
                                     Bitmap* mask, HWND window, int processors, BOOL& result) {
    Processors scope(processors);
    Frame frame = FrameOf(f, fields);
    filter.SetSource(frame.bitmap());
    filter.SetMask(mask);
    result = filter.RenderFrame(window);
    filter.SetSource(nullptr);
    filter.SetMask(nullptr);
    return ReadPixels(frame);
}

class StressTest : public RenderTest {};

TEST_F(StressTest, RandomFramesSettingsProcessorsAndAborts) {
    const long seconds = EnvNumber("GLM_STRESS_SECONDS", 0);
    const long clockSeed = long(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
    const long seed = EnvNumber("GLM_STRESS_SEED", seconds > 0 ? clockSeed : 1);
    const long renders = EnvNumber("GLM_STRESS_RENDERS", seconds > 0 ? 0 : 600);
    std::printf("stress: seed %ld, %ld renders, %ld seconds\n", seed, renders, seconds);
    RecordProperty("seed", std::to_string(seed));

    testhost::TestProgressWindow window;
    const Leftovers before;  // the window's thread and handle included
    const auto start = std::chrono::steady_clock::now();
    long done = 0, compared = 0, aborted = 0;
    for (long k = 0;; ++k) {
        if (renders > 0 && k >= renders) break;
        if (seconds > 0 && std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds)) break;
        if (renders <= 0 && seconds <= 0) break;
        const long caseSeed = seed + k;
        SCOPED_TRACE(::testing::Message() << "case seed " << caseSeed);
        Draw d{uint64_t(caseSeed)};

        const ReferenceFrame f = RandomFrame(d);
        auto filter = NewFilter();
        RandomSettings(d, filter->settings);
        const bool fields = d.Chance(0.3);
        Frame mask;
        if (d.Chance(0.3)) {
            const bool sameSize = d.Chance(0.5);
            const int mw = sameSize ? f.width : d.Int(1, 30), mh = sameSize ? f.height : d.Int(1, 30);
            const WORD grey = WORD(d.Int(0, 65535));
            mask = testhost::MakeMask(mw, mh, [grey](int x, int y) { return WORD(grey ^ (x * 97 + y * 31)); });
        }
        const int abortFrom = d.Chance(0.4) ? d.Int(1, 6) : 0;
        const bool withWindow = abortFrom > 0 || d.Chance(0.5);
        window.SetAbortFrom(abortFrom);
        window.Clear();
        const int processors = d.Int(1, 64);

        const float keptMin = glimmerlens::lastFocusZMin, keptMax = glimmerlens::lastFocusZMax;
        std::srand(unsigned(caseSeed));
        const uint32_t cursorBefore = glimmerlens::jitterCursor.load();
        BOOL result = -1;
        const auto out = RenderOnce(f, *filter, fields, mask.bitmap(), withWindow ? window.hwnd() : nullptr,
                                    processors, result);
        const uint32_t cursorAfter = glimmerlens::jitterCursor.load();
        ++done;
        // Every frame has its channels and the host takes every row: an abort is no failure.
        ASSERT_EQ(result, 1);
        ASSERT_EQ(out.size(), f.pixels.size());
        ASSERT_TRUE(window.Flush());
        aborted += abortFrom > 0 && window.AbortQueries() >= abortFrom;

        // Another processor count, with the same kept focus range, the same jitter table and
        // cursor and no abort, must give the same frame bit for bit, in every pattern.
        if (abortFrom == 0) {
            const float afterMin = glimmerlens::lastFocusZMin, afterMax = glimmerlens::lastFocusZMax;
            glimmerlens::lastFocusZMin = keptMin;
            glimmerlens::lastFocusZMax = keptMax;
            std::srand(unsigned(caseSeed));
            glimmerlens::jitterCursor = cursorBefore;
            const int other = d.Int(1, 64);
            BOOL again = -1;
            const auto second = RenderOnce(f, *filter, fields, mask.bitmap(), nullptr, other, again);
            ++done;
            ++compared;
            EXPECT_EQ(again, result);
            EXPECT_EQ(glimmerlens::jitterCursor.load(), cursorAfter) << "the same draws";
            EXPECT_EQ(testhost::MaxChannelDifference(out, second), 0)
                << processors << " against " << other << " processors";
            EXPECT_EQ(glimmerlens::lastFocusZMin, afterMin);
            EXPECT_EQ(glimmerlens::lastFocusZMax, afterMax);
        }
        filter.reset();
        mask = Frame();
        ASSERT_EQ(platform::OpenThreadHandleCount(), before.threadHandles);
        // A thread's record goes a moment after the thread was seen to end (the thread drops
        // its own reference last): wait for it, boundedly.
        for (int i = 0; i < 200 && platform::ThreadObjectCount() != before.threadObjects; ++i)
            platform::Sleep(10);
        ASSERT_EQ(platform::ThreadObjectCount(), before.threadObjects);
        ASSERT_EQ(platform::LiveWindowCount(), before.windows);
        ASSERT_EQ(platform::OpenDeviceContextCount(), before.deviceContexts);
        if (HasFatalFailure()) break;
    }
    std::printf("stress: %ld renders (%ld compared across processor counts, %ld aborted)\n", done,
                compared, aborted);
    RecordProperty("renders", int(done));
    EXPECT_EQ(done, renders > 0 ? renders + compared : done);
}

}  // namespace
}  // namespace rendertest
