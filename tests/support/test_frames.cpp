// Test frames: storage with failure injection, the frame builder, masks and pixel read-back.
#include <ostream>
#include <stdexcept>

#include "tests/support/test_host.h"

void PrintTo(const BMM_Color_64& c, std::ostream* os) {
    *os << "{" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << "}";
}

void PrintTo(const Point3& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ", " << p.z << ")";
}

namespace testhost {

// The trailing () value-initialises both arrays, so every row's count starts at 0; without it the
// atomics could start with indeterminate values in older language modes.
TestStorage::TestStorage(WORD width, WORD height)
    : MemoryBitmapStorage(width, height),
      rows_(height),
      readCalls_(new std::atomic<int>[height]()),
      putCalls_(new std::atomic<int>[height]()) {}

// Rows outside 0 ... rows_ - 1 share outsideCalls_, so a bad row never indexes past the arrays:
// with 4 rows, y = 3 gets its own counter while y = 4 and y = -1 get the shared one.
std::atomic<int>* TestStorage::Counter(std::atomic<int>* counters, int y) {
    return y >= 0 && y < rows_ ? &counters[y] : &outsideCalls_;
}

int TestStorage::GetLinearPixels(int x, int y, int count, BMM_Color_64* pixels) {
    // Counted before the hook and the failure test, so a read that throws, faults or returns 0
    // still shows up in ReadCalls.
    Counter(readCalls_.get(), y)->fetch_add(1);
    if (readHook_) {
        readHook_(y);
    }
    // Tested after the hook, so the hook also runs for the row that is set to fail.
    if (y == failedReadRow_.load()) {
        return 0;
    }
    return MemoryBitmapStorage::GetLinearPixels(x, y, count, pixels);
}

int TestStorage::PutPixels(int x, int y, int count, const BMM_Color_64* pixels) {
    Counter(putCalls_.get(), y)->fetch_add(1);
    if (y == refusedPutRow_.load()) {
        return 0;
    }
    const int result = MemoryBitmapStorage::PutPixels(x, y, count, pixels);
    // Only a result of exactly 1 is recorded; a refused row has already returned above, so it adds
    // to PutCalls but not to RowsWritten.
    if (result == 1) {
        // Held for the list alone, after the pixels are stored, so threads writing different rows
        // do not wait here for each other's copying.
        std::lock_guard<std::mutex> hold(writtenLock_);
        rowsWritten_.push_back(y);
    }
    return result;
}

int TestStorage::ReadCalls(int y) const {
    return y >= 0 && y < rows_ ? readCalls_[y].load() : 0;
}

int TestStorage::PutCalls(int y) const {
    return y >= 0 && y < rows_ ? putCalls_[y].load() : 0;
}

// Adds up the rows of the frame only; calls for outside rows are left out. The counters are loaded
// one by one, so during a render the sum is not a snapshot of one moment.
int TestStorage::TotalReadCalls() const {
    int total = 0;
    for (int y = 0; y < rows_; ++y) {
        total += readCalls_[y].load();
    }
    return total;
}

int TestStorage::TotalPutCalls() const {
    int total = 0;
    for (int y = 0; y < rows_; ++y) {
        total += putCalls_[y].load();
    }
    return total;
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on writing.
std::vector<int> TestStorage::RowsWritten() const {
    std::lock_guard<std::mutex> hold(writtenLock_);
    return rowsWritten_;
}

// Counters are cleared one at a time and the lock covers only the row list, so a write running
// meanwhile may end up in the list but not in the counts. Call it between renders.
void TestStorage::ResetRecords() {
    for (int y = 0; y < rows_; ++y) {
        readCalls_[y] = 0;
        putCalls_[y] = 0;
    }
    outsideCalls_ = 0;
    std::lock_guard<std::mutex> hold(writtenLock_);
    rowsWritten_.clear();
}

// unique_ptr calls its deleter only for a non-null pointer, so map needs no check.
void BitmapDeleter::operator()(Bitmap* map) const { map->DeleteThis(); }

Frame::Frame(BitmapPtr map) : map_(std::move(map)) {}

TestStorage* Frame::storage() const {
    return map_ ? dynamic_cast<TestStorage*>(map_->Storage()) : nullptr;
}

namespace {

// A table as a function of (x, y), checked against the frame's size.
template <typename T>
std::function<T(int, int)> FromTable(std::vector<T> table, int width, int height,
                                     const char* what) {
    // Checked when the table is handed over, so the exception comes from the setter call and not
    // later from Build.
    if (table.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        throw std::invalid_argument(std::string("test frame: ") + what + " table has " +
                                    std::to_string(table.size()) + " values, the frame " +
                                    std::to_string(width * height));
    }
    // The closure owns the table and keeps its own copy of width, so it stays valid after the
    // caller's vector is gone. With width 3, (1, 2) reads table[2 * 3 + 1], the eighth value.
    return [table = std::move(table), width](int x, int y) {
        return table[static_cast<size_t>(y) * width + x];
    };
}

}  // namespace

FrameBuilder::FrameBuilder(int width, int height) : width_(width), height_(height) {
    // The limits are those of WORD, to which BuildStorage narrows both sizes; 65536 would become 0
    // there.
    if (width < 0 || width > 0xFFFF || height < 0 || height > 0xFFFF) {
        throw std::invalid_argument("test frame: size out of 0 ... 65535");
    }
}

FrameBuilder& FrameBuilder::Pixels(std::vector<BMM_Color_64> pixels) {
    pixels_ = FromTable(std::move(pixels), width_, height_, "pixel");
    return *this;
}

FrameBuilder& FrameBuilder::Pixels(PixelFn fill) {
    pixels_ = std::move(fill);
    return *this;
}

FrameBuilder& FrameBuilder::Fill(BMM_Color_64 colour) {
    pixels_ = [colour](int, int) { return colour; };
    return *this;
}

FrameBuilder& FrameBuilder::Z(std::vector<float> z) {
    z_ = FromTable(std::move(z), width_, height_, "Z");
    // Turns the plane on again after an earlier WithoutZ: of the two, the later call wins.
    hasZ_ = true;
    return *this;
}

FrameBuilder& FrameBuilder::Z(ZFn z) {
    z_ = std::move(z);
    hasZ_ = true;
    return *this;
}

FrameBuilder& FrameBuilder::Ids(std::vector<WORD> ids) {
    ids_ = FromTable(std::move(ids), width_, height_, "ID");
    hasIds_ = true;
    return *this;
}

FrameBuilder& FrameBuilder::Ids(IdFn ids) {
    ids_ = std::move(ids);
    hasIds_ = true;
    return *this;
}

FrameBuilder& FrameBuilder::WithRenderInfo(bool fieldRender, TimeValue time0, TimeValue time1,
                                           const Matrix3& worldToCam) {
    info_ = Info{fieldRender, {time0, time1}, worldToCam};
    return *this;
}

FrameBuilder& FrameBuilder::WithoutZ() {
    hasZ_ = false;
    return *this;
}

FrameBuilder& FrameBuilder::WithoutIds() {
    hasIds_ = false;
    return *this;
}

FrameBuilder& FrameBuilder::WithoutStorage() {
    hasStorage_ = false;
    return *this;
}

// Changes nothing in the builder, so it can be called repeatedly; each call makes a separate
// storage and asks the pixel, Z and ID functions again, row by row.
std::unique_ptr<TestStorage> FrameBuilder::BuildStorage() const {
    auto storage = std::make_unique<TestStorage>(static_cast<WORD>(width_),
                                                 static_cast<WORD>(height_));
    const ULONG channels =
        (hasZ_ ? BMM_CHAN_Z : BMM_CHAN_NONE) | (hasIds_ ? BMM_CHAN_NODE_ID : BMM_CHAN_NONE);
    // Must come before the plane pointers are fetched, since it sets up the channels they point
    // into.
    storage->CreateChannels(channels);
    float* z = storage->ZPlane();
    WORD* ids = storage->IdPlane();
    for (int y = 0; y < height_; ++y) {
        BMM_Color_64* row = storage->Row(y);
        for (int x = 0; x < width_; ++x) {
            const size_t cell = static_cast<size_t>(y) * width_ + x;
            if (pixels_) {
                row[x] = pixels_(x, y);
            }
            // Needs both a plane and a source: a source left over from before WithoutZ is ignored,
            // and a plane without a source keeps the values it was created with.
            if (z && z_) {
                z[cell] = z_(x, y);
            }
            if (ids && ids_) {
                ids[cell] = ids_(x, y);
            }
        }
    }
    // AllocRenderInfo is called only when WithRenderInfo was used, so other frames stay without
    // one.
    if (info_) {
        RenderInfo* info = storage->AllocRenderInfo();
        info->fieldRender = info_->fieldRender ? TRUE : FALSE;
        info->renderTime[0] = info_->times[0];
        info->renderTime[1] = info_->times[1];
        info->worldToCam = info_->worldToCam;
    }
    return storage;
}

Frame FrameBuilder::Build() const {
    if (!hasStorage_) {
        return Frame(BitmapPtr(new Bitmap(nullptr)));
    }
    return Frame(BitmapPtr(new Bitmap(BuildStorage())));
}

Frame MakeMask(int width, int height, std::vector<WORD> grey) {
    // FromTable returns a std::function, which selects the overload below rather than this one
    // again.
    return MakeMask(width, height, FromTable(std::move(grey), width, height, "mask"));
}

Frame MakeMask(int width, int height, std::function<WORD(int x, int y)> grey) {
    return FrameBuilder(width, height)
        .Pixels([grey = std::move(grey)](int x, int y) {
            // Asked once per pixel, so the three channels agree even if grey answers differently
            // on each call.
            const WORD g = grey(x, y);
            return BMM_Color_64{g, g, g, 0xFFFF};
        })
        .WithoutZ()
        .WithoutIds()
        .Build();
}

std::vector<BMM_Color_64> ReadPixels(MemoryBitmapStorage& storage) {
    std::vector<BMM_Color_64> pixels;
    pixels.reserve(static_cast<size_t>(storage.Width()) * storage.Height());
    for (int y = 0; y < storage.Height(); ++y) {
        const BMM_Color_64* row = storage.Row(y);
        pixels.insert(pixels.end(), row, row + storage.Width());
    }
    return pixels;
}

std::vector<BMM_Color_64> ReadPixels(const Frame& frame) {
    TestStorage* storage = frame.storage();
    return storage ? ReadPixels(*storage) : std::vector<BMM_Color_64>();
}

BMM_Color_64 PixelAt(const Frame& frame, int x, int y) {
    TestStorage* storage = frame.storage();
    // The storage test comes first because the bounds are read from it; a frame without storage
    // throws like a pixel outside the frame, where ReadPixels would return an empty list.
    if (!storage || x < 0 || y < 0 || x >= storage->Width() || y >= storage->Height()) {
        throw std::out_of_range("test frame: no pixel there");
    }
    return storage->Row(y)[x];
}

}  // namespace testhost
