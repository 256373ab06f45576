// Rows on workers: the progress protocol, the abort, how rows are shared out, processor faults
// inside a worker's rows, and what is left after a render.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/window.h"
#include "render/module_state.h"
#include "render_fixture.h"
#include "tests/support/real_faults.h"

namespace rendertest {
namespace {

using testhost::Frame;
using testhost::FrameBuilder;
using testhost::ProgressReport;
using testhost::TestProgressWindow;

class DispatchTest : public RenderTest {};

Frame SmallFrame(int w, int h) { return BuildFrame(RampFrame(w, h)); }

TEST_F(DispatchTest, OneProcessorReportsEveryClaimItself) {
    Processors scope(1);
    Frame frame = SmallFrame(6, 5);
    TestProgressWindow window;
    auto filter = NewFilter();
    filter->SetSource(frame.bitmap());
    const int threadsBefore = platform::OpenThreadHandleCount();
    ASSERT_EQ(filter->RenderFrame(window.hwnd()), 1);
    EXPECT_EQ(platform::OpenThreadHandleCount(), threadsBefore) << "no thread for one processor";
    ASSERT_TRUE(window.Flush());
    std::vector<ProgressReport> expected;
    for (int done = 0; done <= 5; ++done) expected.push_back({WPARAM(done), 4});
    EXPECT_EQ(window.Progress(), expected);
    EXPECT_EQ(window.AbortQueries(), 6);
    EXPECT_EQ(window.Titles(), std::vector<std::string>{"Glimmerlens (1 CPUs)"});
}

TEST_F(DispatchTest, AnAbortAtTheFirstQueryStopsBeforeAnyRowInline) {
    Processors scope(1);
    Frame frame = SmallFrame(6, 5);
    TestProgressWindow window(1);
    auto filter = NewFilter();
    filter->SetSource(frame.bitmap());
    ASSERT_EQ(filter->RenderFrame(window.hwnd()), 1) << "an abort is not a failure";
    EXPECT_EQ(window.AbortQueries(), 1);
    EXPECT_EQ(frame.storage()->RowsWritten().size(), 5u) << "the frame is written";
    for (const BMM_Color_64& p : testhost::ReadPixels(frame)) EXPECT_EQ(p, (BMM_Color_64{}));
}

TEST_F(DispatchTest, AnAbortAtTheFirstQueryStopsTheClaimingWithThreads) {
    Processors scope(4);
    // Every read waits until the abort at the dispatcher's first query has stopped the claiming
    // (reads come one at a time, so at most one is held): once it has, no worker may claim a row
    // or a band, whatever the machine's load. The frame is still written.
    Frame frame = SmallFrame(640, 400);
    glimmerlens::lastFocusZMin = glimmerlens::lastFocusZMax = -1000.0f;
    TestProgressWindow window(1);
    auto filter = NewFilter();
    std::atomic<int> readsBeforeTheStop{0};
    frame.storage()->SetReadHook([&](int) {
        for (int waited = 0; !filter->render.claimingStopped.load() && waited < 30000; ++waited)
            platform::Sleep(1);  // bounded only so that a broken abort fails instead of hanging
        if (!filter->render.claimingStopped.load()) ++readsBeforeTheStop;
    });
    filter->SetSource(frame.bitmap());
    ASSERT_EQ(filter->RenderFrame(window.hwnd()), 1);
    EXPECT_GE(window.AbortQueries(), 1);
    EXPECT_EQ(readsBeforeTheStop.load(), 0);
    // A worker started late reads nothing; one in time reads the row held until the stop.
    EXPECT_LE(frame.storage()->TotalReadCalls(), 1) << "only the read held when the abort came";
    EXPECT_LE(filter->render.rowsClaimed, 4) << "no row claimed after the abort";
    EXPECT_EQ(filter->render.bandsClaimed, 0) << "no band claimed after the abort";
    EXPECT_EQ(frame.storage()->RowsWritten().size(), 400u) << "the frame is written";
}

TEST(FirstJobOfWorkerTest, CursorsAreSpreadOverTheJobList) {
    struct Case {
        int jobs, workers;
        std::vector<int> cursors;
    } cases[] = {
        {480, 4, {0, 119, 239, 359}},
        {1, 2, {0, 0}},
        {0, 2, {0, 0}},
        {1080, 32, {}},
    };
    for (const Case& c : cases) {
        std::vector<int> cursors;
        for (int j = 0; j < c.workers; ++j) cursors.push_back(glimmerlens::FirstJobOfWorker(c.jobs, j, c.workers));
        if (!c.cursors.empty()) {
            EXPECT_EQ(cursors, c.cursors) << c.jobs << " jobs";
        } else {
            for (int j = 1; j < c.workers; ++j) EXPECT_NEAR(cursors[j] - cursors[j - 1], 1079 / 32.0, 1.0);
        }
    }
}

TEST_F(DispatchTest, EveryRowIsReadOnceAndTheFirstReadsAreSpread) {
    // Each worker's first read, as the storage sees it: the rows are read once each, before any
    // band is summed, and the workers start spread as the job cursors are. A read holds the
    // claim lock 2 ms, so a worker would need about a quarter of a second to reach another's
    // first row; on a machine so busy that a thread starts later still, the render is tried
    // again (up to three times).
    Processors scope(4);
    std::vector<std::set<int>> seen;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Frame frame = SmallFrame(4, 480);
        std::mutex lock;
        std::map<std::thread::id, int> first;
        frame.storage()->SetReadHook([&](int row) {
            std::lock_guard<std::mutex> held(lock);
            first.emplace(std::this_thread::get_id(), row);
            platform::Sleep(2);
        });
        auto filter = NewFilter();
        filter->SetSource(frame.bitmap());
        ASSERT_EQ(filter->RenderFrame(nullptr), 1);
        EXPECT_EQ(filter->render.rowsClaimed, 480);
        EXPECT_EQ(filter->render.laidBands, 4) << "one band a worker";
        EXPECT_EQ(filter->render.bandsClaimed, 4);
        for (int y = 0; y < 480; ++y) ASSERT_EQ(frame.storage()->ReadCalls(y), 1) << y;
        std::set<int> rows;
        for (const auto& [thread, row] : first) rows.insert(row);
        seen.push_back(rows);
        if (rows == std::set<int>{0, 119, 239, 359}) return;
    }
    ADD_FAILURE() << "first reads " << ::testing::PrintToString(seen) << ", wanted {0, 119, 239, 359}";
}

TEST_F(DispatchTest, ProgressWithThreadsCountsTheLinesOfTheBandsFinished) {
    // Each report is the lines of the bands finished so far, rising to 480; the reads, done
    // first, do not count.
    Processors scope(4);
    Frame frame = SmallFrame(4, 480);
    frame.storage()->SetReadHook([](int) { platform::Sleep(1); });
    TestProgressWindow window;
    auto filter = NewFilter();
    filter->SetSource(frame.bitmap());
    ASSERT_EQ(filter->RenderFrame(window.hwnd()), 1);
    ASSERT_TRUE(window.Flush());
    const auto reports = window.Progress();
    ASSERT_GE(reports.size(), 2u);
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].last, 479);
        if (i > 0) {
            EXPECT_GE(reports[i].done, reports[i - 1].done);
        }
    }
    EXPECT_EQ(reports.back().done, 480u);
}

TEST_F(DispatchTest, ASplitBandTakesTheLowerHalfOfTheBusiestAndWaitsForTheRowInFlight) {
    // Three bands of a 100-line frame whose widest reach is 5: band 1 has the most work left.
    // Its lower half becomes band 3, starting at the row band 1 takes next once band 1 has
    // summed the row it may be summing now; split again before band 3's worker begins, the new
    // band waits for that same row of band 1.
    auto filter = NewFilter();
    glimmerlens::FilterRender& r = filter->render;
    std::vector<glimmerlens::LineBand> bands(8);
    r.bands = bands.data();
    r.bandCapacity = bands.size();
    r.height = 100;
    r.reachBound = 5;
    auto band = [](int top, int bottom, int nextRow, bool claimed) {
        glimmerlens::LineBand b;
        b.top = top;
        b.bottom = bottom;
        b.right = 99;  // too narrow to split by columns
        b.firstRow = top - 5 > 0 ? top - 5 : 0;
        b.nextRow = nextRow;
        b.doneRow = nextRow - 1;
        b.claimed = claimed;
        return b;
    };
    bands[0] = band(0, 29, 30, true);    // 5 rows left
    bands[1] = band(30, 69, 40, true);   // 40 lines, 35 rows left
    bands[2] = band(70, 99, 65, false);  // not claimed: its own worker is still to come
    r.bandCount = r.laidBands = r.bandsClaimed = 3;
    ASSERT_EQ(r.SplitBand(), 3);
    EXPECT_EQ(bands[1].bottom, 49);
    EXPECT_EQ(bands[3].top, 50);
    EXPECT_EQ(bands[3].bottom, 69);
    EXPECT_EQ(bands[3].nextRow, 45) << "no row above 50 - 5 reaches its lines";
    EXPECT_EQ(bands[3].waitBand, 1);
    EXPECT_EQ(bands[3].waitRow, 39);
    bands[1].nextRow = 80;  // band 1 near its end: band 3 is now the busiest
    ASSERT_EQ(r.SplitBand(), 4);
    EXPECT_EQ(bands[3].bottom, 59);
    EXPECT_EQ(bands[4].top, 60);
    EXPECT_EQ(bands[4].nextRow, 55);
    EXPECT_EQ(bands[4].waitBand, 1) << "band 3 has not begun: its lines are as band 1 left them";
    EXPECT_EQ(bands[4].waitRow, 39);
    // Bands of fewer than twice minBandLines lines, or finished, are not split.
    bands[0].finished = bands[1].finished = true;
    bands[3].bottom = bands[3].top + 2 * glimmerlens::minBandLines - 2;
    bands[4].bottom = bands[4].top + 2 * glimmerlens::minBandLines - 2;
    EXPECT_EQ(r.SplitBand(), -1);
    r.bands = nullptr;
}

TEST_F(DispatchTest, ABandTooShortToSplitByLinesGivesTheRightHalfOfItsColumns) {
    // A band of 6 lines and 600 columns, at row 12 of its rows: the new band takes columns 300
    // ... 599 of the same lines from row 12 on, once the row in flight is summed, and each of
    // its lines is then held by two bands. Too narrow to halve again (2 x 128 columns), or the
    // band list full, and nothing is split.
    auto filter = NewFilter();
    glimmerlens::FilterRender& r = filter->render;
    std::vector<glimmerlens::LineBand> bands(4);
    std::vector<int32_t> pieces(100, 1);
    r.bands = bands.data();
    r.bandCapacity = bands.size();
    r.linePieces = pieces.data();
    r.height = 100;
    r.width = 600;
    r.reachBound = 5;
    bands[0].top = 40;
    bands[0].bottom = 45;
    bands[0].left = 0;
    bands[0].right = 599;
    bands[0].firstRow = 35;
    bands[0].nextRow = 12 + 35;
    bands[0].doneRow = bands[0].nextRow - 1;
    bands[0].claimed = true;
    r.bandCount = r.laidBands = r.bandsClaimed = 1;
    ASSERT_EQ(r.SplitBand(), 1);
    EXPECT_EQ(bands[0].right, 299);
    EXPECT_EQ(bands[1].left, 300);
    EXPECT_EQ(bands[1].right, 599);
    EXPECT_EQ(bands[1].top, 40);
    EXPECT_EQ(bands[1].bottom, 45);
    EXPECT_EQ(bands[1].nextRow, 47) << "the same rows on";
    EXPECT_EQ(bands[1].waitBand, 0);
    EXPECT_EQ(bands[1].waitRow, 46);
    for (int y = 40; y <= 45; ++y) EXPECT_EQ(pieces[static_cast<size_t>(y)], 2) << y;
    EXPECT_EQ(pieces[39], 1);
    EXPECT_EQ(pieces[46], 1);
    ASSERT_EQ(r.SplitBand(), 2) << "the busier of the two halves";
    bands[0].right = bands[1].right = bands[2].right = 0;  // every band too narrow now
    EXPECT_EQ(r.SplitBand(), -1);
    r.bands = nullptr;
    r.linePieces = nullptr;
}

// Renders f in every mode with one worker and with eight (the same jitter table for both) and
// expects the same frame, bit for bit, and the eight workers' bands as laidOut wants them. Where
// that depends on when the workers reach the claims (bands split off by those that come while
// the bands still work; a slow start may find them done), the eight render again until the
// bands come out so, up to attempts times, each render checked against the one worker's.
void ExpectEightWorkersSumAsOne(const testhost::ReferenceFrame& f, unsigned seed,
                                const std::function<bool(const glimmerlens::FilterRender&)>& laidOut,
                                int attempts = 1) {
    struct Mode {
        const char* name;
        int32_t speedMode, speedLevel, occlusionAware, channelOffsets;
    } modes[] = {{"full quality", 0, 1, 0, 0},   {"grid 2", 0, 2, 0, 0},
                 {"occlusion-aware", 0, 1, 1, 0}, {"channel offsets", 0, 1, 0, 1},
                 {"jittered", 1, 4, 0, 0}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        auto filter = NewFilter();
        filter->settings.linkId = 2;
        filter->settings.speedMode = m.speedMode;
        filter->settings.speedLevel = m.speedLevel;
        filter->settings.occlusionAware = m.occlusionAware;
        filter->settings.useChannelOffsets = m.channelOffsets;
        filter->settings.planeOffset[0] = 0.7f;
        const uint32_t cursor = glimmerlens::jitterCursor.load();
        std::srand(seed);
        const auto one = Render(f, *filter, 1);
        bool asWanted = false;
        for (int attempt = 1; attempt <= attempts && !asWanted; ++attempt) {
            glimmerlens::jitterCursor.store(cursor);
            std::srand(seed);
            glimmerlens::lastFocusZMin = glimmerlens::lastFocusZMax = -1000.0f;
            const auto eight = Render(f, *filter, 8);
            EXPECT_TRUE(one == eight) << "render " << attempt;
            asWanted = laidOut(filter->render);
        }
        EXPECT_TRUE(asWanted) << "the bands were not laid out as wanted in " << attempts << " renders";
    }
}

TEST_F(DispatchTest, EightWorkersGiveTheOneWorkersSumsInEveryMode) {
    // A frame wider and taller than the stress test's, so that the bands hold many lines and
    // rows outside them; one band a worker is laid out first (at full quality the even and the
    // odd lines of four stretches).
    ExpectEightWorkersSumAsOne(RampFrame(520, 300), 23,
                               [](const glimmerlens::FilterRender& r) { return r.laidBands == 8; });
}

TEST_F(DispatchTest, BandsSplitByColumnsGiveTheOneWorkersSums) {
    // Bands of a few lines for eight workers: the others split them by columns.
    ExpectEightWorkersSumAsOne(
        RampFrame(1100, 12), 29,
        [](const glimmerlens::FilterRender& r) { return r.laidBands < 8 && r.bandCount > r.laidBands; },
        20);
}

TEST(PixelReach, ASaturatedReachReachesEveryDistance) {
    // The per-pixel reach a band skips pixels by is kept in a byte: 255 stands for 255 and any
    // reach beyond, so a pixel of reach 300 is never skipped for a band 280 lines away.
    struct Case {
        uint8_t reach;
        int distance;
        bool reaches;
    } cases[] = {{0, 0, true},      {3, 3, true},      {3, 4, false},     {254, 255, false},
                 {255, 255, true}, {255, 280, true}, {255, 32766, true}};
    for (const Case& c : cases)
        EXPECT_EQ(glimmerlens::ReachesDistance(c.reach, c.distance), c.reaches)
            << int(c.reach) << " at " << c.distance;
}

TEST(LayBandsTest, BandsOfAboutEqualWork) {
    struct Case {
        const char* name;
        std::vector<double> cost;
        int wanted, minLines;
        std::vector<int> tops;
    };
    const std::vector<double> even(12, 1.0);
    std::vector<double> heavyEnd(12, 1.0);
    heavyEnd[10] = heavyEnd[11] = 10.0;  // 30 in all: the last two lines are two thirds of it
    const Case cases[] = {
        {"even work", even, 4, 1, {0, 3, 6, 9, 12}},
        {"more bands wanted than minLines allow", even, 10, 4, {0, 4, 8, 12}},
        {"work at the end makes its bands short", heavyEnd, 3, 1, {0, 10, 11, 12}},
        {"... but never below minLines", heavyEnd, 3, 2, {0, 10, 12}},
        {"no work at all: bands of even lines", std::vector<double>(12, 0.0), 3, 1, {0, 4, 8, 12}},
        {"fewer lines than minLines: one band", std::vector<double>(3, 1.0), 8, 8, {0, 3}},
        {"one band wanted", even, 1, 1, {0, 12}},
        {"no lines", {}, 4, 1, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> tops(c.wanted + 1, -1);
        const int count = glimmerlens::LayBands(c.cost.data(), int(c.cost.size()), c.wanted, c.minLines, tops.data());
        ASSERT_EQ(count + 1, int(c.tops.size()));
        EXPECT_EQ(std::vector<int>(tops.begin(), tops.begin() + count + 1), c.tops);
    }
}

// Rows of pixels by reach for FullBandWork: row y holds pixels[y] pixels of reach reach[y],
// `own` of them with a Gaussian row of their own.
struct ReachRows {
    std::vector<uint16_t> counts;
    std::vector<int32_t> widest;
    ReachRows(int height) : counts(2 * glimmerlens::reachClasses * height), widest(height) {}
    void Set(int y, int reach, int pixels, int own) {
        counts[2 * glimmerlens::reachClasses * y + reach] = uint16_t(pixels);
        counts[(2 * y + 1) * glimmerlens::reachClasses + reach] = uint16_t(own);
        widest[y] = reach;
    }
    double Work(int top, int bottom, int reachBound) const {
        return glimmerlens::FullBandWork(counts.data(), widest.data(), int(widest.size()), top,
                                         bottom, reachBound);
    }
};

TEST(FullBandWorkTest, DepositsSetUpAndFactorsOfTheLinesInTheBand) {
    // One pixel on row 5 of 12: its cells on each line of the band it reaches, a set-up, and
    // the factors of each line formed once for both lines of a mirrored pair inside the band.
    struct Case {
        const char* name;
        int reach, own, top, bottom;
        double work;
    } cases[] = {
        {"centre alone", 0, 1, 0, 11, 1 + 774 + 1.13},
        {"five lines, two pairs and the centre", 2, 1, 0, 11, 25 + 774 + 1.13 * 5 * 3},
        {"sharing the Gaussian row of the pixel before: no factors of its own", 2, 0, 0, 11, 25 + 774},
        {"a band two of its lines reach: no mirror inside", 2, 1, 6, 11, 10 + 774 + 1.13 * 5 * 2},
        {"the row at a band's end: every line above is single", 2, 1, 5, 11, 15 + 774 + 1.13 * 5 * 3},
        {"out of reach", 2, 1, 8, 11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReachRows rows(12);
        rows.Set(5, c.reach, 1, c.own);
        EXPECT_NEAR(rows.Work(c.top, c.bottom, c.reach), c.work, 1e-9);
    }
    // Split in two, a band costs more than whole: both parts set the row up and lose mirrors.
    ReachRows rows(12);
    rows.Set(5, 3, 1, 1);
    EXPECT_GT(rows.Work(0, 5, 3) + rows.Work(6, 11, 3), rows.Work(0, 11, 3) + 774);
}

TEST(FullBandWorkTest, FullQualityBandsBalanceTheirEnds) {
    // Rows of wide reach below rows of no reach, as a near ground under sharp objects: the
    // lines' estimate lays the lower bands short, and their ends cost more than it sees. The
    // bands laid again are of nearly equal work, those of the estimate are not.
    const int height = 192, width = 200;
    ReachRows rows(height);
    std::vector<double> lines(height + 1, 0.0);
    for (int y = 0; y < height; ++y) {
        const int reach = y < 96 ? 0 : 12;
        rows.Set(y, reach, width, reach ? width : 1);
        const double work = width * glimmerlens::FullLineWork(reach, reach > 0);
        lines[std::max(y - reach, 0)] += work;
        lines[std::min(y + reach + 1, height)] -= work;
    }
    for (int y = 1; y < height; ++y) lines[y] += lines[y - 1];
    auto spread = [&](const std::vector<int32_t>& tops, int count) {
        double least = 1e300, most = 0.0;
        for (int k = 0; k < count; ++k) {
            const double work = rows.Work(tops[k], tops[k + 1] - 1, 12);
            least = std::min(least, work);
            most = std::max(most, work);
        }
        return most / least;
    };
    std::vector<int32_t> plain(7), full(7);
    std::vector<double> cost(lines.begin(), lines.end() - 1);
    const int plainCount = glimmerlens::LayBands(cost.data(), height, 6, 4, plain.data());
    const int fullCount = glimmerlens::LayFullBands(cost.data(), rows.counts.data(), rows.widest.data(),
                                                    height, 6, 4, 12, full.data());
    ASSERT_EQ(plainCount, 6);
    ASSERT_EQ(fullCount, 6);
    EXPECT_GT(spread(plain, plainCount), 1.2);
    EXPECT_LT(spread(full, fullCount), 1.1);
}

TEST_F(DispatchTest, AFaultOnTheHostsThreadWhileWorkersRunEndsTheRenderCleanly) {
    // The progress window runs on the host's thread and faults when the dispatcher asks it
    // about an abort, while the workers are busy: the render stops its workers, shows the box
    // once and returns 0; nothing is left running, and the filter renders again.
    GLM_SKIP_REAL_FAULTS();
    Processors scope(4);
    static std::atomic<int> queries{0};
    queries = 0;
    platform::RegisterWindowClass("GlmFaultingProgress", [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == glimmerlens::MSG_ABORT_QUERY && ++queries == 1) {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        }
        return platform::DefWindowProc(w, m, wp, lp);
    });
    HWND window = platform::CreateWindowEx("GlmFaultingProgress", "", 0, 0, 0, 10, 10, nullptr, 0,
                                           nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    Frame frame = SmallFrame(64, 200);
    frame.storage()->SetReadHook([](int) { platform::Sleep(1); });
    const int handles = platform::OpenThreadHandleCount();
    auto filter = NewFilter();
    filter->SetSource(frame.bitmap());
    EXPECT_EQ(filter->RenderFrame(window), 0);
    EXPECT_EQ(queries.load(), 1);
    ASSERT_EQ(platform::headless::ShownBoxes().size(), 1u);
    EXPECT_EQ(platform::headless::ShownBoxes()[0].caption, "Tallowmere Exeption Handler");
    EXPECT_EQ(platform::OpenThreadHandleCount(), handles) << "every worker was waited for";
    for (auto& worker : filter->render.workers) EXPECT_FALSE(worker.Running());
    const int readsAfter = frame.storage()->TotalReadCalls();
    EXPECT_LT(readsAfter, 200) << "the claiming stopped";
    EXPECT_TRUE(frame.storage()->RowsWritten().empty()) << "nothing written";
    platform::Sleep(20);
    EXPECT_EQ(frame.storage()->TotalReadCalls(), readsAfter) << "no worker reads on";
    frame.storage()->SetReadHook(nullptr);
    EXPECT_EQ(filter->RenderFrame(window), 1);
    EXPECT_EQ(frame.storage()->RowsWritten().size(), 200u);
    platform::DestroyWindow(window);
}

TEST_F(DispatchTest, EveryRowIsProcessedExactlyOnce) {
    for (int processors : {2, 3, 4, 15, 32}) {
        Processors scope(processors);
        Frame frame = SmallFrame(16, 97);
        auto filter = NewFilter();
        filter->SetSource(frame.bitmap());
        ASSERT_EQ(filter->RenderFrame(nullptr), 1);
        for (int y = 0; y < 97; ++y) ASSERT_EQ(frame.storage()->ReadCalls(y), 1) << y;
        EXPECT_EQ(filter->render.rowsDispatched.load(), 97);
    }
}

TEST_F(DispatchTest, SixtyFourProcessorsRunThirtyTwoWorkers) {
    // The threads the render holds at once, seen from the reads: 32, never more, and the rows
    // are each read once. A read takes long enough (5 ms under the claim lock) that every
    // worker has been started before the last row is read.
    Processors scope(64);
    TestProgressWindow window;
    Frame frame = FrameBuilder(2, 64).WithRenderInfo(false, 0, 0).Build();
    const int before = platform::OpenThreadHandleCount();
    std::atomic<int> most{0};
    frame.storage()->SetReadHook([&](int) {
        const int held = platform::OpenThreadHandleCount() - before;
        if (held > most) most = held;
        platform::Sleep(5);
    });
    auto filter = NewFilter();
    filter->SetSource(frame.bitmap());
    ASSERT_EQ(filter->RenderFrame(window.hwnd()), 1);
    EXPECT_EQ(most.load(), 32);
    EXPECT_EQ(window.Titles(), std::vector<std::string>{"Glimmerlens (64 CPUs)"});
    for (int y = 0; y < 64; ++y) EXPECT_EQ(frame.storage()->ReadCalls(y), 1);
}

TEST_F(DispatchTest, AFrameWithoutRowsStillReportsOnce) {
    Processors scope(2);
    // The kit's storage hands out no planes for an empty frame: give it some, so the render
    // goes all the way through the dispatcher.
    struct EmptyStorage : testhost::TestStorage {
        EmptyStorage() : TestStorage(4, 0) {}
        void* GetChannel(ULONG bit, ULONG& type) override {
            type = 0;
            return bit == BMM_CHAN_Z ? static_cast<void*>(&z) : bit == BMM_CHAN_NODE_ID ? &id : nullptr;
        }
        float z = -1;
        WORD id = 0;
    };
    auto storage = std::make_unique<EmptyStorage>();
    storage->AllocRenderInfo();
    EmptyStorage* raw = storage.get();
    Bitmap* map = new Bitmap(std::move(storage));
    TestProgressWindow window;
    auto filter = NewFilter();
    filter->SetSource(map);
    EXPECT_EQ(filter->RenderFrame(window.hwnd()), 1);
    ASSERT_TRUE(window.Flush());
    ASSERT_FALSE(window.Progress().empty());
    EXPECT_EQ(window.Progress().front(), (ProgressReport{0, -1}));
    EXPECT_EQ(window.AbortQueries(), 2) << "one query while waiting for each of two workers";
    EXPECT_EQ(raw->TotalPutCalls(), 0);
    map->DeleteThis();
}

TEST_F(DispatchTest, AFaultInAWorkersRowShowsOneBoxAndTheOthersFinish) {
    GLM_SKIP_REAL_FAULTS();
    struct Case {
        const char* name;
        int processors;
        platform::DWORD code;
    } cases[] = {
        {"null access, four workers", 4, 0xC0000005u},
        {"division by zero, four workers", 4, 0xC0000094u},
        {"null access on the render's own thread", 1, 0xC0000005u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::headless::ClearShownBoxes();
        Processors scope(c.processors);
        Frame frame = SmallFrame(8, 16);
        const platform::DWORD code = c.code;
        frame.storage()->SetReadHook([code](int row) {
            if (row != 3) return;
            volatile int* nowhere = nullptr;
            volatile int zero = 0;
            if (code == 0xC0000005u) *nowhere = 1;
            else zero = 7 / zero;
        });
        auto filter = NewFilter();
        filter->SetSource(frame.bitmap());
        EXPECT_EQ(filter->RenderFrame(nullptr), 1);
        const auto boxes = platform::headless::ShownBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Tallowmere Exeption Handler");
        char expected[256];
        std::snprintf(expected, sizeof expected,
                      "ERROR 0x%X: System Exeption..\n Glimmerlens will protect application "
                      "environment. Please save your MAX scene file.",
                      unsigned(code));
        EXPECT_EQ(boxes[0].text, expected);
        EXPECT_EQ(frame.storage()->RowsWritten().size(), 16u) << "the frame is still written";
        if (c.processors > 1) {
            // The faulted worker's rows went to the others: every row but 3 was read.
            for (int y = 0; y < 16; ++y) EXPECT_GE(frame.storage()->ReadCalls(y), 1) << y;
        }
        // The host goes on: the same filter renders again.
        frame.storage()->SetReadHook(nullptr);
        EXPECT_EQ(filter->RenderFrame(nullptr), 1);
    }
}

TEST_F(DispatchTest, AFailedRowReadStopsOnlyThatWorker) {
    for (int processors : {1, 4}) {
        Processors scope(processors);
        Frame frame = SmallFrame(8, 24);
        frame.storage()->FailReadRow(3);
        auto filter = NewFilter();
        filter->SetSource(frame.bitmap());
        EXPECT_EQ(filter->RenderFrame(nullptr), 1);
        EXPECT_TRUE(platform::headless::ShownBoxes().empty());
        EXPECT_EQ(frame.storage()->RowsWritten().size(), 24u);
        int rowsRead = 0;
        for (int y = 0; y < 24; ++y) rowsRead += frame.storage()->ReadCalls(y) > 0;
        if (processors == 1) {
            EXPECT_EQ(rowsRead, 4) << "the single worker stops at the row it cannot read";
        } else {
            EXPECT_EQ(rowsRead, 24) << "the other workers take the remaining rows";
        }
    }
}

TEST_F(DispatchTest, NothingIsLeftRunningAfterARender) {
    const int handles = platform::OpenThreadHandleCount();
    {
        Processors scope(4);
        Frame frame = SmallFrame(10, 10);
        auto filter = NewFilter();
        filter->SetSource(frame.bitmap());
        ASSERT_EQ(filter->RenderFrame(nullptr), 1);
        EXPECT_EQ(platform::OpenThreadHandleCount(), handles);
        for (auto& worker : filter->render.workers) EXPECT_FALSE(worker.HoldsThread());
    }
    auto never = NewFilter();
    never.reset();  // destroying a filter that never rendered ends no thread
    EXPECT_EQ(platform::OpenThreadHandleCount(), handles);
}

TEST(LockRecordsTest, NewRecordsAndWorkerThreads) {
    glimmerlens::GuardedFlag flag;
    EXPECT_EQ(flag.Get(), 0);
    EXPECT_EQ(flag.PollInterval(), 2);
    flag.Set(7);
    EXPECT_EQ(flag.Get(), 7);

    // A thread whose run returns at once passes through running and back, ends on its own,
    // and its wrapper is destroyed without a forced stop.
    struct Quick : glimmerlens::WorkerThread {
        std::atomic<bool> sawRunning{false};
        void run() override { sawRunning = Running(); }
    };
    const int handles = platform::OpenThreadHandleCount();
    {
        Quick quick;
        ASSERT_TRUE(quick.Start());
        quick.Join();
        EXPECT_TRUE(quick.sawRunning);
        EXPECT_FALSE(quick.Running());
    }
    EXPECT_EQ(platform::OpenThreadHandleCount(), handles);

    // A thread still running when its wrapper goes is stopped.
    struct Sleeper : glimmerlens::WorkerThread {
        ~Sleeper() override { Stop(); }
        void run() override {
            for (;;) platform::Sleep(5);
        }
    };
    {
        Sleeper sleeper;
        ASSERT_TRUE(sleeper.Start());
        while (!sleeper.Running()) platform::Sleep(1);
    }
    EXPECT_EQ(platform::OpenThreadHandleCount(), handles);
}

}  // namespace
}  // namespace rendertest
