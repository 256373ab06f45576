// The program's own bitmap storage for frames read from files: the kit's in-memory layout
// (RGBA16 rows, a float Z plane, a 16-bit ID plane, row 0 first) in buffers that are not cleared
// first, since the reader fills every value on all threads.
#pragma once

#include "app/frames/large_buffer.h"
#include "host/bitmap.h"

namespace glmapp {

class FrameStorage : public BitmapStorage {
public:
    // Pixels (and, withPlanes, Z and ID planes) of undefined content; a RenderInfo with the
    // defaults. Throws std::bad_alloc.
    FrameStorage(WORD width, WORD height, bool withPlanes);

    WORD Width() override { return width_; }
    WORD Height() override { return height_; }
    RenderInfo* GetRenderInfo() override { return &info_; }
    int GetLinearPixels(int x, int y, int count, BMM_Color_64* pixels) override;
    int PutPixels(int x, int y, int count, const BMM_Color_64* pixels) override;
    int Get16Gray(int x, int y, int count, WORD* values) override;
    void* GetChannel(ULONG channelBit, ULONG& type) override;

    BMM_Color_64* Pixels() { return pixels_.data(); }
    float* ZPlane() { return z_.data(); }   // null without planes
    WORD* IdPlane() { return ids_.data(); }  // null without planes

private:
    bool RunInside(int x, int y, int count) const;
    WORD width_;
    WORD height_;
    LargeBuffer<BMM_Color_64> pixels_;
    LargeBuffer<float> z_;
    LargeBuffer<WORD> ids_;
    RenderInfo info_;
};

}  // namespace glmapp
