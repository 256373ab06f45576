// The deposit runs in two forms: a vector loop cloned for the wider vector units and picked
// for the processor at load time, and a plain scalar loop kept as the reference. Compiled
// without -fnon-call-exceptions and with fused multiply-add contraction off (kernels/
// CMakeLists.txt), so both forms round every product and sum the same way.
#include "kernels/deposit_run.h"

#include <atomic>

#include "kernels/splat.h"

namespace glimmerlens {
namespace {

std::atomic<DepositPath> depositPath{DepositPath::Vector};

#define GLM_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#define GLM_SCALAR_ONLY __attribute__((noinline, optimize("no-tree-vectorize")))

GLM_VECTOR_CLONES
void PixelRunVector(float* __restrict accumR, float* __restrict accumG, float* __restrict accumB,
                    float* __restrict accumA, float* __restrict weight,
                    const float* __restrict factors, int count, float red, float green, float blue,
                    float alpha) {
    for (int i = 0; i < count; ++i) {
        const float f = factors[i];
        accumR[i] += red * f;
        accumG[i] += green * f;
        accumB[i] += blue * f;
        accumA[i] += alpha * f;
        weight[i] += f;
    }
}

GLM_SCALAR_ONLY
void PixelRunScalar(float* accumR, float* accumG, float* accumB, float* accumA, float* weight,
                    const float* factors, int count, float red, float green, float blue,
                    float alpha) {
    for (int i = 0; i < count; ++i) {
        const float f = factors[i];
        accumR[i] += red * f;
        accumG[i] += green * f;
        accumB[i] += blue * f;
        accumA[i] += alpha * f;
        weight[i] += f;
    }
}

GLM_VECTOR_CLONES
void ChannelRunVector(float* __restrict colour, float* __restrict weight,
                      const float* __restrict factors, int count, float value) {
    for (int i = 0; i < count; ++i) {
        const float f = factors[i];
        colour[i] += value * f;
        weight[i] += f;
    }
}

GLM_SCALAR_ONLY
void ChannelRunScalar(float* colour, float* weight, const float* factors, int count, float value) {
    for (int i = 0; i < count; ++i) {
        const float f = factors[i];
        colour[i] += value * f;
        weight[i] += f;
    }
}

GLM_VECTOR_CLONES
void FactorLineVector(float* __restrict line, const double* __restrict gauss, double scale,
                      int count) {
    for (int i = 0; i < count; ++i) line[i] = static_cast<float>(scale * gauss[i]);
}

GLM_SCALAR_ONLY
void FactorLineScalar(float* line, const double* gauss, double scale, int count) {
    for (int i = 0; i < count; ++i) line[i] = static_cast<float>(scale * gauss[i]);
}

}  // namespace

void SetDepositPath(DepositPath path) { depositPath.store(path, std::memory_order_relaxed); }

DepositPath CurrentDepositPath() { return depositPath.load(std::memory_order_relaxed); }

namespace detail {

PixelRun CurrentPixelRun() {
    return CurrentDepositPath() == DepositPath::Vector ? &PixelRunVector : &PixelRunScalar;
}

ChannelRun CurrentChannelRun() {
    return CurrentDepositPath() == DepositPath::Vector ? &ChannelRunVector : &ChannelRunScalar;
}

FactorLineFill CurrentFactorLineFill() {
    return CurrentDepositPath() == DepositPath::Vector ? &FactorLineVector : &FactorLineScalar;
}

}  // namespace detail
}  // namespace glimmerlens
