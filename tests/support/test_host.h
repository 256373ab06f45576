// The test host: what the host would hand a filter, built from small tables.
//
//   Frames    FrameBuilder makes a Bitmap over a TestStorage from per-pixel tables or functions
//             (RGBA16, Z, object ID), with or without RenderInfo, G-buffer planes or storage.
//             TestStorage adds failure injection and call records to the kit's in-memory storage.
//             MakeMask builds grey mask bitmaps; ReadPixels turns storage back into pixels.
//   Scene     TestInterface answers the host's Interface from named nodes; TestHostServices
//             installs it for the lifetime of the object, so ImageFilter::Max and
//             GetCOREInterface reach it.
//   Progress  TestProgressWindow is a real window on a thread of its own that records the render's
//             progress, title and abort messages and answers abort queries as told.
//
// Everything here is meant for the thread that runs the test, except where a comment says that
// a call may come from render or worker threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/bitmap.h"
#include "host/host_services.h"
#include "host/image_filter.h"
#include "host/interface.h"
#include "host/max_types.h"
#include "platform/thread.h"
#include "platform/window.h"

// Readable values in test failures (found by argument lookup, so they live beside the types).
void PrintTo(const BMM_Color_64& c, std::ostream* os);
void PrintTo(const Point3& p, std::ostream* os);

namespace testhost {

// ---------------------------------------------------------------------------------------------
// Frames

// Storage with failure injection and records of the calls it received. Everything below may be
// called from any thread while a render runs, except the setters, which belong before the render.
class TestStorage : public MemoryBitmapStorage {
public:
    TestStorage(WORD width, WORD height);

    // Line read: counts the call for row y, runs the read hook, then fails (returns 0) for the
    // failing row or reads as the kit's storage does.
    int GetLinearPixels(int x, int y, int count, BMM_Color_64* pixels) override;
    // Line write: counts the call for row y, then refuses (returns 0, writes nothing) the refused
    // row or writes as the kit's storage does; a write that returned 1 is recorded.
    int PutPixels(int x, int y, int count, const BMM_Color_64* pixels) override;

    // The row whose writes are refused, -1 for none (the default).
    void RefusePutRow(int row) { refusedPutRow_ = row; }
    // The row whose reads fail, -1 for none (the default).
    void FailReadRow(int row) { failedReadRow_ = row; }
    // Called with the row inside every GetLinearPixels, on the reading thread (a worker thread
    // during a render), before anything is read. It may raise a processor fault or throw: the
    // storage holds no lock while it runs. Null removes it.
    void SetReadHook(std::function<void(int row)> hook) { readHook_ = std::move(hook); }

    // Calls of GetLinearPixels / PutPixels for row y so far (rows outside the frame count under
    // OutsideCalls), whatever they returned.
    int ReadCalls(int y) const;
    int PutCalls(int y) const;
    int TotalReadCalls() const;
    int TotalPutCalls() const;
    int OutsideCalls() const { return outsideCalls_.load(); }
    // Rows of the writes that returned 1, in the order they were made.
    std::vector<int> RowsWritten() const;
    // Forgets the counts and the written rows (the injected failures stay).
    void ResetRecords();

private:
    std::atomic<int>* Counter(std::atomic<int>* counters, int y);

    int rows_;
    std::unique_ptr<std::atomic<int>[]> readCalls_;
    std::unique_ptr<std::atomic<int>[]> putCalls_;
    std::atomic<int> outsideCalls_{0};
    std::atomic<int> refusedPutRow_{-1};
    std::atomic<int> failedReadRow_{-1};
    std::function<void(int)> readHook_;
    mutable std::mutex writtenLock_;
    std::vector<int> rowsWritten_;
};

// Kit bitmaps are released through DeleteThis, never by delete.
struct BitmapDeleter {
    void operator()(Bitmap* map) const;
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

// A built frame: owns its bitmap (released with it unless Release is called).
class Frame {
public:
    Frame() = default;
    explicit Frame(BitmapPtr map);

    Bitmap* bitmap() const { return map_.get(); }
    // The frame's storage, null for a frame built WithoutStorage (or wrapping a storage that is
    // not a TestStorage).
    TestStorage* storage() const;
    int width() const { return map_ ? map_->Width() : 0; }
    int height() const { return map_ ? map_->Height() : 0; }
    // Hands the bitmap over (for code that will DeleteThis it itself).
    Bitmap* Release() { return map_.release(); }

private:
    BitmapPtr map_;
};

using PixelFn = std::function<BMM_Color_64(int x, int y)>;
using ZFn = std::function<float(int x, int y)>;
using IdFn = std::function<WORD(int x, int y)>;

// Builds a frame. Tables hold width x height values, row 0 first, each row from column 0; a
// table of another size throws std::invalid_argument at once. Unless told otherwise a frame
// has black pixels (alpha 0), a Z plane of BMM_BACKGROUND_Z, an ID plane of 0 and no RenderInfo.
//
//   Frame f = FrameBuilder(3, 2)
//                 .Pixels({{...}, ...})
//                 .Z([](int x, int) { return -10.0f * (x + 1); })
//                 .Ids({1, 1, 2, 2, 0, 0})
//                 .WithRenderInfo(false, 160, 160)
//                 .Build();
class FrameBuilder {
public:
    FrameBuilder(int width, int height);

    FrameBuilder& Pixels(std::vector<BMM_Color_64> pixels);
    FrameBuilder& Pixels(PixelFn fill);
    FrameBuilder& Fill(BMM_Color_64 colour);  // every pixel the same
    FrameBuilder& Z(std::vector<float> z);
    FrameBuilder& Z(ZFn z);
    FrameBuilder& Ids(std::vector<WORD> ids);
    FrameBuilder& Ids(IdFn ids);
    // A RenderInfo with the field flag, the two field times and the world-to-camera transform.
    FrameBuilder& WithRenderInfo(bool fieldRender, TimeValue time0, TimeValue time1,
                                 const Matrix3& worldToCam = Matrix3());
    FrameBuilder& WithoutZ();
    FrameBuilder& WithoutIds();
    // A bitmap with no storage at all (its width and height read 0; tables are ignored).
    FrameBuilder& WithoutStorage();

    Frame Build() const;
    // The storage alone, for code that wants to wrap it itself.
    std::unique_ptr<TestStorage> BuildStorage() const;

private:
    struct Info {
        bool fieldRender;
        TimeValue times[2];
        Matrix3 worldToCam;
    };

    int width_;
    int height_;
    PixelFn pixels_;
    ZFn z_;
    IdFn ids_;
    bool hasZ_ = true;
    bool hasIds_ = true;
    bool hasStorage_ = true;
    std::optional<Info> info_;
};

// A grey mask: every pixel has red = green = blue = its grey value (alpha 65535), so that the
// storage's 16-bit grey read returns exactly those values.
Frame MakeMask(int width, int height, std::vector<WORD> grey);
Frame MakeMask(int width, int height, std::function<WORD(int x, int y)> grey);

// The pixels of the storage, row 0 first, read directly (no GetLinearPixels call is made, so
// TestStorage's records and injected failures are not touched).
std::vector<BMM_Color_64> ReadPixels(MemoryBitmapStorage& storage);
std::vector<BMM_Color_64> ReadPixels(const Frame& frame);  // empty without storage
BMM_Color_64 PixelAt(const Frame& frame, int x, int y);

// ---------------------------------------------------------------------------------------------
// Scene

// A node whose world transform is a translation to its position at the asked time.
class TestNode : public INode {
public:
    TestNode(std::string name, std::function<Point3(TimeValue)> position);

    const char* GetName() override { return name_.c_str(); }
    // Narrows *valid to the single tick t (positions may move at any tick).
    Matrix3 GetNodeTM(TimeValue t, Interval* valid) override;

    // Times GetNodeTM was asked for, in order (any thread may ask).
    std::vector<TimeValue> TimesAsked() const;

private:
    std::string name_;
    std::function<Point3(TimeValue)> position_;
    mutable std::mutex lock_;
    std::vector<TimeValue> timesAsked_;
};

class TestInterface : public Interface {
public:
    // Adds a node; nodes may share a name, and the lookup then returns the first added.
    TestNode* AddNode(const std::string& name, Point3 position);
    TestNode* AddNode(const std::string& name, std::function<Point3(TimeValue)> position);
    void SetTime(TimeValue t) { time_ = t; }
    void SetMainWindow(HWND window) { mainWindow_ = window; }
    // The text GetDir answers for the code (empty for codes never set), e.g. APP_HELP_DIR.
    void SetDir(int which, const std::string& dir);

    INode* GetINodeByName(const char* name) override;
    TimeValue GetTime() override { return time_; }
    HWND GetMAXHWnd() override { return mainWindow_; }
    const char* GetDir(int which) override;
    // A scripted node selection dialog. Counts the call; a null callback answers FALSE. Else
    // it asks the callback as the host's dialog does (title, button text, single selection,
    // hidden nodes, the filter per node when useFilter, the highlight per listed node when
    // doCustomHilite), records what it would show, and takes the next scripted answer (none
    // scripted: the user cancels). A pick chooses, for each name in turn, the first listed
    // node of that name not chosen yet (names of no listed node are skipped; a single-selection
    // dialog keeps the first); with at least one node chosen it hands them to proc when
    // useProc and answers TRUE, else it answers FALSE without calling proc.
    BOOL DoHitByNameDialog(HitByNameDlgCallback* callback) override;
    // The answers of the next dialogs, in order.
    void ScriptNodePick(std::vector<std::string> names);
    void ScriptNodeCancel();

    // What one node dialog showed and what it handed over.
    struct NodeDialogRecord {
        std::string title;
        std::string buttonText;
        bool singleSelect = false;
        std::vector<std::string> listed;   // names of the nodes offered, in the scene's order
        std::vector<std::string> hilited;  // listed nodes the dialog starts with chosen
        bool procCalled = false;
        std::vector<std::string> handed;   // names of the nodes handed to proc, in order
    };
    // Every dialog with a callback so far, in order.
    std::vector<NodeDialogRecord> NodeDialogs() const;

    // Names passed to GetINodeByName, in order (any thread may look up).
    std::vector<std::string> NamesLookedUp() const;
    int HitByNameDialogCalls() const { return hitByNameCalls_.load(); }

private:
    std::vector<std::unique_ptr<TestNode>> nodes_;
    std::atomic<TimeValue> time_{0};
    HWND mainWindow_ = nullptr;
    std::vector<std::pair<int, std::string>> dirs_;
    mutable std::mutex lock_;
    std::vector<std::string> namesLookedUp_;
    std::atomic<int> hitByNameCalls_{0};
    std::vector<std::optional<std::vector<std::string>>> nodeScript_;  // nullopt: cancel
    std::vector<NodeDialogRecord> nodeDialogs_;
};

using PreviewFn = std::function<int(ImageFilter* filter, HWND window, Bitmap** map, int frame,
                                    int width, int height, float aspect, Bitmap** foreground,
                                    DWORD flags)>;

// Installs itself as the running host in its constructor and puts the previous host back in
// its destructor; nest them in stack order. Its core interface is its own TestInterface.
class TestHostServices : public HostServices {
public:
    TestHostServices();
    ~TestHostServices() override;
    TestHostServices(const TestHostServices&) = delete;
    TestHostServices& operator=(const TestHostServices&) = delete;

    TestInterface& core() { return core_; }
    // Replaces what CoreInterface answers (null: a host without a core interface).
    void SetCoreInterface(Interface* core) { coreOverride_ = core; useOverride_ = true; }

    Interface* CoreInterface() override;
    // Counts the call and answers through the preview handler; 0 without one.
    int CreatePreview(ImageFilter* filter, HWND window, Bitmap** map, int frame, int width,
                      int height, float aspect, Bitmap** foreground, DWORD flags) override;
    void FilterUpdate(ImageFilter* filter) override;

    void SetPreviewHandler(PreviewFn handler) { previewHandler_ = std::move(handler); }
    int PreviewCalls() const { return previewCalls_.load(); }
    int FilterUpdateCalls() const { return filterUpdateCalls_.load(); }

private:
    TestInterface core_;
    Interface* coreOverride_ = nullptr;
    bool useOverride_ = false;
    PreviewFn previewHandler_;
    std::atomic<int> previewCalls_{0};
    std::atomic<int> filterUpdateCalls_{0};
    HostServices* previous_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Progress

// The numbers of the render's progress protocol.
constexpr UINT kProgressMessage = 0x420;    // wParam jobs handed out, lParam last job index
constexpr UINT kAbortQueryMessage = 0x421;  // lParam: address of an int32 the sender zeroed
constexpr UINT kTitleTextMessage = 0x522;   // lParam: address of a NUL-terminated text

// One message as the window received it.
struct ReceivedMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::string text;       // kTitleTextMessage: the text
    int32_t queryFound = 0;  // kAbortQueryMessage: the int's value before the answer
    int32_t answer = 0;      // kAbortQueryMessage: what the window wrote (0: left it alone)
};

struct ProgressReport {
    WPARAM done = 0;  // wParam
    LPARAM last = 0;  // lParam
    friend bool operator==(const ProgressReport&, const ProgressReport&) = default;
};

// A real window on a thread of its own, running a message loop, as the host's progress window
// is. Messages may be sent or posted to hwnd() from any thread; the accessors may be called
// from any thread too.
class TestProgressWindow {
public:
    // abortFrom: 0 never asks for an abort; N >= 1 answers 1 to the Nth abort query and every
    // later one.
    explicit TestProgressWindow(int abortFrom = 0);
    // Destroys the window, ends the loop, waits for the thread and releases its handle.
    ~TestProgressWindow();
    TestProgressWindow(const TestProgressWindow&) = delete;
    TestProgressWindow& operator=(const TestProgressWindow&) = delete;

    HWND hwnd() const { return window_; }
    DWORD threadId() const { return threadId_; }
    void SetAbortFrom(int abortFrom) { abortFrom_ = abortFrom; }

    // Waits until every message posted to the window before this call has been handled (a
    // private message posted behind them comes back). FALSE after timeoutMs.
    bool Flush(DWORD timeoutMs = 10000);

    // The protocol's messages in the order they were handled.
    std::vector<ReceivedMessage> Messages() const;
    std::vector<ProgressReport> Progress() const;
    std::vector<std::string> Titles() const;
    int AbortQueries() const;
    // Forgets every record, the abort query count included.
    void Clear();

private:
    static DWORD ThreadMain(void* self);
    static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::atomic<int> abortFrom_;
    platform::HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    HWND window_ = nullptr;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool started_ = false;
    std::vector<ReceivedMessage> messages_;
    int abortQueries_ = 0;
    uint64_t flushesHandled_ = 0;
    uint64_t flushesPosted_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Threads

// Runs fn on a new platform thread and waits for it to end; returns once the handle is closed.
// fn must not let an exception escape (a thread has nowhere to send it). False when no thread
// could be started.
bool RunOnPlatformThread(const std::function<void()>& fn);

}  // namespace testhost
