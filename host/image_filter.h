// The image filter base class. A filter is created by its class descriptor, used by the host
// only through the 27 slots of its table of virtual operations, in the order declared here, and
// destroyed through slot 0.
#pragma once

#include "host/bitmap.h"
#include "host/max_types.h"

class Interface;
class ITrackViewNode;

// What the host tells a filter about its place in the queue.
struct ImageFilterInfo {
    TimeValue startTime = 0;
    TimeValue endTime = 0;
    int queueIndex = 0;
};

// Bits of a filter's capability word.
constexpr DWORD IMGFLT_NONE = 0;
constexpr DWORD IMGFLT_MASK = 1u << 0;
constexpr DWORD IMGFLT_CONTROL = 1u << 1;
constexpr DWORD IMGFLT_FILTER = 1u << 2;
constexpr DWORD IMGFLT_COMPOSITOR = 1u << 3;

// Flags of CreatePreview.
constexpr DWORD PREVIEW_UP_TO_THIS = 1;

class GLM_HOST_API ImageFilter {
public:
    // Slot 0: destroys the filter; releases its memory when bit 0 of flags is set.
    virtual void DestroyThis(DWORD flags) = 0;
    virtual const char* FilterTitle() = 0;                        // 1
    virtual const char* AuthorText() = 0;                         // 2
    virtual const char* CopyrightText() = 0;                      // 3
    virtual UINT VersionNumber() = 0;                             // 4
    virtual DWORD CapabilityFlags() = 0;                          // 5
    virtual int ShowAboutBox(HWND parent) = 0;                    // 6
    virtual int ShowSettingsDialog(HWND parent) = 0;              // 7
    virtual void SetSource(Bitmap* map);                          // 8
    virtual void SetForeground(Bitmap* map);                      // 9
    virtual void SetMask(Bitmap* map);                            // 10
    virtual void SetFilterInfo(ImageFilterInfo* info);            // 11
    virtual BOOL RenderFrame(HWND progressWindow) = 0;            // 12
    virtual Interface* Max();                                     // 13
    virtual int Lerp(int a, int b, float l);                      // 14
    virtual int Lerp(int a, int b, int l);                        // 15: l in 0 ... 255
    virtual DWORD ConfigBlockSize() = 0;                          // 16
    virtual BOOL LoadConfigBlock(void* source) = 0;               // 17
    virtual DWORD SaveConfigBlock(void* target) = 0;              // 18
    // 19: has the host render a preview of its queue up to this filter into *map.
    virtual int CreatePreview(HWND window, Bitmap** map, int frame, int width, int height,
                              float aspect, Bitmap** foreground, DWORD flags);
    virtual DWORD RequiredChannels() = 0;                         // 20
    virtual HWND DlgHandle();                                     // 21
    virtual void MakeDlgInteractive(HWND dialog);                 // 22
    virtual int IsInteractive();                                  // 23
    virtual ITrackViewNode* CreateNode();                         // 24
    virtual ITrackViewNode* Node();                               // 25
    virtual void FilterUpdate();                                  // 26

    Bitmap* srcmap = nullptr;  // the frame to filter
    Bitmap* frgmap = nullptr;  // foreground (compositors only)
    Bitmap* mskmap = nullptr;  // optional grey mask
    ImageFilterInfo* ifi = nullptr;

protected:
    ImageFilter() = default;
    ~ImageFilter() = default;  // filters are destroyed through slot 0

private:
    HWND interactiveDialog_ = nullptr;
    ITrackViewNode* trackNode_ = nullptr;
};
