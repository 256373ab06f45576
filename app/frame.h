// A frame as the program holds it: the host's bitmap the filters work on, and what is needed to
// write it back in kind (every channel of its source, its colour encoding, its header).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "app/channel_layout.h"
#include "app/large_buffer.h"
#include "app/pixel_convert.h"
#include "host/bitmap.h"

namespace glmapp {

struct BitmapDeleter {
    void operator()(Bitmap* bitmap) const {
        if (bitmap) bitmap->DeleteThis();
    }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

struct Frame {
    BitmapPtr bitmap;  // the host's bitmap the filters work on
    // Its storage's contents, row 0 first: RGBA16 pixels, camera-space Z, object IDs.
    int width = 0;
    int height = 0;
    BMM_Color_64* pixels = nullptr;
    float* zPlane = nullptr;
    WORD* idPlane = nullptr;
    RenderInfo* info = nullptr;
    BMM_Color_64* Row(int y) const { return pixels + static_cast<size_t>(y) * width; }

    std::string source;  // the file it came from, for messages
    std::string format;  // the reader's format name ("openexr", ...); empty for the renderer's

    // The source's header: its channels (names and formats, in file order) and attributes.
    OIIO::ImageSpec spec;
    ColourChannels colourIndex;  // where the colour lies among the spec's channels
    int colourCount = 4;         // 3 (RGB) or 4 (RGBA)
    bool linear = true;          // scene-linear colour (else display-encoded, sRGB)
    float exposure = 1.0f;       // multiplier the colour was read with, undone on writing

    // The source's other channels, pixel after pixel: value k of a pixel is channel
    // carriedIndex[k] of the spec. Kept for an output that carries every channel (empty
    // otherwise); the colour is the bitmap's.
    std::vector<int> carriedIndex;
    LargeBuffer<float> carried;
    // For frames of the renderer: channels Z and objectId come from the bitmap's planes.
    bool planesAsChannels = false;

    ClipCount clip;                    // what converting the colour to 16 bits clipped
    bool headerWorldToCamera = false;  // the RenderInfo's transform came from the file
};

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

// What a target file name writes: throws UsageError when no image format has its extension.
struct OutputKind {
    std::string format;          // OpenImageIO's format name: "openexr", "png", "tiff", ...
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
