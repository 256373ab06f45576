// Which channels hold colour, depth and IDs.
#include <cmath>

#include <gtest/gtest.h>

#include "app/frames/channel_layout.h"
#include "app/common/errors.h"

namespace glmapp {
namespace {

TEST(ChannelLayout, RecognisesBothLayouts) {
    // Offsets are positions in the list of names. The last argument asks for depth and IDs as well
    // as colour; a bare Z is then taken as camera-space depth with an infinitely far background.
    const ChannelLayout a = FindChannels({"R", "G", "B", "A", "Z", "objectId"}, {}, "a.exr", true);
    EXPECT_EQ(a.colour.offset[0], 0);
    EXPECT_EQ(a.colour.offset[3], 3);
    EXPECT_EQ(a.colourCount, 4);
    EXPECT_EQ(a.depth, 4);
    EXPECT_EQ(a.id, 5);
    EXPECT_EQ(a.convention, DepthConvention::CameraZ);
    EXPECT_TRUE(std::isinf(a.backgroundDistance));

    // The same positions under layered names, but here depth counts as a distance and the
    // background lies at 1e10.
    const ChannelLayout b = FindChannels({"ViewLayer.Combined.R", "ViewLayer.Combined.G", "ViewLayer.Combined.B",
                                          "ViewLayer.Combined.A", "ViewLayer.Depth.Z", "ViewLayer.IndexOB.X"},
                                         {}, "b.exr", true);
    EXPECT_EQ(b.colour.offset[2], 2);
    EXPECT_EQ(b.depth, 4);
    EXPECT_EQ(b.id, 5);
    EXPECT_EQ(b.convention, DepthConvention::Distance);
    EXPECT_EQ(b.backgroundDistance, 1e10);
}

TEST(ChannelLayout, TakesTheColourLayersOwnPasses) {
    // Two view layers; the colour comes from the first with a Combined pass, and so do the passes.
    const std::vector<std::string> names = {"Back.Depth.Z", "Back.IndexOB.X", "Front.Combined.B",
                                            "Front.Combined.G", "Front.Combined.R", "Front.Depth.Z",
                                            "Front.IndexOB.X", "Back.Combined.R", "Back.Combined.G",
                                            "Back.Combined.B"};
    // The first Combined channel is Front.Combined.B at index 2, so Front wins although Back's
    // depth and IDs come earlier, at 0 and 1. Offsets go by meaning, not file order: red is 4,
    // blue 2. Without an alpha channel offset 3 is -1 and the count 3.
    const ChannelLayout layout = FindChannels(names, {}, "two.exr", true);
    EXPECT_EQ(layout.colour.offset[0], 4);
    EXPECT_EQ(layout.colour.offset[2], 2);
    EXPECT_EQ(layout.colour.offset[3], -1);
    EXPECT_EQ(layout.colourCount, 3);
    EXPECT_EQ(layout.depth, 5);
    EXPECT_EQ(layout.id, 6);
}

TEST(ChannelLayout, OptionsNameOtherChannels) {
    // Both channels are named outright, and the convention and background are given too, so only
    // colour is left to be recognised.
    ChannelOptions options;
    options.depthChannel = "depth";
    options.idChannel = "mask.id";
    options.depthConvention = DepthConvention::Distance;
    options.backgroundDepth = 500;
    const ChannelLayout layout = FindChannels({"R", "G", "B", "depth", "mask.id"}, options, "c.tif", true);
    EXPECT_EQ(layout.depth, 3);
    EXPECT_EQ(layout.id, 4);
    EXPECT_EQ(layout.convention, DepthConvention::Distance);
    EXPECT_EQ(layout.backgroundDistance, 500);
    // A named channel of a recognised kind keeps its kind's convention.
    ChannelOptions named;
    // No convention is set here, so the expected one has to follow from the channel's name.
    named.depthChannel = "Other.Depth.Z";
    EXPECT_EQ(FindChannels({"R", "G", "B", "Other.Depth.Z", "objectId"}, named, "d.exr", true).convention,
              DepthConvention::Distance);
}

TEST(ChannelLayout, SaysWhatIsMissingAndWhatThereIs) {
    struct Case {
        std::vector<std::string> names;
        ChannelOptions options;
        const char* says;
    };
    ChannelOptions named;
    // The frame in the last case has a usable Z, but a channel asked for by name is not replaced
    // by another.
    named.depthChannel = "zz";
    const Case cases[] = {
        {{"R", "G", "B", "objectId"}, {}, "no depth channel"},
        {{"R", "G", "B", "Z"}, {}, "no object ID channel"},
        {{"X", "Y2", "Z", "objectId"}, {}, "no colour channels"},
        {{"R", "G", "B", "Z", "objectId"}, named, "no depth channel 'zz'"},
    };
    for (const Case& c : cases) {
        try {
            // Reaching the next line means nothing was thrown. A throw of another type leaves the
            // try block and fails the test through GoogleTest.
            FindChannels(c.names, c.options, "frame.exr", true);
            ADD_FAILURE() << c.says;
        } catch (const Failure& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("frame.exr"), std::string::npos) << text;
            EXPECT_NE(text.find(c.says), std::string::npos) << text;
            EXPECT_NE(text.find(c.names.back()), std::string::npos) << text;  // lists the channels
        }
    }
    // A mask needs colour only.
    EXPECT_NO_THROW(FindChannels({"R", "G", "B"}, {}, "mask.png", false));
    // An unknown word is refused, not replaced by a default.
    EXPECT_THROW(ParseDepthConvention("metres"), UsageError);
}

}  // namespace
}  // namespace glmapp
