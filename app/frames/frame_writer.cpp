// Writing frames: the filtered 16-bit colour back to the target's kind, converted on all
// threads and handed to the writer whole, through a temporary file renamed into place.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "app/common/errors.h"
#include "app/frames/frame_writer.h"
#include "app/frames/exr_pixels.h"
#include "app/frames/general_formats.h"

#include "app/frames/output_file.h"
#include "app/common/parallel.h"

namespace glmapp {

namespace {

// Writers stamp the time of writing into DateTime unless the header has one; an empty one
// stamps nothing, so that the same frame written again is the same file. A source's own time
// is kept.
void NoWritingTime(FrameHeader& spec) {
    if (spec.GetString("DateTime").empty()) spec.SetString("DateTime", "");
}

// Writes the image through the general writer of target's format, into the pending file.
void GeneralWrite(const std::string& target, PendingOutput& pending, const FrameHeader& header, ValueType::Base type,
                  const void* values, int64_t xstride = 0) {
    PendingSink sink(pending);
    const std::string failure =
        Formats("writing " + target).Write(target, pending.TempPath(), sink, header, type, values, xstride);
    if (!failure.empty()) throw Failure(failure);
}

// Where an output channel's values come from.
struct ChannelSource {
    enum Kind { Colour, Carried, Depth, Id } kind;
    int index;  // colour component 0 ... 3, or carried value k
};

// The header of an output that carries every channel (OpenEXR): the source's, with the
// channels the frame still has. Colour channels stored as integers become half floats; the
// encoding is scene-linear.
FrameHeader CarryingSpec(const Frame& frame, std::vector<ChannelSource>& sources) {
    FrameHeader spec = frame.header;
    std::vector<std::string> names;
    std::vector<ValueType> formats;
    int alpha = -1, depth = -1;
    for (int c = 0; c < frame.header.nchannels; ++c) {
        ValueType format = frame.header.ChannelFormat(c);
        int component = -1;
        for (int k = 0; k < frame.colourCount; ++k)
            if (frame.colourIndex.offset[k] == c && component < 0) component = k;
        const auto carried = std::find(frame.carriedIndex.begin(), frame.carriedIndex.end(), c);
        if (component >= 0) {
            sources.push_back({ChannelSource::Colour, component});
            if (!format.IsFloatingPoint()) format = ValueType::Half;
        } else if (frame.planesAsChannels && frame.header.channelNames[c] == "Z") {
            sources.push_back({ChannelSource::Depth, 0});
        } else if (frame.planesAsChannels && frame.header.channelNames[c] == "objectId") {
            sources.push_back({ChannelSource::Id, 0});
        } else if (carried != frame.carriedIndex.end() && !frame.carried.empty()) {
            sources.push_back({ChannelSource::Carried, static_cast<int>(carried - frame.carriedIndex.begin())});
            if (!format.IsFloatingPoint() && format.base != ValueType::UInt32) format = ValueType::Float;
        } else {
            continue;  // a grey source's one channel taken twice, or channels not kept
        }
        if (c == frame.header.alphaChannel || (component == 3 && alpha < 0)) alpha = static_cast<int>(names.size());
        if (c == frame.header.zChannel) depth = static_cast<int>(names.size());
        names.push_back(frame.header.channelNames[c]);
        formats.push_back(format);
    }
    spec.nchannels = static_cast<int>(names.size());
    spec.channelNames = names;
    // One format for all channels is said once: the writer's per-channel path is slower.
    spec.format = formats[0];
    spec.channelFormats.clear();
    if (std::any_of(formats.begin(), formats.end(), [&](ValueType f) { return f != formats[0]; }))
        spec.channelFormats = formats;
    spec.alphaChannel = alpha;
    spec.zChannel = depth;
    // The source's compression, at deflate's fastest level for zip: the files come out within a
    // percent of the default level's size, written markedly faster, and read the same anywhere.
    std::string compression = frame.header.GetString("compression");
    if (compression.empty() || frame.format != "openexr") compression = "zip";
    if (compression == "zip" || compression == "zips") compression += ":1";
    spec.SetString("compression", compression);
    spec.SetString("oiio:ColorSpace", "Linear");
    spec.Erase("oiio:BitsPerSample");
    spec.Erase("oiio:subimages");
    // What describes the source file rather than the frame: its MIP levels (one level is
    // written) and what was computed from its pixels (a texture cache takes a file by its hash).
    for (const char* derived : {"textureformat", "wrapmodes", "fovcot", "openexr:levelmode", "openexr:roundingmode",
                                "oiio:SHA-1", "oiio:AverageColor", "oiio:ConstantColor", "oiio:updirection",
                                "oiio:sampleborder"})
        spec.Erase(derived);
    NoWritingTime(spec);
    return spec;
}

// The header of a display output: the colour only, 16 bits where the format has them.
FrameHeader DisplaySpec(const Frame& frame) {
    FrameHeader spec;
    spec.width = spec.fullWidth = frame.width;
    spec.height = spec.fullHeight = frame.height;
    spec.nchannels = frame.colourCount;
    spec.format = ValueType::UInt16;
    spec.channelNames = {"R", "G", "B"};
    if (frame.colourCount == 4) spec.channelNames.push_back("A");
    spec.alphaChannel = frame.colourCount == 4 ? 3 : -1;
    spec.SetString("oiio:ColorSpace", "sRGB");
    NoWritingTime(spec);
    return spec;
}

// The frame's colour as floats, colourCount per pixel, the exposure undone and, with convert,
// re-encoded from the frame's encoding into the target's.
LargeBuffer<float> ColourAsFloats(const Frame& frame, bool convert, const OutputKind& kind,
                                  const std::string& target) {
    const int cc = frame.colourCount, width = frame.width;
    LargeBuffer<float> colour(static_cast<size_t>(frame.width) * frame.height * cc);
    ParallelRows(frame.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            Row16ToColour(frame.Row(y), width, frame.exposure, cc, colour.data() + static_cast<size_t>(y) * width * cc);
    });
    if (convert) {
        const char* from = frame.linear ? "linear" : "sRGB";
        const char* to = kind.linear ? "linear" : "sRGB";
        const std::string why = Formats("converting colour for " + target)
                                    .ConvertColour(colour.data(), frame.width, frame.height, cc, from, to);
        if (!why.empty())
            throw Failure("cannot write " + target + ": converting colour from " + from + " to " + to + " failed (" +
                          why + ")");
    }
    return colour;
}

// A frame written for the last time gives back its memory as soon as its values are taken.
void ReleaseFrame(Frame& frame) {
    frame.bitmap.reset();
    frame.pixels = nullptr;
    frame.zPlane = nullptr;
    frame.idPlane = nullptr;
    frame.info = nullptr;
    frame.carried = LargeBuffer<float>();
}

// Commits the pending output; a frame given is released meanwhile, on a thread of its own (its
// tens of megabytes take a millisecond to give back, while the commit waits for the disk).
void CommitReleasing(PendingOutput& pending, Frame* frame) {
    std::optional<std::thread> release;
    if (frame) {
        try {
            release.emplace([frame] { ReleaseFrame(*frame); });
        } catch (const std::system_error&) {
            ReleaseFrame(*frame);
        }
    }
    try {
        pending.Commit();
    } catch (...) {
        if (release) release->join();
        throw;
    }
    if (release) release->join();
}

// The program's own OpenEXR writer takes an output whose header it can make as the general
// library would: from an OpenEXR source it decoded itself, or for a frame of the renderer, in
// half or float channels and a compression it writes, with no colour conversion.
std::optional<ExrOutput> DirectOutput(const Frame& frame, const FrameHeader& spec, bool convert) {
    if (convert || (!frame.exrHeader && !frame.planesAsChannels)) return std::nullopt;
    ExrOutput output;
    output.width = spec.width;
    output.height = spec.height;
    std::string compression = spec.GetString("compression");
    if (const size_t colon = compression.find(':'); colon != std::string::npos) compression.resize(colon);
    if (!ExrWrites(compression)) return std::nullopt;
    output.compression = compression;
    for (int c = 0; c < spec.nchannels; ++c) {
        const ValueType format = spec.ChannelFormat(c);
        if (format != ValueType(ValueType::Half) && format != ValueType(ValueType::Float)) return std::nullopt;
        output.channels.push_back({spec.channelNames[c], format == ValueType(ValueType::Half)});
    }
    output.source = frame.exrHeader.get();
    if (!output.source) {
        const HeaderAttribute* m = spec.Find("worldToCamera");
        const bool floats = m && m->type == ValueType(ValueType::Float, ValueType::kMatrix44) && m->bytes.size() >= 64;
        output.worldToCamera = floats ? reinterpret_cast<const float*>(m->bytes.data()) : nullptr;
    }
    return output;
}

}  // namespace

OutputKind OutputKindOf(const std::string& path) {
    // OpenEXR targets are the program's own; the library of formats knows every other.
    const std::string ext = std::filesystem::path(path).extension().string();
    std::string lower = ext;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    OutputKind kind;
    kind.format = lower == ".exr" ? "openexr" : Formats("writing " + path).OutputFormat(path);
    if (kind.format.empty())
        throw UsageError(path + ": no image format writes files ending in '" + ext + "' (use .exr, .tif, .png, ...)");
    kind.carriesChannels = kind.format == "openexr";
    kind.linear = kind.format == "openexr" || kind.format == "hdr";
    return kind;
}

bool SameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(fs::absolute(a), ec) == fs::weakly_canonical(fs::absolute(b), ec);
}

void WriteFrame(Frame& frame, const std::string& target, bool lastUse) {
    const OutputKind kind = OutputKindOf(target);
    const bool convert = frame.linear != kind.linear;
    const int width = frame.width, height = frame.height, cc = frame.colourCount;

    PendingOutput pending(target);
    if (!kind.carriesChannels) {
        FrameHeader spec = DisplaySpec(frame);
        // Written through a proxy, the TIFF writer loses its directory when it adds the EXIF
        // block that holds the colour space; 16-bit TIFF colour without one reads as sRGB.
        if (kind.format == "tiff") spec.Erase("oiio:ColorSpace");
        if (!convert && frame.exposure == 1.0f) {
            // The host's pixels are the file's: 16-bit RGB(A), read with the pixel's stride.
            GeneralWrite(target, pending, spec, ValueType::UInt16, frame.pixels, sizeof(BMM_Color_64));
        } else {
            const LargeBuffer<float> colour = ColourAsFloats(frame, convert, kind, target);
            GeneralWrite(target, pending, spec, ValueType::Float, colour.data());
        }
    } else {
        std::vector<ChannelSource> sources;
        const FrameHeader spec = CarryingSpec(frame, sources);
        const int nout = spec.nchannels;
        const int carriedCount = static_cast<int>(frame.carriedIndex.size());
        LargeBuffer<float> colour;
        if (convert) colour = ColourAsFloats(frame, convert, kind, target);
        // Output channel k of line y: width values.
        const float colourScale = 1.0f / (65535.0f * frame.exposure), alphaScale = 1.0f / 65535.0f;
        auto channelLine = [&](int y, int k, float* o) {
            const size_t at = static_cast<size_t>(y) * width;
            const ChannelSource s = sources[static_cast<size_t>(k)];
            switch (s.kind) {
                case ChannelSource::Colour: {
                    if (convert) {
                        const float* c = colour.data() + at * cc + s.index;
                        for (int x = 0; x < width; ++x, c += cc) o[x] = *c;
                        break;
                    }
                    // As Row16ToColour makes them: the exposure undone on red, green and blue.
                    const BMM_Color_64* p = frame.Row(y);
                    WORD BMM_Color_64::*const component[] = {&BMM_Color_64::r, &BMM_Color_64::g, &BMM_Color_64::b,
                                                             &BMM_Color_64::a};
                    WORD BMM_Color_64::*const w = component[s.index];
                    const float scale = s.index == 3 ? alphaScale : colourScale;
                    for (int x = 0; x < width; ++x) o[x] = p[x].*w * scale;
                    break;
                }
                case ChannelSource::Carried: {
                    const float* c = frame.carried.data() + at * carriedCount + s.index;
                    for (int x = 0; x < width; ++x, c += carriedCount) o[x] = *c;
                    break;
                }
                case ChannelSource::Depth: std::copy_n(frame.zPlane + at, width, o); break;
                case ChannelSource::Id:
                    for (int x = 0; x < width; ++x) o[x] = static_cast<float>(frame.idPlane[at + x]);
                    break;
            }
        };
        if (std::optional<ExrOutput> direct = DirectOutput(frame, spec, convert)) {
            // Encoded here, line after line on every thread, straight from the frame.
            WriteExr(*direct, channelLine, pending, target);
            CommitReleasing(pending, lastUse ? &frame : nullptr);
            return;
        }
        LargeBuffer<float> all(static_cast<size_t>(width) * height * nout);
        ParallelRows(height, [&](int begin, int end) {
            std::vector<float> values(static_cast<size_t>(width));
            for (int y = begin; y < end; ++y) {
                float* line = all.data() + static_cast<size_t>(y) * width * nout;
                for (int k = 0; k < nout; ++k) {
                    channelLine(y, k, values.data());
                    for (int x = 0; x < width; ++x) line[static_cast<size_t>(x) * nout + k] = values[x];
                }
            }
        });
        if (lastUse) {
            // Everything is in the output's buffer now; the writer's own buffers come next.
            ReleaseFrame(frame);
            colour = LargeBuffer<float>();
        }
        GeneralWrite(target, pending, spec, ValueType::Float, all.data());
    }
    pending.Commit();
}

}  // namespace glmapp
