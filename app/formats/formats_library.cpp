// The library of image formats: the general image library behind the program's GeneralFormats,
// in a shared library of its own that the program loads only when a command needs a format it
// does not code itself (general_formats.h).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include "app/formats/file_extent.h"
#include "app/frames/general_formats.h"
#include "app/frames/general_formats_entry.h"

namespace glmapp {

namespace {

// The library's base types and the program's, side by side.
constexpr std::pair<ValueType::Base, OIIO::TypeDesc::BASETYPE> kBases[] = {
    {ValueType::Unknown, OIIO::TypeDesc::UNKNOWN}, {ValueType::None, OIIO::TypeDesc::NONE},
    {ValueType::UInt8, OIIO::TypeDesc::UINT8},     {ValueType::Int8, OIIO::TypeDesc::INT8},
    {ValueType::UInt16, OIIO::TypeDesc::UINT16},   {ValueType::Int16, OIIO::TypeDesc::INT16},
    {ValueType::UInt32, OIIO::TypeDesc::UINT32},   {ValueType::Int32, OIIO::TypeDesc::INT32},
    {ValueType::UInt64, OIIO::TypeDesc::UINT64},   {ValueType::Int64, OIIO::TypeDesc::INT64},
    {ValueType::Half, OIIO::TypeDesc::HALF},       {ValueType::Float, OIIO::TypeDesc::FLOAT},
    {ValueType::Double, OIIO::TypeDesc::DOUBLE},   {ValueType::String, OIIO::TypeDesc::STRING},
    {ValueType::Pointer, OIIO::TypeDesc::PTR},
};

// Both overloads search the same table, so a type added there works in both directions; a base
// that is not listed becomes Unknown.
ValueType::Base BaseOf(int base) {
    for (const auto& [ours, theirs] : kBases)
        if (theirs == base) return ours;
    return ValueType::Unknown;
}

OIIO::TypeDesc::BASETYPE BaseOf(ValueType::Base base) {
    for (const auto& [ours, theirs] : kBases)
        if (ours == base) return theirs;
    return OIIO::TypeDesc::UNKNOWN;
}

ValueType TypeOf(OIIO::TypeDesc t) {
    return ValueType(BaseOf(t.basetype), t.aggregate, t.vecsemantics, t.arraylen);
}

OIIO::TypeDesc TypeOf(ValueType t) {
    return OIIO::TypeDesc(BaseOf(t.base), OIIO::TypeDesc::AGGREGATE(t.aggregate),
                          OIIO::TypeDesc::VECSEMANTICS(t.semantics), t.arrayLength);
}

// Copies the library's description into the program's own type, so callers never touch a library
// type. SpecOf is the way back, and a field added to one must be added to the other or it is lost
// between reading and writing.
FrameHeader HeaderOf(const OIIO::ImageSpec& spec) {
    FrameHeader h;
    h.x = spec.x;
    h.y = spec.y;
    h.z = spec.z;
    h.width = spec.width;
    h.height = spec.height;
    h.depth = spec.depth;
    h.fullX = spec.full_x;
    h.fullY = spec.full_y;
    h.fullZ = spec.full_z;
    h.fullWidth = spec.full_width;
    h.fullHeight = spec.full_height;
    h.fullDepth = spec.full_depth;
    h.tileWidth = spec.tile_width;
    h.tileHeight = spec.tile_height;
    h.tileDepth = spec.tile_depth;
    h.format = TypeOf(spec.format);
    for (const OIIO::TypeDesc& f : spec.channelformats) h.channelFormats.push_back(TypeOf(f));
    h.nchannels = spec.nchannels;
    h.channelNames = spec.channelnames;
    h.alphaChannel = spec.alpha_channel;
    h.zChannel = spec.z_channel;
    h.deep = spec.deep;
    for (const OIIO::ParamValue& p : spec.extra_attribs) {
        HeaderAttribute a;
        a.name = p.name().string();
        a.type = TypeOf(p.type());
        a.count = p.nvalues();
        a.interpretation = static_cast<int>(p.interp());
        // String values are stored as ustring, which is a pointer into the library's own string
        // table. Copying their bytes would keep pointers instead of text, so the characters are
        // copied.
        if (p.type().basetype == OIIO::TypeDesc::STRING) {
            // Counts single strings: 2 values of an array type of 3 strings give 2 * 3 * 1 = 6
            // texts.
            const size_t n = static_cast<size_t>(p.nvalues()) * p.type().numelements() * p.type().aggregate;
            const OIIO::ustring* texts = static_cast<const OIIO::ustring*>(p.data());
            for (size_t i = 0; i < n; ++i) a.texts.push_back(texts[i].string());
        } else {
            const uint8_t* bytes = static_cast<const uint8_t*>(p.data());
            a.bytes.assign(bytes, bytes + p.datasize());
        }
        h.attributes.push_back(std::move(a));
    }
    return h;
}

OIIO::ImageSpec SpecOf(const FrameHeader& h) {
    OIIO::ImageSpec spec;
    spec.x = h.x;
    spec.y = h.y;
    spec.z = h.z;
    spec.width = h.width;
    spec.height = h.height;
    spec.depth = h.depth;
    spec.full_x = h.fullX;
    spec.full_y = h.fullY;
    spec.full_z = h.fullZ;
    spec.full_width = h.fullWidth;
    spec.full_height = h.fullHeight;
    spec.full_depth = h.fullDepth;
    spec.tile_width = h.tileWidth;
    spec.tile_height = h.tileHeight;
    spec.tile_depth = h.tileDepth;
    spec.format = TypeOf(h.format);
    for (const ValueType& f : h.channelFormats) spec.channelformats.push_back(TypeOf(f));
    spec.nchannels = h.nchannels;
    spec.channelnames = h.channelNames;
    spec.alpha_channel = h.alphaChannel;
    spec.z_channel = h.zChannel;
    spec.deep = h.deep;
    for (const HeaderAttribute& a : h.attributes) {
        const OIIO::TypeDesc type = TypeOf(a.type);
        const auto interp = static_cast<OIIO::ParamValue::Interp>(a.interpretation);
        if (a.type.base == ValueType::String) {
            // The library reads as many elements from the pointer as the type and count call for,
            // so texts must hold at least that many. It copies them into the attribute, which is
            // why this vector may end with the block.
            std::vector<OIIO::ustring> texts;
            for (const std::string& t : a.texts) texts.emplace_back(t);
            spec.extra_attribs.emplace_back(a.name, type, a.count, interp, texts.data());
        } else {
            spec.extra_attribs.emplace_back(a.name, type, a.count, interp, a.bytes.data());
        }
    }
    return spec;
}

constexpr const char* kCutShort = "its structure runs past the end of the file";

// channelformats is filled only when channels differ in type. When it is empty, spec.format alone
// decides.
bool AllFloat(const OIIO::ImageSpec& spec) {
    bool allFloat = spec.format == OIIO::TypeFloat;
    for (const OIIO::TypeDesc& format : spec.channelformats) allFloat = allFloat && format == OIIO::TypeFloat;
    return allFloat;
}

class Input final : public GeneralInput {
public:
    // in_ is declared before header_ and so is initialised first, which lets HeaderOf read the
    // spec through it. The reader passed in must not be null.
    Input(std::unique_ptr<OIIO::ImageInput> in, bool cut)
        : in_(std::move(in)), header_(HeaderOf(in_->spec())), cut_(cut) {}

    const FrameHeader& Header() const override { return header_; }
    std::string FormatName() const override { return in_->format_name(); }
    // A failed seek, as for a k past the last part, gives false and leaves name alone. A part
    // without a name attribute gives true and an empty name.
    bool PartName(int k, std::string& name) override {
        OIIO::ImageSpec spec;
        if (!in_->seek_subimage(k, 0, spec)) return false;
        name = spec.get_string_attribute("name");
        return true;
    }
    bool ReadRows(int y0, int y1, float* buffer, std::string& why) override {
        // A cut file is refused here and not in Open, so its header can still be looked at.
        if (cut_) {
            why = kCutShort;
            return false;
        }
        // A file of floats is read as it stands: asking for a conversion would have the reader
        // decode into a second frame-sized buffer.
        const OIIO::ImageSpec& spec = in_->spec();
        // TypeUnknown asks the library for the file's own data type without conversion. With all
        // channels float that is already what buffer holds.
        const OIIO::TypeDesc type = AllFloat(spec) ? OIIO::TypeUnknown : OIIO::TypeFloat;
        // Rows count from the top of the data window, with y1 excluded: with spec.y at 10, rows 0
        // to 32 are scanlines 10 to 41. A tiled file is read whole whatever the rows asked for, so
        // buffer must then have room for the full frame.
        const bool ok = spec.tile_width > 0
                            ? in_->read_image(0, 0, 0, spec.nchannels, type, buffer)
                            : in_->read_scanlines(0, 0, spec.y + y0, spec.y + y1, 0, 0, spec.nchannels, type, buffer);
        if (!ok) why = in_->geterror();
        return ok;
    }

private:
    std::unique_ptr<OIIO::ImageInput> in_;
    FrameHeader header_;
    bool cut_;  // the library would read it without a complaint, the missing rows as zeros
};

// The program's temporary file as the writers' output.
class Proxy final : public OIIO::Filesystem::IOProxy {
public:
    Proxy(const std::string& path, OutputSink& out) : IOProxy(path, Write), out_(out) {}
    const char* proxytype() const override { return "glimmerlens-output"; }
    // Only flushes: the sink belongs to the caller, who must keep it alive longer than this proxy.
    void close() override { out_.Flush(); }
    size_t write(const void* data, size_t size) override {
        // write and read work at the position held in the base class and move it on; pwrite and
        // pread take their own offset and leave it where it is.
        out_.Write(data, size, m_pos);
        m_pos += static_cast<int64_t>(size);
        return size;
    }
    size_t pwrite(const void* data, size_t size, int64_t offset) override { return out_.WriteAt(data, size, offset); }
    size_t read(void* data, size_t size) override {
        const size_t n = out_.ReadAt(data, size, m_pos);
        m_pos += static_cast<int64_t>(n);
        return n;
    }
    size_t pread(void* data, size_t size, int64_t offset) override { return out_.ReadAt(data, size, offset); }
    size_t size() const override { return out_.Size(); }
    void flush() const override { out_.Flush(); }

private:
    OutputSink& out_;
};

class Library final : public GeneralFormats {
public:
    void SetThreads(int threads) override {
        // Setting the same number again costs only the exchange. The attributes are global to the
        // library, so they reach beyond any one reader or writer.
        if (threads_.exchange(threads) == threads) return;
        OIIO::attribute("threads", threads);
        OIIO::attribute("exr_threads", threads);
    }

    std::unique_ptr<GeneralInput> Open(const std::string& path, std::string& why) override {
        auto in = OIIO::ImageInput::open(path);
        if (!in) {
            // With no reader object to ask, the message comes from the library's global error.
            why = OIIO::geterror();
            return nullptr;
        }
        // The extent is checked once, at opening. Only Cut blocks reading later; NotChecked counts
        // the same as Whole.
        return std::make_unique<Input>(std::move(in), CheckFileExtent(path) == FileExtent::Cut);
    }

    // create picks a writer from the name alone and opens no file, so this can be asked before
    // anything is written. An empty answer means that no writer takes the name.
    std::string OutputFormat(const std::string& target) override {
        auto out = OIIO::ImageOutput::create(target);
        if (!out) {
            (void)OIIO::geterror();  // says the same, less clearly
            return "";
        }
        return out->format_name();
    }

    // target chooses the format and appears in the messages, while the bytes go to sink under the
    // name tempPath. An empty result means success.
    std::string Write(const std::string& target, const std::string& tempPath, OutputSink& sink,
                      const FrameHeader& header, ValueType::Base type, const void* values, int64_t xstride) override {
        auto out = OIIO::ImageOutput::create(target);
        if (!out) return "cannot write " + target + ": " + OIIO::geterror();
        // Through the pending file, which checks every write: the writers' own files miss a full
        // disk, and one of them ends the process over it.
        Proxy proxy(tempPath, sink);
        if (!out->set_ioproxy(&proxy)) return "cannot write " + target + ": " + out->geterror();
        // Turns the outcome of one step into text, empty for success. Each later step runs only
        // while failure is empty, so the first error is the one reported.
        auto check = [&](bool ok) {
            if (ok) return std::string();
            const std::string why = out->geterror();
            return "cannot write " + target + (why.empty() ? "" : ": " + why);
        };
        std::string failure = check(out->open(tempPath, SpecOf(header)));
        // type describes the values in memory; the library converts them to the header's format.
        // xstride is the distance in bytes from pixel to pixel, and 0 or less means tightly
        // packed: 16 bytes for four floats.
        if (failure.empty())
            failure = check(out->write_image(TypeOf(ValueType(type)), values, xstride > 0 ? xstride : OIIO::AutoStride));
        // Checked like the other steps, since a writer may put out its last data only on closing.
        if (failure.empty()) failure = check(out->close());
        // proxy was declared after out and would be destroyed before it. Ending the writer here
        // means it never outlives the proxy it writes through.
        out.reset();
        return failure;
    }

    std::string ConvertColour(float* values, int width, int height, int channels, const char* from,
                              const char* to) override {
        OIIO::ImageSpec spec(width, height, channels, OIIO::TypeFloat);
        // Only a picture of four channels is taken to have alpha, in the last one; -1 means none.
        spec.alpha_channel = channels == 4 ? 3 : -1;
        // The buffer wraps the caller's memory instead of copying it, so the conversion happens in
        // place and values holds the result.
        OIIO::ImageBuf buffer(spec, values);
        // The last argument has colours divided by alpha before the conversion and multiplied by
        // it again afterwards.
        if (OIIO::ImageBufAlgo::colorconvert(buffer, buffer, from, to, channels == 4)) return "";
        const std::string why = buffer.geterror();
        // An empty string stands for success, so a failure without a message needs a text of its
        // own.
        return why.empty() ? "failed" : why;
    }

    // Decodes the first image of the file to the end and throws the pixels away; only whether each
    // read succeeds matters. Formats the extent check does not know rely on this decoding alone.
    bool Complete(const std::string& path) override {
        // The bytes first: the library reads a TIFF file cut short as if it were whole (and may
        // run past the data it got), and has libpng print its complaint about a cut PNG file.
        if (CheckFileExtent(path) == FileExtent::Cut) return false;
        auto in = OIIO::ImageInput::open(path);
        if (!in) {
            (void)OIIO::geterror();
            return false;
        }
        const OIIO::ImageSpec& spec = in->spec();
        const int channels = spec.nchannels;
        bool ok = true;
        if (spec.tile_width > 0) {
            std::vector<float> all(spec.image_pixels() * channels);
            ok = in->read_image(0, 0, 0, channels, OIIO::TypeFloat, all.data());
        } else {
            // A band at a time: a truncated file fails at its first missing line.
            constexpr int kBand = 32;
            // The cast comes first so that the whole product is computed as size_t and not as int.
            std::vector<float> band(static_cast<size_t>(spec.width) * kBand * channels);
            for (int y = spec.y; ok && y < spec.y + spec.height; y += kBand) {
                // The last band may be shorter: 70 lines are read as 32, 32 and 6.
                const int end = std::min(y + kBand, spec.y + spec.height);
                ok = in->read_scanlines(0, 0, y, end, 0, 0, channels, OIIO::TypeFloat, band.data());
            }
        }
        // Fetching the message also clears it; the library complains about a reader destroyed with
        // an error nobody asked for.
        if (!ok) (void)in->geterror();
        return ok;
    }

private:
    // Starts at -1 so that a first call with 0 or more threads differs from it and reaches the
    // library.
    std::atomic<int> threads_{-1};
};

}  // namespace

}  // namespace glmapp

// C linkage keeps the name unmangled, so it can be looked up by that exact name at run time, and
// the visibility attribute exports it even when the library is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) glmapp::GeneralFormats* GlimmerlensFormats(int interfaceVersion) {
    // The caller uses the result through virtual functions, which only works when both sides were
    // built with the same interface. A mismatch gives null, which the caller must check for.
    if (interfaceVersion != glmapp::kFormatsInterface) return nullptr;
    // One object, made on the first matching call and shared by all callers; it stays owned by
    // this library and must not be deleted.
    static glmapp::Library formats;
    return &formats;
}
