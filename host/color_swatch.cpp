// The colour swatch: an 8-bit colour and the title of the colour picker that the user opens
// on it.
#include <string>

#include "host/custom_controls.h"
#include "host/custom_controls_internal.h"
#include "platform/display_view.h"

namespace hostkit::detail {
namespace {

using namespace platform;

// Keeps a colour and a picker title with each swatch window. ColorSwatchProc lets ControlLifecycle
// make or free that state, then answers messages from handles and from the user's pick. Both ways
// of changing the colour store it, request a repaint and publish the look before notifying, so a
// parent that reads the colour back gets the new one. SwatchHandle holds no colour itself, so
// several handles on one window agree.
struct SwatchState {
    COLORREF colour = 0;
    std::string title;
};

void PublishColour(HWND window, COLORREF colour) {
    WindowLook look;
    look.hasColour = true;
    look.colour = colour;
    PublishWindowLook(window, look);
}

}  // namespace

LRESULT ColorSwatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    SwatchState* state = nullptr;
    LRESULT answer = 0;
    if (ControlLifecycle(window, message, wParam, lParam, state, answer)) {
        // Here state is still null, since ControlLifecycle reads the pointer before storing the
        // new object; the literal 0 matches the starting colour.
        if (message == WM_CREATE) PublishColour(window, 0);
        return answer;
    }
    if (!state) return DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case CCM_GETCOLOR:
        return state->colour;
    case CCM_SETCOLOR: {
        const COLORREF before = state->colour;
        // Only the low 24 bits are kept: 0xFF102030 is stored as 0x00102030.
        state->colour = static_cast<COLORREF>(wParam) & 0x00FFFFFFu;
        InvalidateRect(window, nullptr, FALSE);
        PublishColour(window, state->colour);
        if (lParam) NotifyParent(window, CC_COLOR_CHANGE, 1);
        return before;
    }
    case CCM_SETTITLE:
        state->title = reinterpret_cast<const char*>(lParam);
        return TRUE;
    case CCM_GETTITLE:
        *reinterpret_cast<std::string*>(lParam) = state->title;
        return TRUE;
    case WM_USERACTION: {
        const auto* action = reinterpret_cast<const UserAction*>(lParam);
        if (action->code != ACTION_PICK_COLOUR) return 0;
        state->colour = static_cast<COLORREF>(action->wParam) & 0x00FFFFFFu;
        InvalidateRect(window, nullptr, FALSE);
        PublishColour(window, state->colour);
        NotifyParent(window, CC_COLOR_CHANGE, 1);
        return TRUE;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

namespace {

class SwatchHandle final : public ControlHandle<IColorSwatch> {
public:
    using ControlHandle::ControlHandle;

    COLORREF GetColor() override {
        return static_cast<COLORREF>(SendMessage(window_, CCM_GETCOLOR, 0, 0));
    }
    COLORREF SetColor(COLORREF colour, BOOL notify) override {
        return static_cast<COLORREF>(SendMessage(window_, CCM_SETCOLOR, colour, notify ? 1 : 0));
    }
};

}  // namespace
}  // namespace hostkit::detail

IColorSwatch* GetIColorSwatch(HWND swatch, COLORREF colour, const char* name) {
    using namespace hostkit::detail;
    if (!IsOfClass(swatch, kColorSwatchClassName)) return nullptr;
    IColorSwatch* handle = new SwatchHandle(swatch);
    // Getting a handle overwrites the colour of an existing swatch, without telling the parent.
    handle->SetColor(colour, FALSE);
    // The receiver assigns this pointer to a std::string, which must not be given null, hence the
    // empty title.
    platform::SendMessage(swatch, CCM_SETTITLE, 0, reinterpret_cast<LPARAM>(name ? name : ""));
    return handle;
}

void ReleaseIColorSwatch(IColorSwatch* swatch) { delete swatch; }
