// The host's VP queue: filter events in order, each filtering the frame in place, so that each
// event's output is the next one's input.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/frames/frame.h"
#include "app/hosting/module_loader.h"

namespace glmapp {

class ProgressWindow;

struct QueueEvent {
    std::string name;
    FilterPtr filter;
    std::string maskPath;  // empty for none; may hold a frame field (expanded per frame)

    // The mask last read, kept while its path and size stay the same.
    BitmapPtr mask;
    std::string maskLoaded;
};

// The configuration block a filter holds (ConfigBlockSize, then SaveConfigBlock).
// Throws Failure when the filter gives none.
std::vector<uint8_t> SaveBlock(ImageFilter& filter);
// Hands the block to the filter. Throws Failure (naming context) when it is refused.
void LoadBlock(ImageFilter& filter, const std::vector<uint8_t>& block, const std::string& context);

// Runs every event on the frame (frameNumber expands mask patterns). Before each event the
// frame's bitmap is the filter's source and its mask (if any) the filter's mask. Throws Failure
// naming the frame and the event when a filter fails or a mask cannot be read, Interrupted when
// the user asked to stop (the frame is then incomplete and must not be written).
void RunQueue(std::span<QueueEvent> events, Frame& frame, int frameNumber, ProgressWindow* progress);

}  // namespace glmapp
