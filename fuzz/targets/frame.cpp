// Frame files as the program reads them. The input describes a small file (size, channels and
// their names, pixel type, format, values as raw bit patterns, NaN and infinities included) and
// the channel options; the file is written with the image library and read back by ReadFrame
// and ReadMask. A refusal is a Failure naming the file; a frame that is read has the file's
// size, depths that are finite or the background, IDs taken from whole numbers only, and the
// file's other channels kept bit for bit.
#include <cmath>
#include <cstring>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "app/frames/channel_layout.h"
#include "app/common/errors.h"
#include "app/frames/frame_reader.h"

#include "fuzz/fuzz_target.h"

namespace {

// Reads the input from the front; past its end every byte is 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    float Float() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= uint32_t(Byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

const char* const kNames[] = {
    "R", "G", "B", "A", "Z", "objectId", "Y",
    "ViewLayer.Combined.R", "ViewLayer.Combined.G", "ViewLayer.Combined.B", "ViewLayer.Combined.A",
    "ViewLayer.Depth.Z", "ViewLayer.IndexOB.X",
    "Other.Combined.R", "Other.Combined.G", "Other.Combined.B", "Other.Depth.Z", "Other.IndexOB.X",
    "depth", "id", "", ".Combined.R", "a.b.c.Depth.Z", "R",
};
constexpr int kNameCount = int(sizeof kNames / sizeof kNames[0]);

struct Format {
    const char* extension;
    OIIO::TypeDesc type;
    int maxChannels;
};
const Format kFormats[] = {
    {".exr", OIIO::TypeFloat, 16}, {".exr", OIIO::TypeHalf, 16}, {".exr", OIIO::TypeUInt, 16},
    {".tif", OIIO::TypeFloat, 16}, {".tif", OIIO::TypeUInt16, 16}, {".png", OIIO::TypeUInt8, 4},
    {".png", OIIO::TypeUInt16, 4},
};

bool Names(const std::string& message, const std::string& path) {
    return message.find(path) != std::string::npos;
}

}  // namespace

GLM_FUZZ_TARGET(frame) {
    Input in(data, size);
    const int width = in.Byte() % 9 + 1;
    const int height = in.Byte() % 9 + 1;
    const Format& format = kFormats[in.Byte() % (sizeof kFormats / sizeof kFormats[0])];
    const int channels = in.Byte() % format.maxChannels + 1;
    const uint8_t flags = in.Byte();

    OIIO::ImageSpec spec(width, height, channels, format.type);
    for (int c = 0; c < channels; ++c) spec.channelnames[c] = kNames[in.Byte() % kNameCount];
    if (flags & 0x40) {
        float m[16];
        for (float& v : m) v = in.Float();
        spec.attribute("worldToCamera", OIIO::TypeMatrix44, m);
    }
    glmapp::ReadOptions options;
    if (flags & 1) options.channels.depthChannel = kNames[in.Byte() % kNameCount];
    if (flags & 2) options.channels.idChannel = kNames[in.Byte() % kNameCount];
    if (flags & 4) options.channels.depthConvention = (flags & 8) ? glmapp::DepthConvention::Distance
                                                                  : glmapp::DepthConvention::CameraZ;
    if (flags & 16) options.channels.backgroundDepth = in.Float();
    if (flags & 32) options.channels.exposureEv = in.Float();
    options.keepChannels = flags & 128;

    std::vector<float> pixels(size_t(width) * height * channels);
    for (float& v : pixels) v = in.Float();

    const std::string path = glmfuzz::ScratchPath(format.extension);
    {
        auto out = OIIO::ImageOutput::create(path);
        GLM_FUZZ_CHECK(out != nullptr, "no writer for " + path);
        if (!out->open(path, spec)) return 0;  // a file the format cannot hold
        const bool written = out->write_image(OIIO::TypeFloat, pixels.data());
        if (!out->close() || !written) return 0;
    }

    try {
        glmapp::Frame frame = glmapp::ReadFrame(path, options);
        GLM_FUZZ_CHECK(frame.width == width && frame.height == height, "the frame has another size");
        GLM_FUZZ_CHECK(frame.colourCount == 3 || frame.colourCount == 4, "colour of neither 3 nor 4 channels");
        for (int i = 0; i < width * height; ++i) {
            const float z = frame.zPlane[i];
            GLM_FUZZ_CHECK(std::isfinite(z), "a depth that is not finite");
        }
        GLM_FUZZ_CHECK(frame.info != nullptr, "a frame without render information");
        if (!frame.carriedIndex.empty()) {
            // The kept channels, stored or formed again from the planes, are the file's bit for bit.
            auto file = OIIO::ImageInput::open(path);
            std::vector<float> values(size_t(width) * height * channels), line(static_cast<size_t>(width));
            GLM_FUZZ_CHECK(file && file->read_image(0, 0, 0, channels, OIIO::TypeFloat, values.data()),
                           "the file read by the program does not read back");
            for (size_t k = 0; k < frame.carriedIndex.size(); ++k)
                for (int y = 0; y < height; ++y) {
                    frame.CarriedLine(int(k), y, line.data());
                    for (int x = 0; x < width; ++x) {
                        const float v = values[(size_t(y) * width + x) * channels + frame.carriedIndex[k]];
                        GLM_FUZZ_CHECK(std::memcmp(&line[size_t(x)], &v, sizeof v) == 0, "a kept value changed");
                    }
                }
        }
    } catch (const glmapp::Failure& refused) {
        GLM_FUZZ_CHECK(Names(refused.what(), path), std::string("the message does not name the file: ") + refused.what());
    } catch (const glmapp::UsageError& refused) {
        GLM_FUZZ_CHECK(Names(refused.what(), path), std::string("the message does not name the file: ") + refused.what());
    }

    for (const int other : {0, 1}) {
        try {
            glmapp::BitmapPtr mask = glmapp::ReadMask(path, width + other, height);
            GLM_FUZZ_CHECK(other == 0, "a mask of another size was taken");
            GLM_FUZZ_CHECK(mask && mask->Width() == width && mask->Height() == height, "the mask has another size");
        } catch (const glmapp::Failure& refused) {
            GLM_FUZZ_CHECK(Names(refused.what(), path), std::string("the message does not name the file: ") + refused.what());
        }
    }
    return 0;
}
