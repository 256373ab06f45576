// The blur kernels: the width of a pixel's circle of confusion and the scatter of one pixel
// into the accumulation planes. Plain values in, planes out: no host, no threads, no platform.
// The caller supplies the row locking (a pair of functions), which tests may leave out.
#pragma once

#include <atomic>
#include <cstdint>

#include "settings/filter_settings.h"

namespace glimmerlens {

constexpr int jitterTableSize = 1024;

// Enters and leaves the lock of one frame line. Both null: no locking.
struct RowLocking {
    void* context = nullptr;
    void (*enter)(void* context, int row) = nullptr;
    void (*leave)(void* context, int row) = nullptr;
};

// What a splat reads of the render and writes into. Planes are arrays of height row pointers,
// each to width floats. weightG/B/A exist only with channel offsets on.
struct SplatTarget {
    int width = 0;
    int height = 0;
    int fieldRendering = 0;     // 0 or 1: with 1 a splat reaches only its own field's lines
    float environmentZ = 0.0f;  // a pixel splatted with exactly this depth is environment
    float logCutoff = 0.0f;     // ln(splatCutoff)
    float** accumR = nullptr;
    float** accumG = nullptr;
    float** accumB = nullptr;
    float** accumA = nullptr;
    float** weightR = nullptr;
    float** weightG = nullptr;
    float** weightB = nullptr;
    float** weightA = nullptr;
    RowLocking locking;
    const int32_t* sampleJitter = nullptr;         // jitterTableSize steps, each >= 1
    std::atomic<uint32_t>* jitterCursor = nullptr;  // shared by every worker and both kernels
};

// A worker's scratch for the kernels, allocated once per worker and render (never per pixel).
struct SplatScratch {
    float** splatTable = nullptr;  // TableRows(height) rows of TableColumns(width) floats
};

inline int SplatTableRows(int height) { return height / 2 > 10 ? height / 2 : 10; }
inline int SplatTableColumns(int width) { return width / 2 > 10 ? width / 2 : 10; }

// Blur width in pixels of the frame for a pixel at depth z held in focus at focalDepth.
float BlurWidth(float z, float focalDepth, const FilterSettings& settings, int width);
// The same with the focal depth scaled by the channel's plane offset (3: their mean).
float ChannelBlurWidth(float z, int channel, float focalDepth, const FilterSettings& settings,
                       int width);

// Scatters one pixel's four channels into accumR/G/B/A and weightR.
void SplatPixel(const SplatTarget& target, const FilterSettings& settings, int column, int row,
                float red, float green, float blue, float alpha, float z, float focalDepth,
                SplatScratch& scratch);

// Scatters one channel's value into its colour plane and weight plane.
void SplatChannel(const SplatTarget& target, const FilterSettings& settings, int column,
                  int row, float** colourPlane, float** weightPlane, float value, float z,
                  int channel, float focalDepth, SplatScratch& scratch);

// Which deposit loop the kernels use: the vectorised one (chosen at run time for the processor)
// or the plain scalar one. Both give the same sums; tests and benchmarks compare them.
enum class DepositPath { Vector, Scalar };
void SetDepositPath(DepositPath path);
DepositPath CurrentDepositPath();

}  // namespace glimmerlens
