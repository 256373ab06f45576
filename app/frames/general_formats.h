// Every image format but the OpenEXR files the program codes itself: the image library and
// its many dependencies live in a shared library of their own, libglimmerlens_formats.so,
// loaded only when a command meets such a format (a TIFF or PNG file, a tiled or multi-part
// OpenEXR file, a colour conversion), so that the others map none of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/frames/frame_header.h"

namespace glmapp {

// Where a writer's bytes go (the program's checked temporary file, PendingOutput).
class OutputSink {
public:
    virtual ~OutputSink() = default;
    // Writes at offset; gathered with the writes that follow it.
    virtual size_t Write(const void* data, size_t size, int64_t offset) = 0;
    // Writes at offset at once.
    virtual size_t WriteAt(const void* data, size_t size, int64_t offset) = 0;
    virtual size_t ReadAt(void* data, size_t size, int64_t offset) = 0;
    virtual size_t Size() const = 0;
    virtual void Flush() = 0;
};

// A file open in the general reader.
class GeneralInput {
public:
    virtual ~GeneralInput() = default;
    virtual const FrameHeader& Header() const = 0;
    virtual std::string FormatName() const = 0;
    // The name of part (subimage) k ("" when it has none); false when there is no such part.
    virtual bool PartName(int k, std::string& name) = 0;
    // Reads rows [y0, y1) of the data window (all of it for tiled files) of every channel as
    // floats, interleaved. Answers false with the reader's reason.
    virtual bool ReadRows(int y0, int y1, float* buffer, std::string& why) = 0;
};

class GeneralFormats {
public:
    virtual ~GeneralFormats() = default;
    // Threads the library's own coders use.
    virtual void SetThreads(int threads) = 0;
    // Opens a file; null with the reader's reason when it cannot.
    virtual std::unique_ptr<GeneralInput> Open(const std::string& path, std::string& why) = 0;
    // The format name of the writer a target file name chooses ("openexr", "tiff", ...), "" when
    // none does.
    virtual std::string OutputFormat(const std::string& target) = 0;
    // Writes one image of header's size and channels, in the format target's name chooses, into
    // file (named tempPath) through out: values of type, xstride bytes from one pixel to the
    // next (0: packed). Answers "" or the message of the failure ("cannot write <target>...").
    virtual std::string Write(const std::string& target, const std::string& tempPath, OutputSink& out,
                              const FrameHeader& header, ValueType::Base type, const void* values,
                              int64_t xstride) = 0;
    // Converts colour in place between colour spaces ("linear", "sRGB"): width x height pixels of
    // channels floats, the fourth alpha when there are four. Answers "" or the reason.
    virtual std::string ConvertColour(float* values, int width, int height, int channels, const char* from,
                                      const char* to) = 0;
    // True when the file reads whole: every line or tile of it decodes.
    virtual bool Complete(const std::string& path) = 0;
};

// The library, loaded on first use (beside the program, else where the dynamic linker looks)
// and kept for the process's life, its coders set to the program's thread count. Throws
// Failure naming the library when it cannot be loaded; needs names what wanted it.
GeneralFormats& Formats(const std::string& needs);

// Whether the library has been loaded by this process (for the tests).
bool FormatsLoaded();

}  // namespace glmapp
