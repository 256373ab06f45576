// The worker's scratch for both kinds of kernel: one block, taken once per worker and render.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "kernels/deposit_run.h"
#include "kernels/splat.h"
#include "kernels/splat_parts.h"

namespace glimmerlens {

bool AllocateSplatScratch(SplatScratch& scratch, int width, int height) {
    scratch = SplatScratch{};
    const std::size_t rows = SplatTableRows(height);
    const std::size_t cells = static_cast<std::size_t>(SplatTableCells(width, height));
    const std::size_t gaussCells = 2 * static_cast<std::size_t>(SplatTableColumns(width));
    const std::size_t splats = 4 * static_cast<std::size_t>(splatBatchPixels);
    const std::size_t batchGaussCells =
        splats * static_cast<std::size_t>(SplatBatchGaussColumns(width, height)) +
        2 * batchGaussMargin;
    const std::size_t lineCells = width > 0 ? static_cast<std::size_t>(width) : 1;
    // A factor line: 2n + 1 <= SplatBatchGaussColumns factors, the zeros either side, rounded
    // up to a whole vector.
    const std::size_t factorCells =
        static_cast<std::size_t>(splatBatchPixels) *
        (static_cast<std::size_t>(SplatBatchGaussColumns(width, height)) + 2 * detail::factorPad +
         8);
    // One block, the parts of the widest alignment first: the Gaussian row, the table cells
    // with the batches' Gaussian rows over them, the jittered walk, the table's row pointers,
    // the batch records and line runs, the factor lines, the line arrays.
    const std::size_t gaussBytes = gaussCells * sizeof(double);
    std::size_t sharedBytes = cells * sizeof(float);
    if (sharedBytes < batchGaussCells * sizeof(double))
        sharedBytes = batchGaussCells * sizeof(double);
    sharedBytes = (sharedBytes + alignof(double) - 1) / alignof(double) * alignof(double);
    const std::size_t pointerBytes = rows * sizeof(float*);
    const std::size_t splatBytes = splats * sizeof(detail::BatchSplat);
    // A line's runs, then the runs of every splat of a batch, set up once for all lines.
    const std::size_t runBytes = (splatBatchPixels + splats) * sizeof(detail::LineRun);
    const std::size_t factorBytes = factorCells * sizeof(float);
    const std::size_t lineBytes = 6 * lineCells * sizeof(float);
    const std::size_t walkBytes = sizeof(detail::JitterWalk);
    static_assert(alignof(detail::JitterWalk) <= alignof(double) && sizeof(detail::JitterWalk) % 8 == 0);
    static_assert(alignof(detail::BatchSplat) <= alignof(double));
    static_assert(alignof(detail::LineRun) <= alignof(double) && sizeof(detail::LineRun) % 8 == 0);
    const std::size_t totalBytes = gaussBytes + sharedBytes + walkBytes + pointerBytes + splatBytes +
                                   runBytes + factorBytes + lineBytes;
    char* block = static_cast<char*>(std::malloc(totalBytes));
    if (!block) return false;
    scratch.storageBytes = totalBytes;
    char* at = block;
    scratch.gaussRow = reinterpret_cast<double*>(at);
    at += gaussBytes;
    scratch.tableCells = reinterpret_cast<float*>(at);
    scratch.batchGauss = reinterpret_cast<double*>(at);
    at += sharedBytes;
    scratch.jitterWalk = new (at) detail::JitterWalk;
    at += walkBytes;
    scratch.splatTable = reinterpret_cast<float**>(at);
    at += pointerBytes;
    scratch.batchSplats = reinterpret_cast<detail::BatchSplat*>(at);
    at += splatBytes;
    scratch.batchRuns = reinterpret_cast<detail::LineRun*>(at);
    at += runBytes;
    scratch.batchFactors = reinterpret_cast<float*>(at);
    at += factorBytes;
    float* line = reinterpret_cast<float*>(at);
    float** lines[] = {&scratch.rowRed,   &scratch.rowGreen, &scratch.rowBlue,
                       &scratch.rowAlpha, &scratch.rowDepth, &scratch.rowFocalDepth};
    for (float** part : lines) {
        *part = line;
        line += lineCells;
    }
    for (std::size_t a = 0; a < rows; ++a) scratch.splatTable[a] = scratch.tableCells;
    scratch.storage = block;
    return true;
}

void ReleaseSplatScratch(SplatScratch& scratch) {
    std::free(scratch.storage);
    scratch = SplatScratch{};
}

void SettleJitter(SplatScratch& scratch, std::atomic<uint32_t>& cursor) {
    cursor.fetch_add(scratch.jitterDraws - (scratch.jitterEnd - scratch.jitterNext),
                     std::memory_order_relaxed);
    scratch.jitterNext = scratch.jitterEnd = 0;
    scratch.jitterDraws = 0;
}

}  // namespace glimmerlens
