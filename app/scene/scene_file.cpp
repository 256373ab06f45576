// The scene file: its JSON form written out, and reading and writing it safely.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/scene/base64.h"
#include "app/scene/scene_json.h"

namespace glmapp {

namespace {

using json = SceneJson;

// Whole numbers as integers ("32", not "32.0").
json Number(double d) {
    if (d == std::floor(d) && std::fabs(d) < 1e15 && !(d == 0 && std::signbit(d))) {
        return json(static_cast<int64_t>(d));
    }
    return json(d);
}

// The float's shortest decimal form, as a double: 0.1f is written "0.1", not
// "0.10000000149011612", and reads back as the same float.
json Tidy(float f) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, f);
    *result.ptr = '\0';
    const double shortest = std::strtod(text, nullptr);
    // The reader rounds the decimal to a double and then to a float; should that ever land on
    // the neighbouring float, the exact value is written instead.
    if (static_cast<float>(shortest) != f) {
        return json(static_cast<double>(f));
    }
    return Number(shortest);
}

json Vector(Point3 p) { return json::array({Tidy(p.x), Tidy(p.y), Tidy(p.z)}); }

json Colour(const float c[3]) { return json::array({Tidy(c[0]), Tidy(c[1]), Tidy(c[2])}); }

const char* ShapeName(SceneObject::Shape shape) {
    switch (shape) {
        case SceneObject::Shape::Sphere: return "sphere";
        case SceneObject::Shape::Box: return "box";
        case SceneObject::Shape::Plane: return "plane";
        case SceneObject::Shape::Cylinder: return "cylinder";
    }
    return "unknown";
}

json ObjectToJson(const SceneObject& o) {
    using Shape = SceneObject::Shape;
    json j;
    j["name"] = o.name;
    j["shape"] = ShapeName(o.shape);
    switch (o.shape) {
        case Shape::Sphere:
            j["radius"] = Tidy(o.radius);
            break;
        case Shape::Box:
            j["size"] = Vector(o.size);
            break;
        case Shape::Plane:
            j["normal"] = Vector(o.normal);
            j["size"] = json::array({Tidy(o.planeSize[0]), Tidy(o.planeSize[1])});
            break;
        case Shape::Cylinder:
            j["radius"] = Tidy(o.radius);
            j["height"] = Tidy(o.height);
            break;
    }
    j["colour"] = Colour(o.colour);
    if (o.checker) {
        j["checker"] = {{"colour", Colour(o.checkerColour)}, {"size", Tidy(o.checkerSize)}};
    }
    j["objectId"] = o.objectId;
    json keys = json::array();
    for (const Key& k : o.keys) {
        keys.push_back({{"frame", Number(k.frame)}, {"position", Vector(k.position)}});
    }
    j["keys"] = std::move(keys);
    return j;
}

[[noreturn]] void Fail(const std::string& path, const std::string& what, int error) {
    throw SceneError(path + ": " + what + " (" + std::strerror(error) + ")");
}

std::string ReadWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Fail(path, "cannot read the scene file", errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw SceneError(path + ": is a folder, not a scene file");
    }
    // Far above any real scene (a long animation's keys and a queue of full blocks take a few
    // megabytes), and low enough that a device or a huge sparse file is refused before it has
    // cost the machine its memory.
    constexpr size_t kMaxSceneBytes = size_t{64} << 20;
    const auto tooLarge = [&] {
        ::close(fd);
        return SceneError(path + ": is larger than 64 MB, which no scene file is");
    };
    if (S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) > kMaxSceneBytes) throw tooLarge();
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            Fail(path, "cannot read the scene file", error);
        }
        if (got == 0) break;
        if (text.size() + static_cast<size_t>(got) > kMaxSceneBytes) throw tooLarge();
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

// The JSON library builds nested values by recursion, and copies them so while it reads: a
// document nested tens of thousands deep overflows the stack before any field is checked. A
// scene nests a few levels; far deeper text is refused before it is parsed.
constexpr int kMaxNesting = 64;

void CheckNesting(const std::string& text, const std::string& path) {
    int depth = 0;
    size_t line = 1;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (c == '\n') ++line;
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting)
                throw SceneError(path + ": values nested more than " + std::to_string(kMaxNesting) +
                                 " deep at line " + std::to_string(line) + " (a scene nests a few levels)");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

// The mode a new file would get from open(..., 0666) under the process's umask, read without
// changing the umask (which would race with other threads creating files).
mode_t NewFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
    }
    return 0644;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// A list of plain values, or a small object of plain values and such lists, on one line; empty
// when the value does not fit on one.
std::string OneLine(const json& j) {
    if (!j.is_structured() || j.empty()) {
        return j.dump();
    }
    std::string out = j.is_object() ? "{" : "[";
    bool first = true;
    for (const auto& [key, value] : j.items()) {
        if (value.is_structured() && (j.is_array() || value.is_object())) {
            return std::string();
        }
        out += first ? "" : ", ";
        first = false;
        if (j.is_object()) {
            out += json(key).dump();
            out += ": ";
        }
        const std::string part = OneLine(value);
        if (part.empty()) {
            return std::string();
        }
        out += part;
    }
    out += j.is_object() ? "}" : "]";
    return out.size() <= 72 ? out : std::string();
}

void Format(const json& j, int indent, std::string& out) {
    if (const std::string line = OneLine(j); !line.empty()) {
        out += line;
    } else if (j.is_object()) {
        out += "{\n";
        bool first = true;
        for (const auto& [key, value] : j.items()) {
            out += first ? "" : ",\n";
            first = false;
            out.append(static_cast<size_t>(indent + 2), ' ');
            out += json(key).dump();
            out += ": ";
            Format(value, indent + 2, out);
        }
        out += '\n';
        out.append(static_cast<size_t>(indent), ' ');
        out += '}';
    } else {
        out += "[\n";
        for (size_t i = 0; i < j.size(); ++i) {
            out += i ? ",\n" : "";
            out.append(static_cast<size_t>(indent + 2), ' ');
            Format(j[i], indent + 2, out);
        }
        out += '\n';
        out.append(static_cast<size_t>(indent), ' ');
        out += ']';
    }
}

}  // namespace

std::string FormatSceneJson(const json& document) {
    std::string out;
    Format(document, 0, out);
    out += "\n";
    return out;
}

json SceneToJson(const Scene& s) {
    json j;
    j["version"] = s.version;
    j["width"] = s.width;
    j["height"] = s.height;
    j["fieldRendering"] = s.fieldRendering;
    j["startFrame"] = s.startFrame;
    j["endFrame"] = s.endFrame;
    j["fps"] = Number(s.fps);
    j["camera"] = {{"position", Vector(s.camera.position)},
                   {"target", Vector(s.camera.target)},
                   {"up", Vector(s.camera.up)},
                   {"lensMm", Number(s.camera.lensMm)},
                   {"sensorWidthMm", Number(s.camera.sensorWidthMm)}};
    j["background"] = Colour(s.background);
    json objects = json::array();
    for (const SceneObject& o : s.objects) {
        objects.push_back(ObjectToJson(o));
    }
    j["objects"] = std::move(objects);
    if (s.frames) {
        json f;
        f["pattern"] = s.frames->pattern;
        if (s.frames->depthChannel) f["depthChannel"] = *s.frames->depthChannel;
        if (s.frames->idChannel) f["idChannel"] = *s.frames->idChannel;
        if (s.frames->depthConvention) f["depthConvention"] = *s.frames->depthConvention;
        if (s.frames->backgroundDepth) f["backgroundDepth"] = *s.frames->backgroundDepth;
        j["frames"] = std::move(f);
    }
    json queue = json::array();
    for (const FilterEvent& e : s.queue) {
        json event;
        event["name"] = e.name;
        if (!e.configBlock.empty()) event["configBlock"] = EncodeBase64(e.configBlock);
        if (!e.maskFile.empty()) event["mask"] = e.maskFile;
        queue.push_back(std::move(event));
    }
    j["queue"] = std::move(queue);
    return j;
}

Scene LoadScene(const std::string& path) {
    const std::string text = ReadWholeFile(path);
    CheckNesting(text, path);
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception& e) {  // a syntax error, or a number too large to hold
        // The library's message starts with its own tag in brackets; the user needs the rest.
        std::string what = e.what();
        if (const size_t end = what.find("] "); what.rfind("[json", 0) == 0 && end != what.npos) {
            what.erase(0, end + 2);
        }
        throw SceneError(path + ": not a valid JSON file (" + what + ")");
    }
    return SceneFromJson(document, path);
}

void SaveScene(const std::string& path, const Scene& scene) {
    namespace fs = std::filesystem;
    const json document = SceneToJson(scene);
    // What would not load back is not written: the old file stays the better scene.
    SceneFromJson(document, path + ": cannot save the scene");
    const std::string text = FormatSceneJson(document);

    const fs::path target(path);
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // Beside the target, so that the rename stays within one file system.
    std::string hidden(".");
    hidden.append(target.filename().string()).append(".XXXXXX");
    std::string temporary = (folder / hidden).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        Fail(path, "cannot save the scene: no temporary file can be made in '" + folder.string() +
                       "'", errno);
    }
    auto abandon = [&](const std::string& step, int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        Fail(path, "cannot save the scene: " + step, error);
    };
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)
                            ? (old.st_mode & 07777)
                            : NewFileMode();
    if (::fchmod(fd, mode) != 0) abandon("setting its permissions failed", errno);
    if (!WriteAll(fd, text)) abandon("writing failed", errno);
    if (::fsync(fd) != 0) abandon("flushing to the disk failed", errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        Fail(path, "cannot save the scene: writing failed", error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        Fail(path, "cannot save the scene: replacing the file failed", error);
    }
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace glmapp
