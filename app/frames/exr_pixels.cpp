#include "app/frames/exr_pixels.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <Imath/half.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <openexr.h>

#include "app/common/errors.h"
#include "app/common/parallel.h"
#include "app/frames/output_file.h"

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

// A worker's buffer for one chunk, straight from the kernel and given back when freed: the
// allocator would keep such buffers in its per-thread pools, resident through the filter.
class PageBuffer {
public:
    PageBuffer() = default;
    ~PageBuffer() { Release(); }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    // Takes capacity bytes of memory it does not own (an arena's) to start with.
    void Lend(uint8_t* memory, size_t capacity) {
        Release();
        data_ = memory;
        capacity_ = capacity;
        owned_ = false;
    }

    // size bytes of undefined content. Throws std::bad_alloc.
    void resize(size_t size) {
        if (size > capacity_) {
            Release();
            const size_t rounded = (size + 0xFFFF) & ~size_t{0xFFFF};
            void* memory = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED) throw std::bad_alloc();
            data_ = static_cast<uint8_t*>(memory);
            capacity_ = rounded;
            owned_ = true;
        }
        size_ = size;
    }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    uint8_t& operator[](size_t i) { return data_[i]; }

private:
    void Release() {
        if (data_ && owned_) ::munmap(data_, capacity_);
        data_ = nullptr;
        capacity_ = size_ = 0;
    }
    uint8_t* data_ = nullptr;
    size_t capacity_ = 0, size_ = 0;
    bool owned_ = true;
};

// Removing a write's mapping takes a few milliseconds (its pages given back, the other
// processors told), so it is done on a thread of its own while the program waits for the disk.
// The next pass waits for it, so that two passes' buffers are never held at once. (A read's is
// removed at once: the filter that follows sets the program's peak of memory.)
class MappingRelease {
public:
    static MappingRelease& Get() {
        static MappingRelease* release = new MappingRelease;  // never destroyed: a release may run at exit
        return *release;
    }

    void Later(void* base, size_t bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++running_;
        }
        try {
            std::thread([this, base, bytes] { Unmap(base, bytes); }).detach();
        } catch (const std::system_error&) {
            Unmap(base, bytes);
        }
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return running_ == 0; });
    }

private:
    void Unmap(void* base, size_t bytes) {
        ::munmap(base, bytes);
        std::lock_guard<std::mutex> lock(mutex_);
        if (--running_ == 0) done_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable done_;
    int running_ = 0;
};

// One mapping for the buffers of all the workers of a pass, made before they start and removed
// after them: a mapping made or removed while the others fault in their pages holds them all up
// (the kernel's lock of the process's mappings), which took most of the time of a pass on 15
// threads. Its pages are touched, and so taken from the system, only as the buffers are used.
// It is made of whole large pages (2 MB), which the system backs with large pages where it can:
// a fault for every 2 MB touched rather than every 4 KB, and a removal of a fraction of a
// millisecond rather than 2 ms for a pass's 22 MB.
class Arena {
public:
    // Throws std::bad_alloc. background: removed on a thread of its own (MappingRelease).
    // large: large pages at once (else after AdviseLarge).
    explicit Arena(size_t bytes, bool background = false, bool large = true)
        : bytes_((bytes + kLargePage - 1) / kLargePage * kLargePage), background_(background) {
        MappingRelease::Get().Wait();
        if (bytes_ == 0) return;
        // One large page more than needed, so that an aligned run fits; the rest is given back.
        const size_t mapped = bytes_ + kLargePage;
        void* memory = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
        const uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
        if (aligned > start) ::munmap(memory, aligned - start);
        const uintptr_t end = aligned + bytes_;
        if (start + mapped > end) ::munmap(reinterpret_cast<void*>(end), start + mapped - end);
        base_ = reinterpret_cast<uint8_t*>(aligned);
        if (large) AdviseLarge();
    }
    ~Arena() {
        if (base_ && background_)
            MappingRelease::Get().Later(base_, bytes_);
        else if (base_)
            ::munmap(base_, bytes_);
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    uint8_t* At(size_t offset) const { return base_ + offset; }
    // Pages touched from now on may be large ones. (Before, a few buffers' 4 KB pages take less
    // memory than the large pages around them.)
    void AdviseLarge() {
        if (base_) ::madvise(base_, bytes_, MADV_HUGEPAGE);  // advice only: 4 KB pages work as well
    }

    // bytes rounded up to whole pages.
    static size_t Pages(size_t bytes) { return (bytes + 4095) & ~size_t{4095}; }

private:
    static constexpr size_t kLargePage = size_t{2} << 20;
    uint8_t* base_ = nullptr;
    size_t bytes_;
    bool background_;
};

// Undoes ZIP's differences in place: every byte after the first becomes the one before it plus
// itself less 128 (mod 256), sixteen at a time where the processor allows.
void UndoDifferences(uint8_t* t, size_t size) {
    size_t i = 1;
#ifdef __SSE2__
    if (size > 16) {
        // The running sum of sixteen bytes in four shifted additions, each byte less 128
        // (adding 128 mod 256 is the same), then the last sum before them added to all.
        const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
        __m128i carry = _mm_set1_epi8(static_cast<char>(t[0]));
        for (; i + 16 <= size; i += 16) {
            __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i)), bias);
            v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
            v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
            v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
            v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
            v = _mm_add_epi8(v, carry);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(t + i), v);
            carry = _mm_set1_epi8(static_cast<char>(t[i + 15]));
        }
    }
#endif
    for (; i < size; ++i) t[i] = static_cast<uint8_t>(t[i - 1] + t[i] - 128);
}

// The library's own messages go nowhere: each failure is reported once, naming the file.
void Quiet(exr_const_context_t, exr_result_t, const char*) {}

}  // namespace

class ExrPixels::Arena : public glmapp::Arena {
public:
    using glmapp::Arena::Arena;
};

class ExrHeader {
public:
    ~ExrHeader() {
        if (exr) exr_finish(&exr);
        CloseFile();
    }
    void CloseFile() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fd = -1;
    exr_context_t exr = nullptr;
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
    PageBuffer packed_, inflated_, unpacked_;
    const uint8_t* lines_ = nullptr;
    // lines_ holds the chunk's bytes split (every even byte, then every odd one), half_ bytes
    // apart, rather than laid out as lines.
    bool split_ = false;
    size_t half_ = 0;
};

ExrPixels::~ExrPixels() {
    if (header_) header_->CloseFile();  // the header stays, for writing the frame back
}

std::shared_ptr<const ExrHeader> ExrPixels::Header() const { return header_; }

std::string ExrPixels::CompressionName() const {
    switch (compression_) {
        case EXR_COMPRESSION_NONE: return "none";
        case EXR_COMPRESSION_RLE: return "rle";
        case EXR_COMPRESSION_ZIPS: return "zips";
        default: return "zip";
    }
}

std::unique_ptr<ExrPixels> ExrPixels::Open(const std::string& path, const std::vector<std::string>& channels) {
    std::unique_ptr<ExrPixels> pixels(new ExrPixels);
    pixels->header_ = std::make_shared<ExrHeader>();
    ExrHeader& context = *pixels->header_;
    context.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (context.fd < 0) return nullptr;
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.user_data = &context.fd;
    init.read_fn = ReadAt;
    init.size_fn = SizeOf;
    init.error_handler_fn = Quiet;
    if (exr_start_read(&context.exr, path.c_str(), &init) != EXR_ERR_SUCCESS) return nullptr;
    pixels->fileSize_ = static_cast<uint64_t>(std::max<int64_t>(0, SizeOf(nullptr, &context.fd)));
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
    exr_lineorder_t order = EXR_LINEORDER_INCREASING_Y;
    if (exr_get_lineorder(exr, 0, &order) == EXR_ERR_SUCCESS) pixels->increasing_ = order == EXR_LINEORDER_INCREASING_Y;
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
    if (compression != EXR_COMPRESSION_RLE) {
        pixels->arenaSlots_ = std::min(ImageThreads(), chunks);
        pixels->slotBytes_ = 2 * glmapp::Arena::Pages(offset * static_cast<size_t>(linesPerChunk));
        try {
            pixels->arena_ = std::make_shared<ExrPixels::Arena>(pixels->slotBytes_ * pixels->arenaSlots_);
        } catch (const std::bad_alloc&) {
            pixels->arenaSlots_ = 0;  // each worker maps its own buffers
        }
    }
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

ExrPixels::ScratchPtr ExrPixels::NewScratch() const {
    ScratchPtr scratch(new Scratch(header_->exr));
    const int slot = slotsTaken_++;
    if (arena_ && slot < arenaSlots_) {
        // The chunk as read, then as inflated: each at most a chunk's lines (a larger block is
        // damage, or takes a buffer of its own).
        const size_t half = slotBytes_ / 2;
        scratch->packed_.Lend(arena_->At(slotBytes_ * slot), half);
        scratch->inflated_.Lend(arena_->At(slotBytes_ * slot + half), half);
    }
    return scratch;
}

void ExrPixels::ScratchDeleter::operator()(Scratch* scratch) const { delete scratch; }

bool ExrPixels::Decode(int chunk, Scratch& s, int& first, int& count, std::string& why) const {
    exr_const_context_t exr = header_->exr;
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
    // A damaged table can promise a block larger than the file.
    if (info.packed_size > fileSize_) {
        why = "a block of lines lies beyond the end of the file";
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
        s.split_ = false;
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
        UndoDifferences(t, expected);
        if (expected % 2 == 0) {
            // Always so (two or four bytes a value): the lines are read from the halves as
            // they stand.
            s.lines_ = t;
            s.split_ = true;
            s.half_ = expected / 2;
            return true;
        }
        s.unpacked_.resize(expected);
        uint8_t* out = s.unpacked_.data();
        const size_t half = (expected + 1) / 2;
        for (size_t i = 0; i < expected / 2; ++i) {
            out[2 * i] = t[i];
            out[2 * i + 1] = t[half + i];
        }
        if (expected % 2) out[expected - 1] = t[half - 1];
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
    s.split_ = false;
    return true;
}

void ExrPixels::Line(const Scratch& s, int k, float* out) const {
    const size_t n = sources_.size();
    if (s.split_) {
        // Byte 2i of the chunk is even[i], byte 2i + 1 odd[i].
        const uint8_t* even = s.lines_ + lineBytes_ / 2 * static_cast<size_t>(k);
        const uint8_t* odd = even + s.half_;
        for (size_t c = 0; c < n; ++c) {
            const size_t at = sources_[c].offset / 2;
            const uint8_t* e = even + at;
            const uint8_t* d = odd + at;
            float* o = out + c;
            if (sources_[c].half) {
                for (int x = 0; x < width_; ++x, o += n)
                    *o = imath_half_to_float(static_cast<uint16_t>(e[x] | d[x] << 8));
            } else {
                for (int x = 0; x < width_; ++x, e += 2, d += 2, o += n) {
                    const uint32_t bits = static_cast<uint32_t>(e[0]) | static_cast<uint32_t>(d[0]) << 8 |
                                          static_cast<uint32_t>(e[1]) << 16 | static_cast<uint32_t>(d[1]) << 24;
                    std::memcpy(o, &bits, 4);
                }
            }
        }
        return;
    }
    const uint8_t* line = s.lines_ + lineBytes_ * static_cast<size_t>(k);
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

void ExrPixels::ChannelLine(const Scratch& s, int k, int c, float* out) const {
    const Source& source = sources_[static_cast<size_t>(c)];
    if (s.split_) {
        const uint8_t* e = s.lines_ + lineBytes_ / 2 * static_cast<size_t>(k) + source.offset / 2;
        const uint8_t* d = e + s.half_;
        int x = 0;
        if (source.half) {
            for (; x < width_; ++x) out[x] = imath_half_to_float(static_cast<uint16_t>(e[x] | d[x] << 8));
            return;
        }
#ifdef __SSE2__
        // The even bytes (0 and 2 of each value) beside the odd ones (1 and 3): interleaved,
        // they are the values' bytes in order.
        for (; x + 8 <= width_; x += 8) {
            const __m128i even = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 2 * x));
            const __m128i odd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 2 * x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi8(even, odd));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi8(even, odd));
        }
#endif
        for (; x < width_; ++x) {
            const uint32_t bits = static_cast<uint32_t>(e[2 * x]) | static_cast<uint32_t>(d[2 * x]) << 8 |
                                  static_cast<uint32_t>(e[2 * x + 1]) << 16 | static_cast<uint32_t>(d[2 * x + 1]) << 24;
            std::memcpy(out + x, &bits, 4);
        }
        return;
    }
    const uint8_t* p = s.lines_ + lineBytes_ * static_cast<size_t>(k) + source.offset;
    if (!source.half) {
        std::memcpy(out, p, sizeof(float) * static_cast<size_t>(width_));
        return;
    }
    for (int x = 0; x < width_; ++x, p += 2) {
        uint16_t bits;
        std::memcpy(&bits, p, 2);
        out[x] = imath_half_to_float(bits);
    }
}

}  // namespace glmapp

namespace glmapp {

namespace {

// Where the format library's writes go. Its header is held back and rewritten as the
// library's other writers lay one out: the attributes sorted by name, without the part type a
// single-part file of scanlines does without. Everything after the header moves by the bytes
// that saves, and so do the chunk offsets of the table that follows it.
class Sink {
public:
    explicit Sink(PendingOutput& out) : out_(out) {}

    void Write(const void* buffer, uint64_t size, uint64_t offset) {
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
        if (holding_) {
            if (header_.size() < offset + size) header_.resize(offset + size);
            std::memcpy(header_.data() + offset, bytes, size);
            return;
        }
        const uint64_t end = offset + size;
        if (offset < tableEnd_ && end > headerEnd_) {
            // Table entries, each an offset into the file: moved as the chunks are.
            std::vector<uint8_t> table(bytes, bytes + size);
            for (uint64_t at = offset; at + 8 <= end; at += 8) {
                if (at < headerEnd_ || (at - headerEnd_) % 8 != 0) continue;
                uint64_t value;
                std::memcpy(&value, table.data() + (at - offset), 8);
                value -= shift_;
                std::memcpy(table.data() + (at - offset), &value, 8);
            }
            out_.WriteAt(table.data(), size, static_cast<int64_t>(offset - shift_));
            return;
        }
        out_.WriteAt(bytes, size, static_cast<int64_t>(offset - shift_));
    }

    // The header is complete: rewrites it and lets what follows through. False when it cannot
    // be read back (it is then written as it stands).
    void EndHeader(int chunks) {
        holding_ = false;
        headerEnd_ = header_.size();
        tableEnd_ = headerEnd_ + 8 * static_cast<uint64_t>(chunks);
        std::vector<uint8_t> rewritten = Rewrite();
        if (rewritten.empty()) rewritten = header_;
        shift_ = header_.size() - rewritten.size();
        out_.WriteAt(rewritten.data(), rewritten.size(), 0);
    }

private:
    std::vector<uint8_t> Rewrite() const {
        struct Attribute {
            std::string name;
            size_t begin, end;
        };
        std::vector<Attribute> attributes;
        const size_t size = header_.size();
        size_t at = 8;
        auto text = [&](size_t& p) -> std::optional<std::string> {
            const size_t start = p;
            while (p < size && header_[p] != 0) ++p;
            if (p >= size) return std::nullopt;
            return std::string(reinterpret_cast<const char*>(header_.data()) + start, p++ - start);
        };
        for (;;) {
            const size_t begin = at;
            const std::optional<std::string> name = text(at);
            if (!name) return {};
            if (name->empty()) break;
            if (!text(at) || at + 4 > size) return {};
            int32_t length;
            std::memcpy(&length, header_.data() + at, 4);
            at += 4;
            if (length < 0 || at + static_cast<size_t>(length) > size) return {};
            at += static_cast<size_t>(length);
            if (*name != "type") attributes.push_back({*name, begin, at});
        }
        std::stable_sort(attributes.begin(), attributes.end(),
                         [](const Attribute& a, const Attribute& b) { return a.name < b.name; });
        std::vector<uint8_t> out(header_.begin(), header_.begin() + 8);
        for (const Attribute& a : attributes)
            out.insert(out.end(), header_.begin() + static_cast<ptrdiff_t>(a.begin),
                       header_.begin() + static_cast<ptrdiff_t>(a.end));
        out.insert(out.end(), header_.begin() + static_cast<ptrdiff_t>(at) - 1, header_.end());
        return out;
    }

    PendingOutput& out_;
    bool holding_ = true;
    std::vector<uint8_t> header_;
    uint64_t headerEnd_ = 0, tableEnd_ = 0, shift_ = 0;
};

int64_t WriteToOutput(exr_const_context_t, void* user, const void* buffer, uint64_t size, uint64_t offset,
                      exr_stream_error_func_ptr_t) {
    static_cast<Sink*>(user)->Write(buffer, size, offset);
    return static_cast<int64_t>(size);
}

// The first message of the format library while writing a header, for the failure that follows.
thread_local std::string writeError;
void KeepWriteError(exr_const_context_t, exr_result_t, const char* message) {
    if (writeError.empty() && message) writeError = message;
}

class WriteContext {
public:
    ~WriteContext() {
        if (exr) exr_finish(&exr);
    }
    exr_context_t exr = nullptr;
};

// A worker's buffers for encoding chunks.
struct EncodeScratch {
    PageBuffer values;        // a line's values of one channel
    PageBuffer packed;        // a line laid out as the file lays it
    PageBuffer delta;         // the chunk split and differenced
    PageBuffer deflateLevel;  // the deflater's tables
};

// ZIP's predictor over one line of pairs of bytes: even[i] = line[2i] less the even byte before it
// plus 128 (mod 256), odd[i] the same of the odd bytes; the bytes before the line's first ones
// are lastEven and lastOdd. Sixteen pairs at a time where the processor allows.
void SplitDifferences(const uint8_t* line, size_t pairs, uint8_t lastEven, uint8_t lastOdd, uint8_t* even,
                      uint8_t* odd) {
    size_t i = 0;
#ifdef __SSE2__
    const __m128i low = _mm_set1_epi16(0x00FF), bias = _mm_set1_epi8(static_cast<char>(0x80));
    // The previous sixteen bytes of each kind; only their last one is used.
    __m128i before = _mm_slli_si128(_mm_cvtsi32_si128(lastEven), 15);
    __m128i beforeOdd = _mm_slli_si128(_mm_cvtsi32_si128(lastOdd), 15);
    for (; i + 16 <= pairs; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 2 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 2 * i + 16));
        const __m128i e = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
        const __m128i o = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
        const __m128i ePrev = _mm_or_si128(_mm_slli_si128(e, 1), _mm_srli_si128(before, 15));
        const __m128i oPrev = _mm_or_si128(_mm_slli_si128(o, 1), _mm_srli_si128(beforeOdd, 15));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(even + i), _mm_add_epi8(_mm_sub_epi8(e, ePrev), bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(odd + i), _mm_add_epi8(_mm_sub_epi8(o, oPrev), bias));
        before = e;
        beforeOdd = o;
    }
    if (i > 0) {
        lastEven = line[2 * i - 2];
        lastOdd = line[2 * i - 1];
    }
#endif
    for (; i < pairs; ++i) {
        even[i] = static_cast<uint8_t>(line[2 * i] - lastEven + 128);
        odd[i] = static_cast<uint8_t>(line[2 * i + 1] - lastOdd + 128);
        lastEven = line[2 * i];
        lastOdd = line[2 * i + 1];
    }
}

// Deflates in into out (a zlib stream, ISA-L's level 2: about three times as fast as
// libdeflate's fastest here, for files about 5 % larger; its level 1 is as fast and makes files
// 3 % larger again, which the disk then takes longer to store). Returns the bytes made, 0 when
// they would not fit in capacity. Throws std::bad_alloc.
size_t Deflate(EncodeScratch& s, const uint8_t* in, size_t size, uint8_t* out, size_t capacity) {
    s.deflateLevel.resize(ISAL_DEF_LVL2_DEFAULT);
    // The initialiser leaves the window's size (hist_bits) as it finds it: a small number left
    // on the stack shrank the window, and the same chunk came out larger on some threads.
    isal_zstream stream{};
    isal_deflate_stateless_init(&stream);
    stream.hist_bits = 0;  // the whole window
    stream.level = 2;
    stream.level_buf = s.deflateLevel.data();
    stream.level_buf_size = ISAL_DEF_LVL2_DEFAULT;
    stream.gzip_flag = IGZIP_ZLIB;
    stream.end_of_stream = 1;
    stream.flush = NO_FLUSH;
    stream.next_in = const_cast<uint8_t*>(in);
    stream.avail_in = static_cast<uint32_t>(size);
    stream.next_out = out;
    stream.avail_out = static_cast<uint32_t>(capacity);
    return isal_deflate_stateless(&stream) == COMP_OK ? stream.total_out : 0;
}

// An encoded chunk: its bytes, or why there are none.
struct Encoded {
    std::unique_ptr<PageBuffer> bytes;
    size_t size = 0;
    exr_result_t failure = EXR_ERR_SUCCESS;
};

}  // namespace

bool ExrWrites(const std::string& compression) {
    return compression == "none" || compression == "zips" || compression == "zip";
}

// Where the format library's file and the chunks' turn at it stand while a file is written.
struct ExrWriter::State {
    State(PendingOutput& out, std::string target, ChannelLine line)
        : target(std::move(target)), channelLine(std::move(line)), sink(out) {}

    [[noreturn]] void Fail(exr_result_t rv) const {
        throw Failure("cannot write " + target + ": " +
                      (writeError.empty() ? std::string(exr_get_default_error_message(rv)) : writeError));
    }
    void Encode(int chunk);
    void Hand(int chunk, Encoded encoded);

    const std::string target;
    const ChannelLine channelLine;
    Sink sink;
    WriteContext context;
    int part = 0;
    int width = 0, height = 0;
    exr_compression_t compression = EXR_COMPRESSION_NONE;
    // The line's layout in the file: channels sorted by name, each a run of width values.
    struct Slot {
        int value;  // the output channel
        bool half;
        size_t offset;
    };
    std::vector<Slot> slots;
    size_t lineBytes = 0;
    int32_t linesPerChunk = 1, chunks = 0;
    exr_attr_box2i_t window{};

    std::mutex scratchMutex;
    std::vector<std::unique_ptr<EncodeScratch>> idle;
    std::unique_ptr<Arena> arena;

    // Encoded chunks wait here for their turn at the file. Whoever hands over the next one in
    // order writes it and every one after it that is ready, outside the lock, while the others
    // hand theirs over and go on encoding: no worker waits for another's writing.
    std::mutex orderMutex;
    std::map<int, Encoded> ready;
    std::vector<std::unique_ptr<PageBuffer>> spare;  // written chunks' buffers, for the next ones
    int nextChunk = 0;
    bool writing = false;
    exr_result_t firstError = EXR_ERR_SUCCESS;
};

ExrWriter::ExrWriter(const ExrOutput& output, ChannelLine channelLine, PendingOutput& out, const std::string& target,
                     int helpers)
    : state_(std::make_unique<State>(out, target, std::move(channelLine))) {
    State& w = *state_;
    writeError.clear();
    const int width = output.width, height = output.height;
    w.width = width;
    w.height = height;
    const int n = static_cast<int>(output.channels.size());
    w.compression = output.compression == "zip"    ? EXR_COMPRESSION_ZIP
                    : output.compression == "zips" ? EXR_COMPRESSION_ZIPS
                                                   : EXR_COMPRESSION_NONE;
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.user_data = &w.sink;
    init.write_fn = WriteToOutput;
    init.error_handler_fn = KeepWriteError;
    exr_result_t rv = exr_start_write(&w.context.exr, target.c_str(), EXR_WRITE_FILE_DIRECTLY, &init);
    if (rv != EXR_ERR_SUCCESS) w.Fail(rv);
    exr_context_t exr = w.context.exr;
    int& part = w.part;
    if ((rv = exr_add_part(exr, nullptr, EXR_STORAGE_SCANLINE, &part)) != EXR_ERR_SUCCESS) w.Fail(rv);

    // Names longer than 31 bytes need the header's long-name flag, set only then (as the
    // format library's other writers do).
    bool longNames = false;
    for (const ExrChannel& c : output.channels) longNames = longNames || c.name.size() > 31;
    const exr_context_t source = output.source ? output.source->exr : nullptr;
    if (source) {
        int32_t count = 0;
        exr_get_attribute_count(source, 0, &count);
        for (int32_t i = 0; i < count; ++i) {
            const exr_attribute_t* a = nullptr;
            if (exr_get_attribute_by_index(source, 0, EXR_ATTR_LIST_FILE_ORDER, i, &a) == EXR_ERR_SUCCESS && a)
                longNames = longNames || a->name_length > 31 || a->type_name_length > 31;
        }
    }
    if (longNames && (rv = exr_set_longname_support(exr, 1)) != EXR_ERR_SUCCESS) w.Fail(rv);

    for (const ExrChannel& c : output.channels)
        if ((rv = exr_add_channel(exr, part, c.name.c_str(), c.half ? EXR_PIXEL_HALF : EXR_PIXEL_FLOAT,
                                  EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1)) != EXR_ERR_SUCCESS)
            w.Fail(rv);
    if (source) {
        if ((rv = exr_set_compression(exr, part, w.compression)) != EXR_ERR_SUCCESS) w.Fail(rv);
        if ((rv = exr_copy_unset_attributes(exr, part, source, 0)) != EXR_ERR_SUCCESS) w.Fail(rv);
    } else {
        if ((rv = exr_initialize_required_attr_simple(exr, part, width, height, w.compression)) != EXR_ERR_SUCCESS)
            w.Fail(rv);
        if (output.worldToCamera) {
            exr_attr_m44f_t m;
            std::memcpy(m.m, output.worldToCamera, sizeof m.m);
            if ((rv = exr_attr_set_m44f(exr, part, "worldToCamera", &m)) != EXR_ERR_SUCCESS) w.Fail(rv);
        }
    }
    const exr_attribute_t* date = nullptr;
    if (exr_get_attribute_by_name(exr, part, "capDate", &date) != EXR_ERR_SUCCESS || !date)
        if ((rv = exr_attr_set_string(exr, part, "capDate", "")) != EXR_ERR_SUCCESS) w.Fail(rv);
    if ((rv = exr_write_header(exr)) != EXR_ERR_SUCCESS) w.Fail(rv);

    const exr_attr_chlist_t* list = nullptr;
    if ((rv = exr_get_channels(exr, part, &list)) != EXR_ERR_SUCCESS) w.Fail(rv);
    for (int c = 0; c < list->num_channels; ++c) {
        const exr_attr_string_t& name = list->entries[c].name;
        int value = -1;
        for (int k = 0; k < n && value < 0; ++k)
            if (output.channels[k].name == std::string(name.str, static_cast<size_t>(name.length))) value = k;
        const bool half = list->entries[c].pixel_type == EXR_PIXEL_HALF;
        w.slots.push_back({value, half, w.lineBytes});
        w.lineBytes += static_cast<size_t>(half ? 2 : 4) * width;
    }
    exr_get_scanlines_per_chunk(exr, part, &w.linesPerChunk);
    exr_get_chunk_count(exr, part, &w.chunks);
    w.sink.EndHeader(w.chunks);
    exr_get_data_window(exr, part, &w.window);

    // Every worker's buffers and twice as many chunks' as there are workers in one arena; a
    // chunk that finds none spare (the file written behind) takes a buffer of its own.
    const int workers = std::min(ImageThreads() + helpers, static_cast<int>(w.chunks));
    const size_t lineBytes = w.lineBytes;
    const size_t chunkBytes = lineBytes * static_cast<size_t>(w.linesPerChunk);
    const size_t valuesBytes = Arena::Pages(static_cast<size_t>(width) * sizeof(float));
    const size_t workerBytes = valuesBytes + Arena::Pages(lineBytes) + Arena::Pages(chunkBytes) +
                               Arena::Pages(ISAL_DEF_LVL2_DEFAULT);
    const int chunkBuffers = 2 * workers;
    w.arena = std::make_unique<Arena>(workerBytes * workers + Arena::Pages(chunkBytes) * chunkBuffers, true, false);
    Arena& arena = *w.arena;
    for (int k = 0; k < workers; ++k) {
        auto scratch = std::make_unique<EncodeScratch>();
        uint8_t* at = arena.At(workerBytes * k);
        scratch->values.Lend(at, valuesBytes);
        at += valuesBytes;
        scratch->packed.Lend(at, Arena::Pages(lineBytes));
        at += Arena::Pages(lineBytes);
        scratch->delta.Lend(at, Arena::Pages(chunkBytes));
        at += Arena::Pages(chunkBytes);
        scratch->deflateLevel.Lend(at, Arena::Pages(ISAL_DEF_LVL2_DEFAULT));
        w.idle.push_back(std::move(scratch));
    }
    for (int b = 0; b < chunkBuffers; ++b) {
        w.spare.push_back(std::make_unique<PageBuffer>());
        w.spare.back()->Lend(arena.At(workerBytes * workers + Arena::Pages(chunkBytes) * b), Arena::Pages(chunkBytes));
    }
}

ExrWriter::~ExrWriter() = default;

int ExrWriter::Chunks() const { return state_->chunks; }

int ExrWriter::LinesPerChunk() const { return state_->linesPerChunk; }

void ExrWriter::Encode(int chunk) { state_->Encode(chunk); }

void ExrWriter::EncodeFrom(int first) {
    State& w = *state_;
    // From here on every processor encodes: the arena's untouched pages may be large ones.
    w.arena->AdviseLarge();
    const int left = std::max(0, w.chunks - first);
    ParallelEachRow(left, 0, [&](int k) { w.Encode(first + k); });
}

void ExrWriter::End() {
    State& w = *state_;
    if (w.firstError == EXR_ERR_OUT_OF_MEMORY) throw std::bad_alloc();
    if (w.firstError != EXR_ERR_SUCCESS) w.Fail(w.firstError);
    const exr_result_t rv = exr_finish(&w.context.exr);
    if (rv != EXR_ERR_SUCCESS) w.Fail(rv);
}

void ExrWriter::State::Hand(int chunk, Encoded encoded) {
    std::unique_lock<std::mutex> lock(orderMutex);
    ready.emplace(chunk, std::move(encoded));
    if (writing) return;
    writing = true;
    std::vector<Encoded> run;
    for (;;) {
        for (auto it = ready.find(nextChunk + static_cast<int>(run.size())); it != ready.end();
             it = ready.find(nextChunk + static_cast<int>(run.size()))) {
            run.push_back(std::move(it->second));
            ready.erase(it);
        }
        if (run.empty()) break;
        exr_result_t error = firstError;
        lock.unlock();
        for (size_t k = 0; k < run.size(); ++k) {
            if (error == EXR_ERR_SUCCESS)
                error = run[k].failure != EXR_ERR_SUCCESS
                            ? run[k].failure
                            : exr_write_scanline_chunk(context.exr, part,
                                                       window.min.y + (nextChunk + static_cast<int>(k)) * linesPerChunk,
                                                       run[k].bytes->data(), run[k].size);
        }
        lock.lock();
        firstError = error;
        nextChunk += static_cast<int>(run.size());
        for (Encoded& e : run)
            if (e.bytes) spare.push_back(std::move(e.bytes));
        run.clear();
    }
    writing = false;
}

void ExrWriter::State::Encode(int chunk) {
    const int first = chunk * linesPerChunk;
    std::unique_ptr<EncodeScratch> scratch;
    Encoded encoded;
    {
        std::lock_guard<std::mutex> lock(scratchMutex);
        if (!idle.empty()) {
            scratch = std::move(idle.back());
            idle.pop_back();
        }
    }
    {
        std::lock_guard<std::mutex> lock(orderMutex);
        if (!spare.empty()) {
            encoded.bytes = std::move(spare.back());
            spare.pop_back();
        }
    }
    try {
        if (!scratch) scratch = std::make_unique<EncodeScratch>();
        if (!encoded.bytes) encoded.bytes = std::make_unique<PageBuffer>();
        EncodeScratch& s = *scratch;
        const int lines = std::min(linesPerChunk, height - first);
        const size_t bytes = lineBytes * static_cast<size_t>(lines);
        s.values.resize(static_cast<size_t>(width) * sizeof(float));
        float* values = reinterpret_cast<float*>(s.values.data());
        PageBuffer& out = *encoded.bytes;
        const bool zip = compression != EXR_COMPRESSION_NONE;
        // ZIP: the chunk's bytes split into every even one, then every odd one, each stored
        // as its difference to the one before plus 128 (the first odd one's taken against
        // the last even one), then deflated. Each line is split and differenced as soon as
        // it is laid out, from a line's scratch, so that no chunk of laid-out lines is made.
        const size_t half = bytes / 2, lineHalf = lineBytes / 2;  // two or four bytes a value: even
        if (zip) {
            s.packed.resize(lineBytes);
            s.delta.resize(bytes);
        } else {
            out.resize(bytes);
        }
        uint8_t* delta = s.delta.data();
        // The first line's first even byte is stored as it stands (its difference to 128).
        uint8_t firstOdd = 0, lastEven = 128, lastOdd = 0;
        for (int k = 0; k < lines; ++k) {
            uint8_t* at = zip ? s.packed.data() : out.data() + lineBytes * static_cast<size_t>(k);
            for (const Slot& slot : slots) {
                uint8_t* o = at + slot.offset;
                channelLine(first + k, slot.value, values);
                if (slot.half) {
                    for (int x = 0; x < width; ++x, o += 2) {
                        const uint16_t bits = imath_float_to_half(values[x]);
                        std::memcpy(o, &bits, 2);
                    }
                } else {
                    std::memcpy(o, values, sizeof(float) * static_cast<size_t>(width));
                }
            }
            if (!zip) continue;
            if (k == 0) firstOdd = at[1];
            SplitDifferences(at, lineHalf, lastEven, lastOdd, delta + lineHalf * static_cast<size_t>(k),
                             delta + half + lineHalf * static_cast<size_t>(k));
            lastEven = at[lineBytes - 2];
            lastOdd = at[lineBytes - 1];
        }
        if (zip) {
            delta[half] = static_cast<uint8_t>(firstOdd - lastEven + 128);
            // Kept only when smaller than the bytes as they stand; else those bytes, formed
            // back from the differences.
            out.resize(bytes);
            encoded.size = Deflate(s, delta, bytes, out.data(), bytes - 1);
            if (encoded.size == 0) {
                for (size_t i = 1; i < bytes; ++i) delta[i] = static_cast<uint8_t>(delta[i - 1] + delta[i] - 128);
                for (size_t i = 0; i < half; ++i) {
                    out[2 * i] = delta[i];
                    out[2 * i + 1] = delta[half + i];
                }
                encoded.size = bytes;
            }
        } else {
            encoded.size = bytes;
        }
    } catch (const std::bad_alloc&) {
        encoded.failure = EXR_ERR_OUT_OF_MEMORY;
    }
    Hand(chunk, std::move(encoded));
    if (!scratch) return;
    std::lock_guard<std::mutex> lock(scratchMutex);
    idle.push_back(std::move(scratch));
}

void WriteExr(const ExrOutput& output, const ExrWriter::ChannelLine& channelLine, PendingOutput& out,
              const std::string& target) {
    ExrWriter writer(output, channelLine, out, target);
    writer.EncodeFrom(0);
    writer.End();
}

}  // namespace glmapp
