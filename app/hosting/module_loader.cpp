/*
 * Loads a filter module as a shared library, checks that it is the one this host can drive, and
 * makes filters from it. The FilterModule constructor either ends with a usable descriptor or
 * throws Failure with the path and the reason. The destructor unmaps the library, so filters and
 * the descriptor must no longer be in use by then. LoadModule is the way in when the path may be
 * empty.
 */
#include "app/hosting/module_loader.h"

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>

#include "app/common/errors.h"
#include "platform/thread.h"

namespace glmapp {

namespace {

std::string Hex(ULONG v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

}  // namespace

// The thread count is taken before the library is opened, so that threads the module starts show
// up as an excess when it is unloaded.
FilterModule::FilterModule(const std::string& path)
    : path_(path), threadsAtLoad_(platform::ThreadObjectCount()) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw Failure(path + ": no such module file");
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a render;
    // RTLD_LOCAL keeps the module's symbols out of the lookup for libraries loaded later.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        throw Failure(path + ": cannot be loaded as a module (" + (why ? why : "unknown reason") + ")");
    }
    // A constructor that throws gets no destructor call, so the library has to be closed in the
    // handler below.
    try {
        auto symbol = [&](const char* name) {
            void* address = ::dlsym(handle_, name);
            if (!address)
                throw Failure(path + ": not a Glimmerlens module: it does not export " + name);
            return address;
        };
        auto libDescription = reinterpret_cast<const char* (*)()>(symbol("LibDescription"));
        auto libNumberClasses = reinterpret_cast<int (*)()>(symbol("LibNumberClasses"));
        auto libClassDesc = reinterpret_cast<ClassDesc* (*)(int)>(symbol("LibClassDesc"));
        auto libVersion = reinterpret_cast<ULONG (*)()>(symbol("LibVersion"));

        // The version comes first: the calls after it, above all the virtual ones on the
        // descriptor, rely on both sides sharing one interface.
        if (const ULONG version = libVersion(); version != kHostLibVersion)
            throw Failure(path + ": the module is built for interface version " + Hex(version) +
                          ", this host drives " + Hex(kHostLibVersion));
        if (const int classes = libNumberClasses(); classes != 1)
            throw Failure(path + ": the module offers " + std::to_string(classes) +
                          " classes, this host expects exactly 1");
        // Index 0 is valid because the count was just found to be 1.
        descriptor_ = libClassDesc(0);
        if (!descriptor_) throw Failure(path + ": the module gives no class descriptor");
        if (const SClass_ID super = descriptor_->SuperClassCode(); super != FLT_CLASS_ID)
            throw Failure(path + ": the module's class is of the family " + Hex(super) +
                          ", not an image filter (" + Hex(FLT_CLASS_ID) + ")");
        Class_ID id{0, 0};
        descriptor_->ClassCode(&id);
        if (!(id == kGlimmerlensClassId))
            throw Failure(path + ": the module's class code is (" + Hex(id.a) + ", " + Hex(id.b) +
                          "), not Glimmerlens's (" + Hex(kGlimmerlensClassId.a) + ", " +
                          Hex(kGlimmerlensClassId.b) + ")");
        const char* text = libDescription();
        description_ = text ? text : "";
    } catch (...) {
        ::dlclose(handle_);
        throw;
    }
}

FilterModule::~FilterModule() {
    if (!handle_) return;
    // A thread the module started may still be on its way out (its progress window ends on
    // its own thread after it was closed); its code must stay mapped until it is gone.
    for (int waited = 0; platform::ThreadObjectCount() > threadsAtLoad_ && waited < kUnloadWaitMs;
         waited += 5) {
        platform::Sleep(5);
    }
    ::dlclose(handle_);
}

FilterPtr FilterModule::NewFilter() {
    // The cast from void* below rests on the family check in the constructor. The object's code
    // lies in the library, so the filter must be released before this module is destroyed.
    void* object = descriptor_->NewInstance(FALSE);
    if (!object) throw Failure(path_ + ": the module made no filter (out of memory?)");
    return FilterPtr(static_cast<ImageFilter*>(object));
}

std::string ProgramFolder() {
    std::error_code ec;
    // On Linux this link names the running executable, whatever the current directory is. If it
    // cannot be read, the current directory stands in.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

std::string DefaultModulePath() {
    const std::filesystem::path folder = ProgramFolder();
    const std::filesystem::path beside = folder / "Glimmerlens.flt";
    const std::filesystem::path lib = folder / ".." / "lib" / "Glimmerlens.flt";
    std::error_code ec;
    // The lib folder is chosen only when it has the module and the program's folder does not: from
    // /opt/x/bin that gives /opt/x/lib/Glimmerlens.flt. When neither has it, the path beside the
    // program is returned and the load error names it.
    if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(lib, ec))
        return lib.lexically_normal().string();
    return beside.string();
}

std::unique_ptr<FilterModule> LoadModule(const std::string& path) {
    return std::make_unique<FilterModule>(path.empty() ? DefaultModulePath() : path);
}

}  // namespace glmapp
