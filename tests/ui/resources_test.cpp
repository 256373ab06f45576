// The module's resource table: every control of dialogs 101, 106 and 382 against the layout
// the dialogs' users rely on, the pick cursor's masks, the icons and the About picture.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/controls.h"
#include "platform/input.h"
#include "resources/module_resources.h"
#include "resources/stored_png.h"
#include "tests/platform/dialog_test_util.h"

namespace {

using namespace platform;
using namespace glimmerlens;

constexpr DWORD kAnyStyle = 0xFFFFFFFFu;

// One row of the expected layout. Positions and sizes are in dialog units, as in the template.
struct Expected {
    int id;
    const char* className;
    const char* text;
    int x, y, cx, cy;  // cx, cy -1: the size is free
    // Only bits set in mask are compared. Rows with a mask of 0 leave the style open.
    DWORD style;       // compared under mask
    DWORD mask;
};

// BS_PUSHLIKE lies outside the type bits, so it is added to tell a check box that looks like a
// button, such as "Set Link", from an ordinary one, such as "Auto Update".
constexpr DWORD kType = BS_TYPEMASK | BS_PUSHLIKE;
constexpr const char* B = kButtonClass;
constexpr const char* S = kStaticClass;

// Finds the item by id, or for id -1 by class and text.
const DialogItem* Find(const DialogTemplate& dialog, const Expected& e) {
    for (const DialogItem& item : dialog.items) {
        // Labels all share one id, so their position is compared as well. "Channel", for example,
        // appears four times. A label that has moved is therefore reported as not found.
        if (e.id != IDC_STATIC ? item.id == e.id
                               : item.id == IDC_STATIC && item.className == e.className &&
                                     item.text == e.text && item.x == e.x && item.y == e.y) {
            // Points into the dialog's own list and is valid only as long as that dialog is.
            return &item;
        }
    }
    return nullptr;
}

// Checks each expected row against the dialog, then looks for repeated ids. Controls that are in
// the dialog but not in the list are not reported here.
void ExpectItems(const DialogTemplate& dialog, const std::vector<Expected>& expected) {
    for (const Expected& e : expected) {
        SCOPED_TRACE(std::to_string(e.id) + " \"" + e.text + "\"");
        const DialogItem* item = Find(dialog, e);
        // A missing item ends the whole function, so the remaining rows and the id check are
        // skipped for that run.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->className, e.className);
        EXPECT_EQ(item->text, e.text);
        EXPECT_EQ(item->x, e.x);
        EXPECT_EQ(item->y, e.y);
        if (e.cx >= 0) {
            EXPECT_EQ(item->cx, e.cx);
        }
        if (e.cy >= 0) {
            EXPECT_EQ(item->cy, e.cy);
        }
        EXPECT_EQ(item->style & e.mask, e.style & e.mask);
    }
    // Ids other than the labels' are unique, so GetDlgItem finds the one meant.
    for (size_t i = 0; i < dialog.items.size(); ++i) {
        for (size_t j = i + 1; j < dialog.items.size(); ++j) {
            // Testing the first of the pair is enough: if the second is a label and the first is
            // not, their ids differ anyway.
            if (dialog.items[i].id != IDC_STATIC) {
                EXPECT_NE(dialog.items[i].id, dialog.items[j].id);
            }
        }
    }
}

// The caption has to match only at its start, since the dialogs may add text after the version. A
// test that needs the full caption compares it itself.
void ExpectFrame(const DialogTemplate& dialog, int width, int height, const std::string& caption) {
    EXPECT_EQ(dialog.width, width);
    EXPECT_EQ(dialog.height, height);
    EXPECT_EQ(dialog.fontName, "Arial");
    EXPECT_EQ(dialog.pointSize, 8);
    // Searching backwards from position 0 can match only at the very beginning, so this is a
    // prefix test.
    EXPECT_EQ(dialog.caption.rfind(caption, 0), 0u) << dialog.caption;
    const DWORD frame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    // Asks for all four bits together; other style bits may be set too.
    EXPECT_EQ(dialog.style & frame, frame);
}

TEST(ModuleResources, TableHoldsEveryResource) {
    const ModuleResources& table = ModuleResourceTable();
    for (int id : {101, 106, 382}) EXPECT_EQ(table.dialogs.count(id), 1u) << id;
    EXPECT_EQ(table.cursors.count(104), 1u);
    EXPECT_EQ(table.icons.count(149), 1u);
    EXPECT_EQ(table.icons.count(150), 1u);
    EXPECT_EQ(table.bitmaps.count(145), 1u);
    // Repeated calls return the same object, so pointers into the table can be compared, as the
    // cursor test at the end does.
    EXPECT_EQ(&table, &ModuleResourceTable());
}

TEST(ModuleResources, AboutBox) {
    // at() throws for an id that is not in the table, which fails the test at once.
    const DialogTemplate dialog = ModuleResourceTable().dialogs.at(101);
    ExpectFrame(dialog, 291, 275, "About Glimmerlens V1.21");
    ExpectItems(dialog, {
        {IDC_STATIC, S, "#145", 5, 7, 95, 114, SS_BITMAP, SS_TYPEMASK},
        {1, B, "Ok", 230, 255, 55, 14, BS_DEFPUSHBUTTON, kType},
        {5, B, "HTML Help", 5, 255, 55, 14, BS_PUSHBUTTON, kType},
    });
}

TEST(ModuleResources, ProgressWindow) {
    const DialogTemplate dialog = ModuleResourceTable().dialogs.at(382);
    ExpectFrame(dialog, 255, 71, "Please Wait ...");
    EXPECT_EQ(dialog.caption, "Please Wait ...");
    // The template itself asks for a visible window.
    EXPECT_NE(dialog.style & WS_VISIBLE, 0u);
    ExpectItems(dialog, {
        {1215, B, "Progress", 5, 5, 244, 38, BS_GROUPBOX, kType},
        {1213, S, "Glimmerlens V1.21", 14, 16, 187, 8, SS_LEFT, SS_TYPEMASK},
        {1214, S, "100", 219, 16, 13, 8, SS_RIGHT, SS_TYPEMASK},
        {IDC_STATIC, S, "%", 234, 16, 8, 8, SS_LEFT, SS_TYPEMASK},
        {1212, kProgressBarClass, "", 13, 26, 228, 8, 0, 0},
        {2, B, "Cancel", 196, 50, 52, 14, BS_PUSHBUTTON, kType},
    });
    // Enter must not reach "Cancel": no default push button.
    for (const DialogItem& item : dialog.items) {
        // The low style bits mean something else for labels and the progress bar, so only buttons
        // are looked at.
        if (item.className == kButtonClass) {
            EXPECT_NE(item.style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
        }
    }
}

// Compares the listed controls one by one, then the spinners, the labels and the icons by their
// own rules. The total at the end catches controls that none of these name.
TEST(ModuleResources, SettingsDialog) {
    const DialogTemplate dialog = ModuleResourceTable().dialogs.at(106);
    ExpectFrame(dialog, 356, 309, "Glimmerlens V1.21");
    const char* spin = kSpinnerClass;
    const char* edit = kCustEditClass;
    const char* swatch = kColorSwatchClass;
    const DWORD check = BS_AUTOCHECKBOX;
    // Differs from check only in BS_PUSHLIKE, which kType keeps in the comparison.
    const DWORD pushLike = BS_AUTOCHECKBOX | BS_PUSHLIKE;
    const DWORD group = BS_GROUPBOX;
    ExpectItems(dialog, {
        {IDC_STATIC, B, "Preview VP Queue", 5, 5, 170, 106, group, kType},
        {1067, S, "", 12, 15, 156, 91, SS_LEFT, SS_TYPEMASK},
        {1072, B, "Auto Update", 117, 5, 52, 8, check, kType},
        {IDC_STATIC, B, "Focus Lock", 180, 5, 170, 30, group, kType},
        {1060, B, "Set Link", 185, 15, 35, 15, pushLike, kType},
        {1047, S, "", 220, 15, 110, 15, SS_CENTER, SS_TYPEMASK},
        {1074, B, "ID", 330, 15, 15, 15, pushLike, kType},
        {IDC_STATIC, B, "Lens Properties", 180, 38, 170, 27, group, kType},
        {1032, edit, "", 302, 50, -1, -1, 0, 0},
        {1052, spin, "", 332, 50, -1, -1, 0, 0},
        {IDC_STATIC, B, "Focus Properties", 180, 68, 170, 43, group, kType},
        {1033, edit, "", 302, 79, -1, -1, 0, 0},
        {1053, spin, "", 332, 79, -1, -1, 0, 0},
        {1034, edit, "", 302, 94, -1, -1, 0, 0},
        {1054, spin, "", 332, 94, -1, -1, 0, 0},
        {IDC_STATIC, B, "Optimization", 5, 114, 170, 59, group, kType},
        {1071, kTrackBarClass, "", 10, 138, 161, 14, TBS_NOTICKS, TBS_NOTICKS | TBS_VERT | TBS_AUTOTICKS},
        {IDC_STATIC, B, "Force Focus G-Buffer Object Channel(s)", 180, 114, 170, 59, group, kType},
        {1048, B, "Use", 187, 126, -1, -1, check, kType},
        {1058, B, "Use Object Channels as Mask", 232, 126, -1, -1, check, kType},
        {1041, edit, "", 220, 140, -1, -1, 0, 0},
        {1042, edit, "", 220, 156, -1, -1, 0, 0},
        {1043, edit, "", 306, 140, -1, -1, 0, 0},
        {1044, edit, "", 306, 156, -1, -1, 0, 0},
        {IDC_STATIC, B, "Optical Controls", 5, 177, 344, 104, group, kType},
        {IDC_STATIC, B, "Tint Image", 13, 187, 162, 74, group, kType},
        {1063, B, "Use", 21, 199, -1, -1, check, kType},
        {1007, B, "Disable De-focusing Effect", 70, 200, -1, -1, check, kType},
        {1036, edit, "", 128, 214, -1, -1, 0, 0},
        {1055, spin, "", 158, 214, -1, -1, 0, 0},
        {1040, swatch, "", 128, 229, 38, 9, 0, 0},
        {1035, swatch, "", 128, 244, 38, 9, 0, 0},
        {IDC_STATIC, B, "Non Linear Optics", 180, 187, 161, 74, group, kType},
        {1046, B, "Use", 187, 199, -1, -1, check, kType},
        {1037, edit, "", 293, 214, -1, -1, 0, 0},
        {1049, spin, "", 323, 214, -1, -1, 0, 0},
        {1038, edit, "", 293, 229, -1, -1, 0, 0},
        {1056, spin, "", 323, 229, -1, -1, 0, 0},
        {1039, edit, "", 293, 244, -1, -1, 0, 0},
        {1057, spin, "", 323, 244, -1, -1, 0, 0},
        // The occlusion-aware de-focus, under Tint Image and Non Linear Optics; the bottom row
        // moved down to make room for it.
        {1080, B, "Occlusion-Aware De-focus (Keep Focused Objects Sharp)", 21, 266, 220, 8, check, kType},
        {3, B, "Load", 5, 288, 55, 14, BS_PUSHBUTTON, kType},
        {4, B, "Save", 61, 288, 55, 14, BS_PUSHBUTTON, kType},
        {5, B, "HTML Help", 150, 288, 55, 14, BS_PUSHBUTTON, kType},
        {2, B, "Cancel", 239, 288, 55, 14, BS_PUSHBUTTON, kType},
        {1, B, "OK", 295, 288, 55, 14, BS_DEFPUSHBUTTON, kType},
    });

    // The channel spinners stand beside their edits, as the other spinner rows do.
    const auto at = [&](int id) {
        for (const DialogItem& item : dialog.items) {
            if (item.id == id) return item;
        }
        return DialogItem{};
    };
    // Naming std::pair in the first entry fixes the type, so the others can be plain braces.
    for (auto [editId, spinId] : {std::pair{1041, 1059}, {1042, 1061}, {1043, 1062}, {1044, 1064}}) {
        SCOPED_TRACE(spinId);
        EXPECT_EQ(at(spinId).className, kSpinnerClass);
        EXPECT_EQ(at(spinId).y, at(editId).y);
        // The same distance as in the rows listed above, where an edit at 302 has its spinner at
        // 332.
        EXPECT_EQ(at(spinId).x, at(editId).x + 30);
    }

    // The labels, each once, verbatim; the icons and the ends of the track bar's two rows.
    const std::vector<std::string> labels = {
        "Aperture Size", "Maximum Object De-focus", "Maximum Environment De-focus", "% of Tint",
        "Tint Focused Color", "Tint De-focused Color", "Offset Red Image Plane",
        "Offset Green Image Plane", "Offset Blue Image Plane", "Quality", "Low", "High", "Speed",
        "Fast", "Slow"};
    for (const std::string& label : labels) {
        int found = 0;
        for (const DialogItem& item : dialog.items) {
            // Each match adds 1, so a missing label gives 0 and a doubled one gives 2. Both fail.
            found += item.className == kStaticClass && item.text == label;
        }
        EXPECT_EQ(found, 1) << label;
    }
    // "Channel" is counted apart from the other labels because each of the four channel edits has
    // one.
    int channelLabels = 0, icons149 = 0, icons150 = 0;
    for (const DialogItem& item : dialog.items) {
        channelLabels += item.className == kStaticClass && item.text == "Channel";
        // The static control's type is a number in the low bits and not a set of flags, so it has
        // to be masked and compared as a whole.
        if ((item.style & SS_TYPEMASK) == SS_ICON && item.className == kStaticClass) {
            icons149 += item.text == "#149";
            icons150 += item.text == "#150";
        }
    }
    EXPECT_EQ(channelLabels, 4);
    EXPECT_EQ(icons149, 1);
    EXPECT_EQ(icons150, 1);
    EXPECT_EQ(dialog.items.size(), 71u) << "a control was added or lost";
}

TEST(ModuleResources, PickCursorIsAnArrowWithInvertedLetters) {
    const CursorResource& cursor = ModuleResourceTable().cursors.at(104);
    EXPECT_EQ(CursorResource::kSize, 32);
    // One bit for each pixel: 32 x 32 / 8 is 128 bytes.
    EXPECT_EQ(cursor.andMask.size(), 128u);
    EXPECT_EQ(cursor.hotX, 1);
    EXPECT_EQ(cursor.hotY, 1);
    // The numbers follow from the two masks as AND bit times 2 plus XOR bit: 0 and 0 paint black,
    // 0 and 1 white, 1 and 0 leave the screen as it is, 1 and 1 invert it.
    constexpr int kBlack = 0, kWhite = 1, kClear = 2, kInvert = 3;
    EXPECT_EQ(cursor.PixelKind(1, 1), kBlack);    // the tip, at the hot spot
    EXPECT_EQ(cursor.PixelKind(0, 0), kClear);
    EXPECT_EQ(cursor.PixelKind(2, 1), kClear);    // nothing right of the tip
    EXPECT_EQ(cursor.PixelKind(3, 6), kWhite);    // inside the head
    EXPECT_EQ(cursor.PixelKind(1, 8), kBlack);    // the left edge
    EXPECT_EQ(cursor.PixelKind(7, 16), kWhite);   // the tail
    EXPECT_EQ(cursor.PixelKind(31, 31), kClear);
    // The letters: only inverted pixels right of the tail, none on the arrow.
    int inverted = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            if (cursor.PixelKind(x, y) != kInvert) continue;
            ++inverted;
            // Together with the next check this keeps the letters in the lower right part, clear
            // of the arrow's tip.
            EXPECT_GE(x, 12) << x << "," << y;
            EXPECT_GE(y, 12) << x << "," << y;
        }
    }
    // Guards against an empty result: with no inverted pixels at all, the loop above would pass
    // without checking anything.
    EXPECT_GT(inverted, 20);
    // "I": a vertical bar with serifs; "D": a left bar.
    for (int y = 15; y <= 19; ++y) {
        // Column 14 is the bar of the "I", column 17 the left bar of the "D", and column 18 the
        // open inside of the "D".
        EXPECT_EQ(cursor.PixelKind(14, y), kInvert) << y;
        EXPECT_EQ(cursor.PixelKind(17, y), kInvert) << y;
        EXPECT_EQ(cursor.PixelKind(18, y), kClear) << y;
    }
}

TEST(ModuleResources, IconsAndPicture) {
    const ModuleResources& table = ModuleResourceTable();
    for (int id : {149, 150}) {
        SCOPED_TRACE(id);
        const ImageResource& icon = table.icons.at(id);
        EXPECT_EQ(icon.width, 32);
        EXPECT_EQ(icon.height, 32);
        EXPECT_EQ(icon.bitsPerPixel, 32);
        // An assertion and not an expectation, because the next line reads the first pixel.
        ASSERT_EQ(icon.pixels.size(), 32u * 32u);
        EXPECT_EQ(icon.pixels[0] >> 24, 0u);  // a transparent corner
        int opaque = 0;
        // Counts pixels whose top byte, the alpha value, is full, so an icon that decoded to
        // nothing but transparency fails.
        for (uint32_t pixel : icon.pixels) opaque += (pixel >> 24) == 0xFF;
        EXPECT_GT(opaque, 100);
    }
    // Two ids with the same image would point to a mix-up in the table.
    EXPECT_NE(table.icons.at(149).pixels, table.icons.at(150).pixels);

    const ImageResource& picture = table.bitmaps.at(145);
    EXPECT_EQ(picture.width, 128);
    EXPECT_EQ(picture.height, 200);
    EXPECT_EQ(picture.bitsPerPixel, 24);
    // Makes sure that the index used below exists: 190 * 128 + 64 is 24384, out of 25600 pixels.
    ASSERT_EQ(picture.pixels.size(), 128u * 200u);
    // A real picture: opaque, and not one flat colour (the sky above, the floor below).
    for (uint32_t pixel : picture.pixels) ASSERT_EQ(pixel >> 24, 0xFFu);
    // Compares the top left corner with column 64 of row 190, near the bottom.
    EXPECT_NE(picture.pixels[0], picture.pixels[190 * 128 + 64]);
}

// Starts from a file that is accepted and spoils one thing at a time, so each refusal can be
// traced to that one change.
TEST(ModuleResources, StoredPngReaderRefusesOtherForms) {
    // A 1 x 1 RGB image, stored block, filter 0: red.
    std::vector<unsigned char> png = {
        0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
        0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 15, 'I', 'D', 'A', 'T', 0x78, 0x01, 0x01, 4, 0, 0xFB, 0xFF, 0, 0xFF, 0x00, 0x00,
        0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 'I', 'E', 'N', 'D', 0, 0, 0, 0};
    ImageResource image;
    // Has to succeed first; otherwise the refusals below would prove nothing.
    ASSERT_TRUE(DecodeStoredPng(png.data(), png.size(), &image));
    EXPECT_EQ(image.width, 1);
    // Pixels are stored as alpha, red, green, blue from the top byte down, and an image without
    // alpha becomes fully opaque.
    EXPECT_EQ(image.pixels.at(0), 0xFFFF0000u);

    std::vector<unsigned char> compressed = png;
    // The signature and header chunk take 33 bytes, the next chunk's length and name 8, and the
    // zlib header 2, so the first block's header is byte 43.
    compressed[43] = 0x03;  // a fixed-Huffman block
    EXPECT_FALSE(DecodeStoredPng(compressed.data(), compressed.size(), &image));
    // The image still held the red pixel from the first call, so a refused file must also empty
    // the output.
    EXPECT_TRUE(image.pixels.empty());
    // Forty bytes end inside the name of the data chunk, so the reader meets the end of its input
    // before any pixel data.
    std::vector<unsigned char> truncated(png.begin(), png.begin() + 40);
    EXPECT_FALSE(DecodeStoredPng(truncated.data(), truncated.size(), &image));
    std::vector<unsigned char> badFilter = png;
    // The row's filter byte follows the block header and its four length bytes. PNG defines
    // filters 0 to 4, so 7 is not valid.
    badFilter[48] = 7;
    EXPECT_FALSE(DecodeStoredPng(badFilter.data(), badFilter.size(), &image));
}

// The About box built from the registered table shows bitmap 145 in its picture frame.
class RegisteredResources : public platformtest::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(RegisterModuleResourceTable(instance()));
    }
    void TearDown() override {
        // The table is removed before the base fixture ends, and the check after it shows that no
        // instance stays registered for a later test.
        UnregisterModuleResourceTable();
        EXPECT_EQ(ModuleResourceInstance(), nullptr);
        DialogTest::TearDown();
    }
    // Gives the same address on each call, so registration, loading and comparison all use one
    // handle. Being static, it can be called from lambdas that capture nothing.
    static HINSTANCE instance() {
        static int anchor;
        return reinterpret_cast<HINSTANCE>(&anchor);
    }
};

TEST_F(RegisteredResources, AboutBoxShowsThePicture) {
    EXPECT_EQ(ModuleResourceInstance(), instance());
    // The cursor handle is the address of the table's own entry, so no copy is made.
    EXPECT_EQ(LoadCursor(instance(), 104), &ModuleResourceTable().cursors.at(104));
    // DialogBoxParam returns only once the dialog has ended, so it runs on a second thread while
    // the test examines the window from this one.
    platformtest::TestThread ui([] {
        return static_cast<DWORD>(DialogBoxParam(
            instance(), 101, nullptr,
            [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
                // TRUE for WM_INITDIALOG lets the dialog set its default focus. FALSE leaves every
                // other message to the default handling.
                return message == WM_INITDIALOG ? TRUE : FALSE;
            },
            0));
    });
    // The dialog appears at some moment on the other thread, so it is found by waiting for its
    // caption.
    HWND about = platformtest::WaitForDialog(ModuleResourceTable().dialogs.at(101).caption);
    ASSERT_NE(about, nullptr);
    HWND picture = GetDlgItem(about, IDC_STATIC);  // the first label-like item: the picture
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(SendMessage(picture, STM_GETIMAGE, IMAGE_BITMAP, 0),
              reinterpret_cast<LRESULT>(LoadBitmap(instance(), 145)));
    // The 7 becomes DialogBoxParam's result and so the thread's exit code, which shows that the
    // dialog ended through this call and not through a failure.
    EndDialog(about, 7);
    EXPECT_EQ(ui.Join(), 7u);
}

}  // namespace
