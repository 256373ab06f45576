/*
 * Maps a file's channel names to indices for colour, depth and object ID, and turns typed options
 * into checked ones. FindChannels settles the colour first, because the layer found there decides
 * which depth and ID channels FindInLayer prefers. The depth channel's name then suggests how its
 * values read, unless an option says so. ChannelArgs::ToOptions checks the convention and the
 * numbers only; channel names pass through it and meet the file's list in FindChannels.
 */
#include "app/frames/channel_layout.h"

#include <cmath>

#include <algorithm>
#include <limits>

#include "app/common/errors.h"

namespace glmapp {

namespace {

constexpr double kDistanceBackground = 1e10;

int IndexOf(const std::vector<std::string>& names, const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

bool EndsWith(const std::string& s, const std::string& tail) {
    // The size test must come first: the subtraction is unsigned and would wrap for a string
    // shorter than tail. A string equal to tail counts as ending with it.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string ChannelList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    return list.empty() ? "none" : list;
}

// The channel named prefix + tail, where prefix is the colour's layer when one has it.
int FindInLayer(const std::vector<std::string>& names, const std::string& layer,
                const std::string& tail) {
    if (const int exact = IndexOf(names, layer + tail); exact >= 0) return exact;
    // Falls back to the first match in the order of names, whatever its layer, so a colour layer
    // without its own depth or ID can still use another's.
    for (size_t i = 0; i < names.size(); ++i)
        if (EndsWith(names[i], "." + tail) || names[i] == tail) return static_cast<int>(i);
    return -1;
}

}  // namespace

DepthConvention ParseDepthConvention(const std::string& text) {
    if (text == "camera-z") return DepthConvention::CameraZ;
    if (text == "distance") return DepthConvention::Distance;
    throw UsageError("--depth-convention takes camera-z or distance, not '" + text + "'");
}

const char* DepthConventionName(DepthConvention convention) {
    return convention == DepthConvention::CameraZ ? "camera-z" : "distance";
}

ChannelLayout FindChannels(const std::vector<std::string>& names, const ChannelOptions& options,
                           const std::string& file, bool needGBuffer) {
    ChannelLayout layout;

    // Colour: plain R G B, else the first layer whose ".Combined." (or any prefix) has all three.
    std::string colourPrefix;
    bool foundColour = IndexOf(names, "R") >= 0 && IndexOf(names, "G") >= 0 && IndexOf(names, "B") >= 0;
    // Two passes, so that a Combined layer wins wherever it stands: with Diffuse.R, G, B listed
    // before View.Combined.R, G, B, the first pass skips Diffuse and takes View.Combined. The
    // second accepts other prefixes.
    for (int pass = 0; pass < 2 && !foundColour; ++pass) {
        for (const std::string& n : names) {
            if (!EndsWith(n, ".R")) continue;
            // Drops the R but keeps the dot: "View.Combined.R" gives "View.Combined.".
            const std::string prefix = n.substr(0, n.size() - 1);
            if (pass == 0 && !EndsWith(prefix, ".Combined.")) continue;
            if (IndexOf(names, prefix + "G") >= 0 && IndexOf(names, prefix + "B") >= 0) {
                colourPrefix = prefix;
                foundColour = true;
                break;
            }
        }
    }
    if (foundColour) {
        layout.colour.offset[0] = IndexOf(names, colourPrefix + "R");
        layout.colour.offset[1] = IndexOf(names, colourPrefix + "G");
        layout.colour.offset[2] = IndexOf(names, colourPrefix + "B");
        layout.colour.offset[3] = IndexOf(names, colourPrefix + "A");
    } else if (const int grey = IndexOf(names, "Y"); grey >= 0) {
        layout.colour.offset[0] = layout.colour.offset[1] = layout.colour.offset[2] = grey;
        layout.colour.offset[3] = IndexOf(names, "A");
    } else {
        throw Failure(file + ": no colour channels (R, G, B or <layer>.Combined.R, G, B) among " +
                      ChannelList(names));
    }
    layout.colourCount = layout.colour.offset[3] >= 0 ? 4 : 3;
    if (!needGBuffer) return layout;

    // The view layer of the colour: "ViewLayer." of "ViewLayer.Combined.".
    std::string layer;
    // Another kind of colour prefix leaves layer empty, and FindInLayer then tries the bare tail
    // before the layers.
    if (EndsWith(colourPrefix, "Combined."))
        layer = colourPrefix.substr(0, colourPrefix.size() - std::string("Combined.").size());

    // Stays unset when the option names a channel of unfamiliar name, such as "dist"; the
    // convention is then camera-z unless an option sets it.
    std::optional<DepthConvention> recognised;
    if (!options.depthChannel.empty()) {
        layout.depth = IndexOf(names, options.depthChannel);
        if (layout.depth < 0)
            throw Failure(file + ": no depth channel '" + options.depthChannel +
                          "' (--depth-channel); its channels are " + ChannelList(names));
        if (options.depthChannel == "Z") recognised = DepthConvention::CameraZ;
        if (EndsWith(options.depthChannel, "Depth.Z")) recognised = DepthConvention::Distance;
    } else if ((layout.depth = IndexOf(names, "Z")) >= 0) {
        recognised = DepthConvention::CameraZ;
    } else if ((layout.depth = FindInLayer(names, layer, "Depth.Z")) >= 0) {
        recognised = DepthConvention::Distance;
    } else {
        throw Failure(file + ": no depth channel (Z or <layer>.Depth.Z) among " +
                      ChannelList(names) + "; name one with --depth-channel");
    }

    // Without the option, layout.id is assigned twice in one condition; the second search runs
    // only when the first gave -1, so a found objectId is not overwritten.
    if (!options.idChannel.empty()) {
        layout.id = IndexOf(names, options.idChannel);
        if (layout.id < 0)
            throw Failure(file + ": no object ID channel '" + options.idChannel +
                          "' (--id-channel); its channels are " + ChannelList(names));
    } else if ((layout.id = IndexOf(names, "objectId")) < 0 &&
               (layout.id = FindInLayer(names, layer, "IndexOB.X")) < 0) {
        throw Failure(file + ": no object ID channel (objectId or <layer>.IndexOB.X) among " +
                      ChannelList(names) + "; name one with --id-channel");
    }

    layout.convention = options.depthConvention.value_or(recognised.value_or(DepthConvention::CameraZ));
    // Follows the convention settled above, not the channel's name: a Depth.Z channel read as
    // camera-z by option has no background limit by default, while Z read as distance gets 1e10.
    layout.backgroundDistance = options.backgroundDepth.value_or(
        layout.convention == DepthConvention::Distance ? kDistanceBackground
                                                       : std::numeric_limits<double>::infinity());
    return layout;
}

ChannelOptions ChannelArgs::ToOptions() const {
    ChannelOptions options;
    options.depthChannel = depthChannel;
    options.idChannel = idChannel;
    if (!depthConvention.empty()) options.depthConvention = ParseDepthConvention(depthConvention);
    if (backgroundDepth) {
        // Negated so that NaN is refused along with zero and negatives.
        if (!(*backgroundDepth > 0) || !std::isfinite(*backgroundDepth))
            throw UsageError("--background-depth takes a distance above 0");
        options.backgroundDepth = backgroundDepth;
    }
    // NaN compares false with 64, so it needs the finite test; 64 and -64 themselves pass.
    if (!std::isfinite(exposureEv) || std::fabs(exposureEv) > 64)
        throw UsageError("--exposure takes stops between -64 and 64");
    options.exposureEv = exposureEv;
    return options;
}

}  // namespace glmapp
