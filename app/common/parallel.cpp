#include "app/common/parallel.h"
#include "platform/thread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>


namespace glmapp {

namespace {

// The program's workers: helper threads, all started on first use and kept, that wait for a
// job, and the calling thread, which takes part in every job it gives. One job at a time: a job given while
// another runs (from another thread) runs on its caller alone.
class Pool {
public:
    static Pool& Get() {
        static Pool* pool = new Pool;  // never destroyed: helpers may still wait at exit
        return *pool;
    }

    void SetSize(int size) { size_.store(std::max(1, size)); }
    // Until sized, as many as the process has processors.
    int Size() const {
        const int size = size_.load();
        return size > 0 ? size : std::max(1, platform::GetProcessorCount());
    }

    // Runs task(i) for every i of [0, count) on up to `workers` threads, the caller one of them.
    void Run(int count, int workers, const std::function<void(int)>& task) {
        workers = std::clamp(workers, 1, count);
        std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
        if (workers == 1 || !busy.owns_lock()) {
            for (int i = 0; i < count; ++i) task(i);
            return;
        }
        Start(Size() - 1);  // the whole pool at once, kept from then on
        std::atomic<int> next{0};
        const std::function<void()> claim = [&] {
            for (int i = next++; i < count; i = next++) task(i);
        };
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &claim;
            helpersWanted_ = workers - 1;
            helpersDone_ = 0;
            ++generation_;
        }
        wake_.notify_all();
        claim();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return helpersDone_ == helpersWanted_; });
        job_ = nullptr;
    }

private:
    // Makes sure at least `helpers` helper threads exist.
    void Start(int helpers) {
        std::lock_guard<std::mutex> lock(mutex_);
        while (static_cast<int>(threads_.size()) < helpers) {
            const int index = static_cast<int>(threads_.size());
            threads_.emplace_back([this, index] { Serve(index); });
            threads_.back().detach();
        }
    }

    void Serve(int index) {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            if (index >= helpersWanted_ || !job_) continue;
            const std::function<void()>* job = job_;
            lock.unlock();
            (*job)();
            lock.lock();
            if (++helpersDone_ == helpersWanted_) done_.notify_one();
        }
    }

    std::atomic<int> size_{0};
    std::mutex busy_;  // held by the job that runs
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void()>* job_ = nullptr;
    int helpersWanted_ = 0, helpersDone_ = 0;
    uint64_t generation_ = 0;
};

}  // namespace

void ParallelRows(int count, const std::function<void(int, int)>& task) {
    if (count <= 0) return;
    if (count < 16) {
        task(0, count);
        return;
    }
    // A few ranges a worker, taken in turn: the rows' costs differ a little.
    const int workers = std::min(Pool::Get().Size(), count);
    const int ranges = std::min(count, workers * 4);
    Pool::Get().Run(ranges, workers, [&](int r) {
        const int begin = static_cast<int>(static_cast<int64_t>(count) * r / ranges);
        const int end = static_cast<int>(static_cast<int64_t>(count) * (r + 1) / ranges);
        task(begin, end);
    });
}

void ParallelEachRow(int count, int workers, const std::function<void(int)>& task) {
    if (count <= 0) return;
    const int pool = Pool::Get().Size();
    Pool::Get().Run(count, workers > 0 ? std::min(workers, pool) : pool, task);
}

void SetImageThreads(int threads) {
    // The library of formats takes the count for its own coders whenever it is used.
    Pool::Get().SetSize(threads);
}

int ImageThreads() { return Pool::Get().Size(); }

void ApplyThreads(int threads) {
    platform::SetProcessorCountOverride(threads);
    SetImageThreads(platform::GetProcessorCount());
}

}  // namespace glmapp
