// ImageFilter's own slots: what the kit's base class answers for every filter.
#include "host/image_filter.h"

#include "host/host_services.h"
#include "host/interface.h"

void ImageFilter::SetSource(Bitmap* map) { srcmap = map; }
void ImageFilter::SetForeground(Bitmap* map) { frgmap = map; }
void ImageFilter::SetMask(Bitmap* map) { mskmap = map; }
void ImageFilter::SetFilterInfo(ImageFilterInfo* info) { ifi = info; }

Interface* ImageFilter::Max() { return GetCOREInterface(); }

// Both in the integer and float arithmetic of the expression as written, truncated toward zero.
int ImageFilter::Lerp(int a, int b, float l) { return static_cast<int>(a + (b - a) * l); }
int ImageFilter::Lerp(int a, int b, int l) { return a + ((b - a) * l) / 255; }

int ImageFilter::CreatePreview(HWND window, Bitmap** map, int frame, int width, int height,
                               float aspect, Bitmap** foreground, DWORD flags) {
    HostServices* host = InstalledHostServices();
    return host ? host->CreatePreview(this, window, map, frame, width, height, aspect,
                                      foreground, flags)
                : 0;
}

HWND ImageFilter::DlgHandle() { return interactiveDialog_; }
void ImageFilter::MakeDlgInteractive(HWND dialog) { interactiveDialog_ = dialog; }
int ImageFilter::IsInteractive() { return interactiveDialog_ != nullptr ? 1 : 0; }

// The stand-in host has no track view: filters get no node there.
ITrackViewNode* ImageFilter::CreateNode() { return trackNode_; }
ITrackViewNode* ImageFilter::Node() { return trackNode_; }

void ImageFilter::FilterUpdate() {
    if (HostServices* host = InstalledHostServices()) {
        host->FilterUpdate(this);
    }
}
