#include "app/common/parallel.h"
#include "platform/thread.h"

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

void SetImageThreads(int threads) {
    OIIO::attribute("threads", threads);
    OIIO::attribute("exr_threads", threads);
}

void ApplyThreads(int threads) {
    platform::SetProcessorCountOverride(threads);
    SetImageThreads(platform::GetProcessorCount());
}

}  // namespace glmapp
