// Reading and writing one frame file as the program does, without the filter: the least of
// several runs of each, with the threads the program would use.
//   frame_io_bench INPUT.exr OUTPUT.exr [threads (0: all)] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/common/parallel.h"
#include "app/frames/frame_reader.h"
#include "app/frames/frame_writer.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: frame_io_bench INPUT OUTPUT [threads] [runs]\n");
        return 2;
    }
    const int threads = argc > 3 ? std::atoi(argv[3]) : 0;
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
    try {
        glmapp::ApplyThreads(threads);
        double read = 1e9, write = 1e9;
        for (int r = 0; r < runs; ++r) {
            const auto t0 = Clock::now();
            glmapp::Frame frame = glmapp::ReadFrame(argv[1], glmapp::ReadOptions());
            const auto t1 = Clock::now();
            glmapp::WriteFrame(frame, argv[2], true);
            const auto t2 = Clock::now();
            read = std::min(read, seconds(t0, t1));
            write = std::min(write, seconds(t1, t2));
        }
        std::printf("read %.4f s, write %.4f s (least of %d runs)\n", read, write, runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
