// The header of an OpenEXR file that the program decodes itself, read through the format's own
// core library into the header the general reader would give for it: the same channel order
// (which decides every message that lists channels), alpha and depth channels, compression,
// colour space and camera.
#pragma once

#include <string>

#include "app/frames/frame_header.h"

namespace glmapp {

enum class ExrHeaderKind {
    NotExr,   // the file does not start as an OpenEXR file (or cannot be opened)
    Damaged,  // it does, but its header does not read
    General,  // a valid file that needs the general reader: tiles, parts, deep data, another
              // compression than none, ZIP or ZIPS, lines stored bottom to top, integer or
              // subsampled channels, or attributes that would change what that reader gives
    Direct,   // header holds it
};

// Reads path's header. Direct: header has its size and windows, its channels in the general
// reader's order (by layer, the name up to its last dot, then R, G, B, Y, A, Z and their kin
// before other names, then by name) with their types, the first alpha and depth channels in
// that order, and of its attributes the compression, the colour space and worldToCamera.
ExrHeaderKind ReadExrHeader(const std::string& path, FrameHeader& header);

}  // namespace glmapp
