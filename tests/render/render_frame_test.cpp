// Whole frames through RenderFrame: output against an independent reference, the same output
// for every processor count, field rendering, failures and the write-back paths.
#include <atomic>
#include <cmath>
#include <cstring>

#include "host/gamma.h"
#include "render/module_state.h"
#include "render_fixture.h"

namespace rendertest {
namespace {

using testhost::Frame;
using testhost::FrameBuilder;
using testhost::ReadPixels;
using testhost::ReferenceFrame;

// Renders small synthetic frames and compares the pixels with a separate reference, with runs on
// other processor counts, or with values worked out by hand. Usually a builder makes the frame,
// SetSource hands it to the filter, RenderFrame writes the result back into the same frame, and
// the test reads it from there. The focus range comes from an ID lock, a linked node or, without
// either, the module-wide lastFocusZMin and lastFocusZMax, which outlive a test. The storage's
// counters and refusals show which rows were written and where a failed write-back stopped.
class RenderFrameTest : public RenderTest {};

// Renders frame, whose pixels all lie at depth z, as the settings dialog's preview into pane,
// with the focus range kept at z (every pixel sharp: centre deposits only) and the gamma
// manager set as given for the call.
BOOL RenderSharpPreview(Frame& frame, std::vector<uint8_t>& pane, BOOL gammaOn, float gamma = 2.2f,
                        float z = -5.0f) {
    // The filter made below has neither an ID lock nor a linked node, so it takes its range from
    // these two values.
    glimmerlens::lastFocusZMin = glimmerlens::lastFocusZMax = z;
    // The gamma manager is global; the copy puts it back for the tests that follow.
    const GammaMgr saved = gammaMgr;
    gammaMgr.enable = gammaOn;
    gammaMgr.dispGamma = gamma;
    // With these two set, the rows of this bitmap go to the pane and not to its storage. The pane
    // needs width * height * 4 bytes.
    glimmerlens::previewBitmap = frame.bitmap();
    glimmerlens::previewPixels = pane.data();
    auto filter = NewFilter();
    filter->SetSource(frame.bitmap());
    const BOOL result = filter->RenderFrame(nullptr);
    // The pane belongs to the caller, so the module must not keep a pointer to it after the call;
    // later renders write to their bitmaps again.
    glimmerlens::previewBitmap = nullptr;
    glimmerlens::previewPixels = nullptr;
    gammaMgr = saved;
    return result;
}

TEST_F(RenderFrameTest, MatchesTheReferenceAtFullQuality) {
    struct Case {
        const char* name;
        bool tint;
        bool fields;
        bool forceFocus;
        int processors;
        // Last and defaulted, so that the cases without the mode can leave it out.
        bool occlusion = false;
    } cases[] = {
        {"plain, one processor", false, false, false, 1},
        {"plain, four processors", false, false, false, 4},
        {"tinted", true, false, false, 4},
        {"field rendered", false, true, false, 2},
        {"forced focus on ID 3", false, false, true, 4},
        {"occlusion-aware, one processor", false, false, false, 1, true},
        {"occlusion-aware, four processors", false, false, false, 4, true},
        {"occlusion-aware, tinted", true, false, false, 4, true},
        {"occlusion-aware, field rendered", false, true, false, 2, true},
        {"occlusion-aware, forced focus on ID 3", false, false, true, 4, true},
    };
    const ReferenceFrame f = RampFrame(48, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto filter = NewFilter();
        filter->settings.occlusionAware = c.occlusion;
        filter->settings.linkId = 2;
        filter->settings.useTint = c.tint;
        // The tint amounts and the forced ID are set in every case, so the cases with the switches
        // off also show that the values alone change nothing.
        filter->settings.defocusTint[1] = 0.5f;
        filter->settings.tintPercent = 80.0f;
        filter->settings.useForceFocus = c.forceFocus;
        filter->settings.forceFocusIds[0] = 3;
        BOOL result = 0;
        const auto out = Render(f, *filter, c.processors, &result, c.fields);
        EXPECT_EQ(result, 1);

        testhost::ReferenceSettings rs;
        rs.occlusionAware = c.occlusion;
        rs.useTint = c.tint;
        rs.defocusTint[1] = 0.5f;
        rs.tintPercent = 80.0f;
        rs.useForceFocus = c.forceFocus;
        rs.forcedId = 3;
        rs.fieldRendering = c.fields;
        // Depths are negative, so lo is the far end. ID 2 covers columns 6 to 11 and 30 to 35,
        // which gives about -26.1 (column 35, row 31) to -5.6 (column 6, row 0).
        const auto [lo, hi] = IdRange(f, 2);
        const auto expected = testhost::ReferenceDefocus(f, rs, lo, hi);
        // Float sums against double sums: a channel may move by one step.
        EXPECT_LE(testhost::MaxChannelDifference(out, expected), 1);
        // Compared exactly: the range is picked from the stored depths, with no arithmetic that
        // could round.
        EXPECT_EQ(filter->render.focusZMin, lo);
        EXPECT_EQ(filter->render.focusZMax, hi);
    }
}

TEST_F(RenderFrameTest, EveryProcessorCountGivesTheSameFrame) {
    // Bit for bit, on the grids and in the jittered patterns (the same jitter table and cursor
    // for each render), with and without channel offsets and fields.
    const ReferenceFrame f = RampFrame(90, 72);
    for (int jittered : {0, 1})
        for (int level = 1; level <= 4; ++level)
            for (bool fields : {false, true})
                for (int channels : {0, 1}) {
                    SCOPED_TRACE(::testing::Message() << (jittered ? "jittered, level " : "grid step ") << level
                                                      << (fields ? ", fields" : "") << (channels ? ", channels" : ""));
                    auto filter = NewFilter();
                    filter->settings.linkId = 3;
                    filter->settings.speedMode = jittered;
                    filter->settings.speedLevel = level;
                    filter->settings.useChannelOffsets = channels;
                    filter->settings.planeOffset[0] = 1.4f;
                    // Seed and cursor are reset before each render, so every run draws the same
                    // jitter. Without that, two runs could differ even on one processor.
                    auto render = [&](int processors) {
                        std::srand(17);
                        glimmerlens::jitterCursor = 1000;
                        return Render(f, *filter, processors, nullptr, fields);
                    };
                    const auto single = render(1);
                    // How far one render moved the cursor from its start at 1000: nothing on the
                    // grids, at least one step in the jittered patterns.
                    const uint32_t draws = glimmerlens::jitterCursor.load() - 1000;
                    EXPECT_EQ(draws > 0, jittered == 1);
                    for (int processors : {2, 5, 15, 32}) {
                        // No tolerance here, unlike the comparison with the reference. Float sums
                        // depend on the order of adding, so sharing out the work differently must
                        // still give each cell the same sum to the last bit.
                        EXPECT_EQ(render(processors), single) << processors << " processors";
                        // The total number of draws must not depend on how the work is split
                        // either, or the next frame would start elsewhere in the table.
                        EXPECT_EQ(glimmerlens::jitterCursor.load() - 1000, draws) << processors;
                    }
                }
}

TEST_F(RenderFrameTest, FieldRenderingKeepsTheFieldsApart) {
    // Even lines red, odd lines blue; every splat of a field-rendered frame stays in its field.
    const int w = 24, h = 20;
    Frame frame = FrameBuilder(w, h)
                      .Pixels([](int, int y) {
                          return y % 2 ? BMM_Color_64{0, 0, 60000, 65535}
                                       : BMM_Color_64{60000, 0, 0, 65535};
                      })
                      .Z([](int x, int) { return -1.0f - x; })
                      .Ids([](int, int) { return WORD(1); })
                      .WithRenderInfo(true, 0, 0)
                      .Build();
    auto filter = NewFilter();
    filter->settings.linkId = 1;
    glimmerlens::lastFocusZMin = glimmerlens::lastFocusZMax = -30.0f;
    // The 0 replaces the lock set above. A lock on ID 1, which fills the frame, would span all
    // depths from -1 to -24 and leave every pixel sharp; at -30 the focus lies behind them all.
    filter->settings.linkId = 0;  // kept range -30: every pixel blurred
    filter->SetSource(frame.bitmap());
    Processors scope(4);
    ASSERT_EQ(filter->RenderFrame(nullptr), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A pixel is a weighted mean of deposits from its own field, so the other field's
            // colour must be exactly 0, not just small.
            const BMM_Color_64 p = testhost::PixelAt(frame, x, y);
            if (y % 2) {
                EXPECT_EQ(p.r, 0) << x << "," << y;
            } else {
                EXPECT_EQ(p.b, 0) << x << "," << y;
            }
        }
}

TEST_F(RenderFrameTest, FailuresReturnZeroAndWriteNothing) {
    struct Case {
        const char* name;
        FrameBuilder builder;
    } cases[] = {
        {"no storage", FrameBuilder(8, 8).WithoutStorage()},
        {"no Z channel", FrameBuilder(8, 8).WithoutZ()},
        {"no object channel", FrameBuilder(8, 8).WithoutIds()},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame = c.builder.Fill({100, 200, 300, 400}).Build();
        auto filter = NewFilter();
        filter->SetSource(frame.bitmap());
        EXPECT_EQ(filter->RenderFrame(nullptr), 0);
        // The case without storage has no counters to ask.
        if (frame.storage()) {
            EXPECT_EQ(frame.storage()->TotalPutCalls(), 0);
        }
    }
    auto filter = NewFilter();
    EXPECT_EQ(filter->RenderFrame(nullptr), 0) << "no source bitmap";
}

TEST_F(RenderFrameTest, ARefusedRowStopsTheWriteBack) {
    Frame frame = BuildFrame(RampFrame(16, 12));
    frame.storage()->RefusePutRow(5);
    auto filter = NewFilter();
    filter->SetSource(frame.bitmap());
    Processors scope(2);
    EXPECT_EQ(filter->RenderFrame(nullptr), 0);
    // Rows go out from the top, so those before the refused one are already in the bitmap and stay
    // there; a failed render does not undo them.
    EXPECT_EQ(frame.storage()->RowsWritten(), (std::vector<int>{0, 1, 2, 3, 4}));
    // PutCalls counts refused attempts too, so 0 means that row 6 was not even tried.
    EXPECT_EQ(frame.storage()->PutCalls(6), 0);
}

TEST_F(RenderFrameTest, RowsWhoseLinesAreFinalGoToTheHostFromTheTopWhileBandsWork) {
    // While the bands work, the render's own thread writes the rows from the top whose lines
    // their bands have divided: a row not divided yet holds back every row after it, and a
    // refused row stops the claiming, with the rows before it written and none after.
    Frame frame = BuildFrame(RampFrame(16, 12));
    testhost::TestStorage* storage = frame.storage();
    storage->RefusePutRow(9);
    auto filter = NewFilter();
    filter->SetSource(frame.bitmap());
    // No render runs here: the test sets up by hand the state WriteFinishedRows works from, so it
    // can decide which lines are finished at each call.
    glimmerlens::FilterRender& r = filter->render;
    r.width = 16;
    r.height = 12;
    ASSERT_TRUE(r.planes.Allocate(16, 12, false));
    // One flag per line, 0 until the line has been divided by its weights.
    std::vector<uint8_t> normalised(12, 0);
    std::vector<BMM_Color_64> colourRow(16), pixelRow(16);
    const glimmerlens::WriteBackRows rows{colourRow.data(), pixelRow.data(), nullptr};
    r.lineNormalised = normalised.data();
    r.earlyRows = &rows;
    r.rowsWritten = 0;
    r.writeFailed = false;
    for (int y : {0, 1, 2, 5}) normalised[y] = 1;
    r.WriteFinishedRows();
    EXPECT_EQ(storage->RowsWritten(), (std::vector<int>{0, 1, 2}));
    // The second call resumes at row 3, finds it unfinished and writes nothing.
    r.WriteFinishedRows();
    EXPECT_EQ(storage->RowsWritten(), (std::vector<int>{0, 1, 2})) << "no row is written twice";
    // Waiting for a line is no failure, so the bands may go on claiming work.
    EXPECT_FALSE(r.claimingStopped.load());
    // Now every line is finished, so only the refusal of row 9 can hold back rows 10 and 11.
    for (int y : {3, 4, 6, 7, 8, 9, 10, 11}) normalised[y] = 1;
    r.WriteFinishedRows();
    EXPECT_EQ(storage->RowsWritten(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(r.writeFailed);
    EXPECT_TRUE(r.claimingStopped.load());
    r.WriteFinishedRows();
    // Still one attempt after another call: once a write has failed, the refused row is not tried
    // again.
    EXPECT_EQ(storage->PutCalls(9), 1);
    EXPECT_EQ(storage->PutCalls(10), 0);
    // Both pointers lead to locals declared after the filter, which are destroyed before it.
    r.lineNormalised = nullptr;
    r.earlyRows = nullptr;
    r.planes.Release();
}

TEST_F(RenderFrameTest, ASourceRowThatCannotBeReadForTheWriteBackFailsTheRender) {
    // The mask blend and the forced IDs read the source again; a refused read must not blend
    // what the row buffer held before (the previous row) into the frame.
    struct Case {
        const char* name;
        bool mask, forced;
    } cases[] = {{"mask", true, false}, {"forced IDs as mask", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Processors scope(2);
        Frame frame = BuildFrame(RampFrame(16, 12));
        Frame mask = testhost::MakeMask(16, 12, std::vector<WORD>(16 * 12, 30000));
        testhost::TestStorage* storage = frame.storage();
        // The workers read row 5 once; the write-back's read of it is refused.
        std::atomic<int> readsOfRow5{0};
        storage->SetReadHook([&](int row) {
            // The counter moves only for row 5, and the test for exactly 2 lets the first read
            // through and arms the refusal once.
            if (row == 5 && ++readsOfRow5 == 2) storage->FailReadRow(5);
        });
        auto filter = NewFilter();
        filter->settings.useForceFocus = c.forced;
        filter->settings.forceFocusAsMask = c.forced;
        filter->settings.forceFocusIds[0] = 2;
        filter->SetSource(frame.bitmap());
        filter->SetMask(c.mask ? mask.bitmap() : nullptr);
        EXPECT_EQ(filter->RenderFrame(nullptr), 0);
        // Row 5 is missing: the failed read is noticed before the row is written, not after.
        EXPECT_EQ(storage->RowsWritten(), (std::vector<int>{0, 1, 2, 3, 4}));
        filter->SetMask(nullptr);
    }
}

TEST_F(RenderFrameTest, PreviewShowsTheOutputThroughTheDisplayGamma) {
    // A sharp flat frame at depth -4 (its factors -0.25 and -4 are exact, so the output is the
    // source): the pane shows each channel v as round(65535 * (v / 65535)^(1 / gamma)), high
    // byte; alpha as it is.
    const WORD values[] = {0, 300, 5000, 16384, 40000, 65535};
    // For gamma 2.2, 16384 is a quarter of the range: 0.25^(1/2.2) = 0.5325, times 65535 is about
    // 34899, whose high byte is 136. At gamma 1 the value stays 16384, byte 64; at 0.45 it falls
    // to about 3010, byte 11.
    struct Case {
        float gamma;
        uint8_t bytes[6];
    } cases[] = {{2.2f, {0, 22, 79, 136, 204, 255}},
                 {1.0f, {0, 1, 19, 64, 156, 255}},
                 {0.45f, {0, 0, 0, 11, 85, 255}}};
    const int w = int(std::size(values));
    Frame frame = FrameBuilder(w, 1)
                      .Pixels([&](int x, int) {
                          // Green runs through the values backwards, so a green taken from red or
                          // blue, or from another pixel, shows.
                          return BMM_Color_64{values[x], values[w - 1 - x], values[x], 1234};
                      })
                      .Z([](int, int) { return -4.0f; })
                      .Ids([](int, int) { return WORD(1); })
                      .WithRenderInfo(false, 0, 0)
                      .Build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gamma);
        std::vector<uint8_t> pane(w * 4, 0xAB);
        // The same frame serves all gammas, because a preview leaves the bitmap as it was.
        ASSERT_EQ(RenderSharpPreview(frame, pane, TRUE, c.gamma, -4.0f), 1);
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(pane[x * 4 + 0], c.bytes[x]) << "blue of " << values[x];
            EXPECT_EQ(pane[x * 4 + 1], c.bytes[w - 1 - x]) << "green of " << values[w - 1 - x];
            EXPECT_EQ(pane[x * 4 + 2], c.bytes[x]) << "red of " << values[x];
            EXPECT_EQ(pane[x * 4 + 3], 1234 >> 8) << "alpha is not corrected";
        }
    }
}

TEST_F(RenderFrameTest, EnvironmentDepthIsBeyondTheFarthestObject) {
    // Only object pixels count: positive depths, not-a-number and background depths such as -2e20
    // are passed over. Depth 0 is no object either, or the last case would give the float just
    // below 0 instead of 0 itself.
    struct Case {
        std::vector<float> z;
        float expected;
    } cases[] = {
        {{-10, -5, -1e30f, -20}, std::nextafter(-20.0f, -INFINITY)},
        {{-10, 3, -2}, std::nextafter(-10.0f, -INFINITY)},
        {{-1e30f, -1e21f, -2e20f}, 0.0f},
        {{0, 5, NAN}, 0.0f},
    };
    for (const Case& c : cases) {
        Frame frame = FrameBuilder(int(c.z.size()), 1).Z(c.z).WithRenderInfo(false, 0, 0).Build();
        auto filter = NewFilter();
        filter->SetSource(frame.bitmap());
        ASSERT_EQ(filter->RenderFrame(nullptr), 1);
        EXPECT_EQ(filter->render.environmentZ, c.expected) << c.z[0];
    }
}

TEST_F(RenderFrameTest, MaskBlendsTheSourceBackIn) {
    // A sharp red object inside a blurred frame; the mask decides how much source comes back.
    const int w = 16, h = 8;
    // Built anew for each render, since the result overwrites the source pixels.
    auto build = [&] {
        return FrameBuilder(w, h)
            .Pixels([](int x, int) {
                return x < 8 ? BMM_Color_64{50000, 0, 0, 65535} : BMM_Color_64{0, 50000, 0, 65535};
            })
            .Z([](int x, int) { return -2.0f - x; })
            .Ids([](int x, int) { return WORD(x < 8 ? 1 : 2); })
            .WithRenderInfo(false, 0, 0)
            .Build();
    };
    Frame unmasked = build();
    auto filter = NewFilter();
    // The objects lie at depths -2 to -17, so a focus at -40 is behind all of them. No lock is
    // set, so the masked renders below use the same range and their filtered part matches this
    // baseline.
    glimmerlens::lastFocusZMin = glimmerlens::lastFocusZMax = -40.0f;
    filter->SetSource(unmasked.bitmap());
    ASSERT_EQ(filter->RenderFrame(nullptr), 1);
    const auto filtered = ReadPixels(unmasked);

    for (WORD m : {WORD(0), WORD(32768), WORD(65535)}) {
        Frame frame = build();
        // Read before the render, which replaces these pixels.
        const auto source = ReadPixels(frame);
        Frame mask = testhost::MakeMask(w, h, std::vector<WORD>(w * h, m));
        filter->SetSource(frame.bitmap());
        filter->SetMask(mask.bitmap());
        ASSERT_EQ(filter->RenderFrame(nullptr), 1);
        // The mask ends with this pass of the loop while the filter lives on, so the filter must
        // let go of it.
        filter->SetMask(nullptr);
        const auto out = ReadPixels(frame);
        // Divided by 65536, not 65535: 32768 is exactly one half, so source 0 and filtered 10000
        // give 5000, and a full mask still lets 1/65536 of the filtered value through.
        const double wt = m / 65536.0;
        for (size_t i = 0; i < out.size(); ++i) {
            const double expected = source[i].g * wt + (1 - wt) * filtered[i].g;
            // The baseline was already cut to whole numbers, while the render blends before that
            // step, so the two may differ by up to one.
            EXPECT_NEAR(out[i].g, expected, 1.0) << "mask " << m << " pixel " << i;
        }
    }
}

TEST_F(RenderFrameTest, ForcedIdsAsMaskComeOutAsTheSource) {
    Frame frame = BuildFrame(RampFrame(20, 10));
    const auto source = ReadPixels(frame);
    // Over the whole frame this mask brings back only about 31 percent of the source (20000 /
    // 65536). The forced pixels must come out as the full source all the same, so their restoring
    // has to win over the blend.
    Frame mask = testhost::MakeMask(20, 10, std::vector<WORD>(200, 20000));
    auto filter = NewFilter();
    filter->settings.useForceFocus = 1;
    filter->settings.forceFocusAsMask = 1;
    // The third slot, to show that the search does not end at the first.
    filter->settings.forceFocusIds[2] = 4;
    filter->SetSource(frame.bitmap());
    filter->SetMask(mask.bitmap());
    ASSERT_EQ(filter->RenderFrame(nullptr), 1);
    const auto out = ReadPixels(frame);
    const ReferenceFrame f = RampFrame(20, 10);
    int forced = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (f.ids[i] == 4) {
            // Exact, since a restored pixel is the source value itself and not a blend.
            EXPECT_EQ(out[i], source[i]) << i;
            ++forced;
        }
    // Keeps the loop from passing without checking anything. ID 4 fills columns 18 and 19 here, 20
    // pixels in all.
    EXPECT_GT(forced, 0);
}

TEST_F(RenderFrameTest, PreviewRendersIntoThePaneBuffer) {
    Frame frame = FrameBuilder(3, 2)
                      .Fill({65535, 384, 200, 33000})
                      .Z([](int, int) { return -5.0f; })
                      .Ids([](int, int) { return WORD(1); })
                      .WithRenderInfo(false, 0, 0)
                      .Build();
    std::vector<uint8_t> pane(3 * 2 * 4, 0xAB);
    // Gamma off: the pixels reach the kernels unchanged.
    EXPECT_EQ(RenderSharpPreview(frame, pane, FALSE), 1);
    EXPECT_EQ(frame.storage()->TotalPutCalls(), 0);
    // Each byte is the channel divided by 256 with the fraction dropped: 384 gives 1 and 33000
    // gives 128, not 129.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pane[i * 4 + 0], 0) << "blue 200 has no high byte";
        EXPECT_EQ(pane[i * 4 + 1], 1) << "green 384";
        EXPECT_EQ(pane[i * 4 + 2], 255) << "red 65535";
        EXPECT_EQ(pane[i * 4 + 3], 128) << "alpha 33000";
    }
}

TEST_F(RenderFrameTest, FocusTimeAndFieldFlagComeFromTheRenderInfo) {
    // With fields the focus is taken midway between the two times, cut toward zero: 10 and 13 give
    // 11, and -2 and -1 give -1, where rounding down would give -2. Without fields the first time
    // is used as it is.
    struct Case {
        bool fields;
        TimeValue t0, t1, expected;
    } cases[] = {{true, 10, 13, 11}, {true, -2, -1, -1}, {false, 320, 400, 320}};
    testhost::TestHostServices host;
    testhost::TestNode* node = host.core().AddNode("Lens", Point3{0, 0, -7});
    for (const Case& c : cases) {
        Frame frame = FrameBuilder(4, 4).Z([](int, int) { return -7.0f; })
                          .WithRenderInfo(c.fields, c.t0, c.t1).Build();
        auto filter = NewFilter();
        const char* names[] = {"Lens"};
        glimmerlens::SetLinkedNodeNames(filter->settings, names, 1);
        filter->SetSource(frame.bitmap());
        ASSERT_EQ(filter->RenderFrame(nullptr), 1);
        // The node is shared by all cases and its list grows, so only the last entry belongs to
        // this render.
        EXPECT_EQ(node->TimesAsked().back(), c.expected);
        EXPECT_EQ(filter->render.fieldRendering, c.fields ? 1 : 0);
        // The range comes from the linked node at depth -7, found by its name.
        EXPECT_EQ(filter->render.focusZMin, -7.0f);
    }
    Frame bare = FrameBuilder(4, 4).Build();
    auto filter = NewFilter();
    filter->SetSource(bare.bitmap());
    ASSERT_EQ(filter->RenderFrame(nullptr), 1);
    EXPECT_EQ(filter->render.fieldRendering, 1) << "no RenderInfo counts as fields";
}

}  // namespace
}  // namespace rendertest

namespace rendertest {
namespace {

TEST_F(RenderFrameTest, EmptyFramesRenderWithoutTouchingAnything) {
    for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
        for (int processors : {1, 3}) {
            Processors scope(processors);
            Frame frame = FrameBuilder(w, h).WithRenderInfo(false, 0, 0).Build();
            auto filter = NewFilter();
            filter->SetSource(frame.bitmap());
            EXPECT_EQ(filter->RenderFrame(nullptr), 1) << w << "x" << h;
            // A frame with rows but no columns costs a single read call; one without rows costs
            // none.
            EXPECT_EQ(frame.storage()->ReadCalls(0) + frame.storage()->OutsideCalls(), w == 0 && h > 0 ? 1 : 0);
            // Empty rows are still written: 0 by 5 puts five rows of no pixels, while a height of
            // 0 puts none.
            EXPECT_EQ(int(frame.storage()->RowsWritten().size()), h);
        }
    }
}

}  // namespace
}  // namespace rendertest
