/*
 * Decides from a file's raw bytes whether the parts it declares lie inside it, without decoding
 * pixels. CheckFileExtent reads the first eight bytes and picks a walk: along the chain of TIFF
 * directories or along the PNG chunks. Both walks read through Bytes, which refuses ranges beyond
 * the size taken at opening, and both answer Cut at the first part that does not fit. A file that
 * cannot be opened, is shorter than eight bytes or has another signature gives NotChecked.
 */
#include "app/formats/file_extent.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace glmapp {

namespace {

// A file read at offsets; every read must get all it asks for.
class Bytes {
public:
    explicit Bytes(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        // If fstat fails the size stays 0, so each read of one byte or more is refused.
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
    }
    ~Bytes() {
        if (fd_ >= 0) ::close(fd_);
    }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    bool Open() const { return fd_ >= 0; }
    uint64_t Size() const { return size_; }
    // Written without offset + length, which could wrap around. The first test keeps the
    // subtraction from going below zero: with size 100, offset 90 and length 20, 20 <= 10 fails.
    bool Within(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    bool Read(uint64_t offset, void* data, size_t length) const {
        if (!Within(offset, length)) return false;
        char* at = static_cast<char*>(data);
        while (length > 0) {
            // pread may deliver less than asked, so the loop goes on from where it stopped. An
            // error or an early end gives false, and the buffer may then be partly filled.
            const ssize_t n = ::pread(fd_, at, length, static_cast<off_t>(offset));
            if (n <= 0) return false;
            at += n;
            offset += static_cast<uint64_t>(n);
            length -= static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_ = 0;
};

// An unsigned number of 1 to 8 bytes in the file's byte order.
uint64_t Number(const unsigned char* bytes, size_t length, bool bigEndian) {
    uint64_t value = 0;
    for (size_t k = 0; k < length; ++k) {
        // Takes the most significant byte first in either order: the little-endian bytes 2A 00 are
        // read as 00, then 2A, giving 42.
        const unsigned char b = bytes[bigEndian ? k : length - 1 - k];
        value = value << 8 | b;
    }
    return value;
}

constexpr uint16_t kStripOffsets = 273, kStripByteCounts = 279, kTileOffsets = 324, kTileByteCounts = 325;

// The bytes of one value of a TIFF field type; 0 for a type this check does not know.
size_t TypeBytes(uint64_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;   // BYTE ASCII SBYTE UNDEFINED
        case 3: case 8: return 2;                   // SHORT SSHORT
        case 4: case 9: case 11: case 13: return 4; // LONG SLONG FLOAT IFD
        case 5: case 10: case 12: case 16: case 17: case 18: return 8;  // RATIONAL ... IFD8
        default: return 0;
    }
}

FileExtent CheckTiff(const Bytes& file, bool bigEndian, bool big) {
    // An entry is tag (2), type (2), count and value field: 2+2+4+4 = 12 bytes in classic TIFF,
    // 2+2+8+8 = 20 in BigTIFF. The value field is as wide as an offset.
    const size_t offsetBytes = big ? 8 : 4, countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12;
    unsigned char head[16];
    if (!file.Read(0, head, big ? 16 : 8)) return FileExtent::Cut;
    uint64_t ifd = Number(head + (big ? 8 : 4), offsetBytes, bigEndian);
    if (ifd == 0) return FileExtent::Cut;  // no image at all
    std::set<uint64_t> seen;
    while (ifd != 0) {
        // Each directory names the next one, so a damaged file could lead back to an earlier
        // offset and never end.
        if (!seen.insert(ifd).second || seen.size() > 65536) return FileExtent::Cut;  // a loop
        unsigned char countField[8];
        if (!file.Read(ifd, countField, countBytes)) return FileExtent::Cut;
        const uint64_t entries = Number(countField, countBytes, bigEndian);
        // The extra offsetBytes is the next directory's offset, which follows the last entry. The
        // limit on entries also bounds the table below to 65535 * 20 + 8 = 1310708 bytes.
        if (entries > 65535 || !file.Within(ifd + countBytes, entries * entryBytes + offsetBytes))
            return FileExtent::Cut;
        std::vector<unsigned char> table(entries * entryBytes + offsetBytes);
        if (!file.Read(ifd + countBytes, table.data(), table.size())) return FileExtent::Cut;
        // The offsets and byte counts of the strips or tiles, two lists of equal length.
        std::vector<uint64_t> lists[2];
        bool found[2] = {false, false};
        for (uint64_t e = 0; e < entries; ++e) {
            const unsigned char* entry = table.data() + e * entryBytes;
            const uint64_t tag = Number(entry, 2, bigEndian);
            const uint64_t type = Number(entry + 2, 2, bigEndian);
            const uint64_t count = Number(entry + 4, offsetBytes, bigEndian);
            const unsigned char* here = entry + 4 + offsetBytes;
            const size_t size = TypeBytes(type);
            if (size == 0) continue;  // a type this check does not know, as a reader skips it
            // Keeps count * size from overflowing; for 8-byte values the count may reach 2^37.
            if (count > (uint64_t{1} << 40) / size) return FileExtent::Cut;
            const uint64_t bytes = count * size;
            // Values that do not fit in the entry lie elsewhere in the file.
            const bool outside = bytes > offsetBytes;
            const uint64_t at = outside ? Number(here, offsetBytes, bigEndian) : 0;
            if (outside && !file.Within(at, bytes)) return FileExtent::Cut;
            const int list = tag == kStripOffsets || tag == kTileOffsets       ? 0
                             : tag == kStripByteCounts || tag == kTileByteCounts ? 1
                                                                                 : -1;
            if (list < 0) continue;
            if (type != 3 && type != 4 && type != 16) return FileExtent::Cut;  // SHORT, LONG, LONG8
            std::vector<unsigned char> values(here, here + offsetBytes);
            // Trims the field to the bytes in use, or makes room for the values read from
            // elsewhere. That range has already been found to lie within the file, so the
            // allocation cannot exceed the file's size.
            values.resize(bytes);
            if (outside && !file.Read(at, values.data(), values.size())) return FileExtent::Cut;
            found[list] = true;
            for (uint64_t k = 0; k < count; ++k) lists[list].push_back(Number(values.data() + k * size, size, bigEndian));
        }
        // A tag with a count of 0 still sets found, so the empty list is tested separately. Equal
        // lengths let the loop below pair the k-th offset with the k-th byte count.
        if (!found[0] || !found[1] || lists[0].size() != lists[1].size() || lists[0].empty()) return FileExtent::Cut;
        for (size_t k = 0; k < lists[0].size(); ++k)
            if (lists[1][k] == 0 || !file.Within(lists[0][k], lists[1][k])) return FileExtent::Cut;
        // An offset of 0 marks the last directory and ends the walk.
        ifd = Number(table.data() + entries * entryBytes, offsetBytes, bigEndian);
    }
    return FileExtent::Whole;
}

FileExtent CheckPng(const Bytes& file) {
    uint64_t at = 8;  // past the signature
    for (;;) {
        unsigned char chunk[8];
        if (!file.Read(at, chunk, 8)) return FileExtent::Cut;
        const uint64_t length = Number(chunk, 4, true);
        // A chunk is length (4), type (4), data and CRC (4), and its length covers the data only.
        // The CRC must be present, but its value is not compared.
        if (length > 0x7fffffff || !file.Within(at + 8, length + 4)) return FileExtent::Cut;  // data, CRC
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) return FileExtent::Whole;
        // An IHDR chunk at 8 with 13 bytes of data puts the next chunk at 8 + 12 + 13 = 33.
        at += 12 + length;
    }
}

}  // namespace

FileExtent CheckFileExtent(const std::string& path) {
    const Bytes file(path);
    unsigned char magic[8];
    if (!file.Open() || !file.Read(0, magic, 8)) return FileExtent::NotChecked;
    if (std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) return CheckPng(file);
    const bool little = magic[0] == 'I' && magic[1] == 'I', bigEndian = magic[0] == 'M' && magic[1] == 'M';
    if (!little && !bigEndian) return FileExtent::NotChecked;
    // 42 marks classic TIFF and 43 BigTIFF, read in the byte order that II or MM has just named.
    const uint64_t version = Number(magic + 2, 2, bigEndian);
    if (version == 42) return CheckTiff(file, bigEndian, false);
    if (version == 43) return CheckTiff(file, bigEndian, true);
    return FileExtent::NotChecked;
}

}  // namespace glmapp
