/*
 * Loads the shared library of image formats on first use and hands out its one GeneralFormats
 * object. Callers try an atomic pointer first; while it is null, a mutex lets a single thread run
 * the dlopen, the symbol lookup and the interface check, then publish the result for the rest. A
 * load that throws publishes nothing, so the next call tries again.
 */
#include "app/frames/general_formats.h"

#include <atomic>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>

#include "app/common/errors.h"
#include "app/common/parallel.h"
#include "app/frames/general_formats_entry.h"

namespace glmapp {

namespace {

// Null until a load has succeeded; nothing here deletes the object or unloads its library.
std::atomic<GeneralFormats*> loaded{nullptr};

std::string LibraryFolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

// The library beside the program, loaded once and kept (the image library's own threads and
// exit handlers may still need its code).
GeneralFormats* Load(const std::string& needs) {
    const std::string path = (std::filesystem::path(LibraryFolder()) / GLM_FORMATS_LIBRARY).string();
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // With a bare file name the dynamic linker searches its own paths.
    if (!library) library = ::dlopen(GLM_FORMATS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        throw Failure(path, "the library of image formats cannot be loaded, and " + needs + " needs it" +
                                (why ? " (" + std::string(why) + ")" : ""));
    }
    auto entry = reinterpret_cast<FormatsEntry>(::dlsym(library, kFormatsEntryName));
    GeneralFormats* formats = entry ? entry(kFormatsInterface) : nullptr;
    if (!formats) throw Failure(path, "the library of image formats is of another build of the program");
    return formats;
}

}  // namespace

GeneralFormats& Formats(const std::string& needs) {
    GeneralFormats* formats = loaded.load();
    if (!formats) {
        static std::mutex mutex;
        std::lock_guard<std::mutex> lock(mutex);
        // Looked at again under the lock: another thread may have finished the load while this one
        // waited.
        formats = loaded.load();
        if (!formats) {
            formats = Load(needs);
            loaded.store(formats);
        }
    }
    // The thread count may have changed since the last use.
    formats->SetThreads(ImageThreads());
    return *formats;
}

bool FormatsLoaded() { return loaded.load() != nullptr; }

}  // namespace glmapp
