// The real main window on Qt's offscreen platform: its controls, layout, navigation,
// window buttons, drag by the title, tray toggling and links; the splash window, the
// engine's warning box and the single-instance guard.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LoadFreqLib.h"
#include "QHint.h"
#include "SkinPicture.h"
#include "aboutPanel.h"
#include "corvane_config.h"
#include "corvane_resources.h"
#include "flashWin.h"
#include "generatorPanel.h"
#include "idle_connections.h"
#include "kalvren.h"
#include "mainForm.h"
#include "private_dbus.h"
#include "process.h"
#include "single_instance.h"
#include "test_shell_expected.h"
#include "window_layout.h"
#include "wizardPanel.h"
#include "xComponent.h"

namespace {

// Stands in for the engine's two calls while a test watches what the window sends.
class EngineRecorder {
  public:
    // The old calls are saved in the initialiser list, before the body overwrites the table; the
    // destructor puts them back. The replacements capture nothing, so they count in the static
    // members instead of in this object.
    EngineRecorder()
        : savedStop_(LoadFreqLib::Calls().PlayStop),
          savedCreate_(LoadFreqLib::Calls().fnKalvrenCreateAndPlay) {
        // The counters are static and keep what an earlier recorder counted, so each new recorder
        // starts them at zero.
        stops = 0;
        starts = 0;
        LoadFreqLib::Calls().PlayStop = [] {
            ++stops;
            return 0;
        };
        // Takes the engine call's whole parameter list so that it fits the table entry, and uses
        // none of it. It returns 0, the value the real engine gives for a start it accepts (see
        // StartLoopingTone).
        LoadFreqLib::Calls().fnKalvrenCreateAndPlay = [](int, int, int, int, int, int, double, int,
                                                         int, int, int, KalvrenProgressFn) {
            ++starts;
            return 0;
        };
    }
    // Puts the real engine's calls back into the table. The table is shared by the whole process,
    // so without this a later test would go on talking to the counters.
    ~EngineRecorder() {
        LoadFreqLib::Calls().PlayStop = savedStop_;
        LoadFreqLib::Calls().fnKalvrenCreateAndPlay = savedCreate_;
    }
    // Shared by all recorders. A second recorder made while one is alive would zero the first
    // one's counts, so keep one at a time. A test that looks at one action zeroes this just before
    // that action.
    static inline int stops = 0;
    static inline int starts = 0;

  private:
    LoadFreqLib::PlayStopFn savedStop_;
    LoadFreqLib::CreateAndPlayFn savedCreate_;
};

// Each test gets a fresh window on an engine that only counts. The default constructor makes every
// panel at once, so tests may use Panel_Bralo() and Panel_Generator() without showing the window.
// A test may replace the form, and TearDown destroys whichever one is there at the end.
class ShellWindow : public ::testing::Test {
  protected:
    // The recorder comes first, so that whatever the window asks of the engine while it is being
    // built is counted and plays nothing.
    void SetUp() override {
        recorder = std::make_unique<EngineRecorder>();
        form = std::make_unique<TForm_Main>();
    }
    // The reverse of SetUp: the window goes while the recorder still stands in, so a stop sent by
    // its closing cannot reach the real engine.
    void TearDown() override {
        form.reset();
        recorder.reset();
    }

    // Shows the window, waits until it is exposed and then runs the events that are still queued,
    // such as those that follow from its activation and first resize. The fatal assertion leaves
    // only this helper; the calling test carries on after a failure here.
    void ShowAndWait() {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QApplication::processEvents();
    }

    // Searches the window's whole tree by object name. A name that is missing or belongs to
    // another type is recorded as a failure and comes back as null, and the test runs on, so a
    // caller that cannot be sure of the name checks the result before using it.
    template <class T = QWidget>
    T* Child(const char* name) {
        T* child = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    std::unique_ptr<EngineRecorder> recorder;
    std::unique_ptr<TForm_Main> form;
    testfx::TempDir tempDir;
};

TEST_F(ShellWindow, CreationLeavesAFramelessWindowOnTheAboutPanelAndWizardStepOne) {
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(form->size(), QSize(592, 400));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Corvane Speaker Tool"));
    // isVisibleTo() asks whether the panel would show if the window did. isVisible() would be
    // false for all three panels here, because the window has not been shown.
    EXPECT_TRUE(form->Panel_About()->isVisibleTo(form.get()));
    EXPECT_FALSE(form->Panel_Generator()->isVisibleTo(form.get()));
    EXPECT_FALSE(form->Panel_Bralo()->isVisibleTo(form.get()));
    EXPECT_EQ(form->Panel_Bralo()->Step(), 1);
    // Asked relative to the wizard panel and not the window: the wizard itself is hidden at this
    // point, so relative to the window both steps would read as hidden.
    EXPECT_TRUE(form->Panel_Bralo()->Panel_Step01->isVisibleTo(form->Panel_Bralo()));
    EXPECT_FALSE(form->Panel_Bralo()->Panel_Step02->isVisibleTo(form->Panel_Bralo()));
    EXPECT_EQ(form->Panel_Bralo()->Timer->interval(), 1000);
    EXPECT_FALSE(form->Panel_Bralo()->Timer->isActive());
    // The wizard's replaceable clock must start out as the real one. Two seconds of slack on
    // either side cover the time between the two readings on a slow machine.
    EXPECT_LE(qAbs(form->Panel_Bralo()->Clock().secsTo(QDateTime::currentDateTime())), 2);
}

// The icon is tied to the first painted frame and not to construction or to show(): it must be
// absent after the events of a window never shown, and then appear within two seconds of the
// window being exposed.
TEST_F(ShellWindow, TrayIconShowsOnceTheWindowsFirstFrameIsPainted) {
    QApplication::processEvents();
    EXPECT_FALSE(form->CoolTrayIcon->isVisible()) << "before the window was ever shown";
    ShowAndWait();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->CoolTrayIcon->isVisible(); }, 2000));
    EXPECT_FALSE(form->CoolTrayIcon->icon().isNull());
    EXPECT_TRUE(form->CoolTrayIcon->toolTip().isEmpty());

    // Closed before its first frame, the window leaves nothing in the tray.
    form = std::make_unique<TForm_Main>();
    // No events run between show() and close(), so no frame can be painted in between. The 100 ms
    // wait then gives anything queued by show() the chance to put up the icon wrongly.
    form->show();
    form->close();
    QTest::qWait(100);
    EXPECT_FALSE(form->CoolTrayIcon->isVisible());
}

// What a user can see or reach of every named control: where it is, whether it shows,
// its words, its state, its picture and its place in the focus order.
struct SeenState {
    // Relative to the control's parent, as geometry() gives it, so moving a panel changes the
    // panel's own entry and not those of the controls on it.
    QRect geometry;
    bool visible = false;
    bool enabled = false;
    Qt::FocusPolicy focus = Qt::NoFocus;
    QString text;
    bool checked = false;
    QFont font;
    QImage picture;
    // Compares every member, so a field added here becomes part of ExpectSameStates at once. The
    // picture is kept as a QImage because that type compares by its pixels.
    bool operator==(const SeenState&) const = default;
};

// Takes a snapshot of the window keyed by object name, so that two windows, or one window at two
// moments, can be compared after the first is gone. Everything is copied out and no widget is
// referred to afterwards. Names have to be unique, since a second control of the same name would
// overwrite the first one's entry.
std::map<QString, SeenState> StatesOf(const TForm_Main& form) {
    std::map<QString, SeenState> states;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        // Unnamed helper widgets cannot be matched between two windows, and a child that is a
        // window of its own has a position on the screen and not in the form.
        if (w->objectName().isEmpty() || w->isWindow())
            continue;
        SeenState& s = states[w->objectName()];
        s.geometry = w->geometry();
        s.visible = w->isVisibleTo(&form);
        s.enabled = w->isEnabled();
        s.focus = w->focusPolicy();
        s.font = w->font();
        // The checks that follow are independent of each other: each fills in what its type has to
        // offer. A control of none of these types keeps an empty text, unchecked state and null
        // picture, which compare equal between two windows.
        if (auto* label = qobject_cast<QLabel*>(w))
            s.text = label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            s.text = button->text();
            s.checked = button->isChecked();
        }
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            s.text = edit->text();
        if (auto* group = qobject_cast<QGroupBox*>(w))
            s.text = group->title();
        if (auto* image = qobject_cast<TImage*>(w))
            s.picture = image->Picture().toImage();
    }
    return states;
}

// The named controls in the order Tab takes them through.
QStringList FocusChainOf(TForm_Main& form) {
    QStringList chain;
    // The focus chain is a ring through the window and its widgets, so the walk ends when it comes
    // back to the form. It also passes widgets that are hidden or take no focus, so the list shows
    // the order in which all named controls are linked.
    for (QWidget* w = form.nextInFocusChain(); w && w != &form; w = w->nextInFocusChain()) {
        if (!w->objectName().isEmpty())
            chain << w->objectName();
    }
    return chain;
}

// Reports differences by control name. Geometry and visibility are checked by themselves first
// because they give readable messages; the full comparison after them catches the remaining fields
// but can only say that something differs.
void ExpectSameStates(const std::map<QString, SeenState>& actual,
                      const std::map<QString, SeenState>& expected) {
    for (const auto& [name, state] : expected) {
        SCOPED_TRACE(name.toStdString());
        const auto it = actual.find(name);
        ASSERT_NE(it, actual.end());
        EXPECT_EQ(it->second.geometry, state.geometry);
        EXPECT_EQ(it->second.visible, state.visible);
        EXPECT_TRUE(it->second == state);
    }
    // Every expected name has been found by now, so equal sizes mean that the actual window has no
    // extra named control either.
    EXPECT_EQ(actual.size(), expected.size());
}

// The program makes the generator and wizard panels after the window's first frame; the
// window it ends with is the one made whole, and the first frame already shows the rest
// of it as that one does.
TEST_F(ShellWindow, PanelsMadeAfterTheFirstFrameEndAsTheWindowMadeWhole) {
    // Taken before the window is shown because the later window is also looked at before its show.
    // Showing runs the first resize, which moves the About box, so a snapshot taken after it would
    // not match.
    const auto wholeBeforeShow = StatesOf(*form);
    ShowAndWait();
    // The total lines take their size once the history has been read beside the window.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !form->Panel_Bralo()->BreakInTotalPending(); }, 10000));
    // The second reference: the whole window after its first frame, with the history total read.
    // The late-built window is compared with this one at the end, after waiting for the same
    // things.
    const auto whole = StatesOf(*form);
    const QStringList wholeChain = FocusChainOf(*form);
    ASSERT_EQ(form->Panel_Bralo()->Step(), 1);
    form.reset();

    // In this mode the two panels do not exist yet and their accessors return null until the first
    // frame has been shown or something asks for a panel.
    form = std::make_unique<TForm_Main>(nullptr, TForm_Main::HiddenPanels::kAfterFirstFrame);
    EXPECT_EQ(form->Panel_Generator(), nullptr);
    EXPECT_EQ(form->Panel_Bralo(), nullptr);
    // The rest of the window stands where the whole window has it, so the first frame
    // shows it as that one would.
    const auto before = StatesOf(*form);
    // An empty or nearly empty snapshot would let the loop below pass without checking anything.
    ASSERT_GT(before.size(), 20U);
    for (const auto& [name, state] : before) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(wholeBeforeShow.count(name));
        EXPECT_EQ(state.geometry, wholeBeforeShow.at(name).geometry);
        EXPECT_EQ(state.visible, wholeBeforeShow.at(name).visible);
    }

    // Set from the window's own signal. The panels are looked for only after it, since exposure
    // alone does not say that the first frame has been handled.
    bool firstFrameShown = false;
    QObject::connect(form.get(), &TForm_Main::firstFrameShown, form.get(),
                     [&] { firstFrameShown = true; });
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstFrameShown; }, 2000));
    ASSERT_NE(form->Panel_Generator(), nullptr);
    ASSERT_NE(form->Panel_Bralo(), nullptr);
    // Waits as the first window did, because the total lines change size when the history arrives.
    // Comparing earlier would set a pending line against a finished one.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !form->Panel_Bralo()->BreakInTotalPending(); }, 10000));
    QApplication::processEvents();

    const auto after = StatesOf(*form);
    ExpectSameStates(after, whole);
    // Panels made late are created after the other controls, and Qt links new widgets at the end
    // of the chain. This checks that the Tab order has nevertheless come out as in the window made
    // in one go.
    EXPECT_EQ(FocusChainOf(*form), wholeChain);
    EXPECT_EQ(form->Panel_Bralo()->Step(), 1);
    // The title keeps the picture activation put in; Resize would have made it white.
    EXPECT_EQ(after.at(QStringLiteral("Image_Title")).picture,
              whole.at(QStringLiteral("Image_Title")).picture);
}

// Whatever shows a panel before the first frame (a click or a key right after the window
// appears) makes the panels first, with their handlers.
TEST_F(ShellWindow, APanelAskedForBeforeTheFirstFrameIsMadeAtOnce) {
    // Each case calls a click handler directly through a member pointer, with a null sender, so no
    // event loop runs and the first frame cannot come before the click.
    struct Case {
        const char* name;
        void (TForm_Main::*click)(QObject*);
        const char* panel;
    };
    const Case cases[] = {
        {"break-in tab", &TForm_Main::Label01Click, "Panel_Bralo"},
        {"generator tab", &TForm_Main::Label02Click, "Panel_Generator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves both panels made, so the second needs a new window; the assertion
        // that Panel_Bralo() is null confirms that starting point.
        form.reset();
        form = std::make_unique<TForm_Main>(nullptr, TForm_Main::HiddenPanels::kAfterFirstFrame);
        ASSERT_EQ(form->Panel_Bralo(), nullptr);
        (form.get()->*c.click)(nullptr);
        // Asking for one panel makes both, so the two are checked in each case whichever tab was
        // clicked.
        ASSERT_NE(form->Panel_Bralo(), nullptr);
        ASSERT_NE(form->Panel_Generator(), nullptr);
        EXPECT_TRUE(Child(c.panel)->isVisibleTo(form.get()));
        EXPECT_EQ(form->Panel_Bralo()->Step(), 1);
        // Connected: the wizard's Next goes on to step two.
        form->Panel_Bralo()->ImageButton_BraloNext->click();
        EXPECT_EQ(form->Panel_Bralo()->Step(), 2);
    }
}

// A start reads the first frame's pictures ahead on a thread of its own. The window then
// takes every one of them (no name in its list has gone stale) and shows what it shows
// when it reads its pictures itself.
TEST_F(ShellWindow, PicturesReadAheadAreAllTakenAndShownAsRead) {
    // The reference: a window that reads its own pictures, kept as a snapshot so that the window
    // can go before any picture is planned.
    const auto readByTheWindow = StatesOf(*form);
    form.reset();
    const QStringList planned = TForm_Main::FirstFramePictures();
    PlanSkinPictures(planned);
    std::thread reader(ReadPlannedSkinPictures);
    // Joining before the window is made takes the timing out of the test: every planned picture
    // has been read by the time the window asks for one.
    reader.join();
    // The count of untaken pictures equals the length of the plan before the window exists and
    // must be zero after it is built. A planned name that the window does not use would stay in
    // the count.
    EXPECT_EQ(UntakenSkinPictures(), planned.size());

    form = std::make_unique<TForm_Main>(nullptr, TForm_Main::HiddenPanels::kAfterFirstFrame);
    EXPECT_EQ(UntakenSkinPictures(), 0);
    const auto readAhead = StatesOf(*form);
    ASSERT_GT(readAhead.size(), 20U);
    // This window has no generator or wizard panel yet, so the loop runs over its smaller set and
    // looks each name up in the full one. Only the pictures are compared here.
    for (const auto& [name, state] : readAhead) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(readByTheWindow.count(name));
        EXPECT_EQ(state.picture, readByTheWindow.at(name).picture);
    }
}

// Checks positions in three ways: every control against the computed layout, then a table of fixed
// pixel values, then the rules for values that depend on the font. The fixed table would still
// notice if the computed layout itself changed.
TEST_F(ShellWindow, ControlsLandWhereTheLayoutSays) {
    ShowAndWait();
    EXPECT_EQ(form->size(), QSize(592, 400));
    const layout::Bounds placed = shelltest::LayoutOf(*form);
    // Runs through all layout ids by number, so a control added to the layout is checked without
    // touching this test. It must carry the layout's name for it as its object name, or Child()
    // reports it missing.
    for (std::size_t i = 0; i < layout::kControlCount; ++i) {
        const auto id = static_cast<layout::Id>(i);
        SCOPED_TRACE(layout::Name(id));
        QWidget* w = Child(layout::Name(id));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), placed[id]);
    }
    for (const auto& e : shelltest::kFixedPixels) {
        SCOPED_TRACE(e.name);
        QWidget* w = Child(e.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(shelltest::Mismatch(e, w->geometry()).toStdString(), "");
    }
    // Values that follow the texts' sizes in the window's font.
    const QRect about = form->Panel_About()->Label_About->geometry();
    // The two buttons hang 28 pixels below the About text, so their position follows the text's
    // height in the current font. The box below then ends 25 pixels under the buttons' top edge,
    // which is exactly their height.
    EXPECT_EQ(form->Panel_About()->ImageButton_Bralo->y(), about.y() + about.height() + 28);
    EXPECT_EQ(form->Panel_About()->ImageButton_Generator->y(),
              form->Panel_About()->ImageButton_Bralo->y());
    const QRect box = form->Panel_About()->Panel_AboutBox->geometry();
    EXPECT_EQ(box.width(), 339);
    EXPECT_EQ(box.height(), form->Panel_About()->ImageButton_Bralo->y() + 25);
    // Integer arithmetic: (592 - 339) / 2 is 126, and with the shift of 8 the box starts at x =
    // 134.
    EXPECT_EQ(box.x(), (592 - 339) / 2 + 8);
    EXPECT_EQ(box.y(), (280 - box.height()) / 2);
    const QLabel* steps[] = {
        form->Panel_Bralo()->Label_DraloStep01, form->Panel_Bralo()->Label_DraloStep02,
        form->Panel_Bralo()->Label_DraloStep03, form->Panel_Bralo()->Label_DraloStep04,
        form->Panel_Bralo()->Label_DraloStep05};
    // The step labels share a right edge at 140 and are stacked with gaps of 8 pixels. If the
    // first label is 15 pixels high, for example, the second one starts at 20 + 15 + 8 = 43.
    int top = 20;
    for (const QLabel* label : steps) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->x() + label->width(), 140);
        EXPECT_EQ(label->y(), top);
        top += label->height() + 8;
    }
}

// The box is first centred in a height of 367 and, once shown, in the 280 that the panel really
// has. A box 240 pixels high would start at 63 and then move up to 20.
TEST_F(ShellWindow, AboutBoxIsCentredAgainstTheDesignedHeightUntilTheFirstResize) {
    const int boxHeight = form->Panel_About()->Panel_AboutBox->height();
    EXPECT_EQ(form->Panel_About()->Panel_AboutBox->y(), (367 - boxHeight) / 2);
    ShowAndWait();
    EXPECT_EQ(form->Panel_About()->Panel_AboutBox->y(), (280 - boxHeight) / 2);
}

// The window grows by 100 pixels each way. Controls held to the right or bottom edge move by 100,
// stretched ones grow by 100, and the centred box moves by half of that. The close button, for
// example, goes to 692 - 22 - 8 = 662.
TEST_F(ShellWindow, LargerWindowMovesTheRightAndBottomControls) {
    ShowAndWait();
    const int boxTop = form->Panel_About()->Panel_AboutBox->y();
    const int boxLeft = form->Panel_About()->Panel_AboutBox->x();
    form->resize(692, 500);
    // The resize reaches the panels through events, so the test waits for a panel height that only
    // the new layout gives: 280 + 100.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Panel_SubWin->height() == 380; }, 2000));
    const shelltest::ExpectedBounds moved[] = {
        {"ImageButton_Close", 662, 5, 22, 22},
        {"ImageButton_ToolName", 531, 69, 143, 12},
        {"ImageButton_Speaker", 672, 476, 12, 12},
        {"ImageButton_URL", 10, 478, 88, 10},
        {"Shape_Line01", 0, 466, 690, 1},
        {"Image_Title", 0, 0, 620, 64},
        {"Panel_SubWin", 0, 86, 690, 380},
        {"Panel_Step03", 161, 0, 528, 250},
        {"ImageButton_BraloNext", 598, 251, 73, 22},
        {"ImageButton_Freq", 392, 243, 82, 25},
        {"ImageButton_Over", 482, 243, 82, 25},
        {"Label_DraloStep01", -1, 20, -1, -1},
    };
    for (const auto& e : moved) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(shelltest::Mismatch(e, Child(e.name)->geometry()).toStdString(), "");
    }
    EXPECT_EQ(form->Panel_About()->Panel_AboutBox->x(), boxLeft + 50);
    // The run the resize made centred the box against the old height; the next run
    // centres it against the new one.
    EXPECT_EQ(form->Panel_About()->Panel_AboutBox->y(), boxTop);
    // A second run at the same size, called by hand. The centring height goes from 280 to 380, so
    // the box comes down by half the difference, 50 pixels.
    form->Resize();
    EXPECT_EQ(form->Panel_About()->Panel_AboutBox->y(), boxTop + 50);
}

TEST_F(ShellWindow, TitleStripShowsWhiteUntilActivationPutsTheTitlePictureIn) {
    // Read before the window has been shown, as activation replaces the picture. Two opposite
    // corners and the middle stand for the whole strip.
    const QImage built = form->Image_Title->Picture().toImage();
    ASSERT_EQ(built.size(), QSize(520, 64));
    for (const QPoint p : {QPoint(0, 0), QPoint(260, 32), QPoint(519, 63)})
        EXPECT_EQ(built.pixelColor(p), QColor(Qt::white));
    ShowAndWait();
    // Image2 is a hidden control that holds the title picture; activation copies it into the
    // visible strip. The picture is 590 pixels wide and the strip was built at 520, so the size
    // alone tells the two states apart.
    EXPECT_EQ(form->Image_Title->Picture().toImage(), form->Image2->Picture().toImage());
    EXPECT_EQ(form->Image2->Picture().size(), QSize(590, 64));
}

// One row for each control. The text is compared exactly, spaces and punctuation included, so a
// change to a caption in the program has to be made in the table as well.
struct ControlState {
    const char* name;
    const char* text;  // caption, title or text
    bool checked;
    bool hidden;
};

TEST_F(ShellWindow, CaptionsAndInitialStates) {
    const ControlState states[] = {
        {"GroupBox1", "Wave Type", false, false},
        {"RadioButton_WaveType01", "Sine Wave", true, false},
        {"RadioButton_WaveType02", "Triangle Wave", false, false},
        {"RadioButton_WaveType03", "Square Wave", false, false},
        {"GroupBox2", "Form of signal", false, false},
        {"RadioButton_TestType01", "Single Frequency", true, false},
        {"RadioButton_TestType02", "Scanning signal", false, false},
        {"GroupBox_Scan", "Scan mode", false, true},
        {"RadioButton_Scan01", "Linear Scan", true, false},
        {"RadioButton_Scan02", "Exponential scan", false, false},
        {"GroupBox3", "Set up Frequency", false, false},
        {"Panel_FreqOne", "", false, false},
        {"Label11", "Single Frequency", false, false},
        {"Edit_Freq", "1000", false, false},
        {"Label13", "Hz", false, false},
        {"Panel_FreqScan", "", false, true},
        {"Label12", "Scanning signal: From", false, false},
        {"Edit_FreqFrom", "20", false, false},
        {"Label14", "Hz to", false, false},
        {"Edit_FreqTo", "20000", false, false},
        {"Label15", "Hz", false, false},
        {"GroupBox5", "Signal intensity", false, false},
        {"RadioButton_dB01", "0dB", false, false},
        {"RadioButton_dB02", "-3dB", false, false},
        {"RadioButton_dB03", "-6dB(Prefered)", true, false},
        {"RadioButton_dB04", "-12dB", false, false},
        {"GroupBox4", "Playing is a loop", false, false},
        {"RadioButton_RepeatYes", "Yes", true, false},
        {"RadioButton_RepeatNo", "No", false, false},
        {"Label_DraloStep01", "First Step", false, false},
        {"Label_DraloStep02", "Adjust volume", false, false},
        {"Label_DraloStep03", "Set up breaking in time", false, false},
        {"Label_DraloStep04", "Set up how to end", false, false},
        {"Label_DraloStep05", "Starting breaking in", false, false},
        {"Label1", "Why break in speakers?", false, false},
        {"Label2",
         "Like the brand new car, speakers need a period of breaking in to produce perfect "
         "sound. Playing different music will do the same thing, but takes longer time. It will "
         "be faster using this software. ",
         false, false},
        {"Label3", "Set up breaking in time", false, false},
        {"Label4",
         "It is not good using maximum power to break in the speaker. -6db signal is suggested.",
         false, false},
        {"RadioButton1", "0dB", false, false},
        {"RadioButton2", "-3dB", false, false},
        {"RadioButton3", "-6dB,Suggested,safe", true, false},
        {"RadioButton4", "-12dB", false, false},
        {"Label5", "Set up breaking in time", false, false},
        {"Label6",
         "It takes 40-200 hours to break in a speaker. We don't think it is appropriate to "
         "review a speaker before fully broken in. Do not break in speakers continually. Using "
         "this software, you can break in speakers for maximum 3 hours each time. The total "
         "time is between 20 to 40 hours.",
         false, false},
        {"RadioButton5", "1hour", false, false},
        {"RadioButton6", "2hours", false, false},
        {"RadioButton7", "3hours(Prefered)", true, false},
        {"RadioButton8", "4hours", false, false},
        {"RadioButton9", "5hours", false, false},
        {"RadioButton10", "6hours", false, false},
        {"Label7", "Set up how to end this breaking in", false, false},
        {"Label8",
         "Like the brand new car, speakers need a period of breaking in to produce perfect "
         "sound. Playing different music will do the same thing, but takes longer time. It will "
         "be faster using this software.",
         false, false},
        {"RadioGroup2", "When breaking in ends", false, false},
        {"RadioButton11", "Shut down the computer", false, false},
        {"RadioButton12", "Close this software", true, false},
        {"RadioButton13", "Do nothing", false, false},
        {"Label9", "Starting breaking in", false, false},
        {"Label10",
         "Tips: we use pink-noise from the two channels with opposite phases. Please place the "
         "speakers face to face. Now we can break in the speakers in silence.",
         false, false},
        {"ImageButton_BraloStop", "", false, false},
        {"ImageButton_BraloKeep", "", false, true},
        {"ImageButton_HeadPhone", "", false, true},
        {"Image_logo", "", false, true},
        {"Image_ProductDoc", "", false, true},
        {"Image2", "", false, true},
        {"Image_Tab01", "", false, true},
        {"Image_Tab02", "", false, true},
        {"Image_Tab03", "", false, true},
        {"Label01", "", false, false},
        {"Label02", "", false, false},
        {"Label03", "", false, false},
    };
    for (const ControlState& s : states) {
        SCOPED_TRACE(s.name);
        QWidget* w = Child(s.name);
        ASSERT_NE(w, nullptr);
        QString text;
        bool checked = false;
        // The text comes from whichever of these types the control is. Pictures and plain panels
        // match none of them and keep the empty text and the unchecked state that their rows
        // expect.
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
            checked = b->isChecked();
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            text = g->title();
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            text = e->text();
        }
        EXPECT_EQ(text.toStdString(), s.text);
        EXPECT_EQ(checked, s.checked);
        // isHidden() is the control's own state and takes no account of its parents. GroupBox1,
        // for example, counts as not hidden although the generator panel around it is, while
        // GroupBox_Scan was hidden itself.
        EXPECT_EQ(w->isHidden(), s.hidden);
    }
    EXPECT_TRUE(form->Panel_Generator()->RadioButton_RepeatYes->isEnabled());
}

TEST_F(ShellWindow, EveryControlCarriesItsNameAsObjectName) {
    // Held as QObject pointers because the tray icon, the hint and the timer are in the table too
    // and are not widgets. The names matter beyond this test: Child() and the layout checks find
    // controls by them.
    const std::pair<const char*, QObject*> members[] = {
        {"Panel_win", form->Panel_win},
        {"Image_Title", form->Image_Title},
        {"ImageButton_Top", form->ImageButton_Top},
        {"Panel_SubWin", form->Panel_SubWin},
        {"Panel_AboutBox", form->Panel_About()->Panel_AboutBox},
        {"Label_About", form->Panel_About()->Label_About},
        {"Shape_Line", form->Panel_Bralo()->Shape_Line},
        {"Panel_Step05", form->Panel_Bralo()->Panel_Step05},
        {"Label_BraloTip", form->Panel_Bralo()->Label_BraloTip},
        {"Label_TimeTip", form->Panel_Bralo()->Label_TimeTip},
        {"Label_OutputTip", form->Panel_Bralo()->Label_OutputTip},
        {"ImageButton_Test", form->Panel_Bralo()->ImageButton_Test},
        {"Image_ToolLogo", form->Panel_About()->Image_ToolLogo},
        {"Image_ProductPhoto", form->Panel_About()->Image_ProductPhoto},
        {"CoolTrayIcon", form->CoolTrayIcon},
        {"QHint1", form->QHint1},
        {"Timer", form->Panel_Bralo()->Timer},
    };
    for (const auto& [name, object] : members) {
        SCOPED_TRACE(name);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->objectName().toStdString(), name);
    }
    EXPECT_EQ(form->objectName(), QStringLiteral("Form_Main"));
}

// Checks every button of every set in turn. Within its own set only the chosen button may be on;
// each button of the other sets must keep the state it had just before. Buttons that share a
// parent but not a group would fail here.
TEST_F(ShellWindow, EachGroupsRadioButtonsAreOneExclusiveSet) {
    const std::vector<std::vector<QRadioButton*>> sets = {
        {form->Panel_Generator()->RadioButton_WaveType01,
         form->Panel_Generator()->RadioButton_WaveType02,
         form->Panel_Generator()->RadioButton_WaveType03},
        {form->Panel_Generator()->RadioButton_TestType01,
         form->Panel_Generator()->RadioButton_TestType02},
        {form->Panel_Generator()->RadioButton_Scan01, form->Panel_Generator()->RadioButton_Scan02},
        {form->Panel_Generator()->RadioButton_dB01, form->Panel_Generator()->RadioButton_dB02,
         form->Panel_Generator()->RadioButton_dB03, form->Panel_Generator()->RadioButton_dB04},
        {form->Panel_Generator()->RadioButton_RepeatYes,
         form->Panel_Generator()->RadioButton_RepeatNo},
        {form->Panel_Bralo()->RadioButton1, form->Panel_Bralo()->RadioButton2,
         form->Panel_Bralo()->RadioButton3, form->Panel_Bralo()->RadioButton4},
        {form->Panel_Bralo()->RadioButton5, form->Panel_Bralo()->RadioButton6,
         form->Panel_Bralo()->RadioButton7, form->Panel_Bralo()->RadioButton8,
         form->Panel_Bralo()->RadioButton9, form->Panel_Bralo()->RadioButton10},
        {form->Panel_Bralo()->RadioButton11, form->Panel_Bralo()->RadioButton12,
         form->Panel_Bralo()->RadioButton13},
    };
    // Remember every other set's choice: checking within one set leaves them alone.
    auto checkedPattern = [&] {
        std::vector<bool> pattern;
        for (const auto& set : sets)
            for (const QRadioButton* radio : set)
                pattern.push_back(radio->isChecked());
        return pattern;
    };
    // The states are kept in one flat list, set after set, and index walks it in the same order as
    // checkedPattern() filled it. Choosing RadioButton_TestType02 turns on entry 4, because the
    // first set takes entries 0 to 2 and its neighbour has entry 3.
    for (size_t s = 0; s < sets.size(); ++s) {
        for (QRadioButton* chosen : sets[s]) {
            SCOPED_TRACE(chosen->objectName().toStdString());
            std::vector<bool> before = checkedPattern();
            chosen->setChecked(true);
            std::vector<bool> after = checkedPattern();
            size_t index = 0;
            for (size_t t = 0; t < sets.size(); ++t) {
                for (const QRadioButton* radio : sets[t]) {
                    if (t == s)
                        EXPECT_EQ(after[index], radio == chosen)
                            << radio->objectName().toStdString();
                    else
                        EXPECT_EQ(after[index], before[index]) << radio->objectName().toStdString();
                    ++index;
                }
            }
        }
    }
}

TEST_F(ShellWindow, AboutTextHasItsSevenLines) {
    // Splits at line feeds alone, so a carriage return would remain at the end of a line; the
    // check for '\\r' further down rules that out.
    const QStringList lines = form->Panel_About()->Label_About->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 7);
    EXPECT_FALSE(lines[0].isEmpty());
    EXPECT_EQ(lines[1], QStringLiteral("Version") + QChar(0xFF1A) + QStringLiteral("V 1.01"));
    EXPECT_TRUE(lines[2].isEmpty());
    EXPECT_TRUE(lines[3].isEmpty());
    EXPECT_TRUE(lines[4].isEmpty());
    EXPECT_FALSE(lines[5].isEmpty());
    EXPECT_FALSE(lines[6].isEmpty());
    EXPECT_FALSE(form->Panel_About()->Label_About->text().contains(QLatin1Char('\r')));
    // The label wraps at its designed width and is as high as its text.
    EXPECT_EQ(form->Panel_About()->Label_About->geometry().topLeft(), QPoint(112, 45));
    // The label starts at x = 112 in a box 339 pixels wide, so a width of 227 takes it exactly to
    // the box's right edge.
    EXPECT_EQ(form->Panel_About()->Label_About->width(), 227);
    EXPECT_TRUE(form->Panel_About()->Label_About->wordWrap());
    EXPECT_EQ(form->Panel_About()->Label_About->height(),
              form->Panel_About()->Label_About->heightForWidth(227));
    // Seven lines is the least it can need. In a wider font some lines wrap and the label grows,
    // so no exact height is expected.
    EXPECT_GE(form->Panel_About()->Label_About->height(),
              7 * form->Panel_About()->Label_About->fontMetrics().lineSpacing());
}

TEST_F(ShellWindow, FontsOfWindowStepTitlesAndCountdown) {
    // pixelSize() gives -1 for a font whose size was set in points, so these checks also hold the
    // program to pixel sizes, on which the fixed pixel layout depends.
    EXPECT_EQ(form->font().pixelSize(), 12);
    EXPECT_EQ(form->Panel_Generator()->Label11->font().pixelSize(), 12);
    for (const QLabel* title :
         {form->Panel_Bralo()->Label1, form->Panel_Bralo()->Label3, form->Panel_Bralo()->Label5,
          form->Panel_Bralo()->Label7, form->Panel_Bralo()->Label9}) {
        SCOPED_TRACE(title->objectName().toStdString());
        EXPECT_TRUE(title->font().bold());
        EXPECT_EQ(title->font().pixelSize(), 15);
    }
    EXPECT_FALSE(form->Panel_Bralo()->Label2->font().bold());
    EXPECT_TRUE(form->Panel_Bralo()->Label_TimeTip->font().bold());
    EXPECT_EQ(form->Panel_Bralo()->Label_TimeTip->palette().color(QPalette::WindowText),
              QColor(Qt::red));
    EXPECT_EQ(form->Panel_Bralo()->Shape_Line->height(), 2);
    EXPECT_EQ(form->Panel_Bralo()->Shape_Line->palette().color(QPalette::Window), QColor(Qt::red));
}

// Where a caption control draws, in `panel`'s coordinates: a radio button's circle and
// caption, a label's text as its font lays it out.
QRect DrawnRect(const QWidget* control, const QWidget* panel) {
    // Stays an empty rectangle for a control that is neither a radio button nor a label, so
    // callers pass only those two kinds. The panel has to be an ancestor of the control, as
    // mapTo() requires.
    QRect drawn;
    if (const auto* radio = qobject_cast<const QRadioButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(radio);
        option.text = radio->text();
        const QStyle* style = radio->style();
        const QRect contents =
            style->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
        // The circle and the caption are measured separately and joined, since either may be the
        // part that runs into a neighbour. The caption is measured at its full width even where
        // that goes beyond the contents rectangle, and that excess is what the callers look for.
        drawn = style->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio)
                    .united(radio->fontMetrics().boundingRect(
                        contents, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                        radio->text()));
    } else if (const auto* label = qobject_cast<const QLabel*>(control)) {
        // Word wrap is added to the flags only when the label has it. Without it a long text would
        // be measured as one line and seem to run far outside the label.
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        drawn = label->fontMetrics().boundingRect(label->contentsRect(), flags, label->text());
    }
    // Only the corner is moved into the panel's coordinates; a child widget is not scaled, so the
    // size stays the same.
    return QRect(control->mapTo(panel, drawn.topLeft()), drawn.size());
}

std::string Describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

// No caption runs into another control's caption or circle, and none is cut by its
// own bounds or by the panel or frame it sits in.
void ExpectCaptionsApartAndWhole(QWidget* panel) {
    std::vector<QWidget*> controls;
    for (QWidget* child : panel->findChildren<QWidget*>()) {
        const auto* label = qobject_cast<QLabel*>(child);
        const auto* radio = qobject_cast<QRadioButton*>(child);
        // Only captions that would show on this panel count. Visibility is asked relative to the
        // panel, so the check works in a window that has not been shown.
        if (child->isVisibleTo(panel) && ((label && !label->text().isEmpty()) || radio))
            controls.push_back(child);
    }
    // With nothing collected the loops below would pass without looking at anything.
    ASSERT_FALSE(controls.empty());
    for (size_t i = 0; i < controls.size(); ++i) {
        const QRect drawn = DrawnRect(controls[i], panel);
        const std::string name = controls[i]->objectName().toStdString();
        EXPECT_TRUE(
            QRect(controls[i]->mapTo(panel, QPoint(0, 0)), controls[i]->size()).contains(drawn))
            << name << " is cut by its own bounds: " << Describe(drawn);
        // Climbs from the control's parent up to and including the panel, since every widget on
        // that path clips what its children draw. A caption can fit its own control and still be
        // cut by the group box around it.
        for (const QWidget* clip = controls[i]->parentWidget(); clip != panel->parentWidget();
             clip = clip->parentWidget()) {
            EXPECT_TRUE(QRect(clip->mapTo(panel, QPoint(0, 0)), clip->size()).contains(drawn))
                << name << " is cut by " << clip->objectName().toStdString() << ": "
                << Describe(drawn);
        }
        // Starting at i + 1 compares each pair once and no control with itself.
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const QRect other = DrawnRect(controls[j], panel);
            EXPECT_FALSE(drawn.intersects(other))
                << name << " runs into " << controls[j]->objectName().toStdString() << ": "
                << Describe(drawn) << " and " << Describe(other);
        }
    }
}

TEST_F(ShellWindow, NoCaptionRunsIntoAnotherOrIsCut) {
    // Step 5 writes its schedule lines when the run starts; no sleep lock is asked for.
    testfx::ScopedEnv noSystemBus("DBUS_SYSTEM_BUS_ADDRESS",
                                  "unix:path=" + (tempDir / "no-system-bus"));
    QWidget* const steps[] = {form->Panel_Bralo()->Panel_Step01, form->Panel_Bralo()->Panel_Step02,
                              form->Panel_Bralo()->Panel_Step03, form->Panel_Bralo()->Panel_Step04,
                              form->Panel_Bralo()->Panel_Step05};
    // Walks the wizard in order: each round checks the step on show and then presses Next. The
    // assertion on visibility in the following round shows that the press really went on, so no
    // step is measured while hidden.
    for (QWidget* step : steps) {
        SCOPED_TRACE(step->objectName().toStdString());
        ASSERT_TRUE(step->isVisibleTo(form->Panel_Bralo()));
        ExpectCaptionsApartAndWhole(step);
        form->Panel_Bralo()->ImageButton_BraloNextClick();
    }
    EXPECT_FALSE(form->Panel_Bralo()->Label_BraloTip->text().isEmpty());
    // The generator panel with a single frequency and with a sweep.
    for (QRadioButton* signalForm : {form->Panel_Generator()->RadioButton_TestType01,
                                     form->Panel_Generator()->RadioButton_TestType02}) {
        SCOPED_TRACE(signalForm->text().toStdString());
        // click() raises the button's clicked signal as a user's press does, which setChecked()
        // would not. The two rounds cover both sets of frequency fields, of which one is hidden at
        // a time.
        signalForm->click();
        ExpectCaptionsApartAndWhole(form->Panel_Generator());
    }
}

TEST_F(ShellWindow, TheNoSoundLineStandsBelowTheButtonsClearOfEveryCaption) {
    testfx::ScopedEnv noSystemBus("DBUS_SYSTEM_BUS_ADDRESS",
                                  "unix:path=" + (tempDir / "no-system-bus"));
    // The real call is kept, since the table is shared and EngineRecorder restores only its own
    // two entries.
    const LoadFreqLib::GetOutputStateFn engineState = LoadFreqLib::Calls().fnKalvrenGetOutputState;
    LoadFreqLib::Calls().fnKalvrenGetOutputState = [] { return KALVREN_OUTPUT_WAITING; };
    QDateTime now = QDateTime::currentDateTime();
    qint64 elapsedMs = 0;
    // Both clocks read local variables by reference, so the test moves time by changing them. The
    // references are used only while this function runs its steps by hand.
    form->Panel_Bralo()->Clock = [&now] { return now; };
    form->Panel_Bralo()->ElapsedClock = [&elapsedMs] { return elapsedMs; };
    form->Label01Click();
    while (form->Panel_Bralo()->Step() < 5)
        form->Panel_Bralo()->ImageButton_BraloNextClick();
    // Calls the timer's handler directly instead of waiting for its interval of 1000 ms. The time
    // of day and the elapsed time go on together, one second a tick, so after four ticks both say
    // that 4 seconds have passed with the output still waiting.
    for (int tick = 0; tick < 4; ++tick) {
        now = now.addSecs(1);
        elapsedMs += 1000;
        form->Panel_Bralo()->TimerTimer();
    }
    LoadFreqLib::Calls().fnKalvrenGetOutputState = engineState;

    ASSERT_TRUE(
        form->Panel_Bralo()->Label_OutputTip->isVisibleTo(form->Panel_Bralo()->Panel_Step05));
    // The line must start below the last pixel row of each button, whichever of Stop and Keep is
    // on show at the time.
    for (const QWidget* button :
         {form->Panel_Bralo()->ImageButton_BraloStop, form->Panel_Bralo()->ImageButton_BraloKeep})
        EXPECT_GT(form->Panel_Bralo()->Label_OutputTip->y(), button->geometry().bottom());
    ExpectCaptionsApartAndWhole(form->Panel_Bralo()->Panel_Step05);
}

// The hint is the tooltip and the accessible name is what assistive software reads. They are
// separate texts: several buttons have no hint, but each one here must have a name, since the
// buttons show only pictures.
struct ButtonLook {
    const char* name;
    const char* hint;
    const char* accessibleName;
    QSize size;
    bool center;
};

TEST_F(ShellWindow, PictureButtonsCarryHintsNamesAndMaskSizes) {
    const ButtonLook looks[] = {
        {"ImageButton_Min", "Minmize", "Minimize", {17, 17}, false},
        {"ImageButton_Close", "Exit", "Close", {22, 22}, false},
        {"ImageButton_Top", "Always On Top", "Always on top", {17, 17}, false},
        {"ImageButton_URL",
         "Accessing Corvane WebSite",
         "Open the Corvane web site",
         {88, 10},
         false},
        {"ImageButton_Freq", "", "Start", {82, 25}, true},
        {"ImageButton_Over", "", "Stop", {82, 25}, true},
        {"ImageButton_Test", "", "Test", {82, 25}, true},
        {"ImageButton_BraloNext", "", "Next", {73, 22}, false},
        {"ImageButton_BraloPrev", "", "Previous", {73, 22}, false},
        {"ImageButton_BraloStop", "", "Stop", {82, 25}, false},
        {"ImageButton_BraloKeep", "", "Keep", {82, 25}, false},
        {"ImageButton_Bralo", "", "Break-in", {82, 25}, true},
        {"ImageButton_Generator", "", "Generator", {82, 25}, true},
        {"ImageButton_ToolName", "", "About", {143, 12}, false},
    };
    for (const ButtonLook& look : looks) {
        SCOPED_TRACE(look.name);
        auto* button = Child<TXImageButton>(look.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip().toStdString(), look.hint);
        EXPECT_EQ(button->accessibleName().toStdString(), look.accessibleName);
        // The mask size and the widget's size are two values, and both must match: a widget larger
        // than its mask would take up space beyond its picture.
        EXPECT_EQ(button->MaskSize(), look.size);
        EXPECT_EQ(button->size(), look.size);
        EXPECT_EQ(button->Center(), look.center);
        EXPECT_FALSE(button->PictureMouseLeave().isNull());
        EXPECT_FALSE(button->PictureMouseMove().isNull());
        EXPECT_FALSE(button->PictureMouseDown().isNull());
        // The layout gave every button its normal picture.
        EXPECT_EQ(button->Picture().toImage(), button->PictureMouseLeave().toImage());
    }
    EXPECT_EQ(form->ImageButton_URL->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(form->Image_ProductDoc->toolTip().isEmpty());
    EXPECT_FALSE(form->Panel_About()->Image_ProductPhoto->toolTip().isEmpty());
}

// One click and what it must lead to. The rows are run in order on the same window, and each
// starts from the panel the row before left on show.
struct Switch {
    const char* clicked;
    const char* panel;
    const char* tab;
    bool offersKeep;  // the wizard's Stop handler ran
};

TEST_F(ShellWindow, NavigationShowsItsPanelAndTabAndSilencesTheProgram) {
    ShowAndWait();
    // The order matters, since a control can be clicked only while its panel shows.
    // ImageButton_Generator and ImageButton_Bralo sit on the About panel, so each comes right
    // after a row that leads there.
    const Switch switches[] = {
        {"Label02", "Panel_Generator", "Image_Tab02", false},
        {"Label01", "Panel_Bralo", "Image_Tab01", true},
        {"Label03", "Panel_About", "Image_Tab03", false},
        {"ImageButton_Generator", "Panel_Generator", "Image_Tab02", false},
        {"ImageButton_ToolName", "Panel_About", "Image_Tab03", false},
        {"ImageButton_Bralo", "Panel_Bralo", "Image_Tab01", true},
        {"Label01", "Panel_Bralo", "Image_Tab01", true},  // the panel already shown
    };
    const char* panels[] = {"Panel_About", "Panel_Generator", "Panel_Bralo"};
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.clicked);
        // Sets up the opposite of what a click should bring about: countdown running, Stop on
        // offer, Keep hidden, no stops counted. Otherwise the result of the previous row could
        // pass for the result of this one.
        form->Panel_Bralo()->Timer->start();
        form->Panel_Bralo()->ImageButton_BraloStop->show();
        form->Panel_Bralo()->ImageButton_BraloKeep->hide();
        EngineRecorder::stops = 0;
        QWidget* target = Child(s.clicked);
        ASSERT_TRUE(target->isVisible());
        QTest::mouseClick(target, Qt::LeftButton);

        // At least one and not exactly one: the window and the wizard may each send a stop for the
        // same click.
        EXPECT_GE(EngineRecorder::stops, 1);
        EXPECT_FALSE(form->Panel_Bralo()->Timer->isActive());
        // Goes over all three panels, so it checks that the target shows and also that the other
        // two are gone.
        for (const char* panel : panels)
            EXPECT_EQ(Child(panel)->isVisible(), qstrcmp(panel, s.panel) == 0) << panel;
        EXPECT_EQ(form->Image_Tab->Picture().toImage(), Child<TImage>(s.tab)->Picture().toImage());
        // Asked relative to step five, where these buttons sit. The wizard is still on step one in
        // this test, so isVisible() would be false for both of them.
        EXPECT_EQ(form->Panel_Bralo()->ImageButton_BraloKeep->isVisibleTo(
                      form->Panel_Bralo()->Panel_Step05),
                  s.offersKeep);
        EXPECT_EQ(form->Panel_Bralo()->ImageButton_BraloStop->isVisibleTo(
                      form->Panel_Bralo()->Panel_Step05),
                  !s.offersKeep);
    }
    // The three tab pictures differ, so the comparisons above tell them apart.
    EXPECT_NE(form->Image_Tab01->Picture().toImage(), form->Image_Tab02->Picture().toImage());
    EXPECT_NE(form->Image_Tab02->Picture().toImage(), form->Image_Tab03->Picture().toImage());
}

// Goes from step one to step three, leaves for the About panel and comes back. Opening the
// wizard's tab must show it as it was left and not start it again.
TEST_F(ShellWindow, NavigationKeepsTheWizardStep) {
    ShowAndWait();
    QTest::mouseClick(form->Label01, Qt::LeftButton);
    form->Panel_Bralo()->ImageButton_BraloNextClick();
    form->Panel_Bralo()->ImageButton_BraloNextClick();
    ASSERT_EQ(form->Panel_Bralo()->Step(), 3);
    QTest::mouseClick(form->Label03, Qt::LeftButton);
    QTest::mouseClick(form->Label01, Qt::LeftButton);
    EXPECT_EQ(form->Panel_Bralo()->Step(), 3);
    EXPECT_TRUE(form->Panel_Bralo()->Panel_Step03->isVisible());
}

TEST_F(ShellWindow, TwoQuickPressesOnNextGoTwoSteps) {
    ShowAndWait();
    QTest::mouseClick(form->Label01, Qt::LeftButton);
    ASSERT_EQ(form->Panel_Bralo()->Step(), 1);
    // Through the window, as the window system delivers them: the second press within
    // the double-click interval arrives as a double click.
    QWidget* next = form->Panel_Bralo()->ImageButton_BraloNext;
    // Sent to the window in window coordinates, so that Qt itself finds the control under the
    // mouse and delivers the second press as a double click. Each press must count as one step,
    // taking the wizard from 1 to 3; a button that ignored double clicks would stop at 2.
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {},
                       next->mapTo(form.get(), next->rect().center()));
    EXPECT_EQ(form->Panel_Bralo()->Step(), 3);
    EXPECT_TRUE(form->Panel_Bralo()->Panel_Step03->isVisible());
}

TEST_F(ShellWindow, AlwaysOnTopTogglesAndTwoClicksReturnToNormal) {
    ShowAndWait();
    const bool states[] = {true, false, true, false};
    for (const bool onTop : states) {
        SCOPED_TRACE(onTop);
        QTest::mouseClick(form->ImageButton_Top, Qt::LeftButton);
        // Qt hides a window when its flags are changed, and flags set afresh could drop the
        // frameless one. That is why each round also checks that the window is still frameless and
        // still on show.
        EXPECT_EQ(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
        EXPECT_TRUE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(form->isVisible());
    }
}

// Without a tray a hidden window could not be brought back by the user, so the button has to
// minimise it. The test skips itself on a desktop with a tray, where this case does not arise.
TEST_F(ShellWindow, MinimizeWithoutTrayMinimizesInsteadOfHiding) {
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "this desktop has a tray";
    ShowAndWait();
    QTest::mouseClick(form->ImageButton_Min, Qt::LeftButton);
    EXPECT_TRUE(form->windowState().testFlag(Qt::WindowMinimized));
    EXPECT_FALSE(form->isHidden());
}

TEST_F(ShellWindow, TrayClickHidesAndShowsTheWindow) {
    ShowAndWait();
    // The handler is called directly, so the test needs no tray. Each call goes by the window's
    // state at that moment, which is why three calls in a row hide, show and hide it.
    form->CoolTrayIconClick();
    EXPECT_TRUE(form->isHidden());
    form->CoolTrayIconClick();
    EXPECT_TRUE(form->isVisible());
    form->CoolTrayIconClick();
    EXPECT_TRUE(form->isHidden());
    // A minimized window is brought back rather than hidden.
    form->showMinimized();
    form->CoolTrayIconClick();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->windowState().testFlag(Qt::WindowMinimized));
}

TEST_F(ShellWindow, CloseButtonClosesTheWindowAndStopsTheEngineAndCountdown) {
    ShowAndWait();
    form->Panel_Bralo()->Timer->start();
    // Zeroed after the window is up, so that stops sent while it was built or shown do not count
    // for the close button.
    EngineRecorder::stops = 0;
    QTest::mouseClick(form->ImageButton_Close, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_GE(EngineRecorder::stops, 1);
    EXPECT_FALSE(form->Panel_Bralo()->Timer->isActive());
}

// One press and where it should end up. A consumed press is taken by the window for dragging and
// reaches no control; otherwise receiver names the one control that must see it, exactly once.
struct Press {
    const char* what;
    QPoint pos;  // in the window
    Qt::MouseButton button;
    bool maximized;
    bool consumed;
    const char* receiver;  // the control that sees the press, if any
};

// Covers both sides of the strip's edge: x = 520 and y = 64 still drag, while x = 521 goes to the
// button beside it. Other mouse buttons, and any press on a maximised window, go through to the
// control.
TEST_F(ShellWindow, PressOnTheTitleStripDragsTheWindowInsteadOfReachingTheControl) {
    ShowAndWait();
    // The title rectangle runs from the window's corner over Image_Title's size
    // (520 x 64), all bounds included; ImageButton_Top starts one pixel right of it.
    const Press presses[] = {
        {"title", {100, 10}, Qt::LeftButton, false, true, nullptr},
        {"right bound", {520, 10}, Qt::LeftButton, false, true, nullptr},
        {"corner", {0, 0}, Qt::LeftButton, false, true, nullptr},
        {"bottom bound", {100, 64}, Qt::LeftButton, false, true, nullptr},
        {"one right of it", {521, 10}, Qt::LeftButton, false, false, "ImageButton_Top"},
        {"right button", {100, 10}, Qt::RightButton, false, false, "Image_Title"},
        {"maximized", {100, 10}, Qt::LeftButton, true, false, "Image_Title"},
    };
    int titleDowns = 0;
    int topDowns = 0;
    QObject::connect(form->Image_Title, &TImage::mouseDown, form.get(), [&] { ++titleDowns; });
    QObject::connect(form->ImageButton_Top, &TImage::mouseDown, form.get(), [&] { ++topDowns; });
    for (const Press& p : presses) {
        SCOPED_TRACE(p.what);
        // The window stays maximised from here on, so this row has to remain the last one in the
        // table.
        if (p.maximized) {
            form->showMaximized();
            ASSERT_TRUE(QTest::qWaitFor([&] { return form->isMaximized(); }, 2000));
        }
        titleDowns = topDowns = 0;
        // Read after any maximising, so it is the position this press starts from. A press and
        // release without movement must leave the window there, even when it began a drag.
        const QPoint before = form->pos();
        // Sent to the window and not to a widget, because the choice between dragging and passing
        // the press on is made before a control gets it.
        QTest::mousePress(form->windowHandle(), p.button, {}, p.pos);
        QTest::mouseRelease(form->windowHandle(), p.button, {}, p.pos);
        const bool reached = titleDowns + topDowns > 0;
        EXPECT_EQ(reached, !p.consumed);
        if (p.receiver) {
            EXPECT_EQ(titleDowns, qstrcmp(p.receiver, "Image_Title") == 0 ? 1 : 0);
            EXPECT_EQ(topDowns, qstrcmp(p.receiver, "ImageButton_Top") == 0 ? 1 : 0);
        }
        EXPECT_EQ(form->pos(), before);
    }
}

TEST_F(ShellWindow, WithoutWindowManagerTheWindowFollowsTheMouse) {
    ShowAndWait();
    QWindow* window = form->windowHandle();
    const QPoint start = form->pos();
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseMove(window, QPoint(130, 30));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->pos() != start; }, 2000));
    // The mouse went from (100, 10) to (130, 30), so the window must have moved by the difference,
    // (30, 20).
    EXPECT_EQ(form->pos(), start + QPoint(30, 20));
    // The release is given in window coordinates. The window has moved along by (30, 20), so the
    // point under the mouse is (100, 10) again.
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(100, 10));
    const QPoint dropped = form->pos();
    // After the release the drag is over, so a further move must leave the window where it was
    // dropped.
    QTest::mouseMove(window, QPoint(200, 40));
    QApplication::processEvents();
    EXPECT_EQ(form->pos(), dropped);
}

TEST_F(ShellWindow, MaximizedWindowTakesTheScreenWithoutTaskbar) {
    ShowAndWait();
    form->showMaximized();
    const QRect screen = form->screen()->geometry();
    // Makes sure the screen has no reserved area, so that filling the screen and filling the
    // available part of it are the same here.
    ASSERT_EQ(form->screen()->availableGeometry(), screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->geometry() == screen; }, 2000));
    // The layout has to follow the new size: the button is 22 pixels wide and stays 8 from the
    // right edge, and Panel_win leaves a border of one pixel on each side.
    EXPECT_EQ(form->ImageButton_Close->x(), screen.width() - 22 - 8);
    EXPECT_EQ(form->Panel_win->size(), screen.size() - QSize(2, 2));
}

// Records the addresses the window asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    // Has to be a slot of a Q_OBJECT class, because QDesktopServices calls it by its name,
    // \"open\". The moc file included at the end of this file supplies what that needs.
    void open(const QUrl& url) { opened.append(url); }
};

TEST_F(ShellWindow, LinksOpenTheSiteAndTheProductPage) {
    ShowAndWait();
    UrlRecorder urls;
    // With handlers for both schemes every link lands in the recorder and no browser is started,
    // whichever scheme the configured addresses use.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &urls, "open");
    const QUrl site(QStringLiteral(CORVANE_SITE_URL));
    const QUrl product(QStringLiteral(CORVANE_PRODUCT_URL));
    ASSERT_EQ(product.path(), QStringLiteral("/products.html"));
    struct Link {
        const char* control;
        QUrl url;
    };
    const Link links[] = {
        {"ImageButton_URL", site},        {"Image_logo", site},
        {"Image_ProductPhoto", product},  {"Image_ProductDoc", product},
        {"ImageButton_Speaker", product}, {"ImageButton_HeadPhone", product},
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.control);
        urls.opened.clear();
        auto* control = Child<TImage>(link.control);
        if (control->isVisible()) {
            QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(2, 2));
        } else {
            // Hidden for good: its click is wired all the same.
            emit control->clicked();
        }
        ASSERT_EQ(urls.opened.size(), 1);
        // The count of one before this makes sure that a single click opens a single page, and not
        // one page for each handler connected to it.
        EXPECT_EQ(urls.opened.front(), link.url);
    }
    // The handlers are registered for the whole process and point at a local object, so they are
    // removed before it goes.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

// The real engine: a looping tone on ALSA's null device.
int StartLoopingTone() {
    // Calls the library directly and not through the LoadFreqLib table, and its callers use no
    // EngineRecorder, so a real playback starts. It returns 0 when the engine takes the start.
    return ::fnKalvrenCreateAndPlay(0, 2, 4, 16, 2, 1, 0.25, 0, 1000, 20, 20000, nullptr);
}

TEST(ShellEngine, ClosingTheWindowWhileATonePlaysStopsTheEngine) {
    auto form = std::make_unique<TForm_Main>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The tone must really be playing before the window closes; otherwise the second start would
    // succeed without proving that close() stopped anything.
    ASSERT_EQ(StartLoopingTone(), 0);
    form->close();
    // An engine still engaged would refuse this start.
    EXPECT_EQ(StartLoopingTone(), 0);
    ::PlayStop();
}

TEST(ShellWarning, EngineWarningIsAModalBoxTitledWithTheApplication) {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool modal = false;
    bool ownerless = false;
    // Queued before the box opens, because ShowEngineWarning does not return until the box is
    // closed. The box's own event loop runs this function, which notes what the box looks like and
    // then presses OK so that the call can return. The checks follow afterwards in the test
    // itself.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        modal = box->isModal();
        // The box must have no parent window, so that a warning can be shown whether or not the
        // main window exists or is visible.
        ownerless = box->parentWidget() == nullptr;
        box->button(QMessageBox::Ok)->click();
    });
    ShowEngineWarning("UnSupported Format.");
    EXPECT_EQ(title, QStringLiteral("Corvane Speaker Tool"));
    EXPECT_EQ(text, QStringLiteral("UnSupported Format."));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(ownerless);
}

TEST(ShellSplash, FramelessCentredAndFilledByItsPicture) {
    TflashForm splash;
    EXPECT_EQ(splash.size(), QSize(352, 69));
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    ASSERT_EQ(splash.picture().size(), QSize(352, 69));
    EXPECT_EQ(splash.geometry().center(), splash.screen()->geometry().center());
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    // Both pictures are converted to the same format first, because QImage also compares formats
    // and a grab need not have the format of the loaded picture. Equal images then mean that the
    // picture fills the window to the last pixel.
    const QImage shown = splash.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage picture = splash.picture().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, picture);
}

// Each test has a directory of its own for the lock and the socket. The tests can therefore share
// the name bralo-test without meeting each other or a copy of the program that is really running.
class ShellSingleInstance : public ::testing::Test {
  protected:
    testfx::TempDir dir;
    QString Dir() const { return QString::fromStdString(dir.path().string()); }
};

// A user the tests are not: nobody. Becoming them, or handing them a directory, takes
// the superuser the tests run as.
constexpr uid_t kOtherUser = 65534;

// The order matters: the groups have to be dropped while the process is still the superuser, since
// after setuid() it may no longer change them. It cannot be undone, so it is called only in a
// forked child.
bool BecomeOtherUser() {
    return setgroups(0, nullptr) == 0 && setgid(kOtherUser) == 0 && setuid(kOtherUser) == 0;
}

sockaddr_un Address(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // Copies at most one byte less than the field holds. The structure was zeroed, so the path
    // always ends in a zero byte; a longer path would be cut off, which the short temporary
    // directories here avoid.
    std::memcpy(address.sun_path, native.constData(),
                std::min(sizeof address.sun_path - 1, static_cast<size_t>(native.size())));
    return address;
}

// Waits for the child and collects it. The result is -1 if waiting fails or the child was ended by
// a signal, so neither can be taken for a real exit code, which is never negative.
int ExitCode(pid_t child) {
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ShellSingleInstance, SecondStartAsksTheFirstToShowItsWindow) {
    int activations = 0;
    auto first = std::make_unique<SingleInstance>(QStringLiteral("bralo-test"), Dir());
    // True means that this copy is the one to run; the function given is called each time a later
    // start asks for the window.
    ASSERT_TRUE(first->Claim([&] { ++activations; }));

    SingleInstance second(QStringLiteral("bralo-test"), Dir());
    // False means that a running copy was reached and this one should end. Its own function must
    // not be called, since it never becomes the copy that listens.
    EXPECT_FALSE(second.Claim([] { FAIL() << "the second copy must not listen"; }));
    // The first copy lives on this thread, so it needs the event loop that qWaitFor runs to take
    // up the request.
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 3000));

    // Once the first copy is gone the next start runs.
    first.reset();
    SingleInstance third(QStringLiteral("bralo-test"), Dir());
    EXPECT_TRUE(third.Claim({}));
}

// bralo --measure started beside a running copy: the copy shows its window and is handed
// the request; a plain start hands none.
TEST_F(ShellSingleInstance, ASecondStartsRequestReachesTheFirst) {
    int activations = 0;
    QList<QByteArray> requests;
    SingleInstance first(QStringLiteral("bralo-test"), Dir());
    // Set before Claim(), so that no request can arrive while there is nobody to take it.
    first.setOnRequest([&](const QByteArray& request) { requests << request; });
    ASSERT_TRUE(first.Claim([&] { ++activations; }));

    SingleInstance measuring(QStringLiteral("bralo-test"), Dir());
    // Has to be set before Claim(), which hands the request over to the running copy.
    measuring.setRequest(QByteArrayLiteral("measure"));
    EXPECT_FALSE(measuring.Claim({}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 3000));
    EXPECT_EQ(requests, QList<QByteArray>{QByteArrayLiteral("measure")});

    SingleInstance plain(QStringLiteral("bralo-test"), Dir());
    EXPECT_FALSE(plain.Claim({}));
    // Waiting for the second activation first shows that the plain start was dealt with, so the
    // unchanged number of requests is its result and not just a reading taken too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations == 2; }, 3000));
    EXPECT_EQ(requests.size(), 1);
}

// A later start (bralo --measure) from a thread of its own, so that the running copy's
// event loop, here the test's, runs meanwhile.
void StartBeside(const QString& directory) {
    // Made, used and destroyed on the calling thread. Claim()'s result is not passed on; the test
    // learns from the first copy's activation whether the start got through. The 30 seconds leave
    // room for a loaded machine.
    SingleInstance later(QStringLiteral("bralo-test"), directory);
    later.setRequest(QByteArrayLiteral("measure"));
    later.Claim({}, 30000);
}

// Many connections that say nothing hold up neither the window nor a real start: the
// start is answered while they still wait, the newest of them kept open, the oldest
// beyond the cap closed.
TEST_F(ShellSingleInstance, ALaterStartIsAnsweredWhileIdleConnectionsWait) {
    constexpr int kIdle = 100;
    // The test means nothing unless there are more silent connections than the cap, so a larger
    // cap has to fail at compile time and not pass unnoticed.
    static_assert(kIdle > static_cast<int>(SingleInstance::kMaxPending));
    int activations = 0;
    QList<QByteArray> requests;
    SingleInstance first(QStringLiteral("bralo-test"), Dir());
    // Longer than the test runs, however loaded the machine: none times out meanwhile.
    first.setRequestWait(std::chrono::minutes(5));
    first.setOnRequest([&](const QByteArray& request) { requests << request; });
    ASSERT_TRUE(first.Claim([&] { ++activations; }));

    testfx::IdleConnections idle(first.socketPath().toStdString(), kIdle);
    // Runs the event loop until all connections are up. It also stops on a failure, so that a
    // failed connection is reported at once and not after the full minute.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle.Connected() == kIdle || idle.Failed(); }, 60000))
        << idle.Connected();
    ASSERT_FALSE(idle.Failed());
    std::thread later(StartBeside, Dir());
    const bool answered = QTest::qWaitFor([&] { return activations == 1; }, 60000);
    // Joined before the result is asserted: a fatal assertion leaves the function, and destroying
    // a thread that has not been joined ends the whole program.
    later.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(requests, QList<QByteArray>{QByteArrayLiteral("measure")});
    EXPECT_EQ(activations, 1) << "a silent connection counts as no start";
    // The later start may have been taken before it wrote, and waited among them.
    EXPECT_GE(idle.StillOpen(), static_cast<int>(SingleInstance::kMaxPending) - 1);
    // Connection 0 was the first one opened and must have been pushed out by the cap; the last,
    // number 99, is among the newest and must still be open.
    EXPECT_TRUE(idle.ClosedByServer(0));
    EXPECT_FALSE(idle.ClosedByServer(kIdle - 1));
}

// A connection silent past its wait is closed unanswered; the next start is answered.
TEST_F(ShellSingleInstance, ASilentConnectionIsClosedAfterItsWaitUnanswered) {
    int activations = 0;
    SingleInstance first(QStringLiteral("bralo-test"), Dir());
    // Short, so that the connections run out of time within the test. None of them ever sends
    // anything, so only this limit can close them.
    first.setRequestWait(std::chrono::milliseconds(300));
    ASSERT_TRUE(first.Claim([&] { ++activations; }));

    testfx::IdleConnections idle(first.socketPath().toStdString(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle.Connected() == 3 || idle.Failed(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle.StillOpen() == 0; }, 30000));
    // By now all three connections have been closed, so any activation they could cause would have
    // been counted.
    EXPECT_EQ(activations, 0);

    SingleInstance second(QStringLiteral("bralo-test"), Dir());
    EXPECT_FALSE(second.Claim({}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 30000));
}

TEST_F(ShellSingleInstance, LockOfADeadCopyDoesNotKeepTheProgramFromStarting) {
    const QString lockPath = QDir(Dir()).filePath(QStringLiteral("bralo-test.lock"));
    // A process that has ended: its number is free.
    testfx::Process gone({"true"});
    // The number is read before the process is waited for, and is used only as the text of a lock
    // whose owner has gone.
    const qint64 deadPid = gone.pid();
    ASSERT_NE(gone.Wait(std::chrono::milliseconds(5000)), -1);
    QFile lock(lockPath);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // Three lines: process number, program name and host name. Name and host are those of this
    // process, so the dead process number is the only thing that marks the lock as left behind.
    lock.write(QByteArray::number(deadPid) + "\n" + QCoreApplication::applicationName().toUtf8() +
               "\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    // A socket file left behind as well.
    QFile socketFile(QDir(Dir()).filePath(QStringLiteral("bralo-test.socket")));
    // An ordinary empty file in the socket's place. Nothing listens on it, yet its name is taken,
    // so the new copy has to clear it away before it can listen there itself.
    ASSERT_TRUE(socketFile.open(QIODevice::WriteOnly));
    socketFile.close();

    int activations = 0;
    SingleInstance instance(QStringLiteral("bralo-test"), Dir());
    // Must succeed on the first call, without the user having to remove the old files.
    EXPECT_TRUE(instance.Claim([&] { ++activations; }));
    // The lock now names this process, for copies that judge it by its text.
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    EXPECT_EQ(lock.readLine().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
    lock.close();
    // It listens in place of the dead copy: a later start reaches it.
    SingleInstance later(QStringLiteral("bralo-test"), Dir());
    EXPECT_FALSE(later.Claim({}, 1000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 3000));
}

TEST_F(ShellSingleInstance, WithoutAPlaceForTheLockTheProgramStillStarts) {
    ::testing::internal::CaptureStderr();
    // The parent directory is missing too, so the directory cannot simply be created. The guard
    // then only writes a warning and lets the program run, since failing to start would be worse
    // than a possible second copy.
    SingleInstance instance(QStringLiteral("bralo-test"),
                            Dir() + QStringLiteral("/missing/deeper"));
    EXPECT_TRUE(instance.Claim({}, 1000));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("/missing/deeper cannot be made"),
              std::string::npos);
}

// Where the lock and the socket go without a directory given: a directory of the user's
// own, never one another user made or may write to.
TEST_F(ShellSingleInstance, TheDefaultDirectoryIsTheUsersOwnOrNone) {
    if (geteuid() != 0)
        GTEST_SKIP() << "handing a directory to another user takes the superuser";
    // Runtime is the state of XDG_RUNTIME_DIR, Fallback is what already stands at the path in the
    // temporary directory, and Lands is where the lock must end up. An unusable runtime directory
    // leads on to the fallback; an unusable fallback leads nowhere.
    enum class Runtime { Unset, Private, OtherOwner, OpenToOthers };
    enum class Fallback { Absent, OtherOwner, OpenToOthers, SymbolicLink, File };
    enum class Lands { InRuntime, InTemp, Nowhere };
    const struct {
        const char* name;
        Runtime runtime;
        Fallback fallback;
        Lands lands;
        const char* said;  // on stderr when it lands nowhere
    } cases[] = {
        {"no runtime directory", Runtime::Unset, Fallback::Absent, Lands::InTemp, nullptr},
        {"another user's directory in its place", Runtime::Unset, Fallback::OtherOwner,
         Lands::Nowhere, "belongs to another user"},
        {"a directory everyone may write to in its place", Runtime::Unset, Fallback::OpenToOthers,
         Lands::Nowhere, "may be written to by other users"},
        {"a symbolic link in its place", Runtime::Unset, Fallback::SymbolicLink, Lands::Nowhere,
         "is not a directory"},
        {"a file in its place", Runtime::Unset, Fallback::File, Lands::Nowhere,
         "is not a directory"},
        {"a private runtime directory", Runtime::Private, Fallback::Absent, Lands::InRuntime,
         nullptr},
        {"another user's runtime directory", Runtime::OtherOwner, Fallback::Absent, Lands::InTemp,
         nullptr},
        {"a runtime directory everyone may write to", Runtime::OpenToOthers, Fallback::Absent,
         Lands::InTemp, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testfx::TempDir temp;
        const std::string runtime = temp.PrivateDir("runtime");
        // The fallback's name carries the user's number, so different users get different paths in
        // a shared temporary directory. The test has to build the same name as the program to put
        // something in its place beforehand.
        const std::string fallback = temp / ("corvane-speaker-tool-" + std::to_string(getuid()));
        // Points the temporary directory at this case's own one, so that nothing is looked for or
        // left in the real one. Both settings are undone at the end of each round.
        testfx::ScopedEnv tmpdir("TMPDIR", temp.path().string());
        testfx::ScopedEnv xdg("XDG_RUNTIME_DIR", c.runtime == Runtime::Unset ? "" : runtime);
        if (c.runtime == Runtime::OtherOwner) {
            ASSERT_EQ(chown(runtime.c_str(), kOtherUser, kOtherUser), 0);
        }
        if (c.runtime == Runtime::OpenToOthers) {
            // World-writable with the sticky bit, as a shared temporary directory usually is. The
            // bit keeps others from removing files but not from adding them, so the directory must
            // still be turned down.
            ASSERT_EQ(chmod(runtime.c_str(), 01777), 0);
        }
        switch (c.fallback) {
            case Fallback::Absent:
                break;
            case Fallback::OtherOwner:
                // PrivateDir() takes a name inside the temporary directory, so the part after the
                // last slash is cut out of the full path.
                temp.PrivateDir(fallback.substr(fallback.rfind('/') + 1));
                ASSERT_EQ(chown(fallback.c_str(), kOtherUser, kOtherUser), 0);
                break;
            case Fallback::OpenToOthers:
                temp.PrivateDir(fallback.substr(fallback.rfind('/') + 1));
                ASSERT_EQ(chmod(fallback.c_str(), 0777), 0);
                break;
            case Fallback::SymbolicLink:
                // The link points at a private directory of the user's own, so its target would be
                // acceptable. Only the link itself can be the reason for the refusal.
                ASSERT_EQ(symlink(runtime.c_str(), fallback.c_str()), 0);
                break;
            case Fallback::File:
                testfx::WriteFile(fallback, "");
                break;
        }
        // lstat() looks at a link itself and not at its target. In the cases with nothing there it
        // fails and the structure stays zero, but those cases never reach the comparison below.
        struct stat before {};
        lstat(fallback.c_str(), &before);

        ::testing::internal::CaptureStderr();
        int activations = 0;
        SingleInstance first(QStringLiteral("bralo-test"));
        // True in every case: where the lock cannot be placed, the program starts without the
        // guard and does not refuse to run.
        EXPECT_TRUE(first.Claim([&] { ++activations; }, 1000));
        const std::string said = ::testing::internal::GetCapturedStderr();

        // When the lock lands nowhere, directory() still names the fallback, which is the path the
        // message on stderr complains about.
        const QString expected = QString::fromStdString(
            c.lands == Lands::InRuntime ? runtime + "/corvane-speaker-tool" : fallback);
        EXPECT_EQ(first.directory(), expected);
        if (c.lands == Lands::Nowhere) {
            EXPECT_NE(said.find(expected.toStdString() + " " + c.said), std::string::npos) << said;
            // Nothing may have been put there. For the symbolic link this follows the link, so it
            // also shows that nothing was written into the directory behind it.
            EXPECT_FALSE(QFile::exists(first.lockPath()));
            EXPECT_FALSE(QFile::exists(first.socketPath()));
            // Left as it was found.
            struct stat after {};
            lstat(fallback.c_str(), &after);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
            // There is no lock in this case, so there is no guard to try with a second copy.
            continue;
        }
        EXPECT_EQ(said, "");
        struct stat made {};
        ASSERT_EQ(lstat(expected.toLocal8Bit().constData(), &made), 0);
        EXPECT_TRUE(S_ISDIR(made.st_mode));
        // The mask leaves out the file type and keeps the permissions with the set-id and sticky
        // bits. Exactly 0700 must remain: full access for the owner and none for anyone else.
        EXPECT_EQ(made.st_mode & 07777, 0700u);
        EXPECT_EQ(made.st_uid, getuid());
        EXPECT_TRUE(QFile::exists(first.lockPath()));
        // The guard holds there.
        SingleInstance second(QStringLiteral("bralo-test"));
        EXPECT_FALSE(second.Claim({}, 1000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 3000));
    }
}

TEST_F(ShellSingleInstance, AnotherUsersSocketIsNotTakenForTheRunningCopy) {
    if (geteuid() != 0)
        GTEST_SKIP() << "listening as another user takes the superuser";
    // Not claimed yet; at first it only supplies the paths of the lock and the socket that the
    // test sets up against it.
    SingleInstance start(QStringLiteral("bralo-test"), Dir());
    // The lock held as a running copy holds it.
    const int lock = open(start.lockPath().toLocal8Bit().constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    // A flock belongs to the opened file and not to the process, so this one also stands in the
    // way of the copy that tries to lock the file in this same process.
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    // The child reports over this pipe: 'r' once it listens, then 'c' when somebody has connected
    // or 'e' when accept() failed.
    int told[2];
    ASSERT_EQ(pipe(told), 0);
    // Worked out before the fork, so that the child needs only plain system calls and touches
    // nothing of Qt.
    const sockaddr_un address = Address(start.socketPath());
    const pid_t listener = fork();
    ASSERT_GE(listener, 0);
    if (listener == 0) {
        // Bound where only this user may bind, listening as nobody: the credentials the
        // socket answers with are those of listen().
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            !BecomeOtherUser() || listen(fd, 8) != 0)
            _exit(1);
        const char ready = 'r';
        // The child leaves with _exit() throughout, so it never runs on into the rest of the tests
        // or their clean-up.
        if (write(told[1], &ready, 1) != 1)
            _exit(1);
        const int peer = accept(fd, nullptr, nullptr);
        const char reached = peer >= 0 ? 'c' : 'e';
        _exit(write(told[1], &reached, 1) == 1 ? 0 : 1);
    }
    char got = 0;
    // Blocks until the child is listening. Without this the claim could come too early and fail to
    // connect, which would pass for a refusal.
    ASSERT_EQ(read(told[0], &got, 1), 1);
    ASSERT_EQ(got, 'r');

    ::testing::internal::CaptureStderr();
    // The lock is held, but the listener is another user, so it is not taken for the running copy
    // and this start goes ahead with a message.
    EXPECT_TRUE(start.Claim({}, 2000));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(start.socketPath().toStdString() + " belongs to another user"),
              std::string::npos)
        << said;
    // It was reached and judged, not missed.
    EXPECT_EQ(read(told[0], &got, 1), 1);
    EXPECT_EQ(got, 'c');
    // Ends the child in case it has not finished. Its number cannot have passed to another
    // process, because it is only given up by the waitpid() that follows.
    kill(listener, SIGKILL);
    waitpid(listener, nullptr, 0);
    close(told[0]);
    close(told[1]);
    // The child had inherited this descriptor, so the lock is released only now that the child is
    // gone and the last one is closed.
    close(lock);
}

TEST_F(ShellSingleInstance, AnotherUserWhoReachesTheSocketCannotAskForTheWindow) {
    if (geteuid() != 0)
        GTEST_SKIP() << "connecting as another user takes the superuser";
    int activations = 0;
    SingleInstance first(QStringLiteral("bralo-test"), Dir());
    ASSERT_TRUE(first.Claim([&] { ++activations; }));
    // As if the directory and the socket had been opened to everyone.
    ASSERT_EQ(chmod(Dir().toLocal8Bit().constData(), 0711), 0);
    // With the directory open for passing through and the socket open for writing, the file
    // permissions no longer keep the stranger out. Only the running copy's own check of who is
    // connecting is left.
    ASSERT_EQ(chmod(first.socketPath().toLocal8Bit().constData(), 0666), 0);
    const sockaddr_un address = Address(first.socketPath());
    const pid_t stranger = fork();
    ASSERT_GE(stranger, 0);
    if (stranger == 0) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        // Exits with 0 only if it both became the other user and connected, so the test cannot
        // pass because the stranger never got as far as the socket.
        _exit(BecomeOtherUser() &&
                      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
                  ? 0
                  : 1);
    }
    ASSERT_EQ(ExitCode(stranger), 0) << "the stranger did not reach the socket";
    // Runs the event loop for a while, so that the first copy takes up the connection. An
    // activation that must not happen can only be waited for.
    QTest::qWait(300);
    EXPECT_EQ(activations, 0);
    // The same user still can.
    SingleInstance second(QStringLiteral("bralo-test"), Dir());
    EXPECT_FALSE(second.Claim({}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 3000));
}

}  // namespace

int main(int argc, char** argv) {
    // Set before the application object is made, since Qt chooses its platform then. Offscreen
    // needs no display, and the drag and maximise tests rely on its having no window manager.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A device already chosen in the environment is kept; otherwise sound goes to ALSA's null
    // device, so the tests that use the real engine need no sound card.
    if (qEnvironmentVariableIsEmpty("KALVREN_ALSA_DEVICE"))
        qputenv("KALVREN_ALSA_DEVICE", "null");
    // One application object serves all tests, as Qt allows only one at a time. It takes its own
    // options out of argv before GoogleTest reads the rest.
    QApplication app(argc, argv);
    // Has to come before the first use of a resource path, such as the window icon below and the
    // pictures each window loads.
    CorvaneInitResources();
    // The warning box test expects this name as the title of the box.
    QApplication::setApplicationDisplayName(QStringLiteral("Corvane Speaker Tool"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/corvane-speaker-tool-48.png")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "test_shell_window.moc"
