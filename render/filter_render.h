// The render machinery of one filter object: the per-render state, the workers and locks it
// owns for its whole life, and the operations that de-focus one frame.
//
// The filter object (plugin/) owns one FilterRender and hands its render slot to RenderFrame.
// Everything a render allocates beyond the workers and lock records is created by RenderFrame
// and released before it returns, on every way out.
//
// FilterRender's operations are spread over these files:
//   filter_render.cpp    RenderFrame, the driver: set-up, the focus range, the rows, write-back
//   frame_steps.*        the per-frame steps over whole planes or rows (environment depth,
//                        normalising, mask blend, forced IDs, output and preview rows, gamma)
//   frame_planes.*       FramePlanes, the owner of the accumulation planes
//   focus_range.cpp      UpdateFocusRange
//   dispatch.cpp         DispatchRows: the workers, progress and abort; the band layout
//   row_processing.cpp   ProcessNextRow (one worker: claim, read and splat one row) and, with
//                        several, PrepareNextRow (claim, read and measure one row), AwaitRows
//                        and ProcessNextBand (claim or split off one band of lines, sum it)
//
// One output whatever the processor count: every cell receives its deposits in one order,
// source row after source row and pixel after pixel within a row. A single worker splats the
// rows in order over the whole frame; several share the frame out in bands of whole lines (the
// last of them split by columns too), each band summed by the one worker that claimed it,
// source row after source row, so no cell is written by two threads and none needs a lock.
// Each line is divided as the last band holding it ends; while the others still work, the
// render's own thread writes the rows from the top whose lines are divided (the same rows, in
// the same order, as after the last band).
//   worker_thread.*      the thread wrapper and the row worker
//   lock_records.*       the guarded flag and the row lock

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/image_filter.h"
#include "kernels/occlusion.h"
#include "kernels/splat.h"
#include "platform/critical_section.h"
#include "render/frame_planes.h"
#include "render/lock_records.h"
#include "render/worker_thread.h"
#include "settings/filter_settings.h"

namespace glimmerlens {

constexpr int maxWorkers = 32;
constexpr const char* productName = "Glimmerlens";

// Progress protocol with the progress window.
constexpr UINT MSG_PROGRESS = 0x420;
constexpr UINT MSG_ABORT_QUERY = 0x421;
constexpr UINT MSG_TITLE_TEXT = 0x522;

// One band a worker at first, of about equal estimated work (at full quality, a band of lines
// for every two workers, one summing its even lines and one its odd ones); a worker that runs
// out of bands takes the lower half of the lines of the band with the most work left (or the
// right half of its columns, below). A band keeps at least minBandLines lines, so that the
// pixels set up again for each band they reach stay few against its work.
constexpr int minBandLines = 4;
// A band too short to split by lines is split by columns, each half at least this wide: a
// column half sets up again only the pixels within reach of its columns, where a line half
// sets up every pixel within reach of its lines (the frame's last bands, where the widest blur
// makes each line many times a mean line's work, are a few lines each).
constexpr int minBandColumns = 128;

// One band of lines summed by one worker: lines top ... bottom (bottom moves up when another
// worker takes the lower part), all of them or those of one parity, of columns left ... right,
// the next source row its worker takes, and the last it has finished (read and written through
// std::atomic_ref). A band split off another must not sum its first row before band waitBand
// has finished row waitRow (the row that band was summing into these cells when they were
// split off); -1: no wait.
struct LineBand {
    int32_t top = 0;
    int32_t bottom = -1;
    int32_t left = 0;
    int32_t right = -1;  // moves left when another worker takes the right part
    int32_t nextRow = 0;
    int32_t doneRow = -1;
    int32_t firstRow = 0;
    int32_t waitBand = -1;
    int32_t waitRow = -1;
    int32_t parity = -1;  // -1: every line top ... bottom; 0 or 1: those of that parity
    bool claimed = false;
    bool finished = false;

    // The band's first line, the step to its next, and how many it holds.
    int FirstLine() const { return parity < 0 || (top & 1) == parity ? top : top + 1; }
    int LineStep() const { return parity < 0 ? 1 : 2; }
    int LineCount() const { return bottom < FirstLine() ? 0 : (bottom - FirstLine()) / LineStep() + 1; }
};

// Cuts lines 0 ... height - 1 of a frame, line y estimated to cost cost[y], into bands of whole
// lines for several workers: at most `wanted` bands, each of at least minLines lines (but for a
// frame shorter than that), of about equal cost. Band k holds lines tops[k] ... tops[k + 1] - 1;
// tops needs wanted + 1 entries. Returns the number of bands (0 for a frame of no lines).
int LayBands(const double* cost, int height, int wanted, int minLines, int32_t* tops);

// Full quality's bands. Besides its cells' deposits, a band sets up again every pixel it takes,
// and forms the factors of each line of a pixel with a Gaussian row of its own (not the one of
// the pixel before), once for both lines of a mirrored pair (as many lines above as below the
// row): the rows near a band's ends and outside it cost more than their deposits say, and
// which rows those are depends on where the bands end. In deposits of a cell, fitted to the
// bands' processor times on this machine's real frames: a pixel's set-up, and the forming of
// one of its factors.
constexpr double fullSetUpWork = 774.0;
constexpr double fullFormingWork = 1.13;
constexpr int reachClasses = 256;
// The lines' estimate: what a pixel of that reach brings to each of its lines inside a band,
// its set-up and its factors shared out over them.
double FullLineWork(int reach, bool ownRow);
// The work of summing lines top ... bottom as one band, from each source row's counts of
// pixels by reach n: counts[2 y * reachClasses + n] all of row y's, counts[(2 y + 1) *
// reachClasses + n] those with a Gaussian row of their own; the last class stands for its
// reach and beyond. rowReach[y] is the widest reach of row y, reachBound that of the frame.
double FullBandWork(const uint16_t* counts, const int32_t* rowReach, int height, int top,
                    int bottom, int reachBound);
// LayBands by the lines' estimate cost[] (which this scales), then again with each band's lines
// brought to its FullBandWork.
int LayFullBands(double* cost, const uint16_t* counts, const int32_t* rowReach, int height,
                 int wanted, int minLines, int reachBound, int32_t* tops);

// The write-back's rows: the output row, the source row and, with a mask, the mask row.
struct WriteBackRows {
    BMM_Color_64* colourRow = nullptr;
    BMM_Color_64* pixelRow = nullptr;
    WORD* maskRow = nullptr;
};

class FilterRender {
public:
    // host supplies the source and mask bitmaps and the host's interface; settings are read
    // (never written) by the render. Both must outlive this object.
    FilterRender(ImageFilter& host, const FilterSettings& settings);
    ~FilterRender();
    FilterRender(const FilterRender&) = delete;
    FilterRender& operator=(const FilterRender&) = delete;

    // De-focuses the host's source bitmap. 1 when the frame was filtered and written, 0 on
    // failure (no source, a missing channel, storage that cannot be had, a refused row, a fault).
    BOOL RenderFrame(HWND progressWindow);

    void UpdateFocusRange(TimeValue time);
    // False when the storage of the rows and bands cannot be had (nothing is splatted then).
    bool DispatchRows(HWND progressWindow, int32_t firstRow);
    // Claims and processes one row: 0 when a row was done, 1 when the worker is to stop.
    int ProcessNextRow(HWND progressWindow, RowWorker& worker);
    // Several workers, first: claims, reads and measures one source row: 0 when a row was
    // done, 1 when none is left to this worker.
    int PrepareNextRow(RowWorker& worker);
    // Then waits until every row is read and measured and lays the bands out: false when the
    // render stops first.
    bool AwaitRows(RowWorker& worker);
    // Then claims and sums one band: 0 when a band was done, 1 when the worker is to stop.
    int ProcessNextBand(RowWorker& worker);
    // Under the claim lock: a new band of the lower half of the lines of the band with the most
    // work left (of the right half of its columns when it is too short), or -1 when no band is
    // worth splitting.
    int SplitBand();
    // Writes rows rowsWritten ... end - 1 (mask blend, forced IDs, output): 1, or 0 when a row
    // of the source cannot be read for the blend or the host refuses a row.
    BOOL WriteRows(const WriteBackRows& rows, int32_t end);
    // During DispatchRows (earlyRows set): writes the rows from rowsWritten on whose lines are
    // normalised; a refused row stops the claiming.
    void WriteFinishedRows();
    // Counts a row a worker had claimed but could not finish (a fault ended it) as done and
    // unread, so that the others do not wait for it.
    void AbandonRow(int y);
    // Ends a band a worker could not finish (a fault ended it), so that no band split off it
    // waits for it.
    void AbandonBand(int band);

    void EnterClaimLock() {
        if (claimLockOn) platform::EnterCriticalSection(&claimLock);
    }
    void LeaveClaimLock() {
        if (claimLockOn) platform::LeaveCriticalSection(&claimLock);
    }
    void MarkWorkerDone(int index) { workerDone[index].Set(1); }
    bool WorkerDoneSet(int index) { return workerDone[index].Get() != 0; }

    // Per-render state, kept after the render until the next one.
    int32_t width = 0;
    int32_t height = 0;
    BOOL fieldRendering = 0;
    float logCutoff = 0.0f;
    float* zPlane = nullptr;
    uint16_t* idPlane = nullptr;
    float focusZMax = 0.0f;
    float focusZMin = 0.0f;
    int32_t jobCount = 0;
    std::atomic<int32_t> rowsDispatched{0};
    int32_t* rowClaimed = nullptr;
    int32_t* rowOfJob = nullptr;
    float environmentZ = 0.0f;
    // Focal depth each row starts with: that of the last object pixel before the row in storage
    // order (0 when none), so that background pixels do not depend on how rows were shared out.
    float* rowStartFocalDepth = nullptr;

    // A render with several workers (dispatch.cpp) first reads every source row once into
    // sourceRows (rowRead: whether that read succeeded), sets each pixel's splat reach into
    // pixelReach and the widest of each row into rowReach, and adds the work its pixels bring
    // to each line into its worker's lineCost. Then the frame is cut into bands of whole lines
    // (at full quality, of the even or the odd lines of a stretch) of about equal work (bands,
    // bandCount; the first laidBands as laid out, the rest split off them), each summed by the
    // one worker that claims it, source row after source row;
    // reachBound is the widest reach of the frame. The claims, the layout and the bands are
    // guarded by the claim lock (but for a band's doneRow); rowsPrepared counts the rows read
    // and measured. With bands, rowsDispatched counts the lines of the bands finished.
    BMM_Color_64* sourceRows = nullptr;  // with pixelReach after it, sourceBytes in all
    std::size_t sourceBytes = 0;
    uint8_t* rowRead = nullptr;
    uint8_t* pixelReach = nullptr;  // each pixel's reach, saturated: pixelReachUnbounded or more
    int32_t* rowReach = nullptr;
    double* lineCosts = nullptr;
    // At full quality, each row's counts of pixels by reach (FullBandWork), until the bands are
    // laid out.
    uint16_t* reachCounts = nullptr;
    // The lines a band's worker divided by their weights as the band ended (set with release
    // order: the render's own thread reads those lines then).
    uint8_t* lineNormalised = nullptr;
    // Under the claim lock: the bands still to finish that hold each line (more than one once a
    // band is split by columns); lineComplete holds the mark of the worker whose band brought a
    // line's count to 0, the one that divides it (read by the others through std::atomic_ref).
    int32_t* linePieces = nullptr;
    uint8_t* lineComplete = nullptr;
    // The write-back's progress: the rows before rowsWritten are written. While DispatchRows
    // runs with earlyRows set, the render's own thread writes the rows whose lines are final
    // from the top on (WriteFinishedRows), so that the host has them while the last bands end;
    // writeFailed records a row that failed meanwhile (refused, or its source not read again).
    int32_t rowsWritten = 0;
    const WriteBackRows* earlyRows = nullptr;
    bool writeFailed = false;
    FramePlanes planes;  // the accumulation planes, while a render runs
    int32_t rowsClaimed = 0;
    std::atomic<int32_t> rowsPrepared{0};
    bool bandsLaid = false;
    LineBand* bands = nullptr;
    size_t bandCapacity = 0;
    int32_t bandCount = 0;
    int32_t laidBands = 0;
    int32_t bandsClaimed = 0;
    int32_t linesFinished = 0;
    int32_t reachBound = 0;
    int32_t bandWorkers = 0;  // the workers of the render: lineCosts holds one block each
    // Set by an abort (and by a fault on the render's own thread): no band and no row is
    // claimed any more.
    std::atomic<bool> claimingStopped{false};

    // The occlusion-aware mode (kernels/occlusion.h), while a render with it runs: each cell's
    // sharp bits, row after row (written by the worker whose window holds the cell), and
    // visitCount chances that the jittered pattern visits a column followed by the pattern's
    // line and column weights (visitCount each).
    uint8_t* sharpMask = nullptr;
    double* jitterVisits = nullptr;
    int visitCount = 0;

private:
    friend class RenderStorage;

    // Lock records first: members are destroyed in reverse order, and the workers (whose
    // threads may still use them) must go first.
    platform::CriticalSection claimLock;
    BOOL claimLockOn;
    GuardedFlag workerDone[maxWorkers];

public:
    RowWorker workers[maxWorkers];

private:
    bool FindFocalDepthsOfRows();
    float ObjectFocalDepth(float z, uint16_t id) const;
    bool IsForcedId(uint16_t id) const;
    void SplatRow(RowWorker& worker, int row);
    void SplatBand(RowWorker& worker, int band);
    // The band's next source row for its worker (under the claim lock): false when it has none.
    // owner: the worker's mark for the lines its band completes (in lineComplete).
    bool NextBandRow(LineBand& band, uint8_t owner, int& row, int& top, int& bottom, int& left, int& right);
    // The measure of row y (its pixels as read) for the bands: its pixels' reaches and the work
    // they bring.
    void MeasureRow(RowWorker& worker, const BMM_Color_64* pixels, int y);
    // The last source row that can reach the band's lines.
    int LastRowOf(const LineBand& band) const;
    void LayOutBands();
    // Gathers the channels (unless not wanted), depths and focal depths of pixels first ...
    // last of row y into the worker's scratch.
    void GatherRow(RowWorker& worker, const BMM_Color_64* pixels, int y, int first, int last,
                   bool channels = true);
    // Splats pixels first ... last of row y (gathered first) into the window of lines top ...
    // bottom and columns left ... right; with a reach plane, only the stretches of pixels whose
    // reach is at least minReach.
    void SplatRowPart(RowWorker& worker, const BMM_Color_64* pixels, int y, int first, int last,
                      int top, int bottom, int left, int right, int minReach = 0);
    // Splats pixels first ... last of row y, gathered into the worker's scratch from column start
    // on, in batches into target.
    void SplatGathered(const SplatTarget& target, RowWorker& worker, int y, int start, int first,
                       int last, int top, int bottom, int left, int right);
    // The occlusion-aware mode's part of SplatRowPart: sharp bits of the window's cells of row
    // y, and far pixels into the far field; pixels first ... last, gathered from column start on.
    void SplatOcclusionPart(RowWorker& worker, int y, int start, int first, int last, int top,
                            int bottom, int left, int right);
    void SetUpOcclusion();
    // Line y divided by its weights (in the occlusion-aware mode, with the far field's).
    void NormaliseLine(int y);
    void StopClaiming();
    BOOL Render(HWND progressWindow);

    ImageFilter& host;
    const FilterSettings& settings;
    SplatParams splatParams;   // what the kernels read of the settings, for this render
    SplatTarget splatTarget;   // the kernels' view of this render (the planes of `planes`)
    // The occlusion-aware mode: whether this render uses it, the far field's planes and the
    // kernels' view of them, and the sampling pattern the splats are normalised over.
    bool occlusionAware = false;
    FramePlanes farPlanes;
    SplatTarget farTarget;
    OcclusionPattern occlusionPattern;
};

// RAII hold of a render's claim lock.
class ClaimLockScope {
public:
    explicit ClaimLockScope(FilterRender& render) : render_(render) { render_.EnterClaimLock(); }
    ~ClaimLockScope() { render_.LeaveClaimLock(); }
    ClaimLockScope(const ClaimLockScope&) = delete;
    ClaimLockScope& operator=(const ClaimLockScope&) = delete;

private:
    FilterRender& render_;
};

// Where worker `worker` of `workers` starts its claim scan: spread evenly over the job list.
int32_t FirstJobOfWorker(int32_t jobCount, int32_t worker, int32_t workers);

// The reaches a render keeps per pixel only to skip the pixels that cannot reach a band: one byte
// each, this value standing for it and any reach beyond.
constexpr uint8_t pixelReachUnbounded = 255;
inline bool ReachesDistance(uint8_t reach, int distance) {
    return reach >= distance || reach == pixelReachUnbounded;
}

// A pixel is background when its Z is 0 or more, below -1e20, or not a number.
inline bool IsBackgroundDepth(float z) { return !(z < 0.0f) || static_cast<double>(z) < -1e20; }

}  // namespace glimmerlens
