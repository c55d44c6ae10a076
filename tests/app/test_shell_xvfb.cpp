// The real program in a real X server: its window, the second start that leaves one
// window, and a screenshot for people to look at.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "corvane_config.h"
#include "process.h"
#include "status_notifier.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;

struct XWindow {
    std::string id;
    int width = 0;
    int height = 0;
};

bool Viewable(const std::string& display, const std::string& id, const testfx::TempDir& dir) {
    const std::string out = dir / "window.txt";
    std::filesystem::remove(out);
    testfx::RunCommand({"xwininfo", "-display", display, "-id", id}, {}, out);
    return testfx::ReadFile(out).find("Map State: IsViewable") != std::string::npos;
}

// Mapped top-level windows of the program titled `title`: those that carry a window
// class, which leaves out Qt's helper windows of the same name.
std::vector<XWindow> ProgramWindows(const std::string& display, const std::string& title,
                                    const testfx::TempDir& dir) {
    const std::string out = dir / "tree.txt";
    std::filesystem::remove(out);
    if (testfx::RunCommand({"xwininfo", "-display", display, "-root", "-tree"}, {}, out) != 0)
        return {};
    std::vector<XWindow> windows;
    const std::regex line("^\\s*(0x[0-9a-f]+) \"" + title +
                          "\": \\(\"[^\"]+\" \"[^\"]+\"\\)\\s+(\\d+)x(\\d+)\\+");
    std::istringstream text(testfx::ReadFile(out));
    std::string l;
    std::smatch m;
    while (std::getline(text, l)) {
        if (std::regex_search(l, m, line) && Viewable(display, m[1], dir))
            windows.push_back({m[1], std::stoi(m[2]), std::stoi(m[3])});
    }
    return windows;
}

// Live processes whose environment holds `entry` ("NAME=value"); zombies, whose
// environment is gone, are not counted.
std::vector<std::string> ProcessesWithEnvironment(const std::string& entry) {
    std::vector<std::string> found;
    for (const auto& proc : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = proc.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string environ = testfx::ReadFile(proc.path() / "environ");
        size_t start = 0;
        while (start < environ.size()) {
            const size_t end = std::min(environ.find('\0', start), environ.size());
            if (environ.compare(start, end - start, entry) == 0) {
                found.push_back(pid + " " + testfx::ReadFile(proc.path() / "comm"));
                break;
            }
            start = end + 1;
        }
    }
    return found;
}

std::string Property(const std::string& display, const std::string& id, const std::string& name,
                     const testfx::TempDir& dir) {
    const std::string out = dir / ("prop-" + name + ".txt");
    std::filesystem::remove(out);
    testfx::RunCommand({"xprop", "-display", display, "-id", id, name}, {}, out);
    return testfx::ReadFile(out);
}

TEST(ShellOnX, WindowIsFramelessTitledAndASecondStartLeavesOneWindow) {
    testfx::XvfbServer x(1024, 768);
    testfx::TempDir dir;
    const std::string runtime = dir.PrivateDir("runtime");
    const testfx::EnvOverrides env = {
        {"DISPLAY", x.display()},
        {"QT_QPA_PLATFORM", "xcb"},
        {"XDG_RUNTIME_DIR", runtime},
        {"HOME", dir.path().string()},
        {"KALVREN_ALSA_DEVICE", "null"},
        // A bus that is not there: with no address at all, libdbus would start a bus of
        // its own for the display (dbus-launch), which outlives the program.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus")},
        {"WAYLAND_DISPLAY", ""},
    };
    const std::string title = "Corvane Speaker Tool";

    testfx::Process first({BRALO_PATH}, env, dir / "first.log");
    std::vector<XWindow> windows;
    ASSERT_TRUE(testfx::WaitFor(
        [&] {
            // The splash window, titled alike, shows first and goes before the main
            // window shows.
            windows = ProgramWindows(x.display(), title, dir);
            return windows.size() == 1 && windows[0].width != 352;
        },
        15s))
        << testfx::ReadFile(dir / "first.log");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].width, 592);
    EXPECT_EQ(windows[0].height, 400);

    // No decorations: the Motif hints' flags ask for them (bit 2) and name none.
    const std::string hints = Property(x.display(), windows[0].id, "_MOTIF_WM_HINTS", dir);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(hints, m,
                                  std::regex("= (0x[0-9a-f]+), (0x[0-9a-f]+), "
                                             "(0x[0-9a-f]+)")))
        << hints;
    EXPECT_NE(std::stoul(m[1], nullptr, 16) & 2u, 0u) << hints;
    EXPECT_EQ(std::stoul(m[3], nullptr, 16), 0u) << hints;
    EXPECT_NE(Property(x.display(), windows[0].id, "_NET_WM_NAME", dir).find(title),
              std::string::npos);
    // Desktops match the window to its desktop entry, and so to its icon, by the class
    // part of WM_CLASS: the application id the entry is named after.
    EXPECT_NE(
        Property(x.display(), windows[0].id, "WM_CLASS", dir).find(", \"" CORVANE_APP_ID "\"\n"),
        std::string::npos);

    // A second start hands over to the first and ends at once.
    testfx::Process second({BRALO_PATH}, env, dir / "second.log");
    const int status = second.Wait(15s);
    ASSERT_NE(status, -1) << "the second start kept running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(ProgramWindows(x.display(), title, dir).size(), 1u);

    std::filesystem::create_directories(SHELL_TEST_OUTPUT_DIR);
    const std::string shot = std::string(SHELL_TEST_OUTPUT_DIR) + "/bralo_xvfb.png";
    std::filesystem::remove(shot);
    EXPECT_EQ(testfx::RunCommand({"import", "-display", x.display(), "-window", "root", shot}), 0);
    EXPECT_GT(std::filesystem::exists(shot) ? std::filesystem::file_size(shot) : 0u, 0u);

    // Nothing the program started stays behind once it has ended.
    first.Stop();
    const std::vector<std::string> left = ProcessesWithEnvironment("XDG_RUNTIME_DIR=" + runtime);
    EXPECT_TRUE(left.empty()) << left.size() << " left, the first: " << left.front();
}

// The program's tray icon as a StatusNotifier item (the tray of KDE Plasma, and of GNOME
// with its AppIndicator extension): a stand-in watcher on a private session bus takes the
// registration, and the item's Activate method, called over the bus as a tray host calls
// it on a click, hides and shows the window.
TEST(ShellOnX, TrayIconRegistersAsAStatusNotifierItemAndActivatingItTogglesTheWindow) {
    testfx::XvfbServer x(1024, 768);
    testfx::TempDir dir;
    const std::string runtime = dir.PrivateDir("runtime");
    testfx::StatusNotifierTray tray(FAKE_WATCHER_PATH);
    ASSERT_TRUE(tray.ready()) << tray.WatcherOutput();

    const testfx::EnvOverrides env = {
        {"DISPLAY", x.display()},
        {"QT_QPA_PLATFORM", "xcb"},
        {"XDG_RUNTIME_DIR", runtime},
        {"HOME", dir.path().string()},
        {"KALVREN_ALSA_DEVICE", "null"},
        {"DBUS_SESSION_BUS_ADDRESS", tray.env().at("DBUS_SESSION_BUS_ADDRESS")},
        {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "no-system-bus")},
        {"WAYLAND_DISPLAY", ""},
        {"XDG_CURRENT_DESKTOP", ""},
    };
    const std::string title = "Corvane Speaker Tool";
    testfx::Process program({BRALO_PATH}, env, dir / "bralo.log");

    // The program itself registers its item, named by its own connection to the bus.
    const auto registered = tray.WaitForItem(15s);
    ASSERT_TRUE(registered) << testfx::ReadFile(dir / "bralo.log");
    const auto& [item, sender] = *registered;
    EXPECT_EQ(item, sender);
    const std::string owner =
        tray.Send({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                   "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:" + sender})
            .second;
    EXPECT_NE(owner.find("uint32 " + std::to_string(program.pid()) + "\n"), std::string::npos)
        << owner;

    const auto property = [&](const std::string& name) {
        return tray
            .CallItem(item, {"org.freedesktop.DBus.Properties.Get",
                             "string:org.kde.StatusNotifierItem", "string:" + name})
            .second;
    };
    // The desktop shows the item by its id and the application's icon, which the item
    // hands over as pixels (an array of width, height and ARGB bytes).
    EXPECT_NE(property("Id").find("\"" CORVANE_APP_ID "\""), std::string::npos) << property("Id");
    EXPECT_NE(property("Status").find("\"Active\""), std::string::npos) << property("Status");
    const std::string pixmaps = property("IconPixmap");
    EXPECT_NE(pixmaps.find("int32 48"), std::string::npos) << pixmaps.substr(0, 400);

    std::vector<XWindow> windows;
    ASSERT_TRUE(testfx::WaitFor(
        [&] {
            windows = ProgramWindows(x.display(), title, dir);
            return windows.size() == 1 && windows[0].width == 592;
        },
        15s));
    const std::string window = windows[0].id;
    const struct {
        const char* what;
        bool viewable;
    } steps[] = {
        {"the first activation hides the window", false},
        {"the second shows it", true},
        {"the third hides it again", false},
        {"the fourth shows it again", true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const auto [status, reply] =
            tray.CallItem(item, {"org.kde.StatusNotifierItem.Activate", "int32:0", "int32:0"});
        EXPECT_EQ(status, 0) << reply;
        EXPECT_TRUE(testfx::WaitFor(
            [&] { return Viewable(x.display(), window, dir) == step.viewable; }, 5s));
    }
    EXPECT_TRUE(program.Running()) << testfx::ReadFile(dir / "bralo.log");
}

}  // namespace
