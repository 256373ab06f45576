// Bitmaps, their storage and their render information.
//
// A Bitmap owns its BitmapStorage (if any). Storage holds RGBA rows of 16-bit channels and,
// optionally, G-buffer planes selected by bit: BMM_CHAN_Z (one float per pixel, camera-space Z,
// negative in front of the camera) and BMM_CHAN_NODE_ID (one unsigned 16-bit object ID per
// pixel). Planes are width x height values, row after row, row 0 first.
#pragma once

#include <cstddef>
#include <memory>

#include "host/max_types.h"

constexpr ULONG BMM_CHAN_NONE = 0;
constexpr ULONG BMM_CHAN_Z = 1;
constexpr ULONG BMM_CHAN_MTL_ID = 2;
constexpr ULONG BMM_CHAN_NODE_ID = 4;

// Types reported through GetChannel's out-parameter.
constexpr ULONG BMM_CHAN_TYPE_32F = 1;
constexpr ULONG BMM_CHAN_TYPE_16 = 2;

// Background depth the host gives pixels that no object covers.
constexpr float BMM_BACKGROUND_Z = -1.0e30f;

struct RenderInfo {
    BOOL fieldRender = FALSE;         // the frame was rendered as two fields
    TimeValue renderTime[2] = {0, 0};  // one time per field; the first is the frame's time
    Matrix3 worldToCam;                // world to camera space
};

// The storage interface the filter reads through. The kit's in-memory storage implements it;
// a host (or a test) may derive its own.
class GLM_HOST_API BitmapStorage {
public:
    virtual ~BitmapStorage() = default;

    virtual WORD Width() = 0;
    virtual WORD Height() = 0;
    // The render information, or null when the frame has none.
    virtual RenderInfo* GetRenderInfo() = 0;
    // Line reads and writes: count pixels of row y from column x. 1 on success; 0, touching
    // nothing, when the run leaves the frame or count is negative. An empty run (count 0) at a
    // column 0 ... width of an existing row succeeds.
    virtual int GetLinearPixels(int x, int y, int count, BMM_Color_64* pixels) = 0;
    virtual int PutPixels(int x, int y, int count, const BMM_Color_64* pixels) = 0;
    // Reads count 16-bit grey values of row y from column x (for masks), the same way: the
    // grey of a pixel is the luma of its colour, 0.299 R + 0.587 G + 0.114 B, rounded.
    virtual int Get16Gray(int x, int y, int count, WORD* values) = 0;
    // The start of the G-buffer plane selected by channelBit (exactly one of BMM_CHAN_Z,
    // BMM_CHAN_NODE_ID), or null when the frame has no such plane. type receives the plane's
    // type (BMM_CHAN_TYPE_32F, BMM_CHAN_TYPE_16), BMM_CHAN_NONE for any other bit.
    virtual void* GetChannel(ULONG channelBit, ULONG& type) = 0;
};

// Where in-memory storage takes the memory of its pixels and planes. The kit's own allocator
// (null where one is asked for) takes it from the free store and has the storage clear it.
class GLM_HOST_API BitmapAllocator {
public:
    virtual ~BitmapAllocator() = default;
    // bytes of memory aligned for any pixel or plane value. Throws std::bad_alloc.
    virtual void* Allocate(size_t bytes) = 0;
    virtual void Release(void* memory, size_t bytes) noexcept = 0;
    // True when the storage leaves new pixels and planes as they come, because whoever builds
    // it writes every value itself; false: black pixels and planes filled as CreateChannels says.
    virtual bool LeavesContents() const { return false; }
};

// In-memory storage: RGBA16 rows, optional render information and G-buffer planes. Reads and
// writes of distinct rows may run on several threads at once; creating or deleting planes and
// render information may not run alongside anything else.
class GLM_HOST_API MemoryBitmapStorage : public BitmapStorage {
public:
    // allocator (null: the kit's own) must outlive the storage. Throws std::bad_alloc.
    MemoryBitmapStorage(WORD width, WORD height, BitmapAllocator* allocator = nullptr);

    WORD Width() override { return width_; }
    WORD Height() override { return height_; }
    RenderInfo* GetRenderInfo() override { return renderInfo_.get(); }
    int GetLinearPixels(int x, int y, int count, BMM_Color_64* pixels) override;
    int PutPixels(int x, int y, int count, const BMM_Color_64* pixels) override;
    int Get16Gray(int x, int y, int count, WORD* values) override;
    void* GetChannel(ULONG channelBit, ULONG& type) override;

    // Creates (or returns) the render information.
    RenderInfo* AllocRenderInfo();
    void FreeRenderInfo() { renderInfo_.reset(); }
    // Creates the planes of the given channel bits (BMM_CHAN_Z, BMM_CHAN_NODE_ID) that do not
    // exist yet: Z filled with BMM_BACKGROUND_Z, IDs with 0 (unless the allocator leaves its
    // contents).
    void CreateChannels(ULONG channelBits);
    void DeleteChannels(ULONG channelBits);
    ULONG ChannelsPresent() const;

    // Direct access for whoever built the storage (no bounds check).
    BMM_Color_64* Row(int y) { return pixels_.As<BMM_Color_64>() + static_cast<size_t>(y) * width_; }
    // The planes, null when absent. A present plane of an empty frame is still non-null.
    float* ZPlane() { return z_.As<float>(); }
    WORD* IdPlane() { return ids_.As<WORD>(); }

private:
    // Memory of one allocator, released with the storage.
    class Block {
    public:
        Block() = default;
        Block(BitmapAllocator& allocator, size_t bytes);
        ~Block() { Reset(); }
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        Block& operator=(Block&& other) noexcept;
        void Reset() noexcept;
        template <typename T>
        T* As() { return static_cast<T*>(memory_); }
        bool Held() const { return memory_ != nullptr; }

    private:
        BitmapAllocator* allocator_ = nullptr;
        void* memory_ = nullptr;
        size_t bytes_ = 0;
    };

    bool RunInside(int x, int y, int count) const;

    WORD width_;
    WORD height_;
    BitmapAllocator& allocator_;
    Block pixels_;
    Block z_;
    Block ids_;
    std::unique_ptr<RenderInfo> renderInfo_;
};

class GLM_HOST_API Bitmap {
public:
    // A bitmap with the given storage (null for none).
    explicit Bitmap(std::unique_ptr<BitmapStorage> storage);
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    BitmapStorage* Storage() { return storage_.get(); }
    WORD Width();
    WORD Height();
    // Forward to the storage; 0 without storage.
    int PutPixels(int x, int y, int count, BMM_Color_64* pixels);
    int GetLinearPixels(int x, int y, int count, BMM_Color_64* pixels);
    // Destroys the bitmap (the kit's bitmaps are released this way, never by delete).
    void DeleteThis();

private:
    ~Bitmap();
    std::unique_ptr<BitmapStorage> storage_;
};

// Creates bitmaps.
class GLM_HOST_API BitmapManager {
public:
    // An empty bitmap without storage.
    Bitmap* NewBitmap();
    // A bitmap with in-memory storage of the given size (black, opaque = 0).
    Bitmap* NewBitmap(WORD width, WORD height);
};

extern GLM_HOST_API BitmapManager* TheManager;
