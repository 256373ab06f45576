#include "app/frames/exr_pixels.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Imath/half.h>
#include <libdeflate.h>
#include <openexr.h>

namespace glmapp {

namespace {

int64_t ReadAt(exr_const_context_t, void* user, void* buffer, uint64_t size, uint64_t offset,
               exr_stream_error_func_ptr_t) {
    const int fd = *static_cast<const int*>(user);
    char* at = static_cast<char*>(buffer);
    uint64_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, at + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t SizeOf(exr_const_context_t, void* user) {
    struct stat st {};
    return ::fstat(*static_cast<const int*>(user), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The library's own messages go nowhere: each failure is reported once, naming the file.
void Quiet(exr_const_context_t, exr_result_t, const char*) {}

}  // namespace

struct ExrPixels::Context {
    int fd = -1;
    exr_context_t exr = nullptr;
    ~Context() {
        if (exr) exr_finish(&exr);
        if (fd >= 0) ::close(fd);
    }
};

class ExrPixels::Scratch {
public:
    explicit Scratch(exr_const_context_t exr) : exr_(exr), inflater_(libdeflate_alloc_decompressor()) {
        if (!inflater_) throw std::bad_alloc();
    }
    ~Scratch() {
        if (pipeReady_) exr_decoding_destroy(exr_, &pipe_);
        libdeflate_free_decompressor(inflater_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

private:
    friend class ExrPixels;
    exr_const_context_t exr_;
    libdeflate_decompressor* inflater_;
    exr_decode_pipeline_t pipe_ = EXR_DECODE_PIPELINE_INITIALIZER;
    bool pipeReady_ = false;
    std::vector<uint8_t> packed_, inflated_, unpacked_;
    const uint8_t* lines_ = nullptr;
};

ExrPixels::~ExrPixels() = default;

std::unique_ptr<ExrPixels> ExrPixels::Open(const std::string& path, const std::vector<std::string>& channels) {
    std::unique_ptr<ExrPixels> pixels(new ExrPixels);
    pixels->context_ = std::make_unique<Context>();
    Context& context = *pixels->context_;
    context.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (context.fd < 0) return nullptr;
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.user_data = &context.fd;
    init.read_fn = ReadAt;
    init.size_fn = SizeOf;
    init.error_handler_fn = Quiet;
    if (exr_start_read(&context.exr, path.c_str(), &init) != EXR_ERR_SUCCESS) return nullptr;
    exr_context_t exr = context.exr;

    int parts = 0;
    exr_storage_t storage{};
    exr_attr_box2i_t window{};
    exr_compression_t compression{};
    const exr_attr_chlist_t* list = nullptr;
    int32_t linesPerChunk = 0, chunks = 0;
    if (exr_get_count(exr, &parts) != EXR_ERR_SUCCESS || parts != 1 ||
        exr_get_storage(exr, 0, &storage) != EXR_ERR_SUCCESS || storage != EXR_STORAGE_SCANLINE ||
        exr_get_data_window(exr, 0, &window) != EXR_ERR_SUCCESS ||
        exr_get_compression(exr, 0, &compression) != EXR_ERR_SUCCESS ||
        exr_get_channels(exr, 0, &list) != EXR_ERR_SUCCESS || !list ||
        exr_get_scanlines_per_chunk(exr, 0, &linesPerChunk) != EXR_ERR_SUCCESS || linesPerChunk <= 0 ||
        exr_get_chunk_count(exr, 0, &chunks) != EXR_ERR_SUCCESS || chunks <= 0)
        return nullptr;
    const int64_t width = int64_t{window.max.x} - window.min.x + 1;
    const int64_t height = int64_t{window.max.y} - window.min.y + 1;
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return nullptr;
    // The format library's own decoder of this version takes only these (its C++ side, which
    // the general reader uses, takes the others).
    if (compression != EXR_COMPRESSION_NONE && compression != EXR_COMPRESSION_RLE &&
        compression != EXR_COMPRESSION_ZIPS && compression != EXR_COMPRESSION_ZIP)
        return nullptr;
    pixels->width_ = static_cast<int>(width);
    pixels->height_ = static_cast<int>(height);
    pixels->top_ = window.min.y;
    pixels->linesPerChunk_ = linesPerChunk;
    pixels->chunks_ = chunks;
    pixels->compression_ = static_cast<int>(compression);

    size_t offset = 0;
    for (int c = 0; c < list->num_channels; ++c) {
        const exr_attr_chlist_entry_t& entry = list->entries[c];
        if (entry.x_sampling != 1 || entry.y_sampling != 1) return nullptr;
        if (entry.pixel_type != EXR_PIXEL_HALF && entry.pixel_type != EXR_PIXEL_FLOAT) return nullptr;
        const int bytes = entry.pixel_type == EXR_PIXEL_HALF ? 2 : 4;
        pixels->fileOffset_.push_back(offset);
        pixels->fileBytes_.push_back(bytes);
        offset += static_cast<size_t>(bytes) * pixels->width_;
    }
    pixels->lineBytes_ = offset;
    for (const std::string& name : channels) {
        int found = -1;
        for (int c = 0; c < list->num_channels && found < 0; ++c) {
            const exr_attr_string_t& n = list->entries[c].name;
            if (static_cast<size_t>(n.length) == name.size() && std::memcmp(n.str, name.data(), name.size()) == 0)
                found = c;
        }
        if (found < 0) return nullptr;
        pixels->sources_.push_back({pixels->fileOffset_[found], pixels->fileBytes_[found] == 2});
    }
    return pixels;
}

size_t ExrPixels::ScratchBytes() const { return 3 * lineBytes_ * static_cast<size_t>(linesPerChunk_); }

ExrPixels::ScratchPtr ExrPixels::NewScratch() const { return ScratchPtr(new Scratch(context_->exr)); }

void ExrPixels::ScratchDeleter::operator()(Scratch* scratch) const { delete scratch; }

bool ExrPixels::Decode(int chunk, Scratch& s, int& first, int& count, std::string& why) const {
    exr_const_context_t exr = context_->exr;
    exr_chunk_info_t info{};
    exr_result_t rv = exr_read_scanline_chunk_info(exr, 0, top_ + chunk * linesPerChunk_, &info);
    if (rv != EXR_ERR_SUCCESS) {
        why = exr_get_default_error_message(rv);
        return false;
    }
    first = info.start_y - top_;
    count = info.height;
    const size_t expected = lineBytes_ * static_cast<size_t>(count);
    if (first < 0 || count <= 0 || first + count > height_ || info.unpacked_size != expected) {
        why = "a block of lines has the wrong size";
        return false;
    }
    const bool zip = compression_ == EXR_COMPRESSION_ZIP || compression_ == EXR_COMPRESSION_ZIPS;
    if (compression_ == EXR_COMPRESSION_NONE || zip) {
        s.packed_.resize(info.packed_size);
        rv = exr_read_chunk(exr, 0, &info, s.packed_.data());
        if (rv != EXR_ERR_SUCCESS) {
            why = exr_get_default_error_message(rv);
            return false;
        }
        if (info.packed_size == expected) {  // stored as it stands: compressing it gained nothing
            s.lines_ = s.packed_.data();
            return true;
        }
        if (!zip) {
            why = "a block of lines has the wrong size";
            return false;
        }
        // ZIP: deflate over the bytes split into two halves (every even byte, then every odd
        // one), each byte stored as its difference to the one before plus 128.
        s.inflated_.resize(expected);
        size_t got = 0;
        if (libdeflate_zlib_decompress(s.inflater_, s.packed_.data(), info.packed_size, s.inflated_.data(), expected,
                                       &got) != LIBDEFLATE_SUCCESS ||
            got != expected) {
            why = "a block of lines does not decompress";
            return false;
        }
        uint8_t* t = s.inflated_.data();
        for (size_t i = 1; i < expected; ++i) t[i] = static_cast<uint8_t>(t[i - 1] + t[i] - 128);
        s.unpacked_.resize(expected);
        uint8_t* out = s.unpacked_.data();
        const uint8_t* even = t;
        const uint8_t* odd = t + (expected + 1) / 2;
        for (size_t i = 0; i + 1 < expected; i += 2) {
            out[i] = *even++;
            out[i + 1] = *odd++;
        }
        if (expected % 2) out[expected - 1] = *even;
        s.lines_ = out;
        return true;
    }
    // Other compressions through the library's own pipeline, laid out as the file lays lines.
    rv = s.pipeReady_ ? exr_decoding_update(exr, 0, &info, &s.pipe_) : exr_decoding_initialize(exr, 0, &info, &s.pipe_);
    if (rv != EXR_ERR_SUCCESS) {
        why = exr_get_default_error_message(rv);
        return false;
    }
    s.unpacked_.resize(expected);
    for (int k = 0; k < s.pipe_.channel_count; ++k) {
        exr_coding_channel_info_t& ch = s.pipe_.channels[k];
        ch.decode_to_ptr = s.unpacked_.data() + fileOffset_[k];
        ch.user_bytes_per_element = static_cast<int16_t>(fileBytes_[k]);
        ch.user_data_type = ch.data_type;
        ch.user_pixel_stride = fileBytes_[k];
        ch.user_line_stride = static_cast<int32_t>(lineBytes_);
    }
    if (!s.pipeReady_) {
        rv = exr_decoding_choose_default_routines(exr, 0, &s.pipe_);
        if (rv != EXR_ERR_SUCCESS) {
            exr_decoding_destroy(exr, &s.pipe_);
            why = exr_get_default_error_message(rv);
            return false;
        }
        s.pipeReady_ = true;
    }
    rv = exr_decoding_run(exr, 0, &s.pipe_);
    if (rv != EXR_ERR_SUCCESS) {
        why = exr_get_default_error_message(rv);
        return false;
    }
    s.lines_ = s.unpacked_.data();
    return true;
}

void ExrPixels::Line(const Scratch& s, int k, float* out) const {
    const uint8_t* line = s.lines_ + lineBytes_ * static_cast<size_t>(k);
    const size_t n = sources_.size();
    for (size_t c = 0; c < n; ++c) {
        const uint8_t* p = line + sources_[c].offset;
        float* o = out + c;
        if (sources_[c].half) {
            for (int x = 0; x < width_; ++x, p += 2, o += n) {
                uint16_t bits;
                std::memcpy(&bits, p, 2);
                *o = imath_half_to_float(bits);
            }
        } else {
            for (int x = 0; x < width_; ++x, p += 4, o += n) std::memcpy(o, p, 4);
        }
    }
}

}  // namespace glmapp
