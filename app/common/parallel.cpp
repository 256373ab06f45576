#include "app/common/parallel.h"
#include "platform/thread.h"

#include <algorithm>
#include <atomic>

#include <OpenImageIO/imageio.h>
#include <OpenImageIO/parallel.h>

namespace glmapp {

void ParallelRows(int count, const std::function<void(int, int)>& task) {
    if (count <= 0) return;
    if (count < 16) {
        task(0, count);
        return;
    }
    OIIO::parallel_for_chunked(0, count, 0, [&](int64_t begin, int64_t end) {
        task(static_cast<int>(begin), static_cast<int>(end));
    });
}

void ParallelEachRow(int count, int workers, const std::function<void(int)>& task) {
    if (count <= 0) return;
    int pool = 1;
    OIIO::getattribute("threads", pool);
    workers = std::clamp(workers > 0 ? std::min(workers, pool) : pool, 1, count);
    std::atomic<int> next{0};
    auto claim = [&] {
        for (int row = next++; row < count; row = next++) task(row);
    };
    if (workers == 1) {
        claim();
        return;
    }
    // One chunk per worker, each claiming rows until none is left: a chunk the pool starts late
    // finds the rows taken and ends at once.
    OIIO::parallel_for_chunked(0, workers, 1, [&](int64_t begin, int64_t end) {
        for (int64_t w = begin; w < end; ++w) claim();
    });
}

void SetImageThreads(int threads) {
    OIIO::attribute("threads", threads);
    OIIO::attribute("exr_threads", threads);
}

int ImageThreads() {
    int pool = 1;
    OIIO::getattribute("threads", pool);
    return std::max(1, pool);
}

void ApplyThreads(int threads) {
    platform::SetProcessorCountOverride(threads);
    SetImageThreads(platform::GetProcessorCount());
}

}  // namespace glmapp
