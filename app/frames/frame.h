// A frame as the program holds it: the host's bitmap the filters work on, and what is needed to
// write it back in kind (every channel of its source, its colour encoding, its header).
#pragma once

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

// The kept depth and ID channels where the frame's planes give them again: the depth as the Z
// plane holds it (negated for distances), and where the plane holds the background Z, the one
// value the row's background pixels held; the IDs as the ID plane's whole numbers.
struct FormedChannels {
    int depth = -1;  // k of the depth channel among the carried ones; -1: none is formed
    int id = -1;     // k of the ID channel
    bool distance = false;
    struct Row {
        float background = 0.0f;
        bool depth = false;  // the row's depth is formed, not stored
        bool id = false;
    };
    std::vector<Row> rows;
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
    // otherwise; the colour is the bitmap's): plane k of carried, width x height values, holds
    // channel carriedIndex[k] of the header. Rows of the depth and ID channels that the planes
    // give again bit for bit are left out of it (formed), their pages never touched.
    std::vector<int> carriedIndex;
    LargeBuffer<float> carried;
    FormedChannels formed;
    // Line y of carried channel k, width values into out: as read from the file.
    void CarriedLine(int k, int y, float* out) const;
    // For frames of the renderer: channels Z and objectId come from the bitmap's planes.
    bool planesAsChannels = false;

    ClipCount clip;                    // what converting the colour to 16 bits clipped
    bool headerWorldToCamera = false;  // the RenderInfo's transform came from the file
};

}  // namespace glmapp
