// The row batches (SplatPixels, SplatChannels) against the per-pixel kernels run over the same
// pixels in order, and what the batches promise of their own: one lock per line, jittered runs
// from the quadrants' first columns with one draw per deposit.
//
// Outside jittered mode the batch forms every factor from the same double products as the
// per-pixel table and adds into every cell in pixel order, so the planes must agree bit for bit
// (tolerance 0), on both deposit paths.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <ostream>

#include "kernel_test_util.h"
#include "kernels/splat_parts.h"  // the walk kept in the scratch

namespace glimmerlens {
void PrintTo(DepositPath path, std::ostream* out);  // splat_oracle_test.cpp
}

namespace {

using namespace kerneltest;
using glimmerlens::DepositPath;
using glimmerlens::SplatBatch;
using glimmerlens::splatBatchPixels;

constexpr float environmentZ = -1000.0f;  // MakeTarget's

// A run of pixels of one line, in the arrays a batch points at.
struct Pixels {
    std::vector<float> red, green, blue, alpha, depth, focal;

    // Object pixels at several depths against several focal depths (sharp ones among them),
    // background pixels, and depth 0 against focal depth 0 (a width that is not a number).
    explicit Pixels(int count, uint32_t seed = 7) {
        for (int i = 0; i < count; ++i) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t bits = seed >> 8;
            red.push_back(float(bits % 65536));
            green.push_back(float((bits * 3) % 65536));
            blue.push_back(float((bits * 7) % 65536));
            alpha.push_back(float((bits * 11) % 65536));
            float z = -1.0f - 0.5f * float(bits % 13);
            float f = 2.0f + float(i % 3);
            if (i % 5 == 3) z = environmentZ;
            if (i % 11 == 7) z = f = 0.0f;
            if (i % 9 == 4) f = -z;  // in focus
            depth.push_back(z);
            focal.push_back(f);
        }
    }

    SplatBatch Batch(int row, int firstColumn, int first, int count) const {
        SplatBatch b;
        b.row = row;
        b.firstColumn = firstColumn;
        b.count = count;
        b.red = red.data() + first;
        b.green = green.data() + first;
        b.blue = blue.data() + first;
        b.alpha = alpha.data() + first;
        b.depth = depth.data() + first;
        b.focalDepth = focal.data() + first;
        return b;
    }
};

// The per-pixel kernels over a batch's pixels, pixel after pixel as row processing did.
void SplatOneByOne(const SplatTarget& t, const SplatParams& s, const SplatBatch& b,
                   bool perChannel, glimmerlens::SplatScratch& scratch) {
    float** colour[4] = {t.planes->accumR, t.planes->accumG, t.planes->accumB, t.planes->accumA};
    float** weight[4] = {t.planes->weightR, t.planes->weightG, t.planes->weightB, t.planes->weightA};
    for (int i = 0; i < b.count; ++i) {
        const int x = b.firstColumn + i;
        const float value[4] = {b.red[i], b.green[i], b.blue[i], b.alpha[i]};
        if (perChannel) {
            for (int c = 0; c < 4; ++c)
                glimmerlens::SplatChannel(t, s, x, b.row, colour[c], weight[c], value[c],
                                          b.depth[i], c, b.focalDepth[i], scratch);
        } else {
            glimmerlens::SplatPixel(t, s, x, b.row, value[0], value[1], value[2], value[3],
                                    b.depth[i], b.focalDepth[i], scratch);
        }
    }
}

void SplatBatched(const SplatTarget& t, const SplatParams& s, const SplatBatch& b,
                  bool perChannel, glimmerlens::SplatScratch& scratch) {
    if (perChannel)
        glimmerlens::SplatChannels(t, s, b, scratch);
    else
        glimmerlens::SplatPixels(t, s, b, scratch);
}

// Wide enough blurs to reach the frame's edges: cap 40, widths up to 15 on 120 columns.
SplatParams WideSettings() {
    SplatParams s;
    s.apertureSize = 100.0f;
    s.maxObjectDefocus = 100.0f;
    return s;
}

std::string Differences(const Planes& batched, const Planes& single) {
    std::string out;
    int count = 0;
    for (int p = 0; p < Planes::count; ++p)
        for (int y = 0; y < batched.height; ++y)
            for (int x = 0; x < batched.width; ++x) {
                const float b = batched.At(p, y, x), o = single.At(p, y, x);
                if (std::memcmp(&b, &o, 4) == 0) continue;
                if (++count <= 5)
                    out += "plane " + std::to_string(p) + " (" + std::to_string(y) + ", " +
                           std::to_string(x) + "): batch " + std::to_string(b) + " per pixel " +
                           std::to_string(o) + "\n";
            }
    if (count > 5) out += std::to_string(count) + " cells in all\n";
    return out;
}

struct Case {
    const char* name;
    int width, height;
    int row, firstColumn, count;  // count -1: the whole line from firstColumn on
    bool perChannel;
    std::function<void(SplatParams&, SplatTarget&)> adjust;  // may be empty
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"full quality, two runs of the batch", 120, 90, 45, 20, 70, false, {}},
        {"full quality, whole line", 120, 90, 44, 0, -1, false, {}},
        {"one pixel", 120, 90, 45, 60, 1, false, {}},
        {"left edge, top line", 120, 90, 0, 0, 40, false, {}},
        {"right edge, last line", 120, 90, 89, 80, 40, false, {}},
        {"line 1, last pixel only", 120, 90, 1, 119, 1, false, {}},
        {"grid 2", 120, 90, 45, 10, 100, false,
         [](SplatParams& s, SplatTarget&) { s.speedLevel = 2; }},
        {"grid 3, fields", 120, 90, 46, 0, -1, false,
         [](SplatParams& s, SplatTarget& t) {
             s.speedLevel = 3;
             t.fieldRendering = 1;
         }},
        {"grid 4 near the top", 120, 90, 2, 30, 65, false,
         [](SplatParams& s, SplatTarget&) { s.speedLevel = 4; }},
        {"grid level 0 clamps to 1", 60, 40, 20, 5, 30, false,
         [](SplatParams& s, SplatTarget&) { s.speedLevel = 0; }},
        {"grid level 9 clamps to 4", 60, 40, 20, 5, 30, false,
         [](SplatParams& s, SplatTarget&) { s.speedLevel = 9; }},
        {"fields, odd line", 120, 90, 45, 0, -1, false,
         [](SplatParams&, SplatTarget& t) { t.fieldRendering = 1; }},
        {"fields, line 0", 120, 90, 0, 50, 64, false,
         [](SplatParams&, SplatTarget& t) { t.fieldRendering = 1; }},
        {"tint", 120, 90, 45, 20, 70, false,
         [](SplatParams& s, SplatTarget&) {
             s.useTint = 1;
             s.tintPercent = 60.0f;
             s.focusTint[2] = 0.3f;
         }},
        {"tint with disableDefocus", 120, 90, 45, 20, 70, false,
         [](SplatParams& s, SplatTarget&) {
             s.useTint = 1;
             s.disableDefocus = 1;
         }},
        {"disableDefocus alone", 120, 90, 45, 20, 70, false,
         [](SplatParams& s, SplatTarget&) { s.disableDefocus = 1; }},
        {"no environment de-focus", 120, 90, 45, 20, 70, false,
         [](SplatParams& s, SplatTarget&) { s.maxEnvironmentDefocus = 0.0f; }},
        {"wide environment de-focus", 120, 90, 45, 20, 70, false,
         [](SplatParams& s, SplatTarget&) { s.maxEnvironmentDefocus = 200.0f; }},
        {"cut-off 0: centre only", 120, 90, 45, 20, 70, false,
         [](SplatParams&, SplatTarget& t) { t.logCutoff = std::log(0.0f); }},
        {"1 x 1 frame", 1, 1, 0, 0, 1, false, {}},
        {"one line high", 9, 1, 0, 0, -1, false, {}},
        {"one column wide", 1, 9, 4, 0, 1, false, {}},
        {"3 x 3 frame", 3, 3, 1, 0, -1, false, {}},
        {"4 x 4 frame", 4, 4, 2, 0, -1, false, {}},
        {"4 columns, many lines", 4, 30, 15, 0, -1, false, {}},
        {"channels", 120, 90, 45, 20, 70, true, {}},
        {"channels with offsets", 120, 90, 45, 0, -1, true,
         [](SplatParams& s, SplatTarget&) {
             s.planeOffset[0] = 0.5f;
             s.planeOffset[1] = 1.0f;
             s.planeOffset[2] = 2.0f;
         }},
        {"channels ignore tint and disableDefocus", 120, 90, 45, 20, 70, true,
         [](SplatParams& s, SplatTarget&) {
             s.useTint = 1;
             s.disableDefocus = 1;
             s.planeOffset[2] = 1.5f;
         }},
        {"channels, grid 2, fields", 120, 90, 44, 30, 66, true,
         [](SplatParams& s, SplatTarget& t) {
             s.speedLevel = 2;
             t.fieldRendering = 1;
             s.planeOffset[0] = 0.7f;
         }},
        {"channels, one pixel at the corner", 120, 90, 89, 119, 1, true, {}},
        {"channels, 3 x 3 frame", 3, 3, 2, 0, -1, true, {}},
    };
    return cases;
}

class BatchAgainstPerPixel : public testing::TestWithParam<DepositPath> {
protected:
    void TearDown() override { glimmerlens::SetDepositPath(DepositPath::Vector); }
};

TEST_P(BatchAgainstPerPixel, PlanesEqualBitForBit) {
    glimmerlens::SetDepositPath(GetParam());
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const int count = c.count < 0 ? c.width - c.firstColumn : c.count;
        const Pixels pixels(count);
        SplatParams s = WideSettings();
        Planes batched(c.width, c.height), single(c.width, c.height);
        SplatTarget tb = MakeTarget(batched), ts = MakeTarget(single);
        if (c.adjust) {
            c.adjust(s, tb);
            c.adjust(s, ts);
        }
        Scratch scratch(c.width, c.height);
        ASSERT_TRUE(scratch.ok);
        const SplatBatch batch = pixels.Batch(c.row, c.firstColumn, 0, count);
        SplatBatched(tb, s, batch, c.perChannel, scratch.scratch);
        SplatOneByOne(ts, s, batch, c.perChannel, scratch.scratch);
        EXPECT_EQ(Differences(batched, single), "");
        EXPECT_TRUE(std::any_of(batched.cells[weightR].begin(), batched.cells[weightR].end(),
                                [](float w) { return w != 0.0f; }));
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, BatchAgainstPerPixel,
                         testing::Values(DepositPath::Vector, DepositPath::Scalar),
                         [](const testing::TestParamInfo<DepositPath>& info) {
                             return std::string(info.param == DepositPath::Vector ? "Vector"
                                                                                  : "Scalar");
                         });

// A value that is no finite number (a tint of 1e30 or NaN gives one) stays in its own run's
// cells on both paths: the vector loop's lanes beside the run must not take value * 0.
TEST_P(BatchAgainstPerPixel, ValuesThatAreNoNumberStayInTheirRuns) {
    glimmerlens::SetDepositPath(GetParam());
    for (bool perChannel : {false, true}) {
        const int w = 70, h = 30;
        Pixels pixels(w);
        pixels.red[20] = std::numeric_limits<float>::infinity();
        pixels.green[33] = std::numeric_limits<float>::quiet_NaN();
        pixels.blue[34] = -std::numeric_limits<float>::infinity();
        Planes batched(w, h), single(w, h);
        SplatTarget tb = MakeTarget(batched), ts = MakeTarget(single);
        Scratch scratch(w, h);
        SplatParams s = SettingsForWidth(3.0f, w);
        const SplatBatch batch = pixels.Batch(15, 0, 0, w);
        SplatBatched(tb, s, batch, perChannel, scratch.scratch);
        SplatOneByOne(ts, s, batch, perChannel, scratch.scratch);
        EXPECT_EQ(Differences(batched, single), "") << (perChannel ? "channels" : "combined");
        EXPECT_TRUE(std::isfinite(batched.At(accumR, 15, 0))) << "far from the infinite red";
    }
}

// A whole frame, line after line in batches of odd lengths, as row processing splats it.
TEST(SplatBatches, WholeFrameInBatchesEqualsPixelAfterPixel) {
    const int w = 83, h = 41;
    for (bool perChannel : {false, true}) {
        SCOPED_TRACE(perChannel ? "channels" : "combined");
        Planes batched(w, h), single(w, h);
        SplatTarget tb = MakeTarget(batched), ts = MakeTarget(single);
        Scratch scratch(w, h);
        SplatParams s = WideSettings();
        s.planeOffset[1] = 0.8f;
        for (int y = 0; y < h; ++y) {
            const Pixels pixels(w, 100 + y);
            for (int x = 0, length = 1; x < w; x += length, length = length * 3 % 97 + 1) {
                const int count = std::min(length, w - x);
                const SplatBatch batch = pixels.Batch(y, x, x, count);
                SplatBatched(tb, s, batch, perChannel, scratch.scratch);
                SplatOneByOne(ts, s, batch, perChannel, scratch.scratch);
            }
        }
        EXPECT_EQ(Differences(batched, single), "");
    }
}

// A frame shared out in windows, as the render's workers share it: each window takes the
// source lines and columns within reach of it in order, and every cell must come out as from
// the whole-frame splat, bit for bit, in every pattern; the jittered draws are counted once.
TEST(SplatBatches, WindowByWindowEqualsTheWholeFrame) {
    const int w = 83, h = 41;
    struct Case {
        const char* name;
        int speedMode, speedLevel, field;
        bool perChannel;
        int tableLevel = 4;  // the jitter table's steps: 1 ... 32 * tableLevel
    } cases[] = {
        {"full quality", 0, 1, 0, false}, {"grid 3, fields", 0, 3, 1, false},
        {"jittered 4", 1, 4, 0, false},   {"channels, jittered 2, fields", 1, 2, 1, true},
        {"channels, full", 0, 1, 0, true},
        // Steps short beside the reach: most runs go on to a third cell and beyond.
        {"jittered, short steps", 1, 1, 0, false, 1},
        {"channels, jittered, short steps, fields", 1, 1, 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto jitter = JitterTable(c.tableLevel, 77);
        SplatParams s = WideSettings();
        s.speedMode = c.speedMode;
        s.speedLevel = c.speedLevel;
        s.planeOffset[2] = 1.3f;
        auto target = [&](Planes& planes, std::atomic<uint32_t>& cursor) {
            SplatTarget t = MakeTarget(planes);
            t.fieldRendering = c.field;
            t.sampleJitter = jitter.data();
            t.jitterBase = 1000;
            t.jitterCursor = &cursor;
            return t;
        };
        Planes whole(w, h);
        std::atomic<uint32_t> wholeCursor{3};
        const SplatTarget tw = target(whole, wholeCursor);
        Scratch scratch(w, h);
        std::vector<Pixels> rows;
        for (int y = 0; y < h; ++y) rows.emplace_back(w, 300 + y);
        for (int y = 0; y < h; ++y) SplatBatched(tw, s, rows[y].Batch(y, 0, 0, w), c.perChannel, scratch.scratch);
        glimmerlens::SettleJitter(scratch.scratch, wholeCursor);
        if (c.speedMode) {
            EXPECT_GT(wholeCursor.load(), 3u + w * h);
        }
        // Windows of uneven sizes, taken in no particular order: rectangles, and bands of
        // whole lines as the render takes them (one line high among them); in each, the source
        // lines in order, each in two batches (the widest reach spans the frame: every line
        // reaches).
        struct Layout {
            const char* name;
            std::vector<int> tops, lefts;
            bool byParity = false;  // each window twice: its even lines, then its odd ones
        } layouts[] = {{"rectangles", {0, 7, 19, 20, 33, h}, {0, 30, 31, 64, w}},
                       {"bands", {0, 1, 3, 11, 12, 30, h}, {0, w}},
                       {"bands by parity", {0, 1, 3, 11, 12, 30, h}, {0, w}, true},
                       {"rectangles by parity", {0, 7, 20, 33, h}, {0, 31, w}, true}};
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(layout.name);
            Planes windowed(w, h);
            std::atomic<uint32_t> windowCursor{3};
            const SplatTarget tt = target(windowed, windowCursor);
            const int bands = int(layout.tops.size()) - 1, columns = int(layout.lefts.size()) - 1;
            for (int k = 0; k < bands; ++k)
                for (int j = 0; j < columns; ++j)
                    for (int parity : layout.byParity ? std::vector{1, 0} : std::vector{-1})
                        for (int y = 0; y < h; ++y)
                            for (auto [first, count] : {std::pair{0, 5}, std::pair{5, w - 5}}) {
                                const int ty = (k + bands / 2) % bands, tx = (j + 1) % columns;
                                SplatBatch b = rows[y].Batch(y, first, first, count);
                                b.windowTop = layout.tops[ty];
                                b.windowBottom = layout.tops[ty + 1] - 1;
                                b.windowLeft = layout.lefts[tx];
                                b.windowRight = layout.lefts[tx + 1] - 1;
                                b.windowParity = parity;
                                SplatBatched(tt, s, b, c.perChannel, scratch.scratch);
                            }
            glimmerlens::SettleJitter(scratch.scratch, windowCursor);
            EXPECT_EQ(Differences(windowed, whole), "");
            EXPECT_EQ(windowCursor.load(), wholeCursor.load());
        }
    }
}

TEST(SplatBatches, EmptyBatchDepositsNothing) {
    Planes planes(20, 20);
    SplatTarget t = MakeTarget(planes);
    Scratch scratch(20, 20);
    const Pixels pixels(1);
    glimmerlens::SplatPixels(t, WideSettings(), pixels.Batch(5, 5, 0, 0), scratch.scratch);
    glimmerlens::SplatChannels(t, WideSettings(), pixels.Batch(5, 5, 0, 0), scratch.scratch);
    Planes zero(20, 20);
    EXPECT_TRUE(planes.Equal(zero));
}

// Every deposit inside its own line's lock, never two at once, each line locked once for each
// splatBatchPixels pixels of the batch, whatever the pattern.
TEST(SplatBatches, EveryLineLockedOncePerRunOfTheBatch) {
    struct LockCase {
        const char* name;
        int speedMode, speedLevel, field;
        bool perChannel;
        int count;
    } cases[] = {
        {"every cell", 0, 1, 0, false, 40},
        {"every cell, two runs", 0, 1, 0, false, splatBatchPixels + 6},
        {"grid 3, fields", 0, 3, 1, false, 40},
        {"jittered", 1, 2, 0, false, 40},
        {"jittered channels, fields", 1, 3, 1, true, 40},
        {"every cell channels", 0, 1, 0, true, 40},
    };
    const int w = 80, h = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Planes planes(w, h);
        SplatTarget t = MakeTarget(planes);
        t.fieldRendering = c.field;
        const auto jitter = JitterTable(c.speedLevel);
        std::atomic<uint32_t> cursor{0};
        t.sampleJitter = jitter.data();
        t.jitterCursor = &cursor;
        RecordingLocking recorder(planes);
        t.locking = recorder.Locking();
        Scratch scratch(w, h);
        SplatParams s = WideSettings();
        s.speedMode = c.speedMode;
        s.speedLevel = c.speedLevel;
        const Pixels pixels(c.count);
        SplatBatched(t, s, pixels.Batch(14, 3, 0, c.count), c.perChannel, scratch.scratch);
        recorder.Finish();
        EXPECT_EQ(recorder.faults, std::vector<std::string>{});
        std::map<int, int> times;
        for (int line : recorder.enters) ++times[line];
        const int runs = (c.count + splatBatchPixels - 1) / splatBatchPixels;
        for (const auto& [line, n] : times) EXPECT_LE(n, runs) << "line " << line;
        EXPECT_GT(times.size(), 1u);
    }
}

// A jitter table of steps of 1 turns the jittered pattern into every cell of each line of the
// field: the batch must then give the per-pixel full-quality planes, and the cursor must have
// grown by one draw per cell.
TEST(SplatBatchesJittered, StepsOfOneCoverEveryCellWithItsFactor) {
    const std::vector<int32_t> ones(glimmerlens::jitterTableSize, 1);
    for (int field : {0, 1})
        for (bool perChannel : {false, true}) {
            SCOPED_TRACE(testing::Message() << "field " << field << " perChannel " << perChannel);
            const int w = 100, h = 60;
            Planes jittered(w, h), full(w, h);
            SplatTarget tj = MakeTarget(jittered), tf = MakeTarget(full);
            tj.fieldRendering = tf.fieldRendering = field;
            std::atomic<uint32_t> cursor{5};
            tj.sampleJitter = ones.data();
            tj.jitterCursor = &cursor;
            Scratch scratch(w, h);
            SplatParams s = WideSettings();
            const Pixels pixels(w);
            const SplatBatch batch = pixels.Batch(29, 0, 0, w);
            SplatOneByOne(tf, s, batch, perChannel, scratch.scratch);
            s.speedMode = 1;
            s.speedLevel = 2;
            SplatBatched(tj, s, batch, perChannel, scratch.scratch);
            glimmerlens::SettleJitter(scratch.scratch, cursor);
            EXPECT_EQ(Differences(jittered, full), "");

            // The per-pixel kernel's own draws on the same table count its deposits.
            Planes again(w, h);
            SplatTarget ta = MakeTarget(again);
            ta.fieldRendering = field;
            std::atomic<uint32_t> perPixelCursor{5};
            ta.sampleJitter = ones.data();
            ta.jitterCursor = &perPixelCursor;
            SplatOneByOne(ta, s, batch, perChannel, scratch.scratch);
            glimmerlens::SettleJitter(scratch.scratch, perPixelCursor);
            EXPECT_EQ(cursor.load(), perPixelCursor.load());
            EXPECT_GT(cursor.load(), 5u + uint32_t(w));
        }
}

// Settings whose every factor rounds to m = -1 (z = -1, a width so wide that e^(h(a^2 + b^2))
// is 1 to single precision over the frame): each deposit then adds exactly -1 to its weight.
SplatParams FlatSettings() {
    SplatParams s;
    s.apertureSize = 1.0e8f;
    s.maxObjectDefocus = 1.0e12f;
    s.speedMode = 1;
    s.speedLevel = 4;
    return s;
}

double TotalWeight(const Planes& planes, int plane) {
    double sum = 0;
    for (float w : planes.cells[plane]) sum += w;
    return sum;
}

TEST(SplatBatchesJittered, CursorGrowsByTheDepositsMade) {
    for (bool perChannel : {false, true})
        for (int field : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "perChannel " << perChannel << " field " << field);
            const int w = 90, h = 50;
            Planes planes(w, h);
            SplatTarget t = MakeTarget(planes);
            t.fieldRendering = field;
            const auto jitter = JitterTable(4, 31);
            std::atomic<uint32_t> cursor{0xffffff00u};  // wraps at 2^32 too
            t.sampleJitter = jitter.data();
            t.jitterCursor = &cursor;
            Scratch scratch(w, h);
            std::vector<float> ones(w, 1.0f), depth(w, -1.0f), focal(w, 0.0f);
            SplatBatch batch;
            batch.row = 20;
            batch.count = w;
            batch.red = batch.green = batch.blue = batch.alpha = ones.data();
            batch.depth = depth.data();
            batch.focalDepth = focal.data();
            SplatBatched(t, FlatSettings(), batch, perChannel, scratch.scratch);
            glimmerlens::SettleJitter(scratch.scratch, cursor);
            double deposits = 0;
            for (int p = weightR; p <= (perChannel ? weightA : weightR); ++p)
                deposits -= TotalWeight(planes, p);
            EXPECT_EQ(double(cursor.load() - 0xffffff00u), deposits);
            EXPECT_GT(deposits, double(w * h / (field + 1)));
        }
}

// The jittered walk keeps the table's steps in the worker's scratch between rows. A new scratch
// block whose memory held an earlier block's walk (its table, and steps the memory has been
// used for since) must form the walk again, not take those steps for the table's.
TEST(SplatBatchesJittered, ANewScratchFormsItsWalkWhateverItsMemoryHeld) {
    const int w = 40, h = 24;  // a scratch block well below the allocator's mapping threshold
    const auto jitter = JitterTable(4, 5);
    SplatParams s = WideSettings();
    s.speedMode = 1;
    s.speedLevel = 4;
    std::vector<Pixels> rows;
    for (int y = 0; y < h; ++y) rows.emplace_back(w, 40 + y);
    auto render = [&](Planes& planes, glimmerlens::SplatScratch& scratch) {
        SplatTarget t = MakeTarget(planes);
        std::atomic<uint32_t> cursor{0};
        t.sampleJitter = jitter.data();
        t.jitterCursor = &cursor;
        for (int y = 0; y < h; ++y) glimmerlens::SplatPixels(t, s, rows[y].Batch(y, 0, 0, w), scratch);
        glimmerlens::SettleJitter(scratch, cursor);
        return cursor.load();
    };
    Planes first(w, h);
    glimmerlens::SplatScratch scratch;
    ASSERT_TRUE(glimmerlens::AllocateSplatScratch(scratch, w, h));
    const uint32_t draws = render(first, scratch);
    ASSERT_GT(draws, 0u);
    // The block's memory as another use may leave it for the next block: the walk's steps
    // spoiled, its table and its mark left (spoiled before the release, which keeps them).
    void* const block = scratch.storage;
    auto& walk = *scratch.jitterWalk;
    std::memset(walk.steps, 1, sizeof walk.steps);
    std::memset(walk.lanes, 1, sizeof walk.lanes);
    glimmerlens::ReleaseSplatScratch(scratch);
    ASSERT_TRUE(glimmerlens::AllocateSplatScratch(scratch, w, h));
    const bool sameBlock = scratch.storage == block;
    Planes second(w, h);
    EXPECT_EQ(render(second, scratch), draws);
    EXPECT_EQ(Differences(second, first), "");
    glimmerlens::ReleaseSplatScratch(scratch);
    if (!sameBlock) GTEST_SKIP() << "the allocator gave another block (a sanitizer's quarantine)";
}

// One pixel at a time: every line of its reach gets a deposit at the pixel's column and, where
// there is one, the column left of it; each deposit has the factor of its cell.
TEST(SplatBatchesJittered, LinesStartAtTheQuadrantsFirstColumnsWithTheCellsFactors) {
    for (int column : {0, 1, 30, 59})
        for (int field : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "column " << column << " field " << field);
            const int w = 60, h = 50, row = 25;
            Planes jittered(w, h), full(w, h);
            SplatTarget tj = MakeTarget(jittered), tf = MakeTarget(full);
            tj.fieldRendering = tf.fieldRendering = field;
            const auto jitter = JitterTable(4, 99);
            std::atomic<uint32_t> cursor{0};
            tj.sampleJitter = jitter.data();
            tj.jitterCursor = &cursor;
            Scratch scratch(w, h);
            SplatParams s = SettingsForWidth(10.0f, w);  // n = 16
            const std::vector<float> colour{1000.0f}, depth{-2.0f}, focal{0.0f};
            SplatBatch batch;
            batch.row = row;
            batch.firstColumn = column;
            batch.count = 1;
            batch.red = batch.green = batch.blue = batch.alpha = colour.data();
            batch.depth = depth.data();
            batch.focalDepth = focal.data();
            glimmerlens::SplatPixels(tf, s, batch, scratch.scratch);
            s.speedMode = 1;
            s.speedLevel = 4;
            glimmerlens::SplatPixels(tj, s, batch, scratch.scratch);
            glimmerlens::SettleJitter(scratch.scratch, cursor);
            const int step = field + 1;
            int deposits = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const float weight = jittered.At(weightR, y, x);
                    const bool reached = (y - row) % step == 0 && std::abs(y - row) <= 16;
                    if (reached && (x == column || x == column - 1)) {
                        EXPECT_NE(weight, 0.0f) << y << "," << x;
                    }
                    if (weight == 0.0f) continue;
                    ++deposits;
                    EXPECT_TRUE(reached) << y << "," << x;
                    EXPECT_EQ(weight, full.At(weightR, y, x)) << y << "," << x;
                    EXPECT_EQ(jittered.At(accumG, y, x), full.At(accumG, y, x)) << y << "," << x;
                }
            EXPECT_EQ(cursor.load(), uint32_t(deposits));
        }
}

}  // namespace
