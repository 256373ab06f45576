// Splitting a loop over rows across the process's threads (OpenImageIO's pool, which the
// program sizes to the processor count it runs with).
#pragma once

#include <functional>

namespace glmapp {

// Runs task(begin, end) over disjoint ranges covering [0, count) and returns when all are done.
// Small counts run on the calling thread. task must not throw.
void ParallelRows(int count, const std::function<void(int begin, int end)>& task);

// Sets the processor count the module sees (0: the process's own) and sizes the image pool to
// the same count.
void ApplyThreads(int threads);

// Sizes the pool used by ParallelRows and by the image readers and writers.
void SetImageThreads(int threads);

}  // namespace glmapp
