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

    // The source's other channels, pixel after pixel: value k of a pixel is channel
    // carriedIndex[k] of the header. Kept for an output that carries every channel (empty
    // otherwise); the colour is the bitmap's.
    std::vector<int> carriedIndex;
    LargeBuffer<float> carried;
    // For frames of the renderer: channels Z and objectId come from the bitmap's planes.
    bool planesAsChannels = false;

    ClipCount clip;                    // what converting the colour to 16 bits clipped
    bool headerWorldToCamera = false;  // the RenderInfo's transform came from the file
};

}  // namespace glmapp
