// Reading frame files: the file read once, then converted on all threads straight into the
// bitmap, its planes and the kept channels.
#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/common/errors.h"
#include "app/frames/frame_reader.h"
#include "app/frames/exr_frame_header.h"
#include "app/frames/exr_pixels.h"
#include "app/frames/general_formats.h"

#include "app/frames/frame_storage.h"
#include "app/common/parallel.h"

namespace glmapp {

namespace {

constexpr int kMaxSide = 65535;  // the host's bitmaps count pixels in 16 bits

// The first problem found in a frame's values, in reading order, whichever thread meets it.
class FirstProblem {
public:
    void Report(int x, int y, std::string what) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (y < y_ || (y == y_ && x < x_)) {
            x_ = x;
            y_ = y;
            what_ = std::move(what);
        }
    }
    bool Any() {
        std::lock_guard<std::mutex> lock(mutex_);
        return y_ != INT_MAX;
    }
    std::string Text() const {
        return what_ + " at pixel (" + std::to_string(x_) + ", " + std::to_string(y_) + ")";
    }

private:
    std::mutex mutex_;
    int x_ = INT_MAX, y_ = INT_MAX;
    std::string what_;
};

std::string Number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

// What the reader of every format would hide behind "not a ... file": the file's own reason
// (permission, an I/O error) when it cannot be opened or read at all.
void CheckReadable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) throw Failure(path + ": no such file");
        throw Failure(path + ": cannot be read (" + std::strerror(error) + ")");
    }
    if (S_ISDIR(st.st_mode)) throw Failure(path + ": is a folder, not a frame");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char byte;
    const ssize_t got = fd < 0 ? -1 : ::read(fd, &byte, 1);
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (got < 0) throw Failure(path + ": cannot be read (" + std::strerror(error) + ")");
}

// A multi-part file holds more than the one frame the host takes: the filter would see only
// the first part, and writing it back would lose the others.
void RefuseParts(GeneralInput& in, const std::string& path) {
    const int parts = in.Header().GetInt("oiio:subimages", 1);
    if (parts <= 1) return;
    std::string names;
    std::string name;
    for (int k = 0; k < parts && in.PartName(k, name); ++k)
        names += (k ? ", " : "") + (name.empty() ? "part " + std::to_string(k) : "'" + name + "'");
    throw Failure(path + ": the file holds " + std::to_string(parts) + " parts (" + names +
                  "); a frame is one part: write each part to a file of its own");
}

// A file through the general reader, in the library of formats.
std::unique_ptr<GeneralInput> OpenGeneral(const std::string& path) {
    std::string why;
    auto in = Formats("reading " + path).Open(path, why);
    if (!in) throw Failure(path + ": cannot be read as an image" + (why.empty() ? "" : " (" + why + ")"));
    const FrameHeader& spec = in->Header();
    if (spec.deep) throw Failure(path + ": deep images are not supported");
    if (spec.width <= 0 || spec.height <= 0 || spec.depth != 1)
        throw Failure(path + ": the frame has no pixels (" + std::to_string(spec.width) + " x " +
                      std::to_string(spec.height) + ")");
    if (spec.width > kMaxSide || spec.height > kMaxSide)
        throw Failure(path + ": " + std::to_string(spec.width) + " x " +
                      std::to_string(spec.height) + " is larger than the host's 65535 x 65535");
    RefuseParts(*in, path);
    return in;
}

uint64_t ProcValue(const char* file, const char* key) {
    std::ifstream in(file);
    std::string name;
    uint64_t value;
    while (in >> name) {
        if (name == key && in >> value) return value;
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

// The bytes this process may still take: what the machine has free (reclaimable cache and free
// swap counted), within its control group's limit and its address-space limit.
uint64_t AvailableMemory() {
    uint64_t free = (ProcValue("/proc/meminfo", "MemAvailable:") + ProcValue("/proc/meminfo", "SwapFree:")) * 1024;
    std::ifstream cgroup("/proc/self/cgroup");
    std::string line;
    while (std::getline(cgroup, line)) {
        if (line.rfind("0::", 0) != 0) continue;
        const std::string folder = "/sys/fs/cgroup" + line.substr(3);
        std::ifstream maxFile(folder + "/memory.max"), currentFile(folder + "/memory.current");
        uint64_t limit = 0, current = 0;
        if (maxFile >> limit && currentFile >> current) free = std::min(free, limit > current ? limit - current : 0);
    }
    rlimit as {};
    if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
        const uint64_t used = ProcValue("/proc/self/status", "VmSize:") * 1024;
        free = std::min<uint64_t>(free, as.rlim_cur > used ? as.rlim_cur - used : 0);
    }
    return free;
}

std::string GiB(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1u << 30));
    return text;
}

// Refuses a frame whose reading needs more memory than there is, before any of it is taken: a
// header can promise 65535 x 65535 pixels in a file of a few bytes.
// decoderBytes: what decoding takes besides (the general reader's own frame-sized buffer, or
// the direct decoder's scratch).
void CheckMemory(const FrameHeader& spec, size_t stripValues, size_t carriedValues, uint64_t decoderBytes,
                 const std::string& path) {
    const uint64_t pixels = static_cast<uint64_t>(spec.width) * spec.height;
    uint64_t needed = (stripValues + carriedValues) * sizeof(float) +
                      pixels * (sizeof(BMM_Color_64) + sizeof(float) + sizeof(WORD)) + decoderBytes;
    const uint64_t available = AvailableMemory();
    if (needed > available)
        throw OutOfMemory(path + ": the frame (" + std::to_string(spec.width) + " x " + std::to_string(spec.height) +
                          ", " + std::to_string(spec.nchannels) + " channels) needs " + GiB(needed) +
                          " of memory to be read; " + GiB(available) + " are free");
}

// The general reader's own buffer: it decodes into one unless the file's floats are read as
// they stand.
uint64_t GeneralReaderBytes(const FrameHeader& spec) {
    bool allFloat = spec.format == ValueType(ValueType::Float);
    for (const ValueType& format : spec.channelFormats) allFloat = allFloat && format == ValueType(ValueType::Float);
    return !allFloat || spec.tileWidth > 0 ? spec.ImageBytes() : 0;
}

// Rows read at once. The whole frame where its floats fit comfortably: the reader then decodes
// the file's blocks on every thread in one go, while strips of rows leave threads idle at each
// strip's end.
int StripRows(const FrameHeader& spec) {
    const size_t rowBytes = static_cast<size_t>(spec.width) * spec.nchannels * sizeof(float);
    const size_t limit = size_t{1} << 30;
    if (spec.tileWidth > 0 || rowBytes * spec.height <= limit) return spec.height;
    return std::max(16, static_cast<int>(limit / rowBytes) / 16 * 16);
}

// Reads rows [y0, y1) of every channel as floats.
void ReadStrip(GeneralInput& in, const std::string& path, int y0, int y1, float* buffer) {
    std::string why;
    if (!in.ReadRows(y0, y1, buffer, why))
        throw Failure(path + ": the file is damaged or cut short" + (why.empty() ? "" : " (" + why + ")"));
}

bool IsLinear(const FrameHeader& spec) {
    std::string space = spec.GetString("oiio:ColorSpace");
    std::transform(space.begin(), space.end(), space.begin(), [](unsigned char c) { return std::tolower(c); });
    if (space.find("srgb") != std::string::npos || space.find("gamma") != std::string::npos ||
        space == "rec709")
        return false;
    if (space.find("linear") != std::string::npos || space == "acescg") return true;
    return spec.format.IsFloatingPoint();
}

bool SetWorldToCamera(const FrameHeader& spec, RenderInfo& info) {
    // OpenEXR's worldToCamera is an Imath matrix for row vectors, the translation in its fourth
    // row: the convention of Matrix3, which keeps its first three columns.
    const HeaderAttribute* p = spec.Find("worldToCamera");
    if (!p || p->type.aggregate != ValueType::kMatrix44 || p->count != 1 || p->bytes.size() < p->type.Bytes())
        return false;
    double m[16];
    if (p->type.base == ValueType::Float) {
        float f[16];
        std::memcpy(f, p->bytes.data(), sizeof f);
        for (int i = 0; i < 16; ++i) m[i] = f[i];
    } else if (p->type.base == ValueType::Double) {
        std::memcpy(m, p->bytes.data(), sizeof m);
    } else {
        return false;
    }
    auto row = [&](int r) {
        return Point3{static_cast<float>(m[4 * r]), static_cast<float>(m[4 * r + 1]),
                      static_cast<float>(m[4 * r + 2])};
    };
    info.worldToCam = Matrix3(row(0), row(1), row(2), row(3));
    return true;
}

// Storage whose every value the reader writes, with its render information (the defaults) and,
// withPlanes, its planes.
std::unique_ptr<MemoryBitmapStorage> NewStorage(int width, int height, bool withPlanes) {
    auto storage =
        std::make_unique<WatchedStorage>(static_cast<WORD>(width), static_cast<WORD>(height), &FrameAllocator());
    storage->AllocRenderInfo();
    if (withPlanes) storage->CreateChannels(BMM_CHAN_Z | BMM_CHAN_NODE_ID);
    return storage;
}

// Points the frame's pixel and plane views at the storage's contents.
void PointViewsAt(Frame& frame, MemoryBitmapStorage& storage) {
    frame.width = storage.Width();
    frame.height = storage.Height();
    frame.pixels = storage.Row(0);
    frame.zPlane = storage.ZPlane();
    frame.idPlane = storage.IdPlane();
}

// Gives the frame a bitmap over the storage, with its views.
void Attach(Frame& frame, std::unique_ptr<MemoryBitmapStorage> storage) {
    PointViewsAt(frame, *storage);
    frame.info = storage->GetRenderInfo();
    frame.bitmap.reset(new Bitmap(std::move(storage)));
}

// Decodes every chunk of a file the decoder took, on every thread, and hands each decoded
// chunk to use(scratch, first line, line count). The workers keep their scratch from chunk to
// chunk; one on one of the last chunks gives its buffers back at once, beside the others' last
// chunks, rather than all together after them. False with the first damaged chunk's reason;
// with no damage, memory that could not be had throws std::bad_alloc.
template <class Use>
bool DecodeChunks(const ExrPixels& direct, std::string& why, const Use& use) {
    std::mutex scratchMutex;
    std::vector<ExrPixels::ScratchPtr> idle;
    std::mutex damageMutex;
    int damagedChunk = INT_MAX;
    bool outOfMemory = false;
    ParallelEachRow(direct.Chunks(), 0, [&](int chunk) {
        ExrPixels::ScratchPtr scratch;
        {
            std::lock_guard<std::mutex> lock(scratchMutex);
            if (!idle.empty()) {
                scratch = std::move(idle.back());
                idle.pop_back();
            }
        }
        try {
            if (!scratch) scratch = direct.NewScratch();
            int first = 0, count = 0;
            std::string reason;
            if (direct.Decode(chunk, *scratch, first, count, reason)) {
                use(*scratch, first, count);
            } else {
                std::lock_guard<std::mutex> lock(damageMutex);
                if (chunk < damagedChunk) {
                    damagedChunk = chunk;
                    why = reason;
                }
            }
        } catch (const std::bad_alloc&) {
            std::lock_guard<std::mutex> lock(damageMutex);
            outOfMemory = true;
        }
        if (chunk + ImageThreads() >= direct.Chunks()) return;
        std::lock_guard<std::mutex> lock(scratchMutex);
        if (scratch) idle.push_back(std::move(scratch));
    });
    if (outOfMemory && damagedChunk == INT_MAX) throw std::bad_alloc();
    return damagedChunk == INT_MAX;
}

// Every chunk decoded, each line's channels interleaved into values (of width x height pixels;
// null: only decoded).
bool DecodeWhole(const ExrPixels& direct, float* values, size_t pixelValues, std::string& why) {
    return DecodeChunks(direct, why, [&](const ExrPixels::Scratch& scratch, int first, int count) {
        for (int k = 0; values && k < count; ++k)
            direct.Line(scratch, k, values + static_cast<size_t>(first + k) * direct.Width() * pixelValues);
    });
}

}  // namespace

Frame ReadFrameOnce(const std::string& path, const ReadOptions& options) {
    CheckReadable(path);
    // An OpenEXR file of scanlines that the program decodes itself, chunk by chunk on every
    // thread, each chunk converted as soon as it is decoded, and whose header it reads as the
    // general reader would; every other file goes through the general reader, in the library of
    // formats (which also gives every message about a file that does not read).
    FrameHeader spec;
    std::string format;
    std::unique_ptr<ExrPixels> direct;
    std::unique_ptr<GeneralInput> in;
    if (ReadExrHeader(path, spec) == ExrHeaderKind::Direct) direct = ExrPixels::Open(path, spec.channelNames);
    if (direct) {
        format = "openexr";
    } else {
        in = OpenGeneral(path);
        spec = in->Header();
        format = in->FormatName();
    }
    const ChannelLayout layout = FindChannels(spec.channelNames, options.channels, path, true);

    Frame frame;
    frame.source = path;
    frame.format = format;
    frame.header = spec;
    frame.colourIndex = layout.colour;
    frame.colourCount = layout.colourCount;
    frame.linear = IsLinear(spec);
    frame.exposure = ExposureMultiplier(options.channels.exposureEv);
    const int width = spec.width, height = spec.height, nch = spec.nchannels;
    const std::string depthName = spec.channelNames[layout.depth];
    const std::string idName = spec.channelNames[layout.id];

    // Other OpenEXR files of scanlines that the decoder takes (RLE, lines stored bottom to top)
    // are decoded here too, with the general reader's header.
    if (!direct && frame.format == "openexr" && spec.tileWidth == 0) {
        direct = ExrPixels::Open(path, spec.channelNames);
        if (direct) in.reset();
    }
    if (direct && direct->IncreasingLines() && direct->CompressionName() == spec.GetString("compression"))
        frame.exrHeader = direct->Header();

    // A frame read in one go is read before anything else is made, and the reader closed at
    // once: it holds buffers of its own as large as the frame until then.
    const int stripRows = direct ? 0 : StripRows(spec);
    const size_t keptChannels = options.keepChannels ? static_cast<size_t>(std::max(0, nch - layout.colourCount)) : 0;
    const uint64_t decoderBytes =
        direct ? static_cast<uint64_t>(direct->ScratchBytes() + static_cast<size_t>(width) * nch * sizeof(float)) *
                     std::min(ImageThreads(), direct->Chunks())
               : GeneralReaderBytes(spec);
    CheckMemory(spec, static_cast<size_t>(stripRows) * width * nch, keptChannels * width * height, decoderBytes, path);
    LargeBuffer<float> strip(static_cast<size_t>(stripRows) * width * nch);
    if (!direct && stripRows == height) {
        ReadStrip(*in, path, 0, height, strip.data());
        in.reset();
    }

    Attach(frame, NewStorage(width, height, true));
    frame.headerWorldToCamera = SetWorldToCamera(frame.header, *frame.info);
    if (options.keepChannels) {
        for (int c = 0; c < nch; ++c)
            if (std::find(std::begin(layout.colour.offset), std::end(layout.colour.offset), c) ==
                std::end(layout.colour.offset))
                frame.carriedIndex.push_back(c);
        // Room for every line, not cleared: what is not stored is never touched (LargeBuffer).
        frame.carried.Allocate(frame.carriedIndex.size() * static_cast<size_t>(width) * height);
        frame.carriedAt.resize(frame.carriedIndex.size() * static_cast<size_t>(height));
    }
    const int carriedCount = static_cast<int>(frame.carriedIndex.size());
    const bool distance = layout.convention == DepthConvention::Distance;
    FormedChannels& formed = frame.formed;
    for (int k = 0; k < carriedCount; ++k) {
        if (frame.carriedIndex[k] == layout.depth) formed.depth = k;
        if (frame.carriedIndex[k] == layout.id && layout.id != layout.depth) formed.id = k;
    }
    if (formed.depth >= 0) formed.background.resize(static_cast<size_t>(height));
    formed.distance = distance;
    std::atomic<int64_t> storedLines{0};
    const double background = layout.backgroundDistance;

    FirstProblem problem;
    std::mutex totalsMutex;
    size_t inFront = 0;
    // The channels a row's conversion takes (the others are not decoded).
    std::vector<bool> used(static_cast<size_t>(nch), false);
    for (const int c : layout.colour.offset)
        if (c >= 0) used[static_cast<size_t>(c)] = true;
    used[static_cast<size_t>(layout.depth)] = used[static_cast<size_t>(layout.id)] = true;
    for (const int c : frame.carriedIndex) used[static_cast<size_t>(c)] = true;
    // Row y of the frame from its channels, channel c's width values at planes[c]; scratch: width
    // values for the worker's own use.
    auto convertRow = [&](const float* const* planes, int y, ClipCount& clip, size_t& front, float* scratch) {
        const size_t at = static_cast<size_t>(y) * width;
        const int* colour = layout.colour.offset;
        clip.Add(ColourPlanesTo16(planes[colour[0]], planes[colour[1]], planes[colour[2]],
                                  colour[3] >= 0 ? planes[colour[3]] : nullptr, frame.exposure, width, frame.Row(y)));
        const float* depth = planes[layout.depth];
        int bad = -1;
        front += DepthRowToZ(depth, width, distance, background, frame.zPlane + at, bad);
        if (bad >= 0)
            problem.Report(bad, y, "depth channel '" + depthName + "' holds " +
                                       (std::isnan(depth[bad]) ? "not a number" : "an infinite value"));
        const float* ids = planes[layout.id];
        IdRowTo16(ids, width, frame.idPlane + at, bad);
        if (bad >= 0)
            problem.Report(bad, y, "object ID channel '" + idName + "' holds " + Number(ids[bad]) +
                                       " (IDs are whole numbers 0 ... 65535)");
        // The kept channels. The depth and IDs are stored only where the planes just made do not
        // give them back bit for bit (a row's background pixels that held different depths, an ID
        // of -0.0), which each row decides from its own values alone.
        if (carriedCount == 0) return;
        const size_t bytes = static_cast<size_t>(width) * sizeof(float);
        int64_t* lineAt = frame.carriedAt.data() + y;  // kept channel k's at lineAt[k * height]
        int64_t stored = 0;
        for (int k = 0; k < carriedCount; ++k) {
            const float* from = planes[frame.carriedIndex[k]];
            bool given = false;
            if (k == formed.depth) {
                const float* z = frame.zPlane + at;
                const float* far = std::find(z, z + width, BMM_BACKGROUND_Z);
                const float background = far == z + width ? 0.0f : from[far - z];
                formed.background[static_cast<size_t>(y)] = background;
                FormDepthLine(z, width, distance, background, scratch);
                given = std::memcmp(scratch, from, bytes) == 0;
            } else if (k == formed.id) {
                FormIdLine(frame.idPlane + at, width, scratch);
                given = std::memcmp(scratch, from, bytes) == 0;
            }
            lineAt[static_cast<size_t>(k) * height] = given ? -1 : stored++;
        }
        if (stored == 0) return;
        // The row's lines go together after those stored so far, whichever worker stored them.
        const int64_t first = storedLines.fetch_add(stored, std::memory_order_relaxed);
        for (int k = 0; k < carriedCount; ++k) {
            int64_t& line = lineAt[static_cast<size_t>(k) * height];
            if (line < 0) continue;
            line += first;
            std::memcpy(frame.carried.data() + static_cast<size_t>(line) * width, planes[frame.carriedIndex[k]], bytes);
        }
    };
    auto addTotals = [&](const ClipCount& clip, size_t front) {
        std::lock_guard<std::mutex> lock(totalsMutex);
        frame.clip.Add(clip);
        inFront += front;
    };

    // A worker's line of the frame, a channel at a time, for convertRow, and its scratch line.
    struct ChannelLines {
        std::vector<float> values;
        std::vector<const float*> planes;
        int width;
        ChannelLines(int width, int channels)
            : values(static_cast<size_t>(width) * (channels + 1)), planes(static_cast<size_t>(channels)),
              width(width) {
            for (int c = 0; c < channels; ++c) planes[static_cast<size_t>(c)] = Channel(c);
        }
        float* Channel(int c) { return values.data() + static_cast<size_t>(c) * width; }
        float* Scratch() { return Channel(static_cast<int>(planes.size())); }
    };
    if (direct) {
        std::string damage;
        const bool whole = DecodeChunks(*direct, damage, [&](const ExrPixels::Scratch& scratch, int first, int count) {
            ChannelLines line(width, nch);
            ClipCount clip;
            size_t front = 0;
            for (int k = 0; k < count; ++k) {
                for (int c = 0; c < nch; ++c)
                    if (used[static_cast<size_t>(c)])
                        direct->ChannelLine(scratch, k, c, line.Channel(c));
                convertRow(line.planes.data(), first + k, clip, front, line.Scratch());
            }
            addTotals(clip, front);
        });
        if (!whole) throw Failure(path + ": the file is damaged or cut short (" + damage + ")");
        if (problem.Any()) throw Failure(path + ": " + problem.Text());
    }
    for (int y0 = 0; !direct && y0 < height; y0 += stripRows) {
        const int y1 = std::min(height, y0 + stripRows);
        if (in) ReadStrip(*in, path, y0, y1, strip.data());
        ParallelRows(y1 - y0, [&](int begin, int end) {
            ChannelLines line(width, nch);
            ClipCount clip;
            size_t front = 0;
            for (int r = begin; r < end; ++r) {
                // The general reader's pixels, their channels interleaved, a channel at a time.
                const float* p = strip.data() + static_cast<size_t>(r) * width * nch;
                for (int c = 0; c < nch; ++c) {
                    if (!used[static_cast<size_t>(c)]) continue;
                    float* to = line.Channel(c);
                    for (int x = 0; x < width; ++x) to[x] = p[static_cast<size_t>(x) * nch + c];
                }
                convertRow(line.planes.data(), y0 + r, clip, front, line.Scratch());
            }
            addTotals(clip, front);
        });
        if (problem.Any()) throw Failure(path + ": " + problem.Text());
    }
    if (inFront == 0 && layout.convention == DepthConvention::CameraZ)
        std::fprintf(stderr,
                     "Warning: %s: no pixel of depth channel '%s' is in front of the camera "
                     "(camera-z depths are negative there); if it holds distances, add "
                     "--depth-convention distance\n",
                     path.c_str(), depthName.c_str());
    return frame;
}

Frame ReadFrame(const std::string& path, const ReadOptions& options) {
    try {
        return ReadFrameOnce(path, options);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory(path + ": not enough memory to read the frame");
    }
}

BitmapPtr ReadMask(const std::string& path, int width, int height) {
    CheckReadable(path);
    // OpenEXR lines decoded here, as frames are; other files through the general reader.
    FrameHeader spec;
    std::unique_ptr<ExrPixels> direct;
    std::unique_ptr<GeneralInput> in;
    if (ReadExrHeader(path, spec) == ExrHeaderKind::Direct) direct = ExrPixels::Open(path, spec.channelNames);
    if (!direct) {
        in = OpenGeneral(path);
        spec = in->Header();
    }
    if (spec.width != width || spec.height != height)
        throw Failure(path + ": the mask is " + std::to_string(spec.width) + " x " +
                      std::to_string(spec.height) + ", the frame " + std::to_string(width) +
                      " x " + std::to_string(height));
    ColourChannels grey;
    if (spec.nchannels < 3)
        grey.offset[0] = grey.offset[1] = grey.offset[2] = 0;
    else
        grey = FindChannels(spec.channelNames, ChannelOptions(), path, false).colour;
    grey.offset[3] = -1;  // a mask's alpha means nothing to the filter
    LargeBuffer<float> values(static_cast<size_t>(width) * height * spec.nchannels);
    std::string why;
    if (!direct)
        ReadStrip(*in, path, 0, height, values.data());
    else if (!DecodeWhole(*direct, values.data(), spec.nchannels, why))
        throw Failure(path + ": the file is damaged or cut short (" + why + ")");
    auto storage = NewStorage(width, height, false);
    BMM_Color_64* pixels = storage->Row(0);
    ParallelRows(height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            ColourRowTo16(values.data() + static_cast<size_t>(y) * width * spec.nchannels, spec.nchannels,
                          grey, 1.0f, width, pixels + static_cast<size_t>(y) * width);
    });
    return BitmapPtr(new Bitmap(std::move(storage)));
}

Frame FrameFromBitmap(Bitmap* bitmap, std::string description) {
    Frame frame;
    frame.bitmap.reset(bitmap);
    auto* storage = dynamic_cast<MemoryBitmapStorage*>(bitmap->Storage());
    if (!storage || !storage->ZPlane() || !storage->IdPlane())
        throw Failure(description + ": the renderer's frame has no pixels or planes");
    PointViewsAt(frame, *storage);
    frame.info = storage->AllocRenderInfo();
    frame.source = std::move(description);
    // Floats throughout: half floats would not hold the 16 bits of the filtered colour.
    FrameHeader& header = frame.header;
    header.width = header.fullWidth = frame.width;
    header.height = header.fullHeight = frame.height;
    header.nchannels = 6;
    header.format = ValueType::Float;
    header.channelNames = {"R", "G", "B", "A", "Z", "objectId"};
    header.alphaChannel = 3;
    header.zChannel = 4;
    header.SetString("compression", "zip");
    frame.colourIndex.offset[3] = 3;
    frame.colourCount = 4;
    frame.linear = true;
    frame.planesAsChannels = true;
    // The renderer's camera goes with its frames, as a renderer writes it into an EXR header.
    const Matrix3& m = frame.info->worldToCam;
    float values[16];
    for (int r = 0; r < 4; ++r) {
        const Point3 row = m.GetRow(r);
        values[4 * r] = row.x;
        values[4 * r + 1] = row.y;
        values[4 * r + 2] = row.z;
        values[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
    }
    header.Set("worldToCamera", ValueType(ValueType::Float, ValueType::kMatrix44), values);
    return frame;
}

bool FileComplete(const std::string& path) {
    FrameHeader header;
    switch (ReadExrHeader(path, header)) {
        case ExrHeaderKind::Damaged: return false;
        case ExrHeaderKind::Direct: {
            const std::unique_ptr<ExrPixels> direct = ExrPixels::Open(path, header.channelNames);
            if (!direct) break;
            std::string why;
            try {
                return DecodeWhole(*direct, nullptr, 0, why);
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        default: break;
    }
    return Formats("checking " + path).Complete(path);
}

void ReportClipping(const Frame& frame) {
    const size_t finite = frame.clip.clippedPixels - frame.clip.infinitePixels;
    if (finite > 0) {
        // The file's own largest value, and the stops that bring it down to 1.0.
        const double largest = static_cast<double>(frame.clip.largest) / frame.exposure;
        const int stops = -static_cast<int>(std::ceil(std::log2(largest)));
        std::fprintf(stderr,
                     "Warning: %s: %zu pixels have colour above 1.0 (up to %g), which 16-bit pixels "
                     "clip; --exposure %d keeps them\n",
                     frame.source.c_str(), finite, largest, stops);
    }
    if (frame.clip.infinitePixels > 0)
        std::fprintf(stderr,
                     "Warning: %s: %zu pixels have infinite colour, which 16-bit pixels clip to 1.0 "
                     "at any --exposure\n",
                     frame.source.c_str(), frame.clip.infinitePixels);
}

}  // namespace glmapp
