// Measures how a de-focused frame treats occlusion, on the program's output files:
//
//   occlusion_metrics keep   IN REF OUT ID           pixels of object ID kept as they were
//   occlusion_metrics halo   IN REF OUT ID           the sky at the top edge of object ID
//   occlusion_metrics spread IN REF WITH WITHOUT ID  how far object ID spreads over the sky
//   occlusion_metrics remove IN ID OUT.exr           IN with object ID replaced by sky
//   occlusion_metrics diff   A B                     largest difference of two outputs
//
// IN is the frame the filter read (depth and object IDs); REF is the program's output of IN
// with every blur width 0 (the input as the output encodes it); OUT, WITH, WITHOUT are outputs.
// Colours are compared as 8-bit display values, the largest of red, green and blue.
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0, height = 0, channels = 0;
    std::vector<float> data;
    std::vector<std::string> names;
    float at(int x, int y, int c) const { return data[(static_cast<size_t>(y) * width + x) * channels + c]; }
};

Image Load(const std::string& path) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), OIIO::geterror().c_str());
        std::exit(2);
    }
    const OIIO::ImageSpec& spec = in->spec();
    Image image;
    image.width = spec.width;
    image.height = spec.height;
    image.channels = spec.nchannels;
    image.names.assign(spec.channelnames.begin(), spec.channelnames.end());
    image.data.resize(static_cast<size_t>(spec.width) * spec.height * spec.nchannels);
    if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeFloat, image.data.data())) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), in->geterror().c_str());
        std::exit(2);
    }
    return image;
}

int Channel(const Image& image, std::initializer_list<const char*> names) {
    for (const char* name : names)
        for (int c = 0; c < image.channels; ++c)
            if (image.names[c] == name) return c;
    std::fprintf(stderr, "the frame has none of the channels asked for (first: %s)\n", *names.begin());
    std::exit(2);
}

// The frame's depth as a positive distance (background: infinity) and its object IDs.
struct Scene {
    int width = 0, height = 0;
    std::vector<float> distance;
    std::vector<int> id;
    int at(int x, int y) const { return id[static_cast<size_t>(y) * width + x]; }
    float far(int x, int y) const { return distance[static_cast<size_t>(y) * width + x]; }
};

Scene LoadScene(const Image& frame) {
    Scene scene;
    scene.width = frame.width;
    scene.height = frame.height;
    const int zc = Channel(frame, {"ViewLayer.Depth.Z", "Z", "depth.Z"});
    const int ic = Channel(frame, {"ViewLayer.IndexOB.X", "objectId", "IndexOB.X"});
    const bool cameraZ = frame.names[zc] == "Z";
    const size_t count = static_cast<size_t>(frame.width) * frame.height;
    scene.distance.resize(count);
    scene.id.resize(count);
    for (size_t i = 0; i < count; ++i) {
        float z = frame.data[i * frame.channels + zc];
        if (cameraZ) z = -z;
        const bool background = !(z > 0.0f) || z >= 1e9f;
        scene.distance[i] = background ? INFINITY : z;
        scene.id[i] = background ? 0 : static_cast<int>(std::lround(frame.data[i * frame.channels + ic]));
    }
    return scene;
}

// 8-bit display value of channel c (0 ... 2) at (x, y).
float Display(const Image& image, int x, int y, int c) { return image.at(x, y, c) * 255.0f; }

float Difference(const Image& a, const Image& b, int x, int y) {
    float d = 0.0f;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::fabs(Display(a, x, y, c) - Display(b, x, y, c)));
    return d;
}

void SameSize(const Scene& scene, const Image& image, const char* what) {
    if (image.width != scene.width || image.height != scene.height) {
        std::fprintf(stderr, "%s has another size than the frame\n", what);
        std::exit(2);
    }
}

// Pixels of object `id` that no pixel of a nearer object comes within `radius` of: the share
// within 3 % of the reference, and the mean error (0 ... 1).
int Keep(const Scene& scene, const Image& ref, const Image& out, int id, int radius) {
    const int w = scene.width, h = scene.height;
    long long measured = 0, kept = 0;
    double errorSum = 0.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (scene.at(x, y) != id) continue;
            const float own = scene.far(x, y);
            bool covered = false;
            for (int dy = -radius; dy <= radius && !covered; ++dy) {
                const int yy = y + dy;
                if (yy < 0 || yy >= h) continue;
                const int span = static_cast<int>(std::sqrt(double(radius) * radius - double(dy) * dy));
                for (int dx = -span; dx <= span; ++dx) {
                    const int xx = x + dx;
                    if (xx < 0 || xx >= w) continue;
                    const int other = scene.at(xx, yy);
                    if (other != 0 && other != id && scene.far(xx, yy) < own) {
                        covered = true;
                        break;
                    }
                }
            }
            if (covered) continue;
            const float error = Difference(out, ref, x, y) / 255.0f;
            ++measured;
            errorSum += error;
            if (error <= 0.03f) ++kept;
        }
    if (measured == 0) {
        std::printf("keep: no pixel of object %d lies %d px away from every nearer object\n", id, radius);
        return 1;
    }
    std::printf("keep: object %d, %lld pixels measured, %.2f %% within 3 %%, mean error %.4f\n", id,
                measured, 100.0 * kept / measured, errorSum / measured);
    return 0;
}

// At the top edge of object `id` (the columns whose topmost pixel lies within 4 px of the
// object's highest one, with sky above for 30 px): the sky 1 and 2 px above the silhouette
// against the sky 12 to 30 px above, as a share of the edge's contrast (object just below the
// edge against the far sky, in the reference).
int Halo(const Scene& scene, const Image& ref, const Image& out, int id) {
    const int w = scene.width, h = scene.height;
    std::vector<int> top(w, -1);
    int highest = h;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            if (scene.at(x, y) == id) {
                top[x] = y;
                highest = std::min(highest, y);
                break;
            }
    double nearSum[3] = {}, farSum[3] = {}, objectSum[3] = {}, skySum[3] = {};
    int columns = 0;
    for (int x = 0; x < w; ++x) {
        const int t = top[x];
        if (t < 0 || t > highest + 4 || t < 31 || t + 3 >= h) continue;
        bool sky = true;
        for (int d = 1; d <= 30; ++d) sky = sky && scene.at(x, t - d) == 0;
        if (!sky || scene.at(x, t + 3) != id) continue;
        ++columns;
        for (int c = 0; c < 3; ++c) {
            nearSum[c] += (Display(out, x, t - 1, c) + Display(out, x, t - 2, c)) / 2;
            double far = 0, skyRef = 0;
            for (int d = 12; d <= 30; ++d) {
                far += Display(out, x, t - d, c);
                skyRef += Display(ref, x, t - d, c);
            }
            farSum[c] += far / 19;
            skySum[c] += skyRef / 19;
            objectSum[c] += Display(ref, x, t + 3, c);
        }
    }
    if (columns == 0) {
        std::printf("halo: object %d has no top edge against the sky\n", id);
        return 1;
    }
    double halo = 0, contrast = 0;
    for (int c = 0; c < 3; ++c) {
        halo = std::max(halo, std::fabs(nearSum[c] - farSum[c]) / columns);
        contrast = std::max(contrast, std::fabs(objectSum[c] - skySum[c]) / columns);
    }
    std::printf("halo: object %d, %d columns at its top edge (row %d), sky within 2 px differs "
                "from the sky farther out by %.2f levels, %.1f %% of the edge contrast (%.1f levels)\n",
                id, columns, highest, halo, 100.0 * halo / contrast, contrast);
    return 0;
}

// Rows in which object `id` meets the sky with at least `span` px of sky beyond its left or
// right silhouette. Along each, the difference between the output with the object and the
// output of the frame without it (WITHOUT) is the object's spread: the distance of the last
// sky pixel changed by 1 level, 2 levels and 5 % of the edge contrast (the object just inside
// the silhouette against the sky far out, in the reference). The edge step is the change
// between the two pixels on either side of the silhouette in the output, as a share of the
// contrast: a blur that stops at the silhouette leaves a large step there.
int Spread(const Scene& scene, const Image& ref, const Image& with, const Image& without, int id) {
    const int w = scene.width, h = scene.height, span = 160;
    std::vector<double> reach1, reach2, reach5, steps;
    for (int y = 0; y < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            if (scene.at(x, y) != id) continue;
            for (int side : {-1, 1}) {
                if (scene.at(x + side, y) != 0) continue;  // not a silhouette against the sky
                if (x - side * 8 < 0 || x - side * 8 >= w || scene.at(x - side * 8, y) != id) continue;
                bool sky = true;
                for (int d = 1; d <= span && sky; ++d) {
                    const int xx = x + side * d;
                    sky = xx >= 0 && xx < w && scene.at(xx, y) == 0;
                }
                if (!sky) continue;
                float contrast = 0;
                for (int c = 0; c < 3; ++c)
                    contrast = std::max(contrast, std::fabs(Display(ref, x - side * 8, y, c) -
                                                            Display(ref, x + side * span, y, c)));
                if (contrast < 10) continue;
                int r1 = 0, r2 = 0, r5 = 0;
                for (int d = 1; d <= span; ++d) {
                    const float diff = Difference(with, without, x + side * d, y);
                    if (diff >= 1.0f) r1 = d;
                    if (diff >= 2.0f) r2 = d;
                    if (diff >= 0.05f * contrast) r5 = d;
                }
                reach1.push_back(r1);
                reach2.push_back(r2);
                reach5.push_back(r5);
                float step = 0;
                for (int c = 0; c < 3; ++c)
                    step = std::max(step, std::fabs(Display(with, x, y, c) - Display(with, x + side, y, c)));
                steps.push_back(step / contrast);
            }
        }
    if (reach1.empty()) {
        std::printf("spread: object %d meets the sky nowhere with %d px of sky beyond\n", id, span);
        return 1;
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto largest = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("spread: object %d, %zu silhouette rows against the sky; reach (median) %.0f px at "
                "1 level, %.0f px at 2 levels, %.0f px at 5 %% of the contrast; edge step at the "
                "silhouette %.1f %% of the contrast (median), %.1f %% (largest)\n",
                id, reach1.size(), median(reach1), median(reach2), median(reach5),
                100.0 * median(steps), 100.0 * largest(steps));
    return 0;
}

// The frame with object `id` replaced by sky: the colour of the nearest sky pixel of its row
// (or the world colour), background depth, ID 0. Rows without sky beside the object are left
// with sky too, which only the rows measured by `spread` need to be right about.
int Remove(const std::string& inPath, int id, const std::string& outPath) {
    auto in = OIIO::ImageInput::open(inPath);
    if (!in) return 2;
    OIIO::ImageSpec spec = in->spec();
    std::vector<float> data(static_cast<size_t>(spec.width) * spec.height * spec.nchannels);
    in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeFloat, data.data());
    in->close();
    Image frame;
    frame.width = spec.width;
    frame.height = spec.height;
    frame.channels = spec.nchannels;
    frame.names.assign(spec.channelnames.begin(), spec.channelnames.end());
    frame.data = data;
    const Scene scene = LoadScene(frame);
    const int zc = Channel(frame, {"ViewLayer.Depth.Z", "Z", "depth.Z"});
    const int ic = Channel(frame, {"ViewLayer.IndexOB.X", "objectId", "IndexOB.X"});
    const bool cameraZ = frame.names[zc] == "Z";
    int colour[4] = {-1, -1, -1, -1};
    for (int c = 0; c < frame.channels; ++c) {
        const std::string& n = frame.names[c];
        const char last = n.empty() ? 0 : n.back();
        const bool isColour = n.find("Combined") != std::string::npos || n.size() == 1;
        if (!isColour) continue;
        if (last == 'R') colour[0] = c;
        if (last == 'G') colour[1] = c;
        if (last == 'B') colour[2] = c;
        if (last == 'A') colour[3] = c;
    }
    const float world[4] = {0.35f, 0.55f, 0.95f, 1.0f};
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            if (scene.at(x, y) != id) continue;
            float* p = data.data() + (static_cast<size_t>(y) * frame.width + x) * frame.channels;
            for (int c = 0; c < 4; ++c)
                if (colour[c] >= 0) p[colour[c]] = world[c];
            p[zc] = cameraZ ? -1e30f : 1e10f;
            p[ic] = 0.0f;
        }
    }
    auto out = OIIO::ImageOutput::create(outPath);
    if (!out || !out->open(outPath, spec)) {
        std::fprintf(stderr, "cannot write %s\n", outPath.c_str());
        return 2;
    }
    out->write_image(OIIO::TypeFloat, data.data());
    out->close();
    return 0;
}

// The largest difference between two outputs, per channel, in the files' own 16-bit steps.
int Diff(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels) {
        std::printf("diff: the outputs differ in size\n");
        return 1;
    }
    float largest = 0;
    long long differing = 0;
    for (size_t i = 0; i < a.data.size(); ++i) {
        const float d = std::fabs(a.data[i] - b.data[i]) * 65535.0f;
        largest = std::max(largest, d);
        if (d > 0.5f) ++differing;
    }
    std::printf("diff: largest difference %.0f (of 65535) per channel, %lld channel values differ\n",
                largest, differing);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "keep" && argc == 6) {
        const Scene scene = LoadScene(Load(argv[2]));
        const Image ref = Load(argv[3]), out = Load(argv[4]);
        SameSize(scene, ref, "REF");
        SameSize(scene, out, "OUT");
        return Keep(scene, ref, out, std::atoi(argv[5]), 64);
    }
    if (what == "halo" && argc == 6) {
        const Scene scene = LoadScene(Load(argv[2]));
        const Image ref = Load(argv[3]), out = Load(argv[4]);
        SameSize(scene, ref, "REF");
        SameSize(scene, out, "OUT");
        return Halo(scene, ref, out, std::atoi(argv[5]));
    }
    if (what == "spread" && argc == 7) {
        const Scene scene = LoadScene(Load(argv[2]));
        const Image ref = Load(argv[3]), with = Load(argv[4]), without = Load(argv[5]);
        SameSize(scene, ref, "REF");
        SameSize(scene, with, "WITH");
        SameSize(scene, without, "WITHOUT");
        return Spread(scene, ref, with, without, std::atoi(argv[6]));
    }
    if (what == "remove" && argc == 5) return Remove(argv[2], std::atoi(argv[3]), argv[4]);
    if (what == "diff" && argc == 4) return Diff(Load(argv[2]), Load(argv[3]));
    std::fprintf(stderr,
                 "usage: occlusion_metrics keep IN REF OUT ID | halo IN REF OUT ID | "
                 "spread IN REF WITH WITHOUT ID | remove IN ID OUT.exr | diff A B\n");
    return 2;
}
