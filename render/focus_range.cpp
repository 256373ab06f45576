#include <cstddef>
#include <cstring>

#include "host/interface.h"
#include "render/filter_render.h"
#include "render/frame_steps.h"
#include "render/module_state.h"

namespace glimmerlens {

namespace {
// The start values of a search (+-1e30 as floats); a range still holding them found nothing.
constexpr float searchZMin = 1e30f;
constexpr float searchZMax = -1e30f;
}  // namespace

void FilterRender::UpdateFocusRange(TimeValue time) {
    focusZMin = searchZMin;
    focusZMax = searchZMax;
    const auto widen = [this](float z) {
        if (z < focusZMin) focusZMin = z;
        if (z > focusZMax) focusZMax = z;
    };
    const auto keep = [this] {
        lastFocusZMin = focusZMin;
        lastFocusZMax = focusZMax;
    };
    const auto useKept = [this] {
        focusZMin = lastFocusZMin;
        focusZMax = lastFocusZMax;
    };

    BitmapStorage* storage = host.srcmap ? host.srcmap->Storage() : nullptr;
    RenderInfo* info = storage ? storage->GetRenderInfo() : nullptr;

    if (info && settings.linkId == 0) {
        // Node lock: the camera-space Z of the linked nodes' positions at the render time.
        if (settings.linkedNodeCount == 0) return useKept();
        Interface* core = host.Max();
        bool found = false;
        for (int i = 0; core && i < settings.linkedNodeCount; ++i) {
            // A name from a stored block need not be terminated within its field.
            char name[nodeNameSize + 1];
            std::memcpy(name, settings.linkedNodeNames[i], nodeNameSize);
            name[nodeNameSize] = '\0';
            INode* node = core->GetINodeByName(name);
            if (!node) continue;
            const Point3 position = node->GetNodeTM(time, nullptr).GetTrans();
            widen((position * info->worldToCam).z);
            found = true;
        }
        return found ? keep() : useKept();
    }

    // ID lock: the Z values of the pixels that carry the linked object ID.
    if (settings.linkId == 0 || !zPlane || !idPlane || height <= 0) return useKept();
    const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    float zMin = 0.0f, zMax = 0.0f;
    if (!DepthRangeOfId(zPlane, idPlane, pixelCount, static_cast<uint32_t>(settings.linkId), zMin, zMax))
        return useKept();
    widen(zMin);
    widen(zMax);
    keep();
}

}  // namespace glimmerlens
