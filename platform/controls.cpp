// The built-in control classes. Each procedure keeps its state as the window's class state,
// created at WM_CREATE; every message is answered on the control's own thread, so the state
// needs no lock of its own.
#include "platform/controls.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/graphics.h"
#include "platform/resources.h"
#include "platform/window_internal.h"

namespace platform {

using detail::ClassDataOf;

namespace {

// Tests the control's own style bit only; the state of its parent is not consulted.
bool Enabled(HWND control) { return (GetWindowStyle(control) & WS_DISABLED) == 0; }

// The parent may take long over a notification (a dialog that renders a preview, or opens
// another dialog): the display shows the control's new state meanwhile.
void NotifyParent(HWND control, WORD code) {
    detail::PublishClassLook(control);
    // SendMessage returns only after the parent has handled the notification, and the parent may
    // query or change this control meanwhile. Callers therefore finish their own state changes
    // before calling.
    SendMessage(GetParent(control), WM_COMMAND,
                MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), code),
                reinterpret_cast<LPARAM>(control));
}

const UserAction* ActionOf(LPARAM lParam) { return reinterpret_cast<const UserAction*>(lParam); }

bool InsideClient(HWND window, LPARAM point) {
    RECT client;
    GetClientRect(window, &client);
    // The halves are read as signed because a release can land left of or above the window: a low
    // word of 0xFFFB means x = -5, not 65531. The right and bottom edges are exclusive, so a width
    // of 80 accepts x from 0 to 79.
    const int x = static_cast<int16_t>(LOWORD(point)), y = static_cast<int16_t>(HIWORD(point));
    return x >= 0 && y >= 0 && x < client.right && y < client.bottom;
}

// Every control procedure begins alike: the class state is made at WM_CREATE (by the state's
// Create, when it has one, from the creation record), and a message without it gets the default
// handling. Handle answers every other message with the state.
template <typename State, LRESULT (*Handle)(HWND, State&, UINT, WPARAM, LPARAM)>
LRESULT ControlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        auto state = std::make_shared<State>();
        // Checked at compile time, so a state without a Create member needs no stub. The null
        // pointer only gives the expression its type; the call below passes the real record.
        if constexpr (requires { state->Create(window, static_cast<const CREATESTRUCT*>(nullptr)); })
            state->Create(window, reinterpret_cast<const CREATESTRUCT*>(lParam));
        // The state is attached only after Create has filled it, so no later message can find it
        // half set up.
        detail::SetClassData(window, std::move(state));
        return 0;
    }
    // This shared_ptr holds the state for the whole of Handle. A notification sent from inside
    // runs parent code, and the reference the handler works on must outlive whatever that code
    // does to the window.
    std::shared_ptr<State> state = ClassDataOf<State>(window);
    if (!state) return DefWindowProc(window, message, wParam, lParam);
    return Handle(window, *state, message, wParam, lParam);
}

// ---- Buttons ----

struct ButtonState : detail::ClassState {
    // Stays within 0 to 2 (unchecked, checked, indeterminate): BM_SETCHECK caps it and the
    // three-state click wraps it.
    UINT check = BST_UNCHECKED;
    // Also remembers that a press began on this button; without it a WM_LBUTTONUP is ignored.
    bool pushed = false;
    // Stored and handed back as given; the state never frees it.
    LPARAM image = 0;
    bool Describe(HWND, WindowLook* look) const override {
        look->check = check;
        look->pushed = pushed;
        look->image = reinterpret_cast<const void*>(image);
        return true;
    }
};

// Only the low four bits name the type, so flags such as BS_PUSHLIKE do not disturb it: 0x1003
// still gives BS_AUTOCHECKBOX.
DWORD ButtonType(HWND button) { return GetWindowStyle(button) & BS_TYPEMASK; }

// Works by exclusion: the non-automatic check boxes and radio buttons count too, since they hold a
// check even though a click does not change it.
bool HasCheck(DWORD type) {
    return type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON && type != BS_GROUPBOX;
}

// A user's click: auto buttons change their check first, then the parent hears of it.
LRESULT ClickButton(HWND button, ButtonState& state) {
    const DWORD type = ButtonType(button);
    // The result tells the sender whether the click was taken: 0 means ignored, with neither a
    // state change nor a notification.
    if (!Enabled(button) || type == BS_GROUPBOX) return 0;
    switch (type) {
        case BS_AUTOCHECKBOX:
            // An indeterminate box becomes checked, because only BST_CHECKED leads to unchecked.
            state.check = state.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
            break;
        case BS_AUTO3STATE:
            // Cycles 0, 1, 2 and back to 0, which relies on the three BST values being
            // consecutive.
            state.check = (state.check + 1) % 3;
            break;
        case BS_AUTORADIOBUTTON:
            // A click on a radio button that is already checked leaves it checked and still
            // notifies the parent.
            state.check = BST_CHECKED;
            break;
        // Push buttons have nothing to change, and for the non-automatic types the parent decides
        // on the check when BN_CLICKED arrives.
        default:
            break;
    }
    InvalidateRect(button, nullptr, TRUE);
    NotifyParent(button, BN_CLICKED);
    return 1;
}

LRESULT ButtonMessage(HWND button, ButtonState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case BM_GETCHECK:
            // The type is asked each time because BM_SETSTYLE can change it; a push button answers
            // unchecked whatever the field still holds.
            return HasCheck(ButtonType(button)) ? state.check : BST_UNCHECKED;
        case BM_SETCHECK:
            if (HasCheck(ButtonType(button))) {
                // Larger values are capped, so 7 is stored as 2 (indeterminate).
                state.check = std::min<UINT>(static_cast<UINT>(wParam), BST_INDETERMINATE);
                InvalidateRect(button, nullptr, TRUE);
            }
            return 0;
        case BM_GETSTATE:
            // The check takes the values 0 to 2 and BST_PUSHED is a separate bit, so a checked box
            // held down answers 1 | 4 = 5.
            return (HasCheck(ButtonType(button)) ? state.check : 0) |
                   (state.pushed ? BST_PUSHED : 0);
        case BM_SETSTATE:
            state.pushed = wParam != 0;
            InvalidateRect(button, nullptr, TRUE);
            return 0;
        case BM_SETSTYLE:
            // Only the low 16 bits, the button's own styles, are replaced. The high half holds the
            // general window styles such as WS_DISABLED and must survive.
            SetWindowLongPtr(button, GWL_STYLE,
                             static_cast<intptr_t>((GetWindowStyle(button) & ~0xFFFFu) |
                                                   (static_cast<DWORD>(wParam) & 0xFFFFu)));
            return 0;
        case BM_GETIMAGE:
            return state.image;
        case BM_SETIMAGE: {
            // The previous image goes back to the caller, who is then the one still holding it.
            const LPARAM previous = state.image;
            state.image = lParam;
            return previous;
        }
        // Takes the same path as a user's click, so unlike the set messages it does notify the
        // parent and is refused by a disabled button.
        case BM_CLICK:
            return ClickButton(button, state);
        case WM_USERACTION:
            return wParam == ACTION_CLICK ? ClickButton(button, state) : 0;
        case WM_LBUTTONDOWN:
            // The press only arms the button; the click itself waits for the release.
            if (Enabled(button) && ButtonType(button) != BS_GROUPBOX) state.pushed = true;
            return 0;
        case WM_LBUTTONUP:
            if (!state.pushed) return 0;
            // Cleared before the click is reported, so a parent that asks for BM_GETSTATE during
            // BN_CLICKED sees the button released.
            state.pushed = false;
            // Releasing outside the button cancels the click: the pushed flag is gone and the
            // parent hears nothing.
            if (InsideClient(button, lParam)) ClickButton(button, state);
            return 0;
        default:
            return DefWindowProc(button, message, wParam, lParam);
    }
}

// ---- Statics ----

struct StaticState : detail::ClassState {
    LPARAM image = 0;
    // A picture named "#id" in the template comes from the dialog's module.
    void Create(HWND control, const CREATESTRUCT* create) {
        const DWORD type = create->style & SS_TYPEMASK;
        // Any other text leaves the image at 0, as does a missing text.
        if ((type == SS_BITMAP || type == SS_ICON) && create->text && create->text[0] == '#') {
            auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtr(control, GWLP_HINSTANCE));
            // "#101" gives 101; atoi yields 0 when no digits follow the sign.
            const int id = std::atoi(create->text + 1);
            const ImageResource* picture =
                type == SS_BITMAP ? LoadBitmap(instance, id) : LoadIcon(instance, id);
            image = reinterpret_cast<LPARAM>(picture);
        }
    }
    bool Describe(HWND, WindowLook* look) const override {
        look->image = reinterpret_cast<const void*>(image);
        return true;
    }
};

LRESULT StaticMessage(HWND control, StaticState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case STM_SETIMAGE:
        case STM_SETICON: {
            const LPARAM previous = state.image;
            // The two messages carry the handle in different parameters. Both write the same
            // field, so either getter answers whichever was set last.
            state.image = message == STM_SETICON ? static_cast<LPARAM>(wParam) : lParam;
            InvalidateRect(control, nullptr, TRUE);
            return previous;
        }
        case STM_GETIMAGE:
        case STM_GETICON:
            return state.image;
        case WM_LBUTTONDOWN:
            // Statics notify on the press itself, unlike buttons, and only with SS_NOTIFY.
            if ((GetWindowStyle(control) & SS_NOTIFY) && Enabled(control)) {
                NotifyParent(control, STN_CLICKED);
            }
            return 0;
        default:
            return DefWindowProc(control, message, wParam, lParam);
    }
}

// ---- Track bars ----

struct TrackBarState : detail::ClassState {
    // The position is clamped again after every change to itself or to the range.
    int min = 0, max = 100, pos = 0;
    // Kept at 1 or more by TBM_SETTICFREQ, because TBM_GETNUMTICS divides by it.
    int ticFrequency = 1;
    int pageSize = 20, lineSize = 1;
    bool paging = false;  // a click on the channel waits for its button-up
    // std::clamp needs its low bound not above its high one. While the range is reversed, for
    // example min 150 set before max is raised from 100, it collapses to min and every position
    // becomes 150.
    int Clamp(int value) const { return std::clamp(value, min, std::max(min, max)); }
    bool Describe(HWND, WindowLook* look) const override {
        look->rangeLow = min;
        look->rangeHigh = max;
        look->position = pos;
        return true;
    }
};

// The position travels as 16 bits, so -5 arrives as 0xFFFB and the parent must read it as signed.
// TBM_GETPOS answers the full int.
void NotifyScroll(HWND bar, WORD code, int pos) {
    const UINT message = (GetWindowStyle(bar) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    SendMessage(GetParent(bar), message, MAKEWPARAM(code, static_cast<WORD>(pos)),
                reinterpret_cast<LPARAM>(bar));
}

// Plays a whole drag in one call. The new position is stored before the first notification, so a
// parent that asks for TBM_GETPOS gets the value it was told.
LRESULT DragThumb(HWND bar, TrackBarState& state, int position) {
    if (!Enabled(bar)) return 0;
    state.pos = state.Clamp(position);
    InvalidateRect(bar, nullptr, TRUE);
    NotifyScroll(bar, TB_THUMBTRACK, state.pos);
    // Reads the position again: if the parent moved the thumb while handling TB_THUMBTRACK, the
    // final position reported is the parent's.
    NotifyScroll(bar, TB_THUMBPOSITION, state.pos);
    NotifyScroll(bar, TB_ENDTRACK, 0);
    return 1;
}

// A click on the channel moves a page toward the click (the thumb sits at its position's share
// of the control's length).
void PageTowards(HWND bar, TrackBarState& state, LPARAM point) {
    RECT client;
    GetClientRect(bar, &client);
    const bool vertical = (GetWindowStyle(bar) & TBS_VERT) != 0;
    // The last pixel is length, not the client size, and at least 1 for a tiny control. With a
    // client width of 201, range 0 to 100 and position 50, the thumb sits at 50 * 200 / 100 = 100;
    // a click at 150 then pages to 70.
    const int length = std::max((vertical ? client.bottom : client.right) - 1, 1);
    const int at = vertical ? static_cast<int16_t>(HIWORD(point)) : static_cast<int16_t>(LOWORD(point));
    const int span = std::max(state.max - state.min, 0);
    // An empty or reversed range has span 0; the thumb is put at the start rather than dividing by
    // zero.
    const int thumb = span == 0 ? 0 : (state.pos - state.min) * length / span;
    // A click exactly on the thumb moves nothing and leaves paging unset, so its release sends no
    // TB_ENDTRACK.
    if (at == thumb) return;
    const bool up = at < thumb;
    state.pos = state.Clamp(state.pos + (up ? -state.pageSize : state.pageSize));
    state.paging = true;
    InvalidateRect(bar, nullptr, TRUE);
    // The position is not sent with page codes; the parent reads the updated one with TBM_GETPOS.
    NotifyScroll(bar, up ? TB_PAGEUP : TB_PAGEDOWN, 0);
}

LRESULT TrackBarMessage(HWND bar, TrackBarState& s, UINT message, WPARAM wParam, LPARAM lParam) {
    // Shared ending of the setters. Narrowing the range to 0 to 50 pulls a position of 80 down to
    // 50, and widening it again does not bring 80 back.
    auto changed = [&] {
        s.pos = s.Clamp(s.pos);
        InvalidateRect(bar, nullptr, TRUE);
        return 0;
    };
    switch (message) {
        case TBM_GETPOS:
            return s.pos;
        case TBM_GETRANGEMIN:
            return s.min;
        case TBM_GETRANGEMAX:
            return s.max;
        case TBM_SETPOS:
            s.pos = static_cast<int>(lParam);
            return changed();
        case TBM_SETRANGE:
            // The cast to int16_t restores negative limits: -10 is packed as 0xFFF6. The separate
            // min and max messages below take full ints.
            s.min = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
            s.max = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
            return changed();
        case TBM_SETRANGEMIN:
            s.min = static_cast<int>(lParam);
            return changed();
        case TBM_SETRANGEMAX:
            s.max = static_cast<int>(lParam);
            return changed();
        case TBM_SETTICFREQ:
            s.ticFrequency = std::max(static_cast<int>(wParam), 1);
            return changed();
        case TBM_GETNUMTICS: {
            const DWORD style = GetWindowStyle(bar);
            if (style & TBS_NOTICKS) return 0;
            if (!(style & TBS_AUTOTICKS)) return 2;
            // Counts the ticks from min, then one more for the far end when the last step misses
            // it. Range 0 to 100 with frequency 30 gives 0, 30, 60, 90 and 100: 3 + 1 + 1 = 5.
            // Frequency 25 also gives 5, with no extra tick.
            return std::max(s.max - s.min, 0) / s.ticFrequency + 1 +
                   (std::max(s.max - s.min, 0) % s.ticFrequency != 0 ? 1 : 0);
        }
        case TBM_SETPAGESIZE: {
            const int previous = s.pageSize;
            s.pageSize = static_cast<int>(lParam);
            return previous;
        }
        case TBM_GETPAGESIZE:
            return s.pageSize;
        case TBM_SETLINESIZE: {
            const int previous = s.lineSize;
            s.lineSize = static_cast<int>(lParam);
            return previous;
        }
        case TBM_GETLINESIZE:
            return s.lineSize;
        case WM_USERACTION:
            // The message's wParam is the action code; the target position is inside the
            // UserAction.
            return wParam == ACTION_DRAG
                       ? DragThumb(bar, s, static_cast<int>(ActionOf(lParam)->wParam))
                       : 0;
        case WM_LBUTTONDOWN:
            if (Enabled(bar)) PageTowards(bar, s, lParam);
            return 0;
        case WM_LBUTTONUP:
            // Only a press that really paged is followed by TB_ENDTRACK, and the flag is cleared
            // first so that it is sent once.
            if (s.paging) {
                s.paging = false;
                NotifyScroll(bar, TB_ENDTRACK, 0);
            }
            return 0;
        default:
            return DefWindowProc(bar, message, wParam, lParam);
    }
}

// ---- Progress bars ----

struct ProgressState : detail::ClassState {
    int low = 0, high = 100, pos = 0, step = 10;
    int Clamp(int value) const {
        // The limits may be given in either order: with low 100 and high 0, a value of 150 becomes
        // 100.
        return std::clamp(value, std::min(low, high), std::max(low, high));
    }
    // Each limit is cut to 16 bits, so a high of 70000 is packed as 4464. PBM_GETRANGE answers the
    // full values.
    LRESULT Range() const {
        return MAKELPARAM(static_cast<WORD>(low), static_cast<WORD>(high));
    }
    bool Describe(HWND, WindowLook* look) const override {
        look->rangeLow = low;
        look->rangeHigh = high;
        look->position = pos;
        return true;
    }
};

LRESULT ProgressMessage(HWND bar, ProgressState& s, UINT message, WPARAM wParam, LPARAM lParam) {
    // Every position change goes through here, which gives the clamping, the redraw and the
    // previous position as the answer.
    auto moveTo = [&](int position) -> LRESULT {
        const int previous = s.pos;
        s.pos = s.Clamp(position);
        InvalidateRect(bar, nullptr, TRUE);
        return previous;
    };
    switch (message) {
        case PBM_SETRANGE:
        case PBM_SETRANGE32: {
            // Packed before the limits are overwritten, since the message answers the old range.
            const LRESULT previous = s.Range();
            if (message == PBM_SETRANGE) {
                // The halves are unsigned here, unlike the track bar's: 0xFFFF means 65535.
                s.low = LOWORD(static_cast<uintptr_t>(lParam));
                s.high = HIWORD(static_cast<uintptr_t>(lParam));
            } else {
                s.low = static_cast<int>(wParam);
                s.high = static_cast<int>(lParam);
            }
            // Brings the position into the new range; the answer is the old range, so moveTo's
            // result is dropped.
            moveTo(s.pos);
            return previous;
        }
        case PBM_GETRANGE:
            if (auto* range = reinterpret_cast<PBRANGE*>(lParam)) *range = PBRANGE{s.low, s.high};
            return wParam ? s.low : s.high;
        case PBM_SETPOS:
            return moveTo(static_cast<int>(wParam));
        case PBM_DELTAPOS:
            // The cast to int lets a caller move backwards with a negative delta.
            return moveTo(s.pos + static_cast<int>(wParam));
        case PBM_SETSTEP: {
            const int previous = s.step;
            s.step = static_cast<int>(wParam);
            return previous;
        }
        case PBM_STEPIT: {
            // Stepping past the end starts again from the beginning.
            int next = s.pos + s.step;
            const int span = s.high - s.low;
            // With range 0 to 100 and step 10, 95 steps to 105 and wraps to 5, while 90 lands on
            // 100 and stays there until the next step gives 10. The span test avoids a modulo by
            // zero; a step below low is not wrapped but clamped by moveTo.
            if (span > 0 && next > s.high) next = s.low + (next - s.low) % span;
            return moveTo(next);
        }
        case PBM_GETPOS:
            return s.pos;
        default:
            return DefWindowProc(bar, message, wParam, lParam);
    }
}

// ---- List boxes ----

struct ListItem {
    std::string text;
    // Used by multiple-selection lists only; a single-selection list goes by
    // ListBoxState::current.
    bool selected = false;
    intptr_t data = 0;
};

struct ListBoxState : detail::ClassState {
    std::vector<ListItem> items;
    int current = -1;  // single selection: the selected item
    int caret = 0;     // multiple selection: the item with the focus
    // The parameter is unsigned, so an index of -1 turns into a huge value and fails the test like
    // any other bad index.
    bool Valid(WPARAM index) const { return index < items.size(); }
    bool Describe(HWND list, WindowLook* look) const override;
};

bool MultipleSelection(HWND list) {
    return (GetWindowStyle(list) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

bool ListBoxState::Describe(HWND list, WindowLook* look) const {
    const bool multiple = MultipleSelection(list);
    for (size_t i = 0; i < items.size(); ++i) {
        look->items.push_back(items[i].text);
        // The selection lives in a different place for each mode, so the list style decides which
        // one is read. Indices come out in ascending order.
        if (multiple ? items[i].selected : static_cast<int>(i) == current) {
            look->selection.push_back(static_cast<int>(i));
        }
    }
    return true;
}

void NotifyList(HWND list, WORD code) {
    if (GetWindowStyle(list) & LBS_NOTIFY) NotifyParent(list, code);
}

// A negative index asks for the natural place: the end, or the sorted position with LBS_SORT.
// Answers the index used.
LRESULT InsertItem(HWND list, ListBoxState& s, int index, const char* text) {
    ListItem item;
    item.text = text ? text : "";
    if (index < 0) {
        index = static_cast<int>(s.items.size());
        if (GetWindowStyle(list) & LBS_SORT) {
            // The comparison ignores case and equal texts go after the existing ones: adding
            // "pear" to "apple", "Pear" gives index 2. The binary search relies on the items
            // already being in this order.
            auto at = std::upper_bound(s.items.begin(), s.items.end(), item.text,
                                       [](const std::string& text, const ListItem& other) {
                                           return strcasecmp(text.c_str(), other.text.c_str()) < 0;
                                       });
            index = static_cast<int>(at - s.items.begin());
        }
    }
    // An index equal to the size is allowed and appends.
    if (index > static_cast<int>(s.items.size())) return LB_ERR;
    s.items.insert(s.items.begin() + index, std::move(item));
    // Keeps the selection on the same item: with item 2 selected, an insertion at 1 makes it 3.
    // The value -1 is below any index and stays.
    if (s.current >= index) ++s.current;
    InvalidateRect(list, nullptr, TRUE);
    return index;
}

// The user's selection: exactly these items (invalid indices are skipped).
LRESULT SelectItems(HWND list, ListBoxState& s, const std::vector<int>& indices) {
    if (!Enabled(list)) return 0;
    std::vector<int> valid;
    for (int index : indices) {
        if (index >= 0 && s.Valid(static_cast<WPARAM>(index))) valid.push_back(index);
    }
    if (MultipleSelection(list)) {
        const std::set<int> chosen(valid.begin(), valid.end());
        for (size_t i = 0; i < s.items.size(); ++i) s.items[i].selected = chosen.count(static_cast<int>(i)) > 0;
        // The caret goes to the last valid index in the caller's order, which need not be the
        // highest.
        if (!valid.empty()) s.caret = valid.back();
    } else {
        // A single-selection list takes the first valid index; a request with none clears the
        // selection.
        s.current = valid.empty() ? -1 : valid.front();
    }
    InvalidateRect(list, nullptr, TRUE);
    // Sent even when the selection turns out the same as before.
    NotifyList(list, LBN_SELCHANGE);
    return 1;
}

LRESULT ListBoxMessage(HWND list, ListBoxState& s, UINT message, WPARAM wParam, LPARAM lParam) {
    const bool multiple = MultipleSelection(list);
    // Taken before the message is carried out, so the deletion below works with the old count.
    const int count = static_cast<int>(s.items.size());
    switch (message) {
        case LB_ADDSTRING:
            return InsertItem(list, s, -1, reinterpret_cast<const char*>(lParam));
        case LB_INSERTSTRING: {
            const int index = static_cast<int>(wParam);
            // A negative index becomes the end before InsertItem sees it, so this message bypasses
            // sorting even with LBS_SORT.
            return InsertItem(list, s, index < 0 ? count : index,
                              reinterpret_cast<const char*>(lParam));
        }
        case LB_DELETESTRING:
            if (!s.Valid(wParam)) return LB_ERR;
            s.items.erase(s.items.begin() + static_cast<long>(wParam));
            if (s.current == static_cast<int>(wParam)) {
                s.current = -1;
            } else if (s.current > static_cast<int>(wParam)) {
                --s.current;
            }
            // count - 2 is the last index after the removal: 5 items leave 4, the last being 3.
            // The max keeps the caret at 0 when the list becomes empty.
            s.caret = std::clamp(s.caret, 0, std::max(count - 2, 0));
            InvalidateRect(list, nullptr, TRUE);
            return count - 1;
        case LB_RESETCONTENT:
            s.items.clear();
            s.current = -1;
            s.caret = 0;
            InvalidateRect(list, nullptr, TRUE);
            return 0;
        case LB_GETCOUNT:
            return count;
        case LB_GETTEXT: {
            if (!s.Valid(wParam) || !lParam) return LB_ERR;
            const std::string& text = s.items[wParam].text;
            // Copies the terminating zero too, so the caller's buffer must hold at least
            // LB_GETTEXTLEN + 1 bytes; nothing passes its size.
            std::memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
            return static_cast<LRESULT>(text.size());
        }
        case LB_GETTEXTLEN:
            return s.Valid(wParam) ? static_cast<LRESULT>(s.items[wParam].text.size()) : LB_ERR;
        case LB_SETSEL: {
            if (!multiple) return LB_ERR;
            const int index = static_cast<int>(lParam);
            // Index -1 sets or clears every item and leaves the caret where it was.
            if (index == -1) {
                for (ListItem& item : s.items) item.selected = wParam != 0;
            } else if (index >= 0 && index < count) {
                s.items[index].selected = wParam != 0;
                s.caret = index;
            } else {
                return LB_ERR;
            }
            InvalidateRect(list, nullptr, TRUE);
            return 0;
        }
        case LB_GETSEL:
            if (!s.Valid(wParam)) return LB_ERR;
            return multiple ? (s.items[wParam].selected ? 1 : 0)
                            : (s.current == static_cast<int>(wParam) ? 1 : 0);
        case LB_SETCURSEL: {
            if (multiple) return LB_ERR;
            const int index = static_cast<int>(wParam);
            // An index out of range, -1 included, clears the selection and answers LB_ERR, so that
            // answer is also what a deliberate clear gets.
            s.current = index >= 0 && index < count ? index : -1;
            InvalidateRect(list, nullptr, TRUE);
            return s.current >= 0 ? s.current : LB_ERR;
        }
        case LB_GETCURSEL:
            // In a multiple-selection list this is the item with the focus, whether or not it is
            // selected.
            if (multiple) return count ? s.caret : LB_ERR;
            return s.current >= 0 ? s.current : LB_ERR;
        case LB_GETSELCOUNT:
            if (!multiple) return LB_ERR;
            return std::count_if(s.items.begin(), s.items.end(),
                                 [](const ListItem& item) { return item.selected; });
        case LB_GETSELITEMS: {
            if (!multiple) return LB_ERR;
            auto* out = reinterpret_cast<int*>(lParam);
            int written = 0;
            // Stops at the caller's capacity, so the answer can be smaller than LB_GETSELCOUNT; a
            // null array answers 0.
            for (int i = 0; i < count && written < static_cast<int>(wParam) && out; ++i) {
                if (s.items[i].selected) out[written++] = i;
            }
            return written;
        }
        case LB_GETITEMDATA:
            // A stored value of -1 cannot be told from LB_ERR by the answer alone.
            return s.Valid(wParam) ? s.items[wParam].data : LB_ERR;
        case LB_SETITEMDATA:
            if (!s.Valid(wParam)) return LB_ERR;
            s.items[wParam].data = lParam;
            return 0;
        case WM_USERACTION: {
            const UserAction* action = ActionOf(lParam);
            if (wParam == ACTION_SELECT && action->lParam) {
                return SelectItems(list, s, *reinterpret_cast<const std::vector<int>*>(action->lParam));
            }
            if (wParam == ACTION_DOUBLECLICK && s.Valid(action->wParam)) {
                // Selecting first means the parent gets LBN_SELCHANGE before LBN_DBLCLK. A
                // disabled list refuses the selection, and then neither is sent.
                if (!SelectItems(list, s, {static_cast<int>(action->wParam)})) return 0;
                NotifyList(list, LBN_DBLCLK);
                return 1;
            }
            return 0;
        }
        default:
            return DefWindowProc(list, message, wParam, lParam);
    }
}

}  // namespace

void RegisterControlClasses() {
    // Each row ties a class name to the shared procedure instantiated with that control's state
    // and handler; a new control needs such a pair and a row.
    const std::pair<const char*, WNDPROC> classes[] = {
        {kButtonClass, &ControlProcedure<ButtonState, &ButtonMessage>},
        {kStaticClass, &ControlProcedure<StaticState, &StaticMessage>},
        {kTrackBarClass, &ControlProcedure<TrackBarState, &TrackBarMessage>},
        {kProgressBarClass, &ControlProcedure<ProgressState, &ProgressMessage>},
        {kListBoxClass, &ControlProcedure<ListBoxState, &ListBoxMessage>},
    };
    for (const auto& [name, procedure] : classes) {
        // A name that already has a procedure is left alone, so repeated calls do no harm and a
        // class registered earlier under the same name stays in force.
        if (!WindowClassProcedure(name)) RegisterWindowClass(name, procedure);
    }
}

}  // namespace platform
