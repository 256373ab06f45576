// A frame as the program holds it: the host's bitmap the filters work on, and what is needed to
// write it back in kind (every channel of its source, its colour encoding, its header).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/frames/channel_layout.h"
#include "app/frames/frame_header.h"
#include "app/frames/large_buffer.h"
#include "app/frames/pixel_convert.h"
#include "host/bitmap.h"

namespace glmapp {

class ExrHeader;

struct BitmapDeleter {
    void operator()(Bitmap* bitmap) const {
        if (bitmap) bitmap->DeleteThis();
    }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

// The kept depth and ID channels where the frame's planes give them back: the depth as the Z
// plane holds it (negated for distances), and where the plane holds the background Z, the one
// value the row's background pixels held; the IDs as the ID plane's whole numbers.
struct FormedChannels {
    int depth = -1;  // k of the depth channel among the kept ones; -1: none
    int id = -1;     // k of the ID channel
    bool distance = false;
    std::vector<float> background;  // row y: what the depth held where the Z plane holds the background
};

// A line of depth from the Z plane's line z.
inline void FormDepthLine(const float* z, int count, bool distance, float background, float* out) {
    for (int x = 0; x < count; ++x)
        out[x] = z[x] == BMM_BACKGROUND_Z ? background : distance ? -z[x] : z[x];
}

// A line of IDs from the ID plane's line.
inline void FormIdLine(const WORD* ids, int count, float* out) {
    for (int x = 0; x < count; ++x) out[x] = static_cast<float>(ids[x]);
}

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

    // The source's header: its channels (names and formats, in the order the values are read)
    // and attributes.
    FrameHeader header;
    // An OpenEXR source's own header, when it was decoded directly: its attributes are copied
    // as they stand into an OpenEXR output.
    std::shared_ptr<const ExrHeader> exrHeader;
    ColourChannels colourIndex;  // where the colour lies among the header's channels
    int colourCount = 4;         // 3 (RGB) or 4 (RGBA)
    bool linear = true;          // scene-linear colour (else display-encoded, sRGB)
    float exposure = 1.0f;       // multiplier the colour was read with, undone on writing

    // The source's other channels, kept for an output that carries every channel (empty
    // otherwise; the colour is the bitmap's): kept channel k is channel carriedIndex[k] of the
    // header. Only the lines the planes do not give back bit for bit are stored, width values
    // each, packed in the order the rows were converted (the rest of the buffer's pages never
    // touched): line y of kept channel k is line carriedAt[k * height + y] of carried, or formed
    // again from the planes where that is -1.
    std::vector<int> carriedIndex;
    LargeBuffer<float> carried;
    std::vector<int64_t> carriedAt;
    FormedChannels formed;
    // Line y of kept channel k, width values into out: as read from the file.
    void CarriedLine(int k, int y, float* out) const;
    // For frames of the renderer: channels Z and objectId come from the bitmap's planes.
    bool planesAsChannels = false;

    ClipCount clip;                    // what converting the colour to 16 bits clipped
    bool headerWorldToCamera = false;  // the RenderInfo's transform came from the file
};

}  // namespace glmapp
