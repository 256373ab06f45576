// Output files as the farm's completeness check reads their structure (CheckFileExtent): the
// input is the file. The check reads no more than the file holds, whatever its directories
// and chunks claim, and leaves alone only what is neither TIFF nor PNG.
#include <cstring>
#include <fstream>

#include "app/formats/file_extent.h"

#include "fuzz/fuzz_target.h"

GLM_FUZZ_TARGET(extent) {
    const std::string path = glmfuzz::ScratchPath(".img");
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
    const glmapp::FileExtent extent = glmapp::CheckFileExtent(path);
    auto starts = [&](const char* magic, size_t length) { return size >= 8 && std::memcmp(data, magic, length) == 0; };
    const bool known = starts("\x89PNG\r\n\x1a\n", 8) || starts("II*\0", 4) || starts("MM\0*", 4) ||
                       starts("II+\0", 4) || starts("MM\0+", 4);
    GLM_FUZZ_CHECK((extent == glmapp::FileExtent::NotChecked) == !known,
                   known ? "a TIFF or PNG file was not checked" : "a file of another kind was judged");
    return 0;
}
