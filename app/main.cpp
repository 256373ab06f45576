#include <malloc.h>

#include "app/cli/commands.h"

int main(int argc, char** argv) {
    // Blocks from 128 KiB up (the render workers' scratch, the image library's frame-sized
    // buffers) are mapped for each use and given back when freed. Left to itself the allocator
    // raises this threshold to the largest block freed, so from a sequence's second frame on
    // such blocks come from the threads' heaps, which keep every page once touched: the peak
    // rose over the first frames (1.8 MB on a 1080p frame, 4.5 MB writing TIFF) and the
    // memory held between frames by 3 to 5 MB.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    return glmapp::RunCommandLine(argc, argv);
}
