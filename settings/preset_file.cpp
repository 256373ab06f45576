#include "settings/preset_file.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "settings/settings_fields.h"

namespace glimmerlens {

static_assert(std::endian::native == std::endian::little);

namespace {

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
}

std::string Describe(const char* what, const std::string& path, int code) {
    return std::string(what) + " \"" + path + "\": " + std::strerror(code);
}

// Opens a new file beside `path` for writing; "x" makes the creation exclusive, so a name that
// another writer holds is skipped instead of shared.
std::FILE* CreateTemporary(const std::string& path, std::string& tempPath, int& code) {
    static std::atomic<unsigned> sequence{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = path + ".tmp" + std::to_string(sequence.fetch_add(1));
        errno = 0;
        if (std::FILE* file = std::fopen(tempPath.c_str(), "wbx")) return file;
        code = errno;
        if (code != EEXIST) break;
    }
    return nullptr;
}

}  // namespace

void EncodePreset(const FilterSettings& settings, uint8_t out[layout::presetSize]) {
    std::memcpy(out, layout::presetMagic, layout::presetMagicSize);
    for (int field : layout::presetOrder)
        StoreField(settings, field, out + layout::fields[field].presetOffset);
}

PresetStatus CheckPreset(const uint8_t* bytes, size_t length) {
    // The magic is compared with its terminator: eleven characters and a zero twelfth byte.
    if (bytes == nullptr || length < layout::presetMagicSize ||
        std::memcmp(bytes, layout::presetMagic, layout::presetMagicSize) != 0)
        return PresetStatus::WrongMagic;
    if (length < layout::presetSize) return PresetStatus::TooShort;
    return PresetStatus::Ok;
}

void ApplyPresetField(FilterSettings& into, const uint8_t* bytes, int field) {
    LoadField(into, field, bytes + layout::fields[field].presetOffset);
}

PresetStatus DecodePreset(const uint8_t* bytes, size_t length, FilterSettings& into) {
    const PresetStatus status = CheckPreset(bytes, length);
    if (status != PresetStatus::Ok) return status;
    for (int field : layout::presetOrder) ApplyPresetField(into, bytes, field);
    return PresetStatus::Ok;
}

bool WritePresetFile(const char* path, const FilterSettings& settings, std::string* error) {
    if (path == nullptr || *path == '\0') {
        SetError(error, "no file name");
        return false;
    }
    uint8_t bytes[layout::presetSize];
    EncodePreset(settings, bytes);

    std::string tempPath;
    int code = 0;
    std::FILE* file = CreateTemporary(path, tempPath, code);
    if (file == nullptr) {
        SetError(error, Describe("cannot create", tempPath, code));
        return false;
    }
    errno = 0;
    bool ok = std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes && std::fflush(file) == 0;
    code = errno;
    // Close in any case; a failed close may be the first sign of a failed write.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        SetError(error, Describe("cannot write", tempPath, code != 0 ? code : EIO));
        std::remove(tempPath.c_str());
        return false;
    }
    if (std::rename(tempPath.c_str(), path) != 0) {
        code = errno;
        std::remove(tempPath.c_str());
        SetError(error, Describe("cannot replace", path, code));
        return false;
    }
    return true;
}

PresetStatus ReadPresetFile(const char* path, FilterSettings& into, std::string* error) {
    if (path == nullptr || *path == '\0') {
        SetError(error, "no file name");
        return PresetStatus::Unreadable;
    }
    errno = 0;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        SetError(error, Describe("cannot open", path, errno));
        return PresetStatus::Unreadable;
    }
    uint8_t bytes[layout::presetSize];
    const size_t length = std::fread(bytes, 1, sizeof bytes, file);
    const bool failed = std::ferror(file) != 0;
    const int code = errno;
    std::fclose(file);
    if (failed) {
        // A directory opens on this platform and fails only when read.
        SetError(error, Describe("cannot read", path, code != 0 ? code : EIO));
        return PresetStatus::Unreadable;
    }

    const PresetStatus status = DecodePreset(bytes, length, into);
    if (status == PresetStatus::WrongMagic)
        SetError(error, std::string("\"") + path + "\" is not a settings file of this release");
    else if (status == PresetStatus::TooShort)
        SetError(error, std::string("\"") + path + "\" ends after " + std::to_string(length) +
                            " of " + std::to_string(layout::presetSize) + " bytes");
    return status;
}

}  // namespace glimmerlens
