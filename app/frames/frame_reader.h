// Reading frame files (and masks) into the host's bitmaps, and wrapping the renderer's bitmaps
// as frames.
#pragma once

#include <string>

#include "app/frames/frame.h"

namespace glmapp {

struct ReadOptions {
    ChannelOptions channels;
    bool keepChannels = true;  // keep every channel for an output that carries them
};

// Reads a frame file once into a new bitmap with Z and object ID planes and a RenderInfo
// (fieldRender clear, times 0, worldToCam from the `worldToCamera` header attribute when
// present, else the identity). Colour: the file's values times 2^exposureEv, to 16 bits.
// Depth: camera-space Z, background (as the layout defines it) at BMM_BACKGROUND_Z.
// Throws Failure naming the file for: a missing or unreadable file, a corrupt one, a frame of
// no pixels or wider or taller than 65535, missing channels, a depth that is not a finite
// number, an object ID that is not a whole number 0 ... 65535.
Frame ReadFrame(const std::string& path, const ReadOptions& options);

// Reads a grey mask of exactly width x height pixels into a bitmap whose pixels are grey
// (r = g = b) where the file has one channel, the file's colour where it has more; alpha is
// opaque. Throws Failure naming the file, also when its size differs.
BitmapPtr ReadMask(const std::string& path, int width, int height);

// A frame around a bitmap of the renderer (which it takes over): linear colour, channels
// R G B A Z objectId with Z and the IDs taken from its planes when written.
Frame FrameFromBitmap(Bitmap* bitmap, std::string description);

// True when the file reads whole, every line or tile of it decoding (a farm's test of an output
// an earlier run left). OpenEXR files of lines are decoded here, others by the library of formats.
bool FileComplete(const std::string& path);

// Warns about colour the 16-bit pixels clipped, with the --exposure that keeps it.
void ReportClipping(const Frame& frame);

}  // namespace glmapp
