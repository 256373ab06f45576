// Splitting a loop over rows across the process's threads (the program's own pool, sized to
// the processor count it runs with).
#pragma once

#include <functional>

namespace glmapp {

// Runs task(begin, end) over disjoint ranges covering [0, count) and returns when all are done.
// Small counts run on the calling thread. task must not throw.
void ParallelRows(int count, const std::function<void(int begin, int end)>& task);

// Runs task(row) once for each row of [0, count) on up to `workers` threads of the same pool
// (0: as many as it has; 1: the calling thread alone), each taking the next row as it finishes
// one: for rows whose costs differ widely. task must not throw.
void ParallelEachRow(int count, int workers, const std::function<void(int row)>& task);

// Sets the processor count the module sees (0: the process's own) and sizes the image pool to
// the same count.
void ApplyThreads(int threads);

// Sizes the pool used by ParallelRows and ParallelEachRow, and the general image library's
// own readers and writers.
void SetImageThreads(int threads);
// The pool's size.
int ImageThreads();

}  // namespace glmapp
