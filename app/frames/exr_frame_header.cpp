/*
 * Reads an OpenEXR header with the core library and fills a FrameHeader, but only for files plain
 * enough. ReadExrHeader checks the signature, opens the file, then goes through layout,
 * compression, size, channels and attributes, and the first thing there that it does not handle
 * ends in General. Describe and Order work out how the channels are sorted; the result is a
 * permutation of file indices, by which names and types are moved together. The header is built in
 * a local and handed over at the end, so the caller's stays untouched for the other results.
 */
#include "app/frames/exr_frame_header.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <strings.h>
#include <unistd.h>

#include <openexr.h>

namespace glmapp {

namespace {

struct Channel {
    std::string name;
    std::string layer;   // up to and with the last dot
    std::string suffix;  // after it
    int special = 10000;  // rank of a known suffix within its layer, 10000 for others
};

bool Is(const std::string& suffix, const char* a, const char* b = nullptr) {
    return ::strcasecmp(suffix.c_str(), a) == 0 || (b && ::strcasecmp(suffix.c_str(), b) == 0);
}

// The channels with their layers and ranks. Known suffixes come first within a layer, in
// this order; X and Z are colour (CIE XYZ) in a layer that holds X with Y or Z, else X is no
// known name and Z is depth, after the alpha kinds.
std::vector<Channel> Describe(const std::vector<std::string>& names) {
    static const char* const kSpecial[] = {
        "R", "Red", "G", "Green", "B", "Blue", "X", "Y", "Z", "real", "imag",  // colour
        "A", "Alpha", "AR", "RA", "AG", "GA", "AB", "BA",                       // alpha
        "Z", "Depth", "Zback",                                                  // depth
    };
    // Indices into kSpecial, to be changed with it: Z stands there twice, as colour at 8 and as
    // depth at 19.
    constexpr int kXyzX = 6, kXyzZ = 8, kDepthZ = 19;
    std::vector<Channel> channels;
    for (const std::string& name : names) {
        Channel c;
        c.name = name;
        const size_t dot = name.find_last_of('.');
        c.layer = dot == std::string::npos ? "" : name.substr(0, dot + 1);
        c.suffix = dot == std::string::npos ? name : name.substr(dot + 1);
        channels.push_back(std::move(c));
    }
    // A second pass, since whether Z is colour depends on the other channels of its layer. For R,
    // G, B, A, Z the ranks are 0, 2, 4, 11, 19; for X, Y, Z they are 6, 7, 8.
    for (Channel& c : channels) {
        bool x = false, yz = false;
        for (const Channel& o : channels) {
            if (o.layer != c.layer) continue;
            x = x || Is(o.suffix, "X");
            yz = yz || Is(o.suffix, "Y", "Z");
        }
        const bool xyz = x && yz;
        for (int i = 0; i < static_cast<int>(std::size(kSpecial)); ++i) {
            // These tests leave just one of the two Z entries open to a layer. An X outside XYZ
            // keeps 10000 and sorts by name among the unknown suffixes.
            if (i == kXyzX && !xyz) continue;
            if (i == kXyzZ && !xyz) continue;
            if (i == kDepthZ && xyz) continue;
            if (Is(c.suffix, kSpecial[i])) {
                c.special = i;
                break;
            }
        }
    }
    return channels;
}

// Indices of the channels in the general reader's order.
std::vector<int> Order(const std::vector<Channel>& channels) {
    std::vector<int> order(channels.size());
    std::iota(order.begin(), order.end(), 0);
    // Channels stored as A, B, G, R, Z give 3, 2, 1, 0, 4, that is R, G, B, A, Z. Names without a
    // layer come first, as theirs is the empty string. The suffix decides between equal ranks,
    // such as R and r or two unknown names.
    std::stable_sort(order.begin(), order.end(), [&](int i, int j) {
        const Channel& a = channels[i];
        const Channel& b = channels[j];
        if (a.layer != b.layer) return a.layer < b.layer;
        if (a.special != b.special) return a.special < b.special;
        return a.suffix < b.suffix;
    });
    return order;
}

// Replaces the library's default handler, which prints to stderr; failures show in the result
// codes alone.
void Quiet(exr_const_context_t, exr_result_t, const char*) {}

class Context {
public:
    ~Context() {
        if (exr) exr_finish(&exr);
    }
    exr_context_t exr = nullptr;
};

// Looks at the four signature bytes, so that a file of another format can be told from a damaged
// OpenEXR one. A file that is shorter or does not open gives false as well.
bool StartsAsExr(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char magic[4] = {};
    const ssize_t got = ::pread(fd, magic, 4, 0);
    ::close(fd);
    return got == 4 && magic[0] == 0x76 && magic[1] == 0x2f && magic[2] == 0x31 && magic[3] == 0x01;
}

bool Linear(const std::string& space) {
    std::string s = space;
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    // The refusals come first, so a name with both words, such as "Linear sRGB", counts as not
    // linear. Unknown names end in false too, which sends the file to the general reader.
    if (s.find("srgb") != std::string::npos || s.find("gamma") != std::string::npos || s == "rec709") return false;
    return s.find("linear") != std::string::npos || s == "acescg";
}

}  // namespace

ExrHeaderKind ReadExrHeader(const std::string& path, FrameHeader& header) {
    if (!StartsAsExr(path)) return ExrHeaderKind::NotExr;
    Context context;
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.error_handler_fn = Quiet;
    if (exr_start_read(&context.exr, path.c_str(), &init) != EXR_ERR_SUCCESS) return ExrHeaderKind::Damaged;
    const exr_context_t exr = context.exr;

    int parts = 0;
    exr_storage_t storage{};
    exr_attr_box2i_t data{}, display{};
    exr_compression_t compression{};
    exr_lineorder_t order{};
    const exr_attr_chlist_t* list = nullptr;
    // The tests stop at the first that fails, so list is looked into only once it is known to be
    // set. A failed query gives General rather than Damaged, since the library did open the
    // header.
    if (exr_get_count(exr, &parts) != EXR_ERR_SUCCESS || parts != 1 ||
        exr_get_storage(exr, 0, &storage) != EXR_ERR_SUCCESS || storage != EXR_STORAGE_SCANLINE ||
        exr_get_data_window(exr, 0, &data) != EXR_ERR_SUCCESS ||
        exr_get_display_window(exr, 0, &display) != EXR_ERR_SUCCESS ||
        exr_get_compression(exr, 0, &compression) != EXR_ERR_SUCCESS ||
        exr_get_lineorder(exr, 0, &order) != EXR_ERR_SUCCESS || order != EXR_LINEORDER_INCREASING_Y ||
        exr_get_channels(exr, 0, &list) != EXR_ERR_SUCCESS || !list || list->num_channels <= 0)
        return ExrHeaderKind::General;
    const char* compressionName = compression == EXR_COMPRESSION_NONE   ? "none"
                                  : compression == EXR_COMPRESSION_ZIPS ? "zips"
                                  : compression == EXR_COMPRESSION_ZIP  ? "zip"
                                                                        : nullptr;
    if (!compressionName) return ExrHeaderKind::General;
    // Window corners are inclusive, hence the 1: 0 to 1919 is 1920 wide. Widening to 64 bits first
    // keeps extreme corners from overflowing int.
    const int64_t width = int64_t{data.max.x} - data.min.x + 1, height = int64_t{data.max.y} - data.min.y + 1;
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return ExrHeaderKind::General;

    std::vector<std::string> names;
    std::vector<ValueType> types;
    for (int c = 0; c < list->num_channels; ++c) {
        const exr_attr_chlist_entry_t& entry = list->entries[c];
        if (entry.x_sampling != 1 || entry.y_sampling != 1) return ExrHeaderKind::General;
        if (entry.pixel_type != EXR_PIXEL_HALF && entry.pixel_type != EXR_PIXEL_FLOAT) return ExrHeaderKind::General;
        names.emplace_back(entry.name.str, static_cast<size_t>(entry.name.length));
        types.push_back(entry.pixel_type == EXR_PIXEL_HALF ? ValueType::Half : ValueType::Float);
    }

    // The attributes that the general reader would take otherwise than as they stand.
    std::string space = "Linear";
    const exr_attribute_t* camera = nullptr;
    int32_t count = 0;
    if (exr_get_attribute_count(exr, 0, &count) != EXR_ERR_SUCCESS) return ExrHeaderKind::General;
    for (int32_t i = 0; i < count; ++i) {
        const exr_attribute_t* a = nullptr;
        if (exr_get_attribute_by_index(exr, 0, EXR_ATTR_LIST_FILE_ORDER, i, &a) != EXR_ERR_SUCCESS || !a || !a->name)
            return ExrHeaderKind::General;
        if (::strcasecmp(a->name, "oiio:ColorSpace") == 0) {
            if (a->type != EXR_ATTR_STRING || !a->string) return ExrHeaderKind::General;
            space.assign(a->string->str, static_cast<size_t>(std::max(0, a->string->length)));
            if (!Linear(space)) return ExrHeaderKind::General;
        } else if (::strcasecmp(a->name, "worldToCamera") == 0) {
            // Names are compared without regard to case, so two spellings of the matrix can both
            // be present; the second ends the direct path instead of one being chosen.
            if (camera || (a->type != EXR_ATTR_M44F && a->type != EXR_ATTR_M44D)) return ExrHeaderKind::General;
            camera = a;
        } else if (::strcasecmp(a->name, "cameraTransform") == 0 || ::strcasecmp(a->name, "worldtocamera") == 0) {
            return ExrHeaderKind::General;
        }
    }

    FrameHeader h;
    h.x = data.min.x;
    h.y = data.min.y;
    h.width = static_cast<int>(width);
    h.height = static_cast<int>(height);
    h.fullX = display.min.x;
    h.fullY = display.min.y;
    h.fullWidth = display.max.x - display.min.x + 1;
    h.fullHeight = display.max.y - display.min.y + 1;
    const std::vector<Channel> channels = Describe(names);
    h.nchannels = static_cast<int>(channels.size());
    // One type for the frame: float when any channel is float.
    h.format = ValueType::Half;
    // Here i is a channel's index in the file and at its place in the new order; alphaChannel and
    // zChannel hold the latter. For A, B, G, R, Z in the file they become 3 and 4.
    for (const std::vector<int> order = Order(channels); const int i : order) {
        const int at = static_cast<int>(h.channelNames.size());
        if (h.alphaChannel < 0 && Is(channels[i].suffix, "A", "Alpha")) h.alphaChannel = at;
        if (h.zChannel < 0 && Is(channels[i].suffix, "Z", "Depth")) h.zChannel = at;
        h.channelNames.push_back(channels[i].name);
        h.channelFormats.push_back(types[i]);
        if (types[i].base == ValueType::Float) h.format = ValueType::Float;
    }
    // An empty list means that format holds for each channel. Half colour with a float Z makes
    // format Float and keeps the list, since the types differ.
    if (std::all_of(h.channelFormats.begin(), h.channelFormats.end(), [&](ValueType t) { return t == h.format; }))
        h.channelFormats.clear();
    h.SetString("compression", compressionName);
    h.SetString("oiio:ColorSpace", space);
    if (camera) {
        // As the general reader gives it: a 4 x 4 matrix of the file's own precision.
        if (camera->type == EXR_ATTR_M44F)
            h.Set(camera->name, ValueType(ValueType::Float, ValueType::kMatrix44), camera->m44f->m);
        else
            h.Set(camera->name, ValueType(ValueType::Double, ValueType::kMatrix44), camera->m44d->m);
    }
    header = std::move(h);
    return ExrHeaderKind::Direct;
}

}  // namespace glmapp
