// Decoding an OpenEXR file's pixels chunk by chunk, each chunk on whichever thread takes it,
// straight from the file: no frame-sized buffer of the file's values, and ZIP chunks (the
// common compression) inflated with a faster inflater than the format library's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace glmapp {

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

private:
    ExrPixels() = default;
    struct Source {
        size_t offset;  // bytes from the line's start
        bool half;
    };
    struct Context;
    std::unique_ptr<Context> context_;
    int width_ = 0, height_ = 0, top_ = 0;
    int chunks_ = 0, linesPerChunk_ = 1;
    int compression_ = 0;
    size_t lineBytes_ = 0;
    std::vector<Source> sources_;  // per channel opened
    // The file's channels in its own order: their byte offsets within a line and sizes.
    std::vector<size_t> fileOffset_;
    std::vector<int> fileBytes_;
};


}  // namespace glmapp
