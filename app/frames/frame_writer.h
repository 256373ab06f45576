// Writing frames to image files: the kind a file name asks for, and the write itself.
#pragma once

#include <string>

#include "app/frames/frame.h"

namespace glmapp {

// What a target file name writes: throws UsageError when no image format has its extension.
struct OutputKind {
    std::string format;          // the image library's format name: "openexr", "png", "tiff", ...
    bool carriesChannels = false;  // every channel of the source is written (OpenEXR)
    bool linear = false;         // keeps scene-linear colour (else display-encoded)
};
OutputKind OutputKindOf(const std::string& path);

// Writes the frame's bitmap to target, in the kind its extension names: OpenEXR with every
// channel of the source, the filtered colour replacing the source's (16 bits to float, the
// exposure undone); other kinds 16 bits per channel where the format allows, colour only.
// Colour is converted between scene-linear and sRGB when the target keeps it otherwise than the
// source did. Written to a temporary file beside target and renamed over it, so that a failure
// leaves no partial file and an existing target as it was. Throws Failure.
// lastUse: the frame is not needed afterwards, and its bitmap and kept channels may go as soon
// as the writer has taken them (before the file is compressed, which needs memory of its own).
void WriteFrame(Frame& frame, const std::string& target, bool lastUse = false);

// True when a and b name the same file: the same canonical path (for files that do not exist
// yet, the canonical folder and the name), or two links to one existing file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace glmapp
