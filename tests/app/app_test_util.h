// What the program's tests share: where the built program and the test data are, temporary
// folders, running the program, and small frame files made on the spot.
#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

namespace glmtest {

// The folder of the built program and module (GLM_BIN_DIR, which ctest sets; else the test
// program's own folder).
std::string BinDir();
// tests/app/data of the source tree.
std::string DataDir();
// The multi-layer crop of a real render: 160 x 90, <layer>.Combined.RGBA, Depth.Z, IndexOB.X.
std::string RealCrop();

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }
    std::vector<std::string> Files() const;  // names, sorted

private:
    std::string path_;
};

struct RunResult {
    int status = -1;  // exit status; 128 + n when a signal n ended the program
    std::string out;
    std::string err;
};

// Runs the built glimmerlens (or program) with these arguments (no shell). onErrorLine is
// called with each line of standard error as it arrives and may return true to send `signal` to
// the program.
RunResult RunProgram(const std::vector<std::string>& args,
                     const std::function<bool(const std::string&)>& onErrorLine = {}, int signal = SIGINT,
                     const std::string& program = "");

// Writes a float frame with these channels; value(x, y, c) gives each value.
void WriteImage(const std::string& path, int width, int height, const std::vector<std::string>& channels,
                const std::function<float(int x, int y, int c)>& value,
                OIIO::TypeDesc format = OIIO::TypeFloat);

// A small frame of layout (a): R G B A, Z (camera-space, negative in front) and objectId.
// Left half: object 1 at Z -2; right half: object 2 at Z -20; colour a gradient.
void WriteLayoutA(const std::string& path, int width = 32, int height = 16);

// All values of a file as floats, with its header.
std::vector<float> ReadImage(const std::string& path, OIIO::ImageSpec* spec = nullptr);

bool Exists(const std::string& path);
bool Contains(const std::string& text, const std::string& part);

}  // namespace glmtest
