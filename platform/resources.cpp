// The registry of module resource tables.
#include "platform/resources.h"

#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

// The lock guards the map alone. Lookups read a table's entries after releasing it, which relies
// on a table staying unchanged while registered.
struct Registry {
    std::mutex lock;
    std::unordered_map<HINSTANCE, const ModuleResources*> tables;
};

// Never destroyed: a module may unregister while the process exits.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// The member pointer picks which of the table's maps to search, so one lookup serves dialogs,
// cursors, bitmaps and icons. The result points into the registered table itself and lives only as
// long as that entry.
template <typename T>
const T* FindIn(const std::map<int, T> ModuleResources::*member, HINSTANCE instance, int id) {
    const ModuleResources* table = FindModuleResources(instance);
    if (!table) return nullptr;
    const auto& entries = table->*member;
    auto found = entries.find(id);
    return found == entries.end() ? nullptr : &found->second;
}

}  // namespace

BOOL RegisterModuleResources(HINSTANCE instance, const ModuleResources* resources) {
    if (!instance || !resources) return FALSE;
    std::lock_guard<std::mutex> hold(TheRegistry().lock);
    TheRegistry().tables[instance] = resources;
    return TRUE;
}

// FALSE when nothing was registered, which includes a null instance, since registering refuses
// one.
BOOL UnregisterModuleResources(HINSTANCE instance) {
    std::lock_guard<std::mutex> hold(TheRegistry().lock);
    return TheRegistry().tables.erase(instance) > 0 ? TRUE : FALSE;
}

const ModuleResources* FindModuleResources(HINSTANCE instance) {
    if (!instance) return nullptr;
    std::lock_guard<std::mutex> hold(TheRegistry().lock);
    auto found = TheRegistry().tables.find(instance);
    return found == TheRegistry().tables.end() ? nullptr : found->second;
}

const DialogTemplate* FindDialogTemplate(HINSTANCE instance, int id) {
    return FindIn(&ModuleResources::dialogs, instance, id);
}

HBITMAP LoadBitmap(HINSTANCE instance, int id) {
    return FindIn(&ModuleResources::bitmaps, instance, id);
}

HICON LoadIcon(HINSTANCE instance, int id) {
    return FindIn(&ModuleResources::icons, instance, id);
}

namespace {

// The standard arrow: a black outlined white arrow, 11 pixels wide at its widest, hot spot at
// its tip (0, 0).
CursorResource MakeArrow() {
    CursorResource arrow;
    arrow.andMask.fill(0xFF);
    arrow.xorMask.fill(0x00);
    // Clearing the AND bit makes a pixel opaque, and the XOR bit then picks white or black;
    // untouched pixels let the screen through. Rows take 4 bytes, leftmost pixel in the high bit:
    // (10, 2) is byte 9, bit 0x20.
    auto set = [&](int x, int y, bool white) {
        const int byte = y * 4 + x / 8;
        const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
        arrow.andMask[byte] &= static_cast<uint8_t>(~bit);
        if (white) arrow.xorMask[byte] |= bit;
    };
    for (int y = 0; y < 17; ++y) {
        // Row 0 is 1 pixel wide, row 11 is 12, row 12 is 11 and row 16 is 7.
        const int width = y < 12 ? y + 1 : 12 - (y - 11);  // the head, then the tail narrows
        for (int x = 0; x < width && x < 12; ++x) {
            // Rows 0 and 1 are all outline; white first appears at (1, 2).
            const bool edge = x == 0 || x == width - 1 || y == 11;
            set(x, y, !edge);
        }
    }
    return arrow;
}

}  // namespace

HCURSOR LoadCursor(HINSTANCE instance, int id) {
    if (!instance) {
        // Built once on first use and never freed, so the handle stays valid until the process
        // ends.
        static const CursorResource* arrow = new CursorResource(MakeArrow());
        return id == IDC_ARROW ? arrow : nullptr;
    }
    return FindIn(&ModuleResources::cursors, instance, id);
}

}  // namespace platform
