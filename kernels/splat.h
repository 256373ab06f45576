// The blur kernels: the width of a pixel's circle of confusion and the scatter of pixels into
// the accumulation planes. Plain values in, planes out: no settings record, no host, no threads,
// no platform. The caller supplies the row locking (a pair of functions), which tests may leave
// out.
//
// Where things are:
//   splat_batch.cpp      the row batches SplatPixels / SplatChannels: what the render runs
//   deposit_run.cpp/.h   their inner loops over one line, vector and plain, picked at run time
//   splat_parts.h        the steps every kernel shares: width, reach, factor, tint, jitter draw
//   splat_scratch.cpp    a worker's scratch for the kernels
//   blur_width.cpp       BlurWidth / ChannelBlurWidth, the circle of confusion
//   splat_reference.*    the per-pixel kernels SplatPixel / SplatChannel: the plain statement
//                        of one splat, which the tests hold the batches to; the product never
//                        calls them
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace glimmerlens {

constexpr int jitterTableSize = 1024;

// Enters and leaves the lock of one frame line. Both null: no locking.
struct RowLocking {
    void* context = nullptr;
    void (*enter)(void* context, int row) = nullptr;
    void (*leave)(void* context, int row) = nullptr;
};

// The accumulation planes of one render: each an array of height row pointers, each to width
// floats. weightG/B/A exist only with channel offsets on. Owned by whoever made them (the
// render's FramePlanes, a test's fixture); the kernels only add into the cells.
struct AccumPlanes {
    int width = 0;
    int height = 0;
    float** accumR = nullptr;
    float** accumG = nullptr;
    float** accumB = nullptr;
    float** accumA = nullptr;
    float** weightR = nullptr;
    float** weightG = nullptr;
    float** weightB = nullptr;
    float** weightA = nullptr;
};

// The few values of the user's settings that the kernels read, taken from the settings record
// once per render (the render's SplatParamsOf). Defaults are the record's defaults. Values are
// taken as they stand: the stored forms accept any, and the kernels cope with all of them.
struct SplatParams {
    // The circle of confusion (BlurWidth, ChannelBlurWidth) and the environment's widening.
    float apertureSize = 25.0f;
    float maxObjectDefocus = 25.0f;
    float maxEnvironmentDefocus = 25.0f;
    float planeOffset[3] = {1.0f, 1.0f, 1.0f};
    // The tint of the combined splat, and its focus-only shortcut.
    int32_t useTint = 0;
    float tintPercent = 100.0f;
    float defocusTint[3] = {1.0f, 0.0f, 0.0f};
    float focusTint[3] = {1.0f, 1.0f, 1.0f};
    int32_t disableDefocus = 0;
    // The sampling pattern: jittered (speedMode set) or the grid of step speedLevel.
    int32_t speedMode = 0;
    int32_t speedLevel = 1;
};

// What a splat reads of the render and writes into.
struct OcclusionPattern;  // kernels/occlusion.h

struct SplatTarget {
    int width = 0;              // the planes' size
    int height = 0;
    int fieldRendering = 0;     // 0 or 1: with 1 a splat reaches only its own field's lines
    float environmentZ = 0.0f;  // a pixel splatted with exactly this depth is environment
    float logCutoff = 0.0f;     // ln(splatCutoff)
    const AccumPlanes* planes = nullptr;
    RowLocking locking;
    const int32_t* sampleJitter = nullptr;          // jitterTableSize steps, each >= 1
    // The per-pixel kernels draw their steps from this cursor, shared by every caller.
    std::atomic<uint32_t>* jitterCursor = nullptr;
    // The row batches draw no shared cursor: each run of jittered deposits (one pixel's cells
    // on one line, one direction) takes its steps in order from the entry its place in the
    // frame gives, counted from this base (the cursor as the render found it). So the pattern
    // does not depend on which worker splats what, or in which order.
    uint32_t jitterBase = 0;
    // Set for the occlusion-aware mode (kernels/occlusion.h): the row batches then divide each
    // splat's factors by the sum of its Gaussian over this pattern. Null: the plain splat.
    const OcclusionPattern* normalise = nullptr;
};

// Pixels the row batches (SplatPixels, SplatChannels) set up and splat together; a longer
// batch is taken this many pixels at a time. Chosen by measurement on 1080p frames: large
// enough that each target line is locked and streamed in once for many pixels, small enough
// that the pixels' Gaussian rows stay near the core.
constexpr int splatBatchPixels = 64;

namespace detail {
struct BatchSplat;  // one splat of a batch, set up (kernels/splat_parts.h)
struct LineRun;     // one splat's run over one line (kernels/deposit_run.h)
struct JitterWalk;  // the jittered pattern's steps (kernels/splat_parts.h)
}

// Doubles kept free before and after the batches' Gaussian rows: the kernels read up to 15
// beyond a row's ends (and ignore what they read).
constexpr int batchGaussMargin = 16;

// A worker's scratch for the kernels, allocated once per worker and render (never per pixel)
// by AllocateSplatScratch and freed by ReleaseSplatScratch; one allocation holds all of it.
// For a 1920 x 1080 frame it is about 2.7 MB.
struct SplatScratch {
    // SplatTableRows(height) row pointers: the Gaussian factors of the current splat, a lines
    // and b columns from the pixel, splatTable[a][b] = splatTable[a][-b] for 0 <= a, b <= n.
    // Each splat of reach n points rows 0 ... n at the centres of mirrored lines of 2n + 1
    // floats, contiguous in tableCells, so that the deposit into a line is one run; the row
    // pointers are the kernels' to set.
    float** splatTable = nullptr;
    float* tableCells = nullptr;  // SplatTableCells(width, height) floats
    // 2 * SplatTableColumns(width) doubles: e^(h * b^2) for b = -n ... n of the current splat.
    double* gaussRow = nullptr;
    // The row batches' splats: 4 * splatBatchPixels set-up records, 5 * splatBatchPixels line
    // runs (splatBatchPixels of one line, then one a splat: what it is on every line), and
    // their Gaussian rows, each the 2n + 1 doubles e^(h * b^2), b = -n ... n, of its splat,
    // packed one after another after batchGaussMargin doubles (at most 4 * splatBatchPixels *
    // SplatBatchGaussColumns(width, height) + 2 * batchGaussMargin doubles). The rows share
    // their storage with tableCells: a worker runs one kernel at a time, and every kernel
    // writes what it reads there before reading it.
    detail::BatchSplat* batchSplats = nullptr;
    detail::LineRun* batchRuns = nullptr;
    double* batchGauss = nullptr;
    // The row batches' factors of one line at full quality: for each of up to splatBatchPixels
    // splats its 2n + 1 factors on the line and zeros either side.
    float* batchFactors = nullptr;
    // The row batches' jittered pattern: the table's steps as the walk reads them (formed again
    // whenever sampleJitter holds other steps).
    detail::JitterWalk* jitterWalk = nullptr;
    // One frame line of what the caller hands a row batch (width floats each), for callers
    // that gather a line before splatting it: channels, depths and focal depths.
    float* rowRed = nullptr;
    float* rowGreen = nullptr;
    float* rowBlue = nullptr;
    float* rowAlpha = nullptr;
    float* rowDepth = nullptr;
    float* rowFocalDepth = nullptr;
    void* storage = nullptr;  // the one block behind all of the above
    std::size_t storageBytes = 0;  // its size
    // The per-pixel kernels' draws reserved from the shared cursor but not used yet:
    // [jitterNext, jitterEnd). They take the cursor a block at a time, so that several callers
    // do not fight over one cache line for every deposit.
    uint32_t jitterNext = 0;
    uint32_t jitterEnd = 0;
    // The row batches' draws since the last SettleJitter.
    uint32_t jitterDraws = 0;
};

// Draws the per-pixel kernels reserve from the shared cursor at a time.
constexpr uint32_t jitterBlock = 64;

// Settles this scratch's draws with the cursor, so that it has grown by exactly the number of
// draws made: gives back the per-pixel kernels' unused reserved draws and adds the row
// batches' draws. Called by each worker when it is done with a frame (the batches' own draws
// do not depend on the cursor, so when that happens does not matter).
void SettleJitter(SplatScratch& scratch, std::atomic<uint32_t>& cursor);

inline int SplatTableRows(int height) { return height / 2 > 10 ? height / 2 : 10; }
inline int SplatTableColumns(int width) { return width / 2 > 10 ? width / 2 : 10; }
// The mirrored lines of the largest reach a width x height frame allows (n <= M - 1 with
// M = min(width / 2, height / 2)): M (2M - 1) floats, at least 1. For 1920 x 1080, 2.3 MB.
inline long long SplatTableCells(int width, int height) {
    const long long m = width / 2 < height / 2 ? width / 2 : height / 2;
    return m > 1 ? m * (2 * m - 1) : 1;
}

// The longest Gaussian row a splat of a row batch can have on a width x height frame: 2M - 1
// for the largest reach M - 1, at least 1.
inline long long SplatBatchGaussColumns(int width, int height) {
    const long long m = width / 2 < height / 2 ? width / 2 : height / 2;
    return m > 1 ? 2 * m - 1 : 1;
}

// Takes the scratch for frames of width x height with malloc; false (scratch left empty) when
// the storage cannot be had. The scratch must be empty or released before.
bool AllocateSplatScratch(SplatScratch& scratch, int width, int height);
// Frees what AllocateSplatScratch took and empties the scratch; an empty scratch is left as is.
void ReleaseSplatScratch(SplatScratch& scratch);

// Blur width in pixels of the frame (width columns wide) for a pixel at depth z held in focus
// at focalDepth: |1 - focalDepth / -z| * apertureSize * 0.2, capped at maxObjectDefocus * 0.4,
// times width / 320. Not a number when z = 0 and focalDepth = 0.
float BlurWidth(float z, float focalDepth, const SplatParams& params, int width);
// The same with the focal depth scaled by the channel's plane offset: channel 0, 1, 2 red,
// green, blue; 3 (alpha) the mean of the three offsets.
float ChannelBlurWidth(float z, int channel, float focalDepth, const SplatParams& params,
                       int width);

// A run of consecutive pixels of one frame line for the row batches: pixel i (0 <= i < count)
// lies at column firstColumn + i of line row, with its channels red[i], green[i], blue[i],
// alpha[i] (16-bit values as floats), depth[i] (its own Z, or environmentZ for a background
// pixel) and focalDepth[i] (the focal depth the per-pixel kernel would be handed for it).
// Every column lies in the frame; count may be 0 and has no upper bound.
struct SplatBatch {
    int row = 0;
    int firstColumn = 0;
    int count = 0;
    // The cells the batch deposits into: lines windowTop ... windowBottom, columns windowLeft
    // ... windowRight (beyond the frame: cut to it). The whole frame by default. A caller that
    // shares a frame out in windows splats each pixel once per window its square reaches; every
    // cell then receives just what it would from the whole frame, in the same order.
    int windowTop = 0;
    int windowBottom = 1 << 30;
    int windowLeft = 0;
    int windowRight = 1 << 30;
    // -1: every line of the window; 0 or 1: only its lines of that parity (two windows of the
    // same lines and columns, one of each parity, share the deposits of the window between
    // them; at full quality each keeps a splat's mirrored lines together, being a pair's).
    int windowParity = -1;
    const float* red = nullptr;
    const float* green = nullptr;
    const float* blue = nullptr;
    const float* alpha = nullptr;
    const float* depth = nullptr;
    const float* focalDepth = nullptr;
};

// The row batches: each splats the batch's pixels as the per-pixel kernel would, pixel after
// pixel, SplatPixels as SplatPixel and SplatChannels as SplatChannel for the four channels
// (red, green, blue, alpha into accumR/weightR, accumG/weightG, accumB/weightB and
// accumA/weightA). Each takes splatBatchPixels pixels at a time and covers their squares
// target line by target line, every line locked once for all of them, so that the stretch of
// the line being written stays in the first-level cache.
//
// What comes out is what the per-pixel kernel gives: every factor is formed by the same double
// products and rounded to the same float, and every cell receives the pixels' deposits in
// pixel order, so with speedMode clear the planes equal those of the per-pixel calls bit for
// bit. In jittered mode every line run still starts at the quadrant's first column and
// advances by steps drawn in order from sampleJitter, one draw per deposit, and each deposit
// has the factor of its cell; the run's first draw is the entry its place gives (jitterBase),
// not the shared cursor's, and the draws are counted in scratch.jitterDraws (each run once, by
// the window that holds its first cell). The locking contract is that of the per-pixel
// kernels, with each line locked at most once per splatBatchPixels pixels.
void SplatPixels(const SplatTarget& target, const SplatParams& params,
                 const SplatBatch& batch, SplatScratch& scratch);
void SplatChannels(const SplatTarget& target, const SplatParams& params,
                   const SplatBatch& batch, SplatScratch& scratch);

// The step of a speed level: the grid's step in lines and columns, and the level of the
// jittered pattern's steps. The stored forms accept any level; outside 1 ... 4 the nearest.
inline int SpeedStep(int32_t speedLevel) { return speedLevel < 1 ? 1 : speedLevel > 4 ? 4 : speedLevel; }

// The widest reach, in lines and columns, that any pixel's splat (perChannel: any channel's)
// can have on the target's frame with these parameters, the frame's clipping included: a pixel
// farther than this from a cell never deposits into it.
int ReachBound(const SplatTarget& target, const SplatParams& params, bool perChannel);

// The reach, in lines and columns, of the splat of one pixel at depth z (environmentZ for a
// background pixel) with the given focal depth, as the row batches set it up (perChannel: the
// widest of its four channels' splats); 0 for a splat of its centre alone. The pixel deposits
// nothing into a cell farther away than this.
int SplatReach(const SplatTarget& target, const SplatParams& params, float z, float focalDepth,
               bool perChannel);
// SplatReach of count pixels: reach[i] for depth z[i] at focal depth focalDepth[i], the same bit
// for bit, several pixels at a time where the processor has the vector units for it.
void SplatReaches(const SplatTarget& target, const SplatParams& params, const float* z,
                  const float* focalDepth, int count, bool perChannel, int32_t* reach);

// Which inner loops the kernels use (the deposit runs and the fill of the table's lines): the
// vectorised ones, cloned for the processor's vector units and picked at load time, or the
// plain scalar ones. Both give the same planes bit for bit; tests and benchmarks compare them.
// Process-wide; read at the start of every splat. Vector by default.
enum class DepositPath { Vector, Scalar };
void SetDepositPath(DepositPath path);
DepositPath CurrentDepositPath();

}  // namespace glimmerlens
