// Loading a filter module through its four exports, and checking that it is the module this
// host can drive before anything else of it is used.
#pragma once

#include <memory>
#include <string>

#include "host/class_desc.h"
#include "host/image_filter.h"

namespace glmapp {

// What the host relies on.
constexpr ULONG kHostLibVersion = 0x0BB80700;
constexpr Class_ID kGlimmerlensClassId{0x6b102275, 0x17392848};

struct FilterDeleter {
    void operator()(ImageFilter* filter) const {
        if (filter) filter->DestroyThis(1);
    }
};
using FilterPtr = std::unique_ptr<ImageFilter, FilterDeleter>;

class FilterModule {
public:
    // Loads the module and checks LibVersion, LibNumberClasses, the descriptor's super class
    // code and class code. Throws Failure naming the file and what differs.
    explicit FilterModule(const std::string& path);
    ~FilterModule();  // unloads; every filter it made must be destroyed first
    FilterModule(const FilterModule&) = delete;
    FilterModule& operator=(const FilterModule&) = delete;

    const std::string& Path() const { return path_; }
    const char* Description() const { return description_; }
    // A new filter with the module's default settings. Throws Failure when it makes none.
    FilterPtr NewFilter();

private:
    std::string path_;
    void* handle_ = nullptr;
    int threadsAtLoad_ = 0;  // the layer's threads when the module came
    static constexpr int kUnloadWaitMs = 5000;
    ClassDesc* descriptor_ = nullptr;
    const char* description_ = "";
};

// Where the module is looked for when --module is not given: Glimmerlens.flt beside the
// program, else in ../lib from the program's folder. The first candidate when neither exists.
std::string DefaultModulePath();

// The module at path, or at DefaultModulePath() when path is empty.
std::unique_ptr<FilterModule> LoadModule(const std::string& path);

// The folder of the running program (from /proc/self/exe).
std::string ProgramFolder();

}  // namespace glmapp
