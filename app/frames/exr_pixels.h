// OpenEXR files coded chunk by chunk, each chunk on whichever thread takes it, straight from
// and to the file: no frame-sized buffer of the file's values, and ZIP chunks (the common
// compression) inflated and deflated with a faster coder than the format library's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace glmapp {

class PendingOutput;

// The header of a file the decoder read, kept (without the file) for writing its frame back.
class ExrHeader;

class ExrPixels {
public:
    // Scratch of one worker: reused across the chunks it decodes.
    class Scratch;
    struct ScratchDeleter {
        void operator()(Scratch* scratch) const;
    };
    using ScratchPtr = std::unique_ptr<Scratch, ScratchDeleter>;

    // Opens path for decoding the channels named (in that order). Returns nullptr when the file
    // is one this decoder leaves to the general reader: not a single scanline part, compressed
    // otherwise than none, RLE or ZIP, a channel stored as integers or sampled below full
    // resolution, a name missing.
    static std::unique_ptr<ExrPixels> Open(const std::string& path, const std::vector<std::string>& channels);
    ~ExrPixels();
    ExrPixels(const ExrPixels&) = delete;
    ExrPixels& operator=(const ExrPixels&) = delete;

    // The file's header: valid after this decoder and its file are gone.
    std::shared_ptr<const ExrHeader> Header() const;
    // Lines stored top to bottom (the order the writer writes).
    bool IncreasingLines() const { return increasing_; }
    // The compression's name as the general library writes it ("none", "rle", "zips", "zip").
    std::string CompressionName() const;

    int Chunks() const { return chunks_; }
    int LinesPerChunk() const { return linesPerChunk_; }
    int Width() const { return width_; }
    // Bytes one worker's scratch holds while decoding a chunk.
    size_t ScratchBytes() const;

    ScratchPtr NewScratch() const;
    // Decodes chunk into scratch: lines [first, first + count) of the frame (row 0 the data
    // window's first). Returns false, with why, when the chunk is missing or damaged.
    bool Decode(int chunk, Scratch& scratch, int& first, int& count, std::string& why) const;
    // Line k of the decoded chunk as floats, the channels interleaved in the order opened.
    void Line(const Scratch& scratch, int k, float* out) const;
    // Channel c (in the order opened) of line k of the decoded chunk: Width() floats.
    void ChannelLine(const Scratch& scratch, int k, int c, float* out) const;

private:
    ExrPixels() = default;
    struct Source {
        size_t offset;  // bytes from the line's start
        bool half;
    };
    std::shared_ptr<ExrHeader> header_;
    bool increasing_ = true;
    int width_ = 0, height_ = 0, top_ = 0;
    int chunks_ = 0, linesPerChunk_ = 1;
    int compression_ = 0;
    size_t lineBytes_ = 0;
    uint64_t fileSize_ = 0;
    std::vector<Source> sources_;  // per channel opened
    // The file's channels in its own order: their byte offsets within a line and sizes.
    std::vector<size_t> fileOffset_;
    std::vector<int> fileBytes_;
    // The workers' chunk buffers, one slot a worker of the pool, handed out by NewScratch.
    class Arena;
    std::shared_ptr<Arena> arena_;
    int arenaSlots_ = 0;
    size_t slotBytes_ = 0;
    mutable std::atomic<int> slotsTaken_{0};
};


// An output channel: its name and whether it is stored as half floats (else as floats).
struct ExrChannel {
    std::string name;
    bool half = false;
};

struct ExrOutput {
    int width = 0, height = 0;
    std::vector<ExrChannel> channels;
    std::string compression;           // "none", "zips" or "zip" (deflated at a fast level)
    // The attributes to carry: the source's (its channels and compression replaced), or, when
    // null, those a file needs, and worldToCamera when given (16 values, rows of a matrix for
    // row vectors).
    const ExrHeader* source = nullptr;
    const float* worldToCamera = nullptr;
};

// True when WriteExr writes a file of that compression.
bool ExrWrites(const std::string& compression);

// A single-part scanline OpenEXR file being written through out: its header written and its
// buffers made on construction, its chunks encoded in any order on any threads and written in
// order. channelLine(y, c, values) gives output channel c (in the order of output.channels) of
// line y: width values. Writes no time of writing (an empty capDate unless the source has one).
class ExrWriter {
public:
    using ChannelLine = std::function<void(int y, int channel, float* values)>;
    // Throws Failure naming target when the format library refuses the header; write failures
    // are out's (its Commit reports them). helpers: threads besides the pool's that encode.
    ExrWriter(const ExrOutput& output, ChannelLine channelLine, PendingOutput& out, const std::string& target,
              int helpers = 0);
    ~ExrWriter();
    ExrWriter(const ExrWriter&) = delete;
    ExrWriter& operator=(const ExrWriter&) = delete;

    int Chunks() const;
    int LinesPerChunk() const;
    // Encodes chunk (whose lines channelLine must give by now) on the calling thread and writes
    // it once those before it are. Each chunk once, before Finish.
    void Encode(int chunk);
    // Encodes chunks first ... Chunks() - 1 on every thread.
    void EncodeFrom(int first);
    // Ends the file, every chunk encoded. Throws Failure (or std::bad_alloc) as the constructor.
    void End();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Writes such a file at once, its chunks encoded on every thread.
void WriteExr(const ExrOutput& output, const ExrWriter::ChannelLine& channelLine, PendingOutput& out,
              const std::string& target);

}  // namespace glmapp
