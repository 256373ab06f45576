// Which channels of a frame file hold the colour, the depth and the object IDs, and how the
// depth is to be read.
//
// Recognised without options:
//  (a) `R`, `G`, `B`, `A`, with `Z` holding camera-space Z (negative in front of the camera) and
//      `objectId` the object ID;
//  (b) a multi-layer file as common renderers write it: `<layer>.Combined.R/G/B/A`,
//      `<layer>.Depth.Z` holding the distance along the view axis (positive, 1e10 for the
//      background) and `<layer>.IndexOB.X` the object index as a float. With several layers,
//      the depth and index of the colour's own layer are taken.
// Options name any other channels and say how their depth reads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/frames/pixel_convert.h"

namespace glmapp {

enum class DepthConvention {
    CameraZ,   // camera-space Z: negative in front of the camera
    Distance,  // distance along the view axis: positive in front of the camera
};

// Parses "camera-z" or "distance"; throws UsageError otherwise.
DepthConvention ParseDepthConvention(const std::string& text);
const char* DepthConventionName(DepthConvention convention);

struct ChannelOptions {
    std::string depthChannel;  // empty: recognised by name
    std::string idChannel;     // empty: recognised by name
    std::optional<DepthConvention> depthConvention;  // unset: the recognised layout's
    // Depths whose distance (-Z for camera-z) is at least this are background. Unset: 1e10 for
    // distance layouts, none for camera-z ones.
    std::optional<double> backgroundDepth;
    double exposureEv = 0.0;
};

// The channel options as typed on a command line or stored in a scene; ToOptions checks them.
struct ChannelArgs {
    std::string depthChannel;
    std::string idChannel;
    std::string depthConvention;
    std::optional<double> backgroundDepth;
    double exposureEv = 0;
    ChannelOptions ToOptions() const;  // throws UsageError
};

struct ChannelLayout {
    ColourChannels colour;          // channel indices
    int colourCount = 3;            // 3 (RGB) or 4 (RGBA)
    int depth = -1;                 // channel index, -1 when not asked for
    int id = -1;
    DepthConvention convention = DepthConvention::CameraZ;
    double backgroundDistance = 0;  // +infinity for none
};

// Finds the channels among a file's channel names. needGBuffer: the depth and ID channels are
// required (a mask needs only colour). Throws Failure naming the file, what is missing and the
// channels the file has.
ChannelLayout FindChannels(const std::vector<std::string>& names, const ChannelOptions& options,
                           const std::string& file, bool needGBuffer);

}  // namespace glmapp
