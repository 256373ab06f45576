// Reading and checking the scene's JSON form. Every refusal names the field by its path in the
// document (`objects[2].radius`) and says what it holds and what was expected.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "app/scene/base64.h"
#include "settings/stored_check.h"
#include "app/scene/scene_json.h"

namespace glmapp {

namespace {

using json = SceneJson;

// The document's root has the empty path, so its fields stand without a leading dot: Join("",
// "fps") gives "fps", Join("objects[2]", "radius") gives "objects[2].radius".
std::string Join(const std::string& where, const std::string& key) {
    return where.empty() ? key : where + "." + key;
}

std::string Index(const std::string& where, size_t i) {
    return where + "[" + std::to_string(i) + "]";
}

// Works down the document one value at a time. Each helper takes a JSON value together with its
// path, checks it, and either returns the converted value or throws through Fail, so the Read
// methods can use what they get back without testing it again. The path serves only for messages;
// it is never used to look anything up.
class Parser {
public:
    explicit Parser(std::string context) : context_(std::move(context)) {}

    // Throws and so ends the whole read at the first refusal; a half-filled Scene never reaches
    // the caller. The attribute lets callers carry on after a failed check without a return.
    [[noreturn]] void Fail(const std::string& what) const {
        throw SceneError(context_ + ": " + what);
    }

    // Builds messages such as "field 'objects[2].radius' must be a number above 0 (it is -1)",
    // after the context. `what` has to read on from "must be".
    [[noreturn]] void Expected(const std::string& where, const std::string& what,
                               const json& v) const {
        Fail("field '" + where + "' must be " + what + " (it is " + Describe(v) + ")");
    }

    // Quotes short values and names only the kind of long ones, so a message stays readable when a
    // field holds a large block. The limit of 40 counts bytes, not characters. Arrays and objects
    // come out as "an array" and "an object", null as plain "null".
    static std::string Describe(const json& v) {
        if (v.is_number() || v.is_boolean()) {
            return v.dump();
        }
        if (v.is_string()) {
            const std::string& s = v.get_ref<const std::string&>();
            return s.size() <= 40 ? "the text " + v.dump() : "a text";
        }
        return std::string(v.is_array() || v.is_object() ? "an " : "") + v.type_name();
    }

    // Hands its argument back so that a check can be used inside an expression, as the key loop in
    // ReadObject does.
    const json& Object(const json& v, const std::string& where) const {
        if (!v.is_object()) {
            // The root has no path to quote, so it gets a message of its own instead of "field
            // ''".
            if (where.empty()) {
                Fail("the scene must be a JSON object (it is " + Describe(v) + ")");
            }
            Expected(where, "an object", v);
        }
        return v;
    }

    // The reference points into the document, which must outlive it. A field holding null counts
    // as present here and is left for the type check that follows to refuse.
    const json& Required(const json& obj, const std::string& where, const char* key) const {
        const auto it = obj.find(key);
        if (it == obj.end()) {
            Fail("missing field '" + Join(where, key) + "'");
        }
        return *it;
    }

    // Returns nullptr only when the key is absent. A field written as null gives a valid pointer,
    // so for most fields it is refused as the wrong type and does not fall back to the default.
    static const json* Optional(const json& obj, const char* key) {
        const auto it = obj.find(key);
        return it == obj.end() ? nullptr : &*it;
    }

    // Refuses fields not in `known`; names starting with '_' are left for comments.
    void OnlyKnown(const json& obj, const std::string& where,
                   std::initializer_list<const char*> known, const char* owner = nullptr) const {
        for (const auto& item : obj.items()) {
            // A plain reference, not a structured binding: lambdas of clang 14 cannot capture those.
            const std::string& key = item.key();
            if (!key.empty() && key[0] == '_') {
                continue;
            }
            // Comparing a std::string with a const char* compares the text, not the pointers. An
            // empty key is not a comment, so it arrives here as well and is refused.
            if (std::none_of(known.begin(), known.end(),
                             [&key](const char* k) { return key == k; })) {
                // With an owner the message tells a misplaced field from a misspelt one: "unknown
                // field 'objects[0].height' (not used by a sphere)".
                Fail("unknown field '" + Join(where, key) + "'" +
                     (owner ? std::string(" (not used by a ") + owner + ")" : std::string()));
            }
        }
    }

    double Number(const json& v, const std::string& where) const {
        if (!v.is_number()) {
            Expected(where, "a number", v);
        }
        const double d = v.get<double>();
        // JSON text has no way to write NaN or infinity, but a document built in memory can hold
        // them, and they would slip through later comparisons.
        if (!std::isfinite(d)) {
            Expected(where, "a finite number", v);
        }
        return d;
    }

    float Float(const json& v, const std::string& where) const {
        const double d = Number(v, where);
        // Tested while still a double, because converting a value outside float's range is
        // undefined. 1e39 is refused here, 1e38 passes.
        if (std::fabs(d) > std::numeric_limits<float>::max()) {
            Expected(where, "a number within single precision", v);
        }
        return static_cast<float>(d);
    }

    double PositiveDouble(const json& v, const std::string& where) const {
        const double d = Number(v, where);
        if (!(d > 0.0)) {
            Expected(where, "a number above 0", v);
        }
        return d;
    }

    float Positive(const json& v, const std::string& where) const {
        const float f = Float(v, where);
        // Tested after narrowing, not before: 1e-50 is above 0 as a double but becomes 0 as a
        // float, and is refused.
        if (!(f > 0.0f)) {
            Expected(where, "a number above 0", v);
        }
        return f;
    }

    // Accepts whole numbers written as floats too, so 24.0 reads as 24 while 24.5 is refused. `hi`
    // must be non-negative and below the int64_t maximum, since it is cast to unsigned and hi + 1
    // is formed below. Callers may narrow the result to any type that holds lo to hi.
    int64_t Integer(const json& v, const std::string& where, int64_t lo, int64_t hi,
                    const std::string& what) const {
        bool integral = v.is_number_integer();
        if (v.is_number_float()) {
            const double d = v.get<double>();
            // The bound lies just under 2^53, where doubles still hold every integer exactly, and
            // it keeps the cast to int64_t below within range.
            integral = std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15;
        }
        if (!integral) {
            Expected(where, what, v);
        }
        int64_t i = 0;
        if (v.is_number_unsigned()) {
            const uint64_t u = v.get<uint64_t>();
            // A large unsigned value must not be cast directly: 18446744073709551615 would turn
            // into -1 and could pass the range check. It is replaced by hi + 1, which that check
            // always refuses; with hi = 65535, an input of 70000 becomes 65536.
            i = u > static_cast<uint64_t>(hi) ? hi + 1 : static_cast<int64_t>(u);
        } else {
            i = v.is_number_float() ? static_cast<int64_t>(v.get<double>()) : v.get<int64_t>();
        }
        if (i < lo || i > hi) {
            Expected(where, what, v);
        }
        return i;
    }

    int Int(const json& v, const std::string& where) const {
        return static_cast<int>(Integer(v, where, std::numeric_limits<int>::min(),
                                        std::numeric_limits<int>::max(), "an integer"));
    }

    bool Bool(const json& v, const std::string& where) const {
        if (!v.is_boolean()) {
            Expected(where, "true or false", v);
        }
        return v.get<bool>();
    }

    std::string String(const json& v, const std::string& where) const {
        if (!v.is_string()) {
            Expected(where, "a text", v);
        }
        return v.get<std::string>();
    }

    // The length must match exactly, so `out` needs room for n values and is completely filled on
    // return. A bad element is reported by its own index, as in "camera.position[1]".
    void Floats(const json& v, const std::string& where, float* out, size_t n,
                const std::string& what) const {
        if (!v.is_array() || v.size() != n) {
            Expected(where, what, v);
        }
        for (size_t i = 0; i < n; ++i) {
            out[i] = Float(v[i], Index(where, i));
        }
    }

    Point3 Vector(const json& v, const std::string& where) const {
        float f[3];
        Floats(v, where, f, 3, "a list of 3 numbers [x, y, z]");
        return Point3{f[0], f[1], f[2]};
    }

    void Colour(const json& v, const std::string& where, float out[3]) const {
        Floats(v, where, out, 3, "a colour of 3 numbers [r, g, b]");
        for (int i = 0; i < 3; ++i) {
            // Only the lower end is limited; components above 1 are accepted.
            if (out[i] < 0.0f) {
                Expected(Index(where, static_cast<size_t>(i)), "0 or more", v[i]);
            }
        }
    }

    Camera ReadCamera(const json& v, const std::string& where) const;
    SceneObject ReadObject(const json& v, const std::string& where, int startFrame) const;
    FrameSource ReadFrames(const json& v, const std::string& where) const;
    FilterEvent ReadEvent(const json& v, const std::string& where) const;
    Scene ReadScene(const json& document) const;

private:
    std::string context_;
};

// Widens each component before multiplying, so that large floats do not overflow: 1e30 squared is
// beyond float but fits a double.
double Dot(Point3 a, Point3 b) {
    return double{a.x} * b.x + double{a.y} * b.y + double{a.z} * b.z;
}

Camera Parser::ReadCamera(const json& v, const std::string& where) const {
    Object(v, where);
    OnlyKnown(v, where, {"position", "target", "up", "lensMm", "sensorWidthMm"});
    Camera c;
    c.position = Vector(Required(v, where, "position"), Join(where, "position"));
    c.target = Vector(Required(v, where, "target"), Join(where, "target"));
    if (const json* up = Optional(v, "up")) c.up = Vector(*up, Join(where, "up"));
    if (const json* f = Optional(v, "lensMm")) c.lensMm = PositiveDouble(*f, Join(where, "lensMm"));
    if (const json* s = Optional(v, "sensorWidthMm")) {
        c.sensorWidthMm = PositiveDouble(*s, Join(where, "sensorWidthMm"));
    }
    const Point3 view = c.target - c.position;
    // The view and up vectors are checked here so that a bad camera is refused with a message.
    // MakeCameraFrame would otherwise quietly substitute a direction of its own.
    const double viewLength = std::sqrt(Dot(view, view));
    if (viewLength == 0.0) {
        Fail("'" + Join(where, "position") + "' and '" + Join(where, "target") +
             "' are the same point: the camera has no direction");
    }
    const double upLength = std::sqrt(Dot(c.up, c.up));
    // By the dot product, |view . up| = |cos| * viewLength * upLength, so this refuses an up
    // within about 0.8 degrees of the view line, either way along it. For a view of (0, 0, -10)
    // and up (0, 0, 1), 10 > 9.999 fails; up (0, 1, 0) gives 0 and passes. A zero up needs its own
    // test, as 0 > 0 is false. The check also covers the default up when the field is absent.
    if (upLength == 0.0 || std::fabs(Dot(view, c.up)) > 0.9999 * viewLength * upLength) {
        Fail("field '" + Join(where, "up") +
             "' must not be zero or parallel to the direction from position to target");
    }
    return c;
}

// The shape is read first because it decides which other fields are allowed and required. Fields
// shared by all shapes follow, and the position or keys come last. `startFrame` is needed only to
// date the single key of an object given by `position`.
SceneObject Parser::ReadObject(const json& v, const std::string& where, int startFrame) const {
    using Shape = SceneObject::Shape;
    Object(v, where);
    SceneObject o;
    // GetINodeByName finds objects by this text and takes the first match; names are not compared
    // with each other here.
    o.name = String(Required(v, where, "name"), Join(where, "name"));
    if (o.name.empty()) {
        Fail("field '" + Join(where, "name") + "' must not be empty");
    }
    const std::string shapeWhere = Join(where, "shape");
    const std::string shape = String(Required(v, where, "shape"), shapeWhere);
    if (shape == "sphere") {
        o.shape = Shape::Sphere;
        OnlyKnown(v, where, {"name", "shape", "colour", "checker", "objectId", "keys", "position",
                             "radius"}, "sphere");
        o.radius = Positive(Required(v, where, "radius"), Join(where, "radius"));
    } else if (shape == "box") {
        o.shape = Shape::Box;
        OnlyKnown(v, where, {"name", "shape", "colour", "checker", "objectId", "keys", "position",
                             "size"}, "box");
        const std::string w = Join(where, "size");
        float s[3];
        Floats(Required(v, where, "size"), w, s, 3, "a list of 3 edge lengths [x, y, z]");
        for (size_t i = 0; i < 3; ++i) {
            // Indexing a const JSON object by key requires the key to exist, which Required has
            // already established for "size".
            if (!(s[i] > 0.0f)) Expected(Index(w, i), "a number above 0", v["size"][i]);
        }
        o.size = Point3{s[0], s[1], s[2]};
    } else if (shape == "plane") {
        o.shape = Shape::Plane;
        OnlyKnown(v, where, {"name", "shape", "colour", "checker", "objectId", "keys", "position",
                             "normal", "size"}, "plane");
        if (const json* n = Optional(v, "normal")) {
            o.normal = Vector(*n, Join(where, "normal"));
            // Only a zero normal is refused; any other length is stored as written, without
            // scaling to unit length.
            if (Dot(o.normal, o.normal) == 0.0) {
                Fail("field '" + Join(where, "normal") + "' must not be zero");
            }
        }
        if (const json* s = Optional(v, "size")) {
            const std::string w = Join(where, "size");
            Floats(*s, w, o.planeSize, 2, "a list of 2 extents [u, v] (0 for unbounded)");
            for (size_t i = 0; i < 2; ++i) {
                // Unlike a box's edges, an extent of 0 is allowed here, since it marks the plane
                // as unbounded in that direction.
                if (o.planeSize[i] < 0.0f) Expected(Index(w, i), "0 or more", (*s)[i]);
            }
        }
    } else if (shape == "cylinder") {
        o.shape = Shape::Cylinder;
        OnlyKnown(v, where, {"name", "shape", "colour", "checker", "objectId", "keys", "position",
                             "radius", "height"}, "cylinder");
        o.radius = Positive(Required(v, where, "radius"), Join(where, "radius"));
        o.height = Positive(Required(v, where, "height"), Join(where, "height"));
    } else {
        Expected(shapeWhere, "one of \"sphere\", \"box\", \"plane\", \"cylinder\"",
                 v["shape"]);
    }

    if (const json* c = Optional(v, "colour")) Colour(*c, Join(where, "colour"), o.colour);
    if (const json* c = Optional(v, "checker")) {
        const std::string w = Join(where, "checker");
        Object(*c, w);
        OnlyKnown(*c, w, {"colour", "size"});
        // The presence of the field switches the pattern on, and then its colour is mandatory: an
        // empty "checker": {} fails on the missing 'checker.colour'. The size keeps its default
        // when left out.
        o.checker = true;
        Colour(Required(*c, w, "colour"), Join(w, "colour"), o.checkerColour);
        if (const json* s = Optional(*c, "size")) o.checkerSize = Positive(*s, Join(w, "size"));
    }
    if (const json* id = Optional(v, "objectId")) {
        o.objectId = static_cast<uint16_t>(Integer(*id, Join(where, "objectId"), 0, 65535,
                                                   "an object ID from 0 to 65535"));
    }

    const json* keys = Optional(v, "keys");
    const json* position = Optional(v, "position");
    if (keys && position) {
        Fail("'" + Join(where, "keys") + "' and '" + Join(where, "position") +
             "' are both given: keep one");
    }
    if (position) {
        // A still object becomes an object with one key, so later code deals with keys alone.
        // GetNodeTM narrows the validity interval only for objects with more than one key.
        o.keys.push_back(Key{double(startFrame), Vector(*position, Join(where, "position"))});
    } else if (keys) {
        const std::string w = Join(where, "keys");
        if (!keys->is_array() || keys->empty()) {
            Expected(w, "a list of at least one key", *keys);
        }
        for (size_t i = 0; i < keys->size(); ++i) {
            const std::string kw = Index(w, i);
            const json& k = Object((*keys)[i], kw);
            OnlyKnown(k, kw, {"frame", "position"});
            // Frames may be fractional or negative, and are not held to the scene's frame range.
            o.keys.push_back(Key{Number(Required(k, kw, "frame"), Join(kw, "frame")),
                                 Vector(Required(k, kw, "position"), Join(kw, "position"))});
        }
        // Keys may be listed in any order. Sorting waits until all are read, so that messages
        // carry the index from the document. The stable sort keeps keys of equal frame in the
        // order they were written: frames 10, 0, 10 become 0, first 10, second 10.
        std::stable_sort(o.keys.begin(), o.keys.end(),
                         [](const Key& a, const Key& b) { return a.frame < b.frame; });
    } else {
        Fail("missing field '" + Join(where, "keys") + "' (or '" + Join(where, "position") +
             "' for an object that stays in place)");
    }
    return o;
}

// Checks types and the presence of a non-empty pattern only. Whether the channel names and the
// depth convention mean anything is not judged here.
FrameSource Parser::ReadFrames(const json& v, const std::string& where) const {
    Object(v, where);
    OnlyKnown(v, where, {"pattern", "depthChannel", "idChannel", "depthConvention",
                         "backgroundDepth"});
    FrameSource f;
    f.pattern = String(Required(v, where, "pattern"), Join(where, "pattern"));
    if (f.pattern.empty()) {
        Fail("field '" + Join(where, "pattern") + "' must not be empty");
    }
    // Leaves `out` unset when the field is absent, which keeps "not given" distinct from an empty
    // text.
    auto text = [&](const char* key, std::optional<std::string>& out) {
        if (const json* t = Optional(v, key)) out = String(*t, Join(where, key));
    };
    text("depthChannel", f.depthChannel);
    text("idChannel", f.idChannel);
    text("depthConvention", f.depthConvention);
    if (const json* d = Optional(v, "backgroundDepth")) {
        // A number is the natural way to write it; the reader takes the text.
        if (d->is_number()) {
            // Called only for its check, the result being dropped: dump() writes a non-finite
            // number as "null", which would otherwise be stored as the text.
            Number(*d, Join(where, "backgroundDepth"));
            f.backgroundDepth = d->dump();
        } else {
            f.backgroundDepth = String(*d, Join(where, "backgroundDepth"));
        }
    }
    return f;
}

// No field is required, so {} gives an event with its default values.
FilterEvent Parser::ReadEvent(const json& v, const std::string& where) const {
    Object(v, where);
    OnlyKnown(v, where, {"name", "configBlock", "mask"});
    FilterEvent e;
    if (const json* n = Optional(v, "name")) e.name = String(*n, Join(where, "name"));
    if (const json* m = Optional(v, "mask")) e.maskFile = String(*m, Join(where, "mask"));
    if (const json* b = Optional(v, "configBlock")) {
        const std::string w = Join(where, "configBlock");
        auto bytes = DecodeBase64(String(*b, w));
        if (!bytes) {
            Fail("field '" + w + "' is not valid base64");
        }
        // A block that decodes to no bytes skips the layout check and is stored as an empty
        // configBlock.
        if (!bytes->empty()) {
            // Refused here exactly as the filter would refuse it.
            const auto check = glimmerlens::layout::CheckBlockBytes(bytes->data(), bytes->size());
            if (!check.Ok()) {
                Fail("field '" + w + "': " + glimmerlens::layout::BlockFaultText(check));
            }
        }
        e.configBlock = std::move(*bytes);
    }
    return e;
}

// The order matters: the version comes before everything else, and startFrame before both endFrame
// and the objects, which depend on it.
Scene Parser::ReadScene(const json& d) const {
    Object(d, "");
    // The version first: a file of another version may well fail every other check.
    const json& version = Required(d, "", "version");
    // Stricter than Integer(): a version written with a decimal point, such as 1.0, is refused.
    if (!version.is_number_integer()) {
        Expected("version", "an integer", version);
    }
    // Each value is compared in the signedness it is stored in, so a huge unsigned number cannot
    // wrap round to a match.
    const bool supported = version.is_number_unsigned()
                               ? version.get<uint64_t>() == uint64_t{kSceneVersion}
                               : version.get<int64_t>() == int64_t{kSceneVersion};
    if (!supported) {
        Fail("scene version " + version.dump() + " is not supported (this program reads version " +
             std::to_string(kSceneVersion) + ")");
    }
    OnlyKnown(d, "", {"version", "width", "height", "fieldRendering", "startFrame", "endFrame",
                      "fps", "camera", "objects", "background", "frames", "queue"});
    Scene s;
    const std::string sizeWhat = "an integer from 1 to 65535";
    s.width = static_cast<int>(Integer(Required(d, "", "width"), "width", 1, 65535, sizeWhat));
    s.height = static_cast<int>(Integer(Required(d, "", "height"), "height", 1, 65535, sizeWhat));
    if (const json* f = Optional(d, "fieldRendering")) {
        s.fieldRendering = Bool(*f, "fieldRendering");
    }
    if (const json* f = Optional(d, "startFrame")) s.startFrame = Int(*f, "startFrame");
    // Without an endFrame the scene is a single frame: startFrame 10 alone gives 10 to 10. The
    // default is set before endFrame is read, and the order check then covers both cases;
    // startFrame 10 with endFrame 5 is refused.
    s.endFrame = s.startFrame;
    if (const json* f = Optional(d, "endFrame")) s.endFrame = Int(*f, "endFrame");
    if (s.endFrame < s.startFrame) {
        Fail("field 'endFrame' (" + std::to_string(s.endFrame) +
             ") must not lie before 'startFrame' (" + std::to_string(s.startFrame) + ")");
    }
    if (const json* f = Optional(d, "fps")) {
        // Must be above 0 because FrameToTicks divides by it.
        s.fps = PositiveDouble(*f, "fps");
    }
    s.camera = ReadCamera(Required(d, "", "camera"), "camera");
    if (const json* objects = Optional(d, "objects")) {
        if (!objects->is_array()) Expected("objects", "a list of objects", *objects);
        for (size_t i = 0; i < objects->size(); ++i) {
            s.objects.push_back(ReadObject((*objects)[i], Index("objects", i), s.startFrame));
        }
    }
    if (const json* b = Optional(d, "background")) Colour(*b, "background", s.background);
    if (const json* f = Optional(d, "frames")) {
        // A null here means the same as leaving the field out.
        if (!f->is_null()) s.frames = ReadFrames(*f, "frames");
    }
    if (const json* queue = Optional(d, "queue")) {
        if (!queue->is_array()) Expected("queue", "a list of filter events", *queue);
        for (size_t i = 0; i < queue->size(); ++i) {
            s.queue.push_back(ReadEvent((*queue)[i], Index("queue", i)));
        }
    }
    return s;
}

}  // namespace

// The way in from outside. `context` is put in front of every message, and the first problem found
// is thrown as a SceneError; otherwise the complete scene is returned by value.
Scene SceneFromJson(const SceneJson& document, const std::string& context) {
    return Parser(context).ReadScene(document);
}

}  // namespace glmapp
