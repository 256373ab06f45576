// Writing frames: the filtered 16-bit colour back to the target's kind, converted on all
// threads and handed to the writer whole, through a temporary file renamed into place.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "app/common/errors.h"
#include "app/frames/frame_writer.h"
#include "app/frames/exr_pixels.h"
#include "app/frames/frame_storage.h"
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

}  // namespace

// The depth and IDs of the rows the reader did not store are formed again from the planes. This
// relies on nothing changing a read frame's Z and ID planes between the read and the write: the
// filter module only reads them (it puts pixels alone), and nothing else of the program writes
// into a frame's planes once it is read (the previews scale into bitmaps of their own).
void Frame::CarriedLine(int k, int y, float* out) const {
    const int64_t line = carriedAt[static_cast<size_t>(k) * height + y];
    const size_t at = static_cast<size_t>(y) * width;
    if (line >= 0)
        std::copy_n(carried.data() + static_cast<size_t>(line) * width, width, out);
    else if (k == formed.depth)
        FormDepthLine(zPlane + at, width, formed.distance, formed.background[static_cast<size_t>(y)], out);
    else
        FormIdLine(idPlane + at, width, out);
}

namespace {

// The lines of an output that carries every channel, a channel at a time: output channel k of
// line y, width values.
class CarriedLines {
public:
    // converted: the colour as floats, re-encoded for the target (null: from the frame's pixels).
    CarriedLines(const Frame& frame, std::vector<ChannelSource> sources, const LargeBuffer<float>* converted)
        : frame_(frame), sources_(std::move(sources)), converted_(converted),
          colourScale_(1.0f / (65535.0f * frame.exposure)) {}

    void operator()(int y, int k, float* o) const {
        const int width = frame_.width, cc = frame_.colourCount;
        const size_t at = static_cast<size_t>(y) * width;
        const ChannelSource s = sources_[static_cast<size_t>(k)];
        switch (s.kind) {
            case ChannelSource::Colour: {
                if (converted_) {
                    const float* c = converted_->data() + at * cc + s.index;
                    for (int x = 0; x < width; ++x, c += cc) o[x] = *c;
                    break;
                }
                // As Row16ToColour makes them: the exposure undone on red, green and blue.
                const BMM_Color_64* p = frame_.Row(y);
                WORD BMM_Color_64::*const component[] = {&BMM_Color_64::r, &BMM_Color_64::g, &BMM_Color_64::b,
                                                         &BMM_Color_64::a};
                WORD BMM_Color_64::*const w = component[s.index];
                const float scale = s.index == 3 ? 1.0f / 65535.0f : colourScale_;
                for (int x = 0; x < width; ++x) o[x] = p[x].*w * scale;
                break;
            }
            case ChannelSource::Carried: frame_.CarriedLine(s.index, y, o); break;
            case ChannelSource::Depth: std::copy_n(frame_.zPlane + at, width, o); break;
            case ChannelSource::Id:
                for (int x = 0; x < width; ++x) o[x] = static_cast<float>(frame_.idPlane[at + x]);
                break;
        }
    }

    // Whether the lines come from the pixels and the kept channels alone (not the planes).
    bool PixelsAndKept() const {
        return !converted_ && std::all_of(sources_.begin(), sources_.end(), [](const ChannelSource& s) {
                   return s.kind == ChannelSource::Colour || s.kind == ChannelSource::Carried;
               });
    }

private:
    const Frame& frame_;
    const std::vector<ChannelSource> sources_;
    const LargeBuffer<float>* converted_;
    const float colourScale_;
};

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
    frame.carriedAt = {};
    frame.formed = FormedChannels();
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

}  // namespace

// The output's first chunks encoded and written while a filter puts the frame's last rows. A
// chunk is taken once its rows are put; the rows must come in order, each in one put: the first
// put that is not the next row's ends the writing ahead (waiting for the chunks in hand, so that
// none reads a row as it changes), and the frame is written after the filter as it would have
// been. Four workers: the module puts its rows as its bands end, from some tens of milliseconds
// before the filter's end, and four keep up with them (two left half the chunks to the end);
// each worker's buffers (about 1.1 MB) come on top of the filter's own memory at its peak.
class WriteAhead final : public RowWatch {
public:
    WriteAhead(Frame& frame, WatchedStorage& storage, std::string target, ExrOutput output,
               std::vector<ChannelSource> sources)
        : storage_(storage), target_(std::move(target)), output_(std::move(output)), height_(frame.height),
          lines_(frame, std::move(sources), nullptr) {
        for (int k = 0; k < kWorkers; ++k) workers_.emplace_back([this, k] { Work(k == 0); });
        storage_.Watch(this);
    }
    ~WriteAhead() override {
        Stop();
        Join();
    }

    // The next row in order, the usual case, takes no lock: no worker reads a row not yet put,
    // and the workers are woken once a chunk's rows are all in (the module puts its rows while
    // its bands work, and a lock taken at every row held up its thread behind the workers).
    void Putting(int y) override {
        if (y == nextRow_.load(std::memory_order_relaxed)) return;
        std::unique_lock<std::mutex> lock(mutex_);
        if (abandoned_ || y == nextRow_.load(std::memory_order_relaxed)) return;
        abandoned_ = true;
        wake_.notify_all();
        // No worker may be reading a row as it changes.
        idle_.wait(lock, [&] { return inFlight_ == 0; });
    }
    void Put(int y, bool done) override {
        if (!done) {
            std::lock_guard<std::mutex> lock(mutex_);
            abandoned_ = true;
            wake_.notify_all();
            return;
        }
        const int next = y + 1;
        nextRow_.store(next, std::memory_order_release);
        const int perChunk = perChunk_.load(std::memory_order_acquire);
        if (perChunk == 0 || (next % perChunk != 0 && next != height_)) return;
        // Taken so that a worker between its look at the rows and its wait cannot miss the news.
        std::lock_guard<std::mutex> lock(mutex_);
        if (next == height_)
            wake_.notify_all();
        else
            wake_.notify_one();  // one chunk more: one worker
    }

    // Ends the taking of chunks (those in hand are still encoded): the first chunk not taken, -1
    // when the frame must be written anew (the rows did not come in order, or the file could
    // not be started).
    int Stop() {
        std::unique_lock<std::mutex> lock(mutex_);
        // Once only: after the first, the frame may be gone.
        if (!stopped_) storage_.Watch(nullptr);
        stopped_ = true;
        wake_.notify_all();
        if (!abandoned_) {
            // The file is made by now, unless that is still under way.
            wake_.wait(lock, [&] { return ready_; });
            if (writer_) return claimed_;
        }
        lock.unlock();
        Join();
        return -1;
    }
    // Waits for the chunks in hand.
    void Join() {
        for (std::thread& t : workers_)
            if (t.joinable()) t.join();
    }
    // After Stop: the chunks left encoded and the file ended, its buffers given back (in the
    // background, while the commit waits for the disk).
    void Finish(int first) {
        writer_->EncodeFrom(first);
        Join();
        writer_->End();
        writer_.reset();
    }
    PendingOutput& Pending() { return *pending_; }

private:
    static constexpr int kWorkers = 4;

    // The first worker makes the file and writes its header (while the filter runs, not after
    // it); all then encode the chunks whose rows are in.
    void Work(bool makes) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (makes) {
            lock.unlock();
            std::unique_ptr<PendingOutput> pending;
            std::unique_ptr<ExrWriter> writer;
            try {
                pending = std::make_unique<PendingOutput>(target_);
                writer = std::make_unique<ExrWriter>(output_, [this](int y, int k, float* o) { lines_(y, k, o); },
                                                     *pending, target_, kWorkers);
            } catch (...) {
                writer.reset();
                pending.reset();  // the write after the filter tries again, and says why it fails
            }
            lock.lock();
            pending_ = std::move(pending);
            writer_ = std::move(writer);
            perChunk_.store(writer_ ? writer_->LinesPerChunk() : 0, std::memory_order_release);
            if (!writer_) abandoned_ = true;
            ready_ = true;
            wake_.notify_all();
        }
        for (;;) {
            wake_.wait(lock, [&] { return stopped_ || abandoned_ || (ready_ && claimed_ < Complete()); });
            if (stopped_ || abandoned_) return;
            const int chunk = claimed_++;
            ++inFlight_;
            lock.unlock();
            writer_->Encode(chunk);
            lock.lock();
            if (--inFlight_ == 0) idle_.notify_all();
        }
    }
    // Chunks whose rows are all in.
    int Complete() const {
        const int next = nextRow_.load(std::memory_order_acquire);
        return next == height_ ? writer_->Chunks() : next / perChunk_.load(std::memory_order_relaxed);
    }

    WatchedStorage& storage_;
    const std::string target_;
    const ExrOutput output_;
    const int height_;
    const CarriedLines lines_;
    std::unique_ptr<PendingOutput> pending_;
    std::unique_ptr<ExrWriter> writer_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    // nextRow_: the first row not yet put (written by the putting thread alone); perChunk_: the
    // file's lines a chunk, 0 until the file is made.
    std::atomic<int> nextRow_{0}, perChunk_{0};
    int claimed_ = 0, inFlight_ = 0;
    bool ready_ = false, abandoned_ = false, stopped_ = false;
};

void WriteAheadEnd::operator()(WriteAhead* ahead) const { delete ahead; }

namespace {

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

bool ExrTarget(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".exr";
}

}  // namespace

OutputKind OutputKindOf(const std::string& path) {
    // OpenEXR targets are the program's own; the library of formats knows every other.
    const std::string ext = std::filesystem::path(path).extension().string();
    OutputKind kind;
    kind.format = ExrTarget(path) ? "openexr" : Formats("writing " + path).OutputFormat(path);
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

WriteAheadPtr StartWrite(Frame& frame, const std::string& target) {
    auto* storage = frame.bitmap ? dynamic_cast<WatchedStorage*>(frame.bitmap->Storage()) : nullptr;
    if (!storage || !ExrTarget(target) || !frame.linear) return nullptr;
    std::vector<ChannelSource> sources;
    const FrameHeader spec = CarryingSpec(frame, sources);
    std::optional<ExrOutput> direct = DirectOutput(frame, spec, false);
    if (!direct || !CarriedLines(frame, sources, nullptr).PixelsAndKept()) return nullptr;
    try {
        return WriteAheadPtr(new WriteAhead(frame, *storage, target, std::move(*direct), std::move(sources)));
    } catch (const std::system_error&) {
        return nullptr;  // no threads: written after the filter
    }
}

void WriteFrame(Frame& frame, const std::string& target, bool lastUse, WriteAheadPtr ahead) {
    if (ahead) {
        const int first = ahead->Stop();
        if (first >= 0) {
            ahead->Finish(first);
            CommitReleasing(ahead->Pending(), lastUse ? &frame : nullptr);
            return;
        }
        ahead.reset();  // its file removed; the frame is written anew
    }
    const OutputKind kind = OutputKindOf(target);
    const bool convert = frame.linear != kind.linear;
    const int width = frame.width, height = frame.height;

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
        LargeBuffer<float> colour;
        if (convert) colour = ColourAsFloats(frame, convert, kind, target);
        const CarriedLines lines(frame, sources, convert ? &colour : nullptr);
        auto channelLine = [&lines](int y, int k, float* o) { lines(y, k, o); };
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
