// Writing frames to image files: the kind a file name asks for, and the write itself.
#pragma once

#include <memory>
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

// Writing a frame begun while a filter puts its rows (StartWrite).
class WriteAhead;
struct WriteAheadEnd {
    void operator()(WriteAhead* ahead) const;
};
using WriteAheadPtr = std::unique_ptr<WriteAhead, WriteAheadEnd>;

// Writes the frame's bitmap to target, in the kind its extension names: OpenEXR with every
// channel of the source, the filtered colour replacing the source's (16 bits to float, the
// exposure undone); other kinds 16 bits per channel where the format allows, colour only.
// Colour is converted between scene-linear and sRGB when the target keeps it otherwise than the
// source did. Written to a temporary file beside target and renamed over it, so that a failure
// leaves no partial file and an existing target as it was. Throws Failure.
// lastUse: the frame is not needed afterwards, and its bitmap and kept channels may go as soon
// as the writer has taken them (before the file is compressed, which needs memory of its own).
// ahead: the same write, begun by StartWrite for this frame and target (the file is then the
// same, byte for byte, as a write begun here).
void WriteFrame(Frame& frame, const std::string& target, bool lastUse = false, WriteAheadPtr ahead = nullptr);

// Begins writing the frame to target while a filter puts its rows: the output's first chunks
// are encoded and written as their rows come in (in order, each once), on threads of their own.
// Null when the output is not an OpenEXR file that the program's own writer makes from the
// frame's pixels and kept channels alone. Ended, its file removed, when dropped; the frame must
// outlive it, and the rows of the bitmap may change only through its storage's puts meanwhile
// (its planes not at all: the kept depth and IDs are formed from them).
WriteAheadPtr StartWrite(Frame& frame, const std::string& target);

// True when a and b name the same file: the same canonical path (for files that do not exist
// yet, the canonical folder and the name), or two links to one existing file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace glmapp
