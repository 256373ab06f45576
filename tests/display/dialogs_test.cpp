// The module's dialogs and the host's node dialog in real widgets: every control where its
// template's dialog units put it, showing its text; pictures of each under the build folder;
// and one whole use through real mouse and keyboard events.
#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QMessageBox>
#include <QTest>
#include <QTextBrowser>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>

#include "host/custom_controls.h"
#include "host/node_dialog.h"
#include "platform/controls.h"
#include "platform/desktop.h"
#include "platform/input.h"
#include "platform/qt/mirror_widget.h"
#include "plugin/focus_filter.h"
#include "resources/module_resources.h"
#include "resources/resource_ids.h"
#include "tests/display/display_fixture.h"
#include "tests/support/test_host.h"
#include "ui/about_box.h"
#include "ui/progress_window.h"

namespace {

using namespace platform;
using namespace glimmerlens;

// A folder of the test's own, gone with it.
struct TempFolder {
    // Set once by the constructor and deleted by the destructor, so anything that uses the folder
    // has to finish before this object goes out of scope.
    std::filesystem::path path;
    // The name is used as given, with nothing added to make it unique, so each test passes a name
    // of its own.
    explicit TempFolder(const std::string& name)
        : path(std::filesystem::temp_directory_path() / name) {
        // The fixed name may still hold files of a run that was cut short; they go first, so the
        // test starts with an empty folder. A missing folder is no error here.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    // A symbolic link inside is removed itself, without following it. WholeUseThroughRealEvents
    // relies on this: its help folder holds a link to the real docs folder.
    ~TempFolder() { std::filesystem::remove_all(path); }
};

// A host with a preview: a bright square (object 5) in front of a far black background.
class ModuleDialogTest : public displaytest::DisplayTest {
protected:
    // The order matters: the resource table is registered before its instance is passed to the
    // custom controls, and the host exists before the filter is made. TearDown takes the filter,
    // host and table down in the opposite order.
    void SetUp() override {
        DisplayTest::SetUp();
        // Its address serves as the module's handle: non-null and unique in the process. Being
        // static, it stays valid after SetUp returns, until TearDown unregisters the table.
        static int anchor;
        ASSERT_TRUE(RegisterModuleResourceTable(reinterpret_cast<HINSTANCE>(&anchor)));
        InitCustomControls(ModuleResourceInstance());
        host_ = std::make_unique<testhost::TestHostServices>();
        // The nodes' depths, -10 and -100, are the same two depths the preview handler writes for
        // the square and the background.
        host_->core().AddNode("HeroSphere", Point3{0, 0, -10});
        host_->core().AddNode("Backdrop", Point3{0, 0, -100});
        // Replaces the host's renderer with a computed picture that depends on the size and frame
        // asked for, so colour, depth and object ID are known at each pixel without a scene being
        // rendered.
        host_->SetPreviewHandler([](ImageFilter*, HWND, Bitmap** map, int frame, int width,
                                    int height, float, Bitmap**, DWORD) {
            // The middle quarter of each axis, the lower bound included and the upper one not. At
            // a width of 80, x runs from 30 to 49, so the pane's centre lies in the square and its
            // corners in the background.
            auto inSquare = [width, height](int x, int y) {
                return x >= width * 3 / 8 && x < width * 5 / 8 && y >= height * 3 / 8 &&
                       y < height * 5 / 8;
            };
            testhost::Frame made =
                testhost::FrameBuilder(width, height)
                    .Pixels([&](int x, int y) {
                        return inSquare(x, y) ? BMM_Color_64{60000, 50000, 20000, 65535}
                                              : BMM_Color_64{3000, 6000, 12000, 65535};
                    })
                    .Z([&](int x, int y) { return inSquare(x, y) ? -10.0f : -100.0f; })
                    .Ids([&](int x, int y) { return inSquare(x, y) ? WORD{5} : WORD{0}; })
                    .WithRenderInfo(false, frame, frame)
                    .Build();
            // The caller's slot may still hold the bitmap of an earlier preview; it is deleted
            // before the slot is overwritten. Release then gives the new bitmap up to the slot, so
            // the local frame no longer owns it.
            if (*map) (*map)->DeleteThis();
            *map = made.Release();
            return 1;
        });
        filter_ = new FocusFilter();
    }
    // The filter goes while the host still exists, and windows are counted before the host and
    // resource table disappear. A test that leaves a window open fails here.
    void TearDown() override {
        filter_->DestroyThis(1);
        EXPECT_EQ(LiveWindowCount(), 0);
        host_.reset();
        UnregisterModuleResourceTable();
        DisplayTest::TearDown();
    }

    // The shown top-level dialog whose caption starts with the text.
    HWND WaitForDialog(const std::string& caption) {
        // Stays null if the wait gives up, which is why callers assert on the result before using
        // it.
        HWND found = nullptr;
        // The dialog is opened by the user-interface thread, so this thread keeps pumping the
        // display's events while it waits instead of blocking.
        PumpUntil([&] {
            for (const WindowView& view : ViewWindows()) {
                // Searching backwards from position 0 makes rfind a prefix test, so a caption with
                // more text after the expected start still matches. Child windows and dialogs not
                // yet visible are passed over.
                if (!view.parent && view.className == kDialogClass && (view.style & WS_VISIBLE) &&
                    view.text.rfind(caption, 0) == 0) {
                    found = view.handle;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    // Every control of the dialog's template against its widget: the place its dialog units
    // give, and its text.
    void CheckAgainstTemplate(HWND dialog) {
        // A failed ASSERT leaves this helper but not the test that called it; the test goes on to
        // close its dialog.
        const DialogTemplate* made = display().TemplateOf(dialog);
        ASSERT_NE(made, nullptr);
        // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of
        // the base height, both measured in the template's font. With units.x at 6, a template
        // width of 200 gives 300 pixels.
        const DialogBaseUnits units = display().MeasuredUnits(made->fontName, made->pointSize);
        QWidget* dialogWidget = Shown(dialog);
        ASSERT_NE(dialogWidget, nullptr);
        display().Sync();  // the window's state as it stands now
        EXPECT_EQ(dialogWidget->width(), MulDiv(made->width, units.x, 4));
        EXPECT_EQ(dialogWidget->height(), MulDiv(made->height, units.y, 8));
        EXPECT_EQ(dialogWidget->windowTitle().toStdString(), GetWindowText(dialog));
        EXPECT_EQ(dialogWidget->font(), platform::qt::DialogFont(made->fontName, made->pointSize));
        // Direct children in the order ViewWindows lists them. The loop below pairs them with the
        // template's items by index, so that order has to be the template's own.
        std::vector<HWND> controls;
        for (const WindowView& view : ViewWindows()) {
            if (view.parent == dialog) controls.push_back(view.handle);
        }
        // Fatal, because the loop indexes the template's items by the controls' count and a
        // mismatch could run past their end.
        ASSERT_EQ(controls.size(), made->items.size());
        for (size_t i = 0; i < controls.size(); ++i) {
            const DialogItem& item = made->items[i];
            SCOPED_TRACE("control " + std::to_string(item.id) + " \"" + item.text + "\"");
            QWidget* widget = display().WidgetOf(controls[i]);
            ASSERT_NE(widget, nullptr);
            const int left = MulDiv(item.x, units.x, 4), top = MulDiv(item.y, units.y, 8);
            // The far edges are converted first and the near ones subtracted, so neighbours meet
            // without a gap despite rounding. With units.x at 6, x 5 and cx 5 give left 8 and
            // right 15, a width of 7; converting cx alone would give 8.
            EXPECT_EQ(widget->geometry(),
                      QRect(left, top, MulDiv(item.x + item.cx, units.x, 4) - left,
                            MulDiv(item.y + item.cy, units.y, 8) - top));
            // Asks whether the control would show whenever its dialog does, so the result doesn't
            // depend on the dialog's own state on screen.
            EXPECT_TRUE(widget->isVisibleTo(dialogWidget));
            EXPECT_EQ(widget->font(), dialogWidget->font()) << "every control in the dialog's font";
            const std::string text = GetWindowText(controls[i]);
            // The check follows the widget's kind. Buttons and group boxes keep the ampersand that
            // marks their shortcut letter, so their text is compared unchanged. Other kinds, such
            // as edits and lists, get no text check.
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                EXPECT_EQ(button->text().toStdString(), text);
            } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
                // A label that carries a picture is left out, as it has no text to compare.
                EXPECT_EQ(box->title().toStdString(), text);
            } else if (auto* label = qobject_cast<QLabel*>(widget); label && label->pixmap().isNull()) {
                std::string shown = text;
                // A label shows its text without the shortcut mark: "&Focus" in the window is
                // "Focus" in the widget.
                std::erase(shown, '&');
                EXPECT_EQ(label->text().toStdString(), shown);
                // A caption that had to be shortened carries its full text as a tooltip, as
                // LongFocusCaptionFitsBetweenItsButtons shows, so an empty tooltip means the text
                // fitted.
                EXPECT_TRUE(label->toolTip().isEmpty()) << "the text does not fit its control";
            }
        }
    }

    QWidget* Control(HWND dialog, int id) { return display().WidgetOf(GetDlgItem(dialog, id)); }

    // The file dialog a preset button opens: a person can use it, it starts in the folder given,
    // and it takes a typed name (or Escape).
    QFileDialog* UsableFileDialog(const std::filesystem::path& folder) {
        auto* chooser = WaitForModal<QFileDialog>();
        // ASSERT macros return without a value and can't be used in a function that returns a
        // pointer, so the failure is added by hand and the caller asserts on the null.
        if (!chooser) {
            ADD_FAILURE() << "no file dialog";
            return nullptr;
        }
        EXPECT_TRUE(chooser->isEnabled()) << "a file dialog greyed out with its owner";
        // The temporary folder's path may pass through a symbolic link; canonical resolves it so
        // that both sides name the same place.
        EXPECT_EQ(chooser->directory().absolutePath().toStdString(),
                  std::filesystem::canonical(folder).string());
        return chooser;
    }


    std::unique_ptr<testhost::TestHostServices> host_;
    // A plain pointer: SetUp makes the filter and TearDown ends it through DestroyThis, so a test
    // must not delete it.
    FocusFilter* filter_ = nullptr;
};

TEST_F(ModuleDialogTest, AboutBoxIsLaidOutAsItsTemplateSays) {
    // RunAboutBox holds the user-interface thread until the box closes, while this thread finds,
    // checks and closes it. MarkUiDone comes after that call, so JoinUi below depends on the
    // Escape key having worked.
    RunUi([this] {
        RunAboutBox(nullptr);
        MarkUiDone();
    });
    HWND dialog = WaitForDialog(AboutDialogTemplate().caption);
    ASSERT_NE(dialog, nullptr);
    CheckAgainstTemplate(dialog);
    Screenshot(Shown(dialog), "about_box");
    ASSERT_TRUE(Key(Shown(dialog), Qt::Key_Escape));
    JoinUi();
}

TEST_F(ModuleDialogTest, ProgressWindowIsLaidOutAsItsTemplateSays) {
    // Two signals between the threads: progressed says the window has its final texts, close lets
    // the user-interface thread take it down after the checks and the picture.
    std::atomic<bool> close{false}, progressed{false};
    RunUi([&] {
        OpenProgressWindow(nullptr, "Rendering preview...");
        // SendMessage returns after the window has handled the message, so setting progressed next
        // means that the 40 of 100 has already been processed.
        SendMessage(ProgressWindow(), progresswindow::MSG_PROGRESS, 40, 100);
        progressed = true;
        while (!close) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        CloseProgressWindow();
        MarkUiDone();
    });
    HWND dialog = WaitForDialog(ProgressDialogTemplate().caption);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return progressed.load(); }));  // its texts stay put from now on
    CheckAgainstTemplate(dialog);
    Screenshot(Shown(dialog), "progress_window");
    close = true;
    JoinUi();
    // The progress window lives on a thread of its own, so its end is waited for here; TearDown
    // counts the windows at once and does not wait.
    EXPECT_TRUE(PumpUntil([] { return LiveWindowCount() == 0; }));
}

// The user-interface thread renders and never looks at its queue; the person's "Cancel"
// reaches the progress window's own thread, and the render's next abort query hears of it.
TEST_F(ModuleDialogTest, CancelReachesTheProgressWindowWhileTheOpenerIsBusy) {
    std::atomic<int> queries{0};
    RunUi([&] {
        OpenProgressWindow(nullptr, "Rendering preview...");
        HWND window = ProgressWindow();
        // Sleeping at least a millisecond per round, the limit allows 20 seconds or more. A lost
        // "Cancel" then ends as a failed count below rather than as a test that hangs.
        for (int32_t aborted = 0; !aborted && queries < 20000; ++queries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The answer is written through the pointer to this local variable. That works because
            // SendMessage blocks until the other thread has handled the query.
            SendMessage(window, progresswindow::MSG_ABORT_QUERY, 0, reinterpret_cast<LPARAM>(&aborted));
        }
        CloseProgressWindow();
        MarkUiDone();
    });
    HWND dialog = WaitForDialog(ProgressDialogTemplate().caption);
    ASSERT_NE(dialog, nullptr);
    Shown(dialog);
    ASSERT_TRUE(Click(Control(dialog, IDC_CANCEL)));
    JoinUi();
    // Below the limit, the loop can have ended only because aborted became non-zero.
    EXPECT_LT(queries.load(), 20000);
    EXPECT_TRUE(PumpUntil([] { return LiveWindowCount() == 0; }));
}

TEST_F(ModuleDialogTest, SettingsDialogIsLaidOutAsItsTemplateSays) {
    RunUi([this] {
        filter_->ShowSettingsDialog(nullptr);
        MarkUiDone();
    });
    HWND dialog = WaitForDialog(SettingsDialogTemplate().caption);
    ASSERT_NE(dialog, nullptr);
    CheckAgainstTemplate(dialog);
    ASSERT_TRUE(Click(Control(dialog, IDC_PREVIEW_PANE)));
    // The click asks for a preview, and a version above 1 shows that the pane's pixels have been
    // replaced since. The result isn't asserted: a late preview changes the picture taken, not the
    // verdict.
    PumpUntil([&] { return GetWindowPixels(GetDlgItem(dialog, IDC_PREVIEW_PANE)).version > 1; });
    Pump(100);
    Screenshot(Shown(dialog), "settings_dialog");
    ASSERT_TRUE(Click(Control(dialog, IDC_CANCEL)));
    JoinUi();
}

// Linked names longer than the focus caption: it ends in an ellipsis inside its control, between
// the buttons, and says the whole list as its tooltip.
TEST_F(ModuleDialogTest, LongFocusCaptionFitsBetweenItsButtons) {
    const char* names[] = {"HeroSphere_Hires_Final", "Backdrop_Mountains_Far", "Tower_Left_Proxy"};
    // Set before the dialog opens, so the caption has the long list from the start.
    ASSERT_TRUE(SetLinkedNodeNames(filter_->settings, names, 3));
    RunUi([this] {
        filter_->ShowSettingsDialog(nullptr);
        MarkUiDone();
    });
    HWND dialog = WaitForDialog(SettingsDialogTemplate().caption);
    ASSERT_NE(dialog, nullptr);
    Shown(dialog);
    const std::string full = "HeroSphere_Hires_Final,Backdrop_Mountains_Far,Tower_Left_Proxy";
    auto* caption = qobject_cast<QLabel*>(Control(dialog, IDC_FOCUS_CAPTION));
    ASSERT_NE(caption, nullptr);
    // Waiting for the tooltip first ensures that the text read next is the shortened form of this
    // list, not an earlier caption.
    ASSERT_TRUE(PumpUntil([&] { return caption->toolTip().toStdString() == full; }));
    const QString shown = caption->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // The ellipsis is one character, so chopped(1) removes exactly that. What remains must be the
    // start of the full list: "HeroSphere_Hi…" would pass, a cut in the middle would not.
    EXPECT_TRUE(full.rfind(shown.chopped(1).toStdString(), 0) == 0) << shown.toStdString();
    EXPECT_LE(caption->fontMetrics().horizontalAdvance(shown), caption->contentsRect().width());
    // The three controls share the dialog as parent, so their positions compare directly. QRect's
    // right() is the last pixel inside: a button ending at 49 and a caption starting at 50 don't
    // overlap.
    EXPECT_LE(caption->geometry().right(), Control(dialog, IDC_PICK_ID)->geometry().left());
    EXPECT_GE(caption->geometry().left(), Control(dialog, IDC_SET_LINK)->geometry().right());
    Screenshot(Shown(dialog), "settings_dialog_linked");
    ASSERT_TRUE(Click(Control(dialog, IDC_CANCEL)));
    JoinUi();
}

// Overrides the title, button text and single selection; the title is also the caption by which
// the test finds the dialog.
struct PickOne : HitByNameDlgCallback {
    const char* dialogTitle() override { return "Pick Object to Link"; }
    const char* buttonText() override { return "Link"; }
    BOOL singleSelect() override { return TRUE; }
};

TEST_F(ModuleDialogTest, NodeDialogIsLaidOutAsItsTemplateSays) {
    // Starts at -1, which is neither TRUE nor FALSE, so the final check proves that the dialog's
    // own result was stored.
    std::atomic<BOOL> chose{-1};
    RunUi([&] {
        PickOne callback;
        // The order here is the order of the rows checked below: HeroSphere is row 0 and Backdrop
        // row 1.
        std::vector<INode*> nodes = {host_->core().GetINodeByName("HeroSphere"),
                                     host_->core().GetINodeByName("Backdrop")};
        // The host's selection is chosen when the dialog opens.
        chose = hostkit::RunNodeSelectionDialog(nullptr, host_->core(), callback, nodes, {nodes[1]});
        MarkUiDone();
    });
    HWND dialog = WaitForDialog("Pick Object to Link");
    ASSERT_NE(dialog, nullptr);
    CheckAgainstTemplate(dialog);
    auto* list = qobject_cast<QListWidget*>(Control(dialog, hostkit::kNodeListId));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_FALSE(list->item(0)->isSelected());
    EXPECT_TRUE(list->item(1)->isSelected()) << "Backdrop, the host's selection";
    Screenshot(Shown(dialog), "node_dialog");
    ASSERT_TRUE(Key(Shown(dialog), Qt::Key_Escape));
    JoinUi();
    EXPECT_EQ(chose.load(), FALSE);
}

// The whole use through the widgets' own mouse and keyboard events: the aperture spinner,
// "Tint Image", the occlusion-aware de-focus, the preview, an ID pick, a preset saved and loaded
// back through the file dialog (and one left with Escape), the help window, OK.
TEST_F(ModuleDialogTest, WholeUseThroughRealEvents) {
    TempFolder presets("glm_display_presets");
    TempFolder help("glm_display_help");
    // The compiled guide needs only to exist under its expected name; the pages that the help
    // window shows come from the linked docs folder.
    std::ofstream(help.path / userGuideName) << "compiled guide";
    std::filesystem::create_directory_symlink(GLM_DOCS_DIR, help.path / "html");
    host_->core().SetDir(APP_HELP_DIR, help.path.string());
    SetFileDialogFolder(presets.path.string());
    // Read before the user-interface thread starts, so it is the value from before any click.
    const float apertureBefore = filter_->settings.apertureSize;
    std::atomic<int> result{-1};
    RunUi([&] {
        result = filter_->ShowSettingsDialog(nullptr);
        MarkUiDone();
    });
    HWND dialog = WaitForDialog(SettingsDialogTemplate().caption);
    ASSERT_NE(dialog, nullptr);
    QWidget* window = Shown(dialog);
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the dialog has its one size";

    QWidget* aperture = Control(dialog, IDC_APERTURE_SPIN);
    // Two pixels below the top edge lies the spinner's upper arrow, which raises the value.
    ASSERT_TRUE(Click(aperture, QPoint(aperture->width() / 2, 2)));
    ASSERT_TRUE(Click(aperture, QPoint(aperture->width() / 2, 2)));
    ASSERT_TRUE(PumpUntil([&] { return filter_->settings.apertureSize > apertureBefore; }));
    // The linked edit shows the spinner's new value.
    auto* apertureEdit = qobject_cast<QLineEdit*>(Control(dialog, IDC_APERTURE_EDIT));
    ASSERT_NE(apertureEdit, nullptr);
    EXPECT_TRUE(PumpUntil([&] {
        // The edit holds rounded decimal text, so the two are compared within a thousandth instead
        // of exactly.
        return std::abs(apertureEdit->text().toFloat() - filter_->settings.apertureSize) < 1e-3f;
    })) << apertureEdit->text().toStdString() << " against " << filter_->settings.apertureSize;
    // The value the preset will hold; the Load step and the end of the test are measured against
    // it.
    const float apertureSaved = filter_->settings.apertureSize;

    // The tint's controls are disabled until "Use": a click there reaches nothing, but the
    // swatches show their colours already.
    EXPECT_FALSE(Click(Control(dialog, IDC_TINT_PERCENT_SPIN)));
    // The centre pixel of the painted widget is read, because a palette entry alone wouldn't show
    // that a disabled swatch still paints its colour.
    const QImage disabledSwatch = Control(dialog, IDC_DEFOCUS_TINT_SWATCH)->grab().toImage();
    EXPECT_EQ(disabledSwatch.pixelColor(disabledSwatch.rect().center()), QColor(255, 0, 0));
    ASSERT_TRUE(Click(Control(dialog, IDC_USE_TINT)));
    ASSERT_TRUE(PumpUntil([&] { return filter_->settings.useTint != 0; }));
    // Enabled with it, the de-focus swatch shows the tint's colour.
    QWidget* swatch = Control(dialog, IDC_DEFOCUS_TINT_SWATCH);
    EXPECT_TRUE(PumpUntil([&] { return swatch->isEnabled(); }));
    EXPECT_EQ(swatch->palette().color(QPalette::Button),
              QColor(Tint16ToSwatch(filter_->settings.defocusTint16[0]),
                     Tint16ToSwatch(filter_->settings.defocusTint16[1]),
                     Tint16ToSwatch(filter_->settings.defocusTint16[2])));

    // The colour dialog: usable, in the dialog's font, its buttons in their own colours.
    QWidget* focusSwatch = Control(dialog, IDC_FOCUS_TINT_SWATCH);
    ASSERT_TRUE(Click(focusSwatch));
    auto* picker = WaitForModal<QColorDialog>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->windowTitle().toStdString(), "Distance Blurring Colour");
    EXPECT_EQ(picker->font(), window->font());
    auto* pickerButtons = picker->findChild<QDialogButtonBox*>();
    ASSERT_NE(pickerButtons, nullptr);
    QPushButton* pickerOk = pickerButtons->button(QDialogButtonBox::Ok);
    // (the swatch is white: a button painted in its colour would be white beside its text)
    EXPECT_NE(pickerOk->grab().toImage().pixelColor(4, pickerOk->height() / 2), QColor(255, 255, 255));
    picker->setCurrentColor(QColor(40, 200, 90));
    Pump(20);
    Screenshot(picker, "colour_dialog");
    ASSERT_TRUE(Click(pickerOk));
    // The swatch starts white, with equal channels, so green above red can only come from the
    // picked 40, 200, 90.
    ASSERT_TRUE(PumpUntil([&] { return filter_->settings.focusTint16[1] > filter_->settings.focusTint16[0]; }));
    EXPECT_TRUE(PumpUntil([&] { return focusSwatch->palette().color(QPalette::Button) == QColor(40, 200, 90); }));

    ASSERT_TRUE(Click(Control(dialog, IDC_OCCLUSION_AWARE)));
    ASSERT_TRUE(PumpUntil([&] { return filter_->settings.occlusionAware != 0; }));

    QWidget* pane = Control(dialog, IDC_PREVIEW_PANE);
    ASSERT_TRUE(Click(pane, QPoint(5, 5)));
    ASSERT_TRUE(PumpUntil([&] { return GetWindowPixels(GetDlgItem(dialog, IDC_PREVIEW_PANE)).version > 1; }));

    ASSERT_TRUE(Click(Control(dialog, IDC_PICK_ID)));
    // The pick is under way once the dialog's thread holds the mouse capture. The next click waits
    // for that, since a click on the pane otherwise asks for a preview, as above.
    ASSERT_TRUE(PumpUntil([&] { return GetThreadCapture(GetWindowThreadId(dialog)) != nullptr; }));
    // The picker's own cursor, not the arrow, while it waits for the click.
    EXPECT_TRUE(PumpUntil([&] { return Shown(dialog)->cursor().shape() == Qt::BitmapCursor; }));
    // The centre lies in the handler's bright square, where the ID is 5; a click near a corner
    // would find 0.
    ASSERT_TRUE(Click(pane, QPoint(pane->width() / 2, pane->height() / 2)));
    ASSERT_TRUE(PumpUntil([&] { return filter_->settings.linkId == 5; }));
    Pump(50);
    Screenshot(Shown(dialog), "settings_dialog_in_use");

    // Save: the file dialog starts in the host's folder and takes a typed name.
    ASSERT_TRUE(Click(Control(dialog, IDC_SAVE)));
    QFileDialog* chooser = UsableFileDialog(presets.path);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->font(), window->font());
    auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(Type(name, "portrait"));
    Pump(30);
    Screenshot(chooser, "file_dialog_save");
    ASSERT_TRUE(Key(name, Qt::Key_Return));
    // The typed name has no extension; the dialog adds it in capitals, which matters on a file
    // system that tells case apart.
    const std::filesystem::path preset = presets.path / "portrait.GLM";
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(preset); })) << preset;
    auto* saved = WaitForModal<QMessageBox>();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->text().toStdString(), "Glimmerlens settings saved!");
    ASSERT_TRUE(Click(saved->button(QMessageBox::Ok)));

    // A change, then Load: Escape leaves the dialog and changes nothing.
    ASSERT_TRUE(Click(aperture, QPoint(aperture->width() / 2, 2)));
    // The setting has to differ from the saved one before Load, or neither the Escape check nor
    // the reload could show anything.
    ASSERT_TRUE(PumpUntil([&] { return filter_->settings.apertureSize > apertureSaved; }));
    const float apertureChanged = filter_->settings.apertureSize;
    ASSERT_TRUE(Click(Control(dialog, IDC_LOAD)));
    chooser = UsableFileDialog(presets.path);
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(Key(chooser->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Escape));
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
    // Gives a change that arrives late time to show up before the setting is checked for staying
    // as it was.
    Pump(30);
    EXPECT_EQ(filter_->settings.apertureSize, apertureChanged);
    // Load again: the saved preset comes back.
    ASSERT_TRUE(Click(Control(dialog, IDC_LOAD)));
    chooser = UsableFileDialog(presets.path);
    ASSERT_NE(chooser, nullptr);
    name = chooser->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(Type(name, "portrait.GLM"));
    ASSERT_TRUE(Key(name, Qt::Key_Return));
    // Compared exactly: the preset has to give back the same float that was saved, without loss
    // through its file format.
    ASSERT_TRUE(PumpUntil([&] { return filter_->settings.apertureSize == apertureSaved; }))
        << filter_->settings.apertureSize << " against the saved " << apertureSaved;

    // "HTML Help": the guide's pages in the display's own help window.
    ASSERT_TRUE(Click(Control(dialog, IDC_HTML_HELP)));
    // The help window is null until help is first shown, so the pointer is tested before its
    // visibility.
    ASSERT_TRUE(PumpUntil([&] { return display().Help() && display().Help()->isVisible(); }));
    auto* browser = display().Help()->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->source().fileName().toStdString(), "index.html");
    EXPECT_EQ(display().Help()->windowTitle().toStdString(), "Glimmerlens user guide");
    Pump(30);
    Screenshot(display().Help(), "help_window");
    ASSERT_TRUE(Key(browser, Qt::Key_Escape));
    // Escape hides the window without destroying it, so it can still be asked here.
    EXPECT_FALSE(display().Help()->isVisible());

    ASSERT_TRUE(Click(Control(dialog, IDC_OK)));
    JoinUi();
    EXPECT_EQ(result.load(), 1);
    // OK keeps what Load brought back, not the raised aperture. The tint, occlusion and link were
    // set before the save, so the preset holds them too.
    EXPECT_EQ(filter_->settings.apertureSize, apertureSaved);
    EXPECT_NE(filter_->settings.useTint, 0);
    EXPECT_EQ(filter_->settings.occlusionAware, 1);
    EXPECT_EQ(filter_->settings.linkId, 5);
}

// With neither the compiled guide nor its pages, the warning box names what is missing.
TEST_F(ModuleDialogTest, HelpWithoutTheGuideSaysWhatIsMissing) {
    // Left empty, so the lookup finds neither the compiled guide nor html/index.html, and both
    // paths must appear in the box's details.
    TempFolder help("glm_display_no_help");
    host_->core().SetDir(APP_HELP_DIR, help.path.string());
    RunUi([this] {
        RunAboutBox(nullptr);
        MarkUiDone();
    });
    HWND dialog = WaitForDialog(AboutDialogTemplate().caption);
    ASSERT_NE(dialog, nullptr);
    Shown(dialog);
    ASSERT_TRUE(Click(Control(dialog, IDC_HTML_HELP)));
    auto* box = WaitForModal<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle().toStdString(), "HTML Load Error");
    EXPECT_EQ(box->text().toStdString(), "There is no Glimmerlens HTML Help files installed!");
    const std::string details = box->informativeText().toStdString();
    EXPECT_NE(details.find((help.path / userGuideName).string()), std::string::npos) << details;
    EXPECT_NE(details.find((help.path / "html" / "index.html").string()), std::string::npos) << details;
    // The failed lookup must not have created a help window, not even a hidden one.
    EXPECT_EQ(display().Help(), nullptr);
    // The warning is modal above the About box, so it is closed first; the Escape that follows
    // then reaches the About box and lets RunAboutBox return.
    ASSERT_TRUE(Click(box->button(QMessageBox::Ok)));
    ASSERT_TRUE(Key(Shown(dialog), Qt::Key_Escape));
    JoinUi();
}

}  // namespace
