// The main window's tray icon on a real X server against a real tray host: trayer, an
// XEmbed system tray, in a private Xvfb. Every click goes through the X server (the XTest
// extension), so it takes the way a user's click takes: the button under the pointer,
// the docked icon window inside the tray, the window mapped or unmapped by the server.
// The last tests run the program itself (bralo) through a break-in run to its end.
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvane_config.h"
#include "corvane_resources.h"
#include "generatorPanel.h"
#include "kalvren.h"
#include "mainForm.h"
#include "process.h"
#include "pulse_server.h"
#include "wizardPanel.h"
#include "xComponent.h"
#include "xvfb_server.h"

namespace {

std::string gDisplay;

// libxcb's XTest binding is not part of the build's packages; the one request needed
// (FakeInput) is sent the way that binding sends it.
xcb_extension_t gXTestExtension = {"XTEST", 0};
constexpr uint8_t kXTestFakeInput = 2;

struct XTestFakeInputRequest {
    uint8_t majorOpcode;
    uint8_t minorOpcode;
    uint16_t length;
    uint8_t type;
    uint8_t detail;
    uint8_t pad0[2];
    uint32_t time;
    xcb_window_t root;
    uint8_t pad1[8];
    int16_t rootX;
    int16_t rootY;
    uint8_t pad2[7];
    uint8_t deviceid;
};
static_assert(sizeof(XTestFakeInputRequest) == 36);

// A second client of the test's X server: what the server itself says about windows,
// and input injected as if from the pointer.
class XClient {
  public:
    explicit XClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_))
            throw std::runtime_error("cannot connect to " + display);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        pidAtom_ = Atom("_NET_WM_PID");
    }
    ~XClient() { xcb_disconnect(c_); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool HasXTest() {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &gXTestExtension);
        return ext && ext->present;
    }

    uint8_t MapState(xcb_window_t w) {
        xcb_get_window_attributes_reply_t* r =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        const uint8_t state = r ? r->map_state : uint8_t{XCB_MAP_STATE_UNMAPPED};
        std::free(r);
        return state;
    }

    // The docked icon of process `pid`: a window carrying that process id somewhere
    // inside a top-level window of the tray host (window class "trayer").
    std::optional<xcb_window_t> IconDockedInTrayer(uint32_t pid) {
        for (const xcb_window_t top : Children(root_)) {
            if (WmClass(top) != "trayer")
                continue;
            if (const auto icon = FindByPid(top, pid))
                return icon;
        }
        return std::nullopt;
    }

    // A viewable top-level window of process `pid` that has the given size.
    std::optional<xcb_window_t> ViewableTopLevel(uint32_t pid, const QSize& size) {
        for (const xcb_window_t top : Children(root_)) {
            if (Pid(top) == pid && MapState(top) == XCB_MAP_STATE_VIEWABLE &&
                RootRect(top).size() == size)
                return top;
        }
        return std::nullopt;
    }

    // The window's rectangle in root coordinates.
    QRect RootRect(xcb_window_t w) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
        QRect rect;
        if (g && t)
            rect = QRect(t->dst_x, t->dst_y, g->width, g->height);
        std::free(g);
        std::free(t);
        return rect;
    }

    // Moves the pointer to `rootPos` and presses and releases a button there (1 the left
    // one, 3 the right one).
    void Click(const QPoint& rootPos, uint8_t button = 1) {
        FakeInput(XCB_MOTION_NOTIFY, 0, rootPos);
        FakeInput(XCB_BUTTON_PRESS, button, rootPos);
        FakeInput(XCB_BUTTON_RELEASE, button, rootPos);
        // A round trip: the server has handled the input once it answers.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

  private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(r);
        return atom;
    }

    std::vector<xcb_window_t> Children(xcb_window_t w) {
        std::vector<xcb_window_t> out;
        if (xcb_query_tree_reply_t* r = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr)) {
            const xcb_window_t* kids = xcb_query_tree_children(r);
            out.assign(kids, kids + xcb_query_tree_children_length(r));
            std::free(r);
        }
        return out;
    }

    // The class part of WM_CLASS (instance and class, each ending in a zero byte).
    std::string WmClass(xcb_window_t w) {
        std::string value = StringProperty(w, XCB_ATOM_WM_CLASS);
        const auto split = value.find('\0');
        if (split == std::string::npos)
            return {};
        value = value.substr(split + 1);
        return value.substr(0, value.find('\0'));
    }

    std::string StringProperty(xcb_window_t w, xcb_atom_t property) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, property, XCB_ATOM_STRING, 0, 256), nullptr);
        std::string out;
        if (r) {
            out.assign(static_cast<const char*>(xcb_get_property_value(r)),
                       static_cast<size_t>(xcb_get_property_value_length(r)));
            std::free(r);
        }
        return out;
    }

    // The process that says it owns the window (_NET_WM_PID).
    std::optional<uint32_t> Pid(xcb_window_t w) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<uint32_t> pid;
        if (r && xcb_get_property_value_length(r) == 4)
            pid = *static_cast<const uint32_t*>(xcb_get_property_value(r));
        std::free(r);
        return pid;
    }

    std::optional<xcb_window_t> FindByPid(xcb_window_t w, uint32_t pid) {
        for (const xcb_window_t child : Children(w)) {
            if (Pid(child) == pid)
                return child;
            if (const auto found = FindByPid(child, pid))
                return found;
        }
        return std::nullopt;
    }

    void FakeInput(uint8_t type, uint8_t detail, const QPoint& rootPos) {
        static const xcb_protocol_request_t request = {2, &gXTestExtension, kXTestFakeInput, 1};
        XTestFakeInputRequest out{};
        out.type = type;
        out.detail = detail;
        out.root = root_;
        out.rootX = static_cast<int16_t>(rootPos.x());
        out.rootY = static_cast<int16_t>(rootPos.y());
        // xcb fills the header and may use the two entries before the ones it is given.
        iovec parts[4] = {};
        parts[2].iov_base = &out;
        parts[2].iov_len = sizeof out;
        xcb_send_request(c_, 0, parts + 2, &request);
        xcb_flush(c_);
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
};

const char* MapStateName(uint8_t state) {
    switch (state) {
        case XCB_MAP_STATE_UNMAPPED:
            return "unmapped";
        case XCB_MAP_STATE_UNVIEWABLE:
            return "unviewable";
        default:
            return "viewable";
    }
}

class TrayOnX : public ::testing::Test {
  protected:
    void SetUp() override {
        x = std::make_unique<XClient>(gDisplay);
        ASSERT_TRUE(x->HasXTest()) << "the X server offers no XTest extension";
    }
    void TearDown() override {
        form.reset();
        trayHost.reset();
        // The next test starts with no tray: Qt must have seen this one go.
        EXPECT_TRUE(QTest::qWaitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 5000))
            << "Qt still sees a tray after its host ended";
    }

    void StartTrayHost() {
        trayHost = std::make_unique<testfx::Process>(
            std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                     "pixel", "--width", "100", "--height", "24"},
            testfx::EnvOverrides{{"DISPLAY", gDisplay}}, dir / "trayer.log");
    }

    // This process's icon once trayer shows it docked, or nothing after 10 s.
    std::optional<xcb_window_t> DockedIcon() {
        std::optional<xcb_window_t> icon;
        const bool docked = QTest::qWaitFor(
            [&] {
                icon = x->IconDockedInTrayer(static_cast<uint32_t>(getpid()));
                return icon && x->MapState(*icon) == XCB_MAP_STATE_VIEWABLE;
            },
            10000);
        return docked ? icon : std::nullopt;
    }

    void ShowWindow() {
        form = std::make_unique<TForm_Main>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // Qt makes the second of two presses within the double-click interval a double
    // click, which the icon does not take as a click.
    void Click(const QPoint& rootPos) {
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        x->Click(rootPos);
    }

    uint8_t WindowMapState() { return x->MapState(static_cast<xcb_window_t>(form->winId())); }

    QPoint MinButtonCentre() {
        return form->ImageButton_Min->mapToGlobal(form->ImageButton_Min->rect().center());
    }

    testfx::TempDir dir;
    std::unique_ptr<XClient> x;
    std::unique_ptr<testfx::Process> trayHost;
    std::unique_ptr<TForm_Main> form;
};

TEST_F(TrayOnX, IconDocksInTheTrayHostAndClicksHideAndShowTheWindow) {
    StartTrayHost();
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
        << testfx::ReadFile(dir / "trayer.log");
    ShowWindow();

    const std::optional<xcb_window_t> icon = DockedIcon();
    ASSERT_TRUE(icon) << "the tray icon did not dock in trayer";
    const QRect iconRect = x->RootRect(*icon);
    ASSERT_FALSE(iconRect.isEmpty());

    enum Target { kMinButton, kTrayIcon };
    const struct {
        const char* what;
        Target target;
        uint8_t mapState;
    } kSteps[] = {
        {"the minimize button hides the window", kMinButton, XCB_MAP_STATE_UNMAPPED},
        {"a click on the icon shows it", kTrayIcon, XCB_MAP_STATE_VIEWABLE},
        {"a second click hides it", kTrayIcon, XCB_MAP_STATE_UNMAPPED},
        {"a third click shows it again", kTrayIcon, XCB_MAP_STATE_VIEWABLE},
        {"and minimize hides it once more", kMinButton, XCB_MAP_STATE_UNMAPPED},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.what);
        Click(step.target == kMinButton ? MinButtonCentre() : iconRect.center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return WindowMapState() == step.mapState; }, 5000))
            << "window " << MapStateName(WindowMapState()) << ", want "
            << MapStateName(step.mapState);
        EXPECT_EQ(form->isVisible(), step.mapState == XCB_MAP_STATE_VIEWABLE);
        EXPECT_FALSE(form->isMinimized());
        // The icon stays in the tray whatever the window does.
        EXPECT_EQ(x->MapState(*icon), XCB_MAP_STATE_VIEWABLE);
    }
}

TEST_F(TrayOnX, WindowHiddenInTheTrayComesBackWhenTheTrayHostEnds) {
    StartTrayHost();
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
        << testfx::ReadFile(dir / "trayer.log");
    ShowWindow();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto icon = x->IconDockedInTrayer(static_cast<uint32_t>(getpid()));
            return icon && x->MapState(*icon) == XCB_MAP_STATE_VIEWABLE;
        },
        10000));
    Click(MinButtonCentre());
    ASSERT_TRUE(QTest::qWaitFor([&] { return WindowMapState() == XCB_MAP_STATE_UNMAPPED; }, 5000));
    // Hidden, with the tray still there, it stays hidden.
    QTest::qWait(600);
    EXPECT_FALSE(form->isVisible());

    trayHost->Stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return WindowMapState() == XCB_MAP_STATE_VIEWABLE; }, 5000))
        << "window " << MapStateName(WindowMapState());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
}

TEST_F(TrayOnX, ClosedInTheTrayTheWindowStaysClosedWhenTheTrayHostEnds) {
    StartTrayHost();
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
    ShowWindow();
    form->ImageButton_MinClick();
    ASSERT_FALSE(form->isVisible());
    // As the end of a break-in run closes it.
    form->close();
    trayHost->Stop();
    QTest::qWait(600);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(TrayOnX, WithoutATrayHostMinimizeLeavesTheWindowReachable) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    ShowWindow();
    ASSERT_EQ(WindowMapState(), XCB_MAP_STATE_VIEWABLE);

    Click(MinButtonCentre());
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->isMinimized(); }, 5000));
    // Hidden, nothing could bring the window back; minimized, it is the window manager's
    // to iconify, and with none on this server it stays on screen.
    QTest::qWait(200);
    EXPECT_EQ(WindowMapState(), XCB_MAP_STATE_VIEWABLE) << MapStateName(WindowMapState());
    EXPECT_TRUE(form->isVisible());

    // A tray host that comes later docks the icon, and its click restores the window.
    StartTrayHost();
    const std::optional<xcb_window_t> icon = DockedIcon();
    ASSERT_TRUE(icon);
    Click(x->RootRect(*icon).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isMinimized(); }, 5000));
    EXPECT_EQ(WindowMapState(), XCB_MAP_STATE_VIEWABLE);
}

// The tray menu a desktop expects, from a right click on the docked icon: show or hide
// the window, Stop while something plays, the sound outputs, the measurement, Quit.
TEST_F(TrayOnX, TheTrayMenuShowsOrHidesTheWindowStopsWhatPlaysAndQuits) {
    StartTrayHost();
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
        << testfx::ReadFile(dir / "trayer.log");
    ShowWindow();
    const std::optional<xcb_window_t> icon = DockedIcon();
    ASSERT_TRUE(icon);
    const QPoint iconCentre = x->RootRect(*icon).center();
    const auto openMenu = [&] {
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        x->Click(iconCentre, 3);
        return QTest::qWaitFor([&] { return form->TrayMenu->isVisible(); }, 5000);
    };
    const auto entries = [&] {
        QStringList texts;
        for (const QAction* action : form->TrayMenu->actions()) {
            if (action->isVisible() && !action->isSeparator())
                texts << action->text();
        }
        return texts.join(QLatin1Char('|')).toStdString();
    };
    const auto choose = [&](QAction* action) {
        x->Click(form->TrayMenu->mapToGlobal(form->TrayMenu->actionGeometry(action).center()));
        return QTest::qWaitFor([&] { return !form->TrayMenu->isVisible(); }, 5000);
    };

    const struct {
        const char* entries;
        uint8_t mapState;
    } toggles[] = {
        {"Hide window|Sound output|Measure speakers\u2026|Quit", XCB_MAP_STATE_UNMAPPED},
        {"Show window|Sound output|Measure speakers\u2026|Quit", XCB_MAP_STATE_VIEWABLE}};
    for (const auto& t : toggles) {
        SCOPED_TRACE(t.entries);
        ASSERT_TRUE(openMenu());
        EXPECT_EQ(t.entries, entries());
        ASSERT_TRUE(choose(form->ShowAction));
        EXPECT_TRUE(QTest::qWaitFor([&] { return WindowMapState() == t.mapState; }, 5000));
    }
    EXPECT_EQ(form->findChild<QAction*>(QStringLiteral("MeasureAction")), form->MeasureAction);
    bool measureAsked = false;
    QObject::connect(form.get(), &TForm_Main::measureRequested, [&] { measureAsked = true; });
    ASSERT_TRUE(openMenu());
    ASSERT_TRUE(choose(form->MeasureAction));
    EXPECT_TRUE(QTest::qWaitFor([&] { return measureAsked; }, 5000));

    form->Label02Click();
    form->Panel_Generator()->ImageButton_FreqClick();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return fnKalvrenGetOutputState() == KALVREN_OUTPUT_PLAYING; }, 5000));
    ASSERT_TRUE(openMenu());
    EXPECT_EQ("Hide window|Stop|Sound output|Measure speakers\u2026|Quit", entries());
    ASSERT_TRUE(choose(form->StopAction));
    EXPECT_TRUE(
        QTest::qWaitFor([] { return fnKalvrenGetOutputState() == KALVREN_OUTPUT_IDLE; }, 5000));
    EXPECT_FALSE(form->Panel_Generator()->Running());

    bool closed = false;
    QObject::connect(form.get(), &TForm_Main::closed, [&] { closed = true; });
    ASSERT_TRUE(openMenu());
    ASSERT_TRUE(choose(form->QuitAction));
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, 5000));
}

// The program itself, started as a user starts it. Its wizard's clock runs 2160 times
// faster than the real one, so that a three-hour run ends within five seconds.
// Without a tray, the same "Sound output" menu from a right click on the bottom strip's
// speaker icon, whose left click still opens its link.
TEST_F(TrayOnX, WithoutATrayTheSpeakerIconOpensTheSoundOutputMenu) {
    ShowWindow();
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    const QPoint speaker =
        form->ImageButton_Speaker->mapToGlobal(form->ImageButton_Speaker->rect().center());
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    x->Click(speaker, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->OutputMenu->isVisible(); }, 5000));
    ASSERT_FALSE(form->OutputMenu->actions().isEmpty());
    EXPECT_EQ(form->OutputMenu->actions().front()->text().toStdString(), "Default output");
    EXPECT_TRUE(form->OutputMenu->actions().front()->isChecked());
    form->OutputMenu->hide();
}

class ProgramOnX : public TrayOnX {
  protected:
    void SetUp() override {
        TrayOnX::SetUp();
        // The same window, built in this process, tells where the program's controls stand.
        form = std::make_unique<TForm_Main>();
    }

    std::unique_ptr<testfx::Process> StartBralo(const std::string& log) {
        return std::make_unique<testfx::Process>(
            std::vector<std::string>{BRALO_PATH},
            testfx::EnvOverrides{
                {"BRALO_CLOCK_SCALE", "2160"},
                // Keeps the run's sleep inhibitor away from the machine's own logind.
                {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "no-system-bus")}},
            dir / log);
    }

    std::optional<xcb_window_t> WaitForMainWindow(testfx::Process& program) {
        const auto pid = static_cast<uint32_t>(program.pid());
        std::optional<xcb_window_t> window;
        const bool shown = QTest::qWaitFor(
            [&] {
                window = x->ViewableTopLevel(pid, form->size());
                return window.has_value();
            },
            15000);
        return shown ? window : std::nullopt;
    }

    void ClickControl(xcb_window_t window, const QWidget* control) {
        Click(x->RootRect(window).topLeft() + control->mapTo(form.get(), control->rect().center()));
    }
};

TEST_F(ProgramOnX, CloseThisSoftwareEndsTheProgramAtTheRunsEndWhereverItsWindowIs) {
    enum class Where { Shown, Minimized, HiddenInTheTray };
    const struct {
        const char* name;
        Where where;
    } cases[] = {
        {"shown", Where::Shown},
        // No tray host yet: the minimize button minimizes.
        {"minimized", Where::Minimized},
        {"hidden in the tray", Where::HiddenInTheTray},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.where == Where::HiddenInTheTray) {
            StartTrayHost();
            ASSERT_TRUE(
                QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
        }
        auto bralo = StartBralo("bralo.log");
        const auto pid = static_cast<uint32_t>(bralo->pid());
        const std::optional<xcb_window_t> window = WaitForMainWindow(*bralo);
        ASSERT_TRUE(window) << testfx::ReadFile(dir / "bralo.log");
        if (c.where == Where::HiddenInTheTray) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return x->IconDockedInTrayer(pid).has_value(); }, 10000));
        }

        // The break-in tab, then Next from step 1 to step 5: the run starts with the
        // initial choices, "Close this software" among them.
        ClickControl(*window, form->Label01);
        for (int step = 2; step <= 5; ++step)
            ClickControl(*window, form->Panel_Bralo()->ImageButton_BraloNext);
        if (c.where != Where::Shown)
            ClickControl(*window, form->ImageButton_Min);
        if (c.where == Where::HiddenInTheTray) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return x->MapState(*window) == XCB_MAP_STATE_UNMAPPED; }, 5000));
        }

        const int status = bralo->Wait(std::chrono::seconds(30));
        ASSERT_NE(status, -1) << "the program still runs after its run ended:\n"
                              << testfx::ReadFile(dir / "bralo.log");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_FALSE(x->IconDockedInTrayer(pid).has_value());

        // Nothing holds the single-instance lock any more: a second start is a program of
        // its own, with its window on screen, not a hand-over to a copy that lingers.
        auto next = StartBralo("next.log");
        EXPECT_TRUE(WaitForMainWindow(*next)) << testfx::ReadFile(dir / "next.log");
        EXPECT_TRUE(next->Running());
    }
}

// The "Sound output" menu against a private PulseAudio with two null sinks, the fixture's
// one the default: the menu of a right click on the docked icon moves the playing signal
// to the output chosen, and the program, started again, plays there.
class SoundOutputOnX : public ProgramOnX {
  protected:
    void SetUp() override {
        if (!testfx::PulseServer::Installed())
            GTEST_SKIP() << "pulseaudio and parec are not installed";
        ProgramOnX::SetUp();
        ASSERT_EQ("", server.Start());
        ASSERT_TRUE(server.AddSink("corvane_usb", "Corvane USB DAC"));
        server.ApplyToThisProcess();
        std::filesystem::remove(SettingsFile());
    }
    void TearDown() override {
        form.reset();
        // Later windows of this process play where they did before.
        std::filesystem::remove(SettingsFile());
        fnKalvrenSetOutputDevice(nullptr);
        setenv("KALVREN_ALSA_DEVICE", "null", 1);
        ProgramOnX::TearDown();
    }

    static std::string SettingsFile() {
        return QSettings(QSettings::IniFormat, QSettings::UserScope,
                         QString::fromLatin1(kSettingsDirectory),
                         QString::fromLatin1(kSettingsName))
            .fileName()
            .toStdString();
    }

    // Whether the sink plays sound (anything but silence) over half a second.
    bool Sounding(const std::string& sink) {
        auto capture = server.StartCapture(sink + ".raw", sink);
        if (!capture->WaitConnected())
            return false;
        QTest::qWait(500);
        const std::string heard = capture->Finish();
        return heard.find_first_not_of('\0') != std::string::npos;
    }

    // Clicks the entry `text` of an open menu where the X server shows it.
    void ClickEntry(QMenu* menu, const QString& text) {
        QAction* found = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                found = action;
        }
        ASSERT_NE(found, nullptr) << text.toStdString();
        x->Click(menu->mapToGlobal(menu->actionGeometry(found).center()));
    }

    testfx::PulseServer server;
};

TEST_F(SoundOutputOnX, ChosenFromTheTrayMenuTheSignalMovesThereAndStaysChosen) {
    StartTrayHost();
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
    ShowWindow();
    std::optional<xcb_window_t> icon;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (icon = x->IconDockedInTrayer(static_cast<uint32_t>(getpid()))).has_value(); },
        10000));

    // The generator's looping tone, on the default output.
    form->Label02Click();
    form->Panel_Generator()->ImageButton_FreqClick();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return fnKalvrenGetOutputState() == KALVREN_OUTPUT_PLAYING; }, 5000));
    EXPECT_TRUE(Sounding("corvane"));
    EXPECT_FALSE(Sounding("corvane_usb"));

    // Right click on the docked icon, "Sound output", the second sink.
    x->Click(x->RootRect(*icon).center(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->TrayMenu->isVisible(); }, 5000));
    ClickEntry(form->TrayMenu, QStringLiteral("Sound output"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->OutputMenu->isVisible(); }, 5000));
    ClickEntry(form->OutputMenu, QStringLiteral("Corvane USB DAC"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->OutputMenu->isVisible(); }, 5000));

    ASSERT_TRUE(
        QTest::qWaitFor([] { return fnKalvrenGetOutputState() == KALVREN_OUTPUT_PLAYING; }, 5000));
    QTest::qWait(300);
    EXPECT_TRUE(Sounding("corvane_usb"));
    EXPECT_FALSE(Sounding("corvane"));
    // Checked in the menu when it opens again.
    form->OutputMenu->popup(QPoint(10, 10));
    for (QAction* action : form->OutputMenu->actions())
        EXPECT_EQ(action->isChecked(), action->text() == QStringLiteral("Corvane USB DAC"))
            << action->text().toStdString();
    form->OutputMenu->hide();
    form->close();
    form.reset();
    EXPECT_EQ(fnKalvrenGetOutputState(), KALVREN_OUTPUT_IDLE);

    // The program itself, started again, plays a start of its generator there.
    fnKalvrenSetOutputDevice(nullptr);
    form = std::make_unique<TForm_Main>();
    testfx::EnvOverrides env = server.Env();
    env["KALVREN_ALSA_DEVICE"] = "pulse";
    env["XDG_CONFIG_HOME"] = std::getenv("XDG_CONFIG_HOME");
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + (dir / "no-system-bus");
    auto bralo = std::make_unique<testfx::Process>(std::vector<std::string>{BRALO_PATH}, env,
                                                   dir / "bralo.log");
    const std::optional<xcb_window_t> window = WaitForMainWindow(*bralo);
    ASSERT_TRUE(window) << testfx::ReadFile(dir / "bralo.log");
    ClickControl(*window, form->Label02);
    ClickControl(*window, form->Panel_Generator()->ImageButton_Freq);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Sounding("corvane_usb"); }, 5000))
        << testfx::ReadFile(dir / "bralo.log");
    EXPECT_FALSE(Sounding("corvane"));
    bralo->Stop();
}

// A saved output that is gone at start: the default plays, and the tray icon says so.
TEST_F(SoundOutputOnX, ASavedOutputThatIsGoneLeavesTheDefaultAndSaysSo) {
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromLatin1(kSettingsDirectory),
                           QString::fromLatin1(kSettingsName));
        settings.setValue("output/name", "corvane_hdmi");
        settings.setValue("output/description", "Corvane HDMI");
    }
    ShowWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->CoolTrayIcon->toolTip().isEmpty(); }, 5000));
    EXPECT_EQ(form->CoolTrayIcon->toolTip().toStdString(),
              "Sound output \u201CCorvane HDMI\u201D not found: playing to the default output");
    form->Label02Click();
    form->Panel_Generator()->ImageButton_FreqClick();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return fnKalvrenGetOutputState() == KALVREN_OUTPUT_PLAYING; }, 5000));
    EXPECT_TRUE(Sounding("corvane"));
}

// A saved name that is no sound output (a settings file edited to name ALSA's file
// plugin) is refused before its first use: nothing is written to the file, the default
// plays, and the tray icon says why.
TEST_F(SoundOutputOnX, ASavedNameThatIsNoSoundOutputIsRefusedBeforeItsFirstUse) {
    testfx::TempDir files;
    const std::string precious = files / "v.txt";
    testfx::WriteFile(precious, "precious\n");
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromLatin1(kSettingsDirectory),
                           QString::fromLatin1(kSettingsName));
        settings.setValue("output/name", QString::fromStdString("file:" + precious));
        settings.setValue("output/description", "");
    }
    ShowWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->CoolTrayIcon->toolTip().isEmpty(); }, 5000));
    EXPECT_NE(form->CoolTrayIcon->toolTip().toStdString().find("refused"), std::string::npos)
        << form->CoolTrayIcon->toolTip().toStdString();
    form->Label02Click();
    form->Panel_Generator()->ImageButton_FreqClick();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return fnKalvrenGetOutputState() == KALVREN_OUTPUT_PLAYING; }, 5000));
    EXPECT_TRUE(Sounding("corvane"));
    EXPECT_EQ(testfx::ReadFile(precious), "precious\n");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    // The window, the tray host and the clicks share one private X server with no window
    // manager; no session bus, so Qt takes the XEmbed tray and starts no bus of its own.
    testfx::XvfbServer server(1024, 768);
    testfx::TempDir dir;
    const std::string runtime = dir.PrivateDir("runtime");
    gDisplay = server.display();
    setenv("DISPLAY", gDisplay.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The windows' settings (the sound output) in a place of the tests' own.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    // The break-in history likewise.
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus")).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    if (!std::getenv("KALVREN_ALSA_DEVICE"))
        setenv("KALVREN_ALSA_DEVICE", "null", 1);

    QApplication app(argc, argv);
    CorvaneInitResources();
    QApplication::setApplicationDisplayName(QStringLiteral("Corvane Speaker Tool"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/corvane-speaker-tool-48.png")));
    return RUN_ALL_TESTS();
}
