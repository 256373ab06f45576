/*
 * Converts settings records to preset bytes and back, and moves those bytes to and from disk.
 * Encoding settles the layout version first, since both the magic and the set of fields depend on
 * it. Decoding has the whole buffer judged before the first field is applied, which is why a
 * refused preset leaves the record untouched. The two file functions wrap this pair around a stack
 * buffer of presetMaxSize bytes and add an error text for the caller.
 */
#include "settings/preset_file.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "settings/settings_fields.h"

namespace glimmerlens {

// StoreField and LoadField copy the machine's own byte order, while the check assembles values as
// little-endian; on another byte order the two would disagree.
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
    // Shared by all calls in the process, so two threads saving to the same path get different
    // names, such as x.tmp0 and x.tmp1.
    static std::atomic<unsigned> sequence{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = path + ".tmp" + std::to_string(sequence.fetch_add(1));
        errno = 0;
        if (std::FILE* file = std::fopen(tempPath.c_str(), "wbx")) return file;
        code = errno;
        // Only a name already taken is worth another number; a missing folder or a denied access
        // would fail the same way again. tempPath and code keep the last attempt for the caller's
        // message.
        if (code != EEXIST) break;
    }
    return nullptr;
}

}  // namespace

PresetStatus StatusOf(const layout::StoredCheck& check) {
    switch (check.fault) {
        case layout::Fault::None: return PresetStatus::Ok;
        case layout::Fault::TooShort: return PresetStatus::TooShort;
        case layout::Fault::BadValue: return PresetStatus::BadValue;
        default: return PresetStatus::WrongMagic;
    }
}

size_t EncodePreset(const FilterSettings& settings, uint8_t out[layout::presetMaxSize]) {
    // Versions count from 1, the magic table from 0.
    const int version = LayoutVersionFor(settings, &layout::FieldLayout::presetOffset);
    std::memcpy(out, layout::presetMagics[version - 1], layout::presetMagicSize);
    for (int field : layout::PresetOrder(version))
        StoreField(settings, field, out + layout::fields[field].presetOffset);
    return layout::PresetSize(version);
}

PresetStatus CheckPreset(const uint8_t* bytes, size_t length) {
    return StatusOf(layout::CheckPresetBytes(bytes, length));
}

void ApplyPresetField(FilterSettings& into, const uint8_t* bytes, int version, int field) {
    LoadFieldOfVersion(into, field, bytes, version, &layout::FieldLayout::presetOffset);
}

PresetStatus DecodePreset(const uint8_t* bytes, size_t length, FilterSettings& into) {
    const layout::StoredCheck check = layout::CheckPresetBytes(bytes, length);
    if (!check.Ok()) return StatusOf(check);
    // Walks the latest version's fields, not those of check.version, so a field that an older
    // preset lacks is reset to its default instead of keeping the record's previous value.
    for (int field : presetFields) ApplyPresetField(into, bytes, check.version, field);
    return PresetStatus::Ok;
}

bool WritePresetFile(const char* path, const FilterSettings& settings, std::string* error) {
    if (path == nullptr || *path == '\0') {
        SetError(error, "no file name");
        return false;
    }
    uint8_t bytes[layout::presetMaxSize];
    const size_t length = EncodePreset(settings, bytes);

    std::string tempPath;
    int code = 0;
    std::FILE* file = CreateTemporary(path, tempPath, code);
    if (file == nullptr) {
        SetError(error, Describe("cannot create", tempPath, code));
        return false;
    }
    // Cleared so that a failure that sets no errno is reported as EIO below, not as some stale
    // error.
    errno = 0;
    bool ok = std::fwrite(bytes, 1, length, file) == length && std::fflush(file) == 0;
    // Taken before fclose, which may overwrite errno.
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
    // The temporary file lies in the target's own folder, so the rename does not have to cross
    // file systems.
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
    uint8_t bytes[layout::presetMaxSize];
    // A longer file is simply cut at presetMaxSize, as bytes behind the last field do not count.
    const size_t length = std::fread(bytes, 1, sizeof bytes, file);
    const bool failed = std::ferror(file) != 0;
    const int code = errno;
    std::fclose(file);
    if (failed) {
        // A directory opens on this platform and fails only when read.
        SetError(error, Describe("cannot read", path, code != 0 ? code : EIO));
        return PresetStatus::Unreadable;
    }

    // Checked here for the details the message needs; DecodePreset checks again and yields the
    // status. A first-version file cut at 50 bytes reads "ends after 50 of 104 bytes".
    const layout::StoredCheck check = layout::CheckPresetBytes(bytes, length);
    const std::string named = std::string("\"") + path + "\"";
    if (check.fault == layout::Fault::WrongMagic)
        SetError(error, named + " is not a settings file of this release");
    else if (check.fault == layout::Fault::TooShort)
        SetError(error, named + " ends after " + std::to_string(length) + " of " +
                            std::to_string(check.expected) + " bytes");
    else if (check.fault == layout::Fault::BadValue)
        SetError(error, named + " holds " + layout::ValueFaultText(check));
    return DecodePreset(bytes, length, into);
}

}  // namespace glimmerlens
