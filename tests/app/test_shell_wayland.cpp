// The real program as a native Wayland client, in a private weston: the compositor's own
// record of the protocol shows the window's title, its app id (the desktop entry's id, by
// which docks and task switchers find the entry and its icon), its size and that it draws
// no decorations of its own; at 200 % it keeps its size and draws at twice the density.
// A screenshot of each run lands in shell_output/. Its tray icon, a StatusNotifier item,
// hides and shows the window there as on X, and a second start shows the window again.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "corvane_config.h"
#include "process.h"
#include "status_notifier.h"
#include "weston_server.h"

namespace {

using namespace std::chrono_literals;

// What one client said of one of its windows (xdg_toplevel), in the order it said it.
struct Toplevel {
    std::string title;
    std::string appId;
    int width = 0;  // of the window geometry, in logical pixels
    int height = 0;
    int bufferScale = 1;
    std::set<std::pair<int, int>> bufferSizes;  // of the buffers attached to its surface
};

// Reads the compositor's protocol log. Object ids are per client and reused once an
// object is gone, so each line is read against the objects that exist at that point.
std::vector<Toplevel> Toplevels(const std::string& log) {
    using Key = std::pair<std::string, std::string>;  // client, object id
    std::vector<Toplevel> found;
    std::map<Key, std::string> surfaceOfXdgSurface;
    std::map<Key, size_t> toplevelOfXdgSurface, toplevelOfToplevel, toplevelOfSurface;
    std::map<Key, std::pair<int, int>> buffers;
    const std::regex getXdgSurface(
        R"(client (\S+) rq xdg_wm_base@\d+\.get_xdg_surface\(new id xdg_surface@(\d+), wl_surface@(\d+)\))");
    const std::regex getToplevel(
        R"(client (\S+) rq xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\))");
    const std::regex setTitle(R"re(client (\S+) rq xdg_toplevel@(\d+)\.set_title\("(.*)"\))re");
    const std::regex setAppId(R"re(client (\S+) rq xdg_toplevel@(\d+)\.set_app_id\("(.*)"\))re");
    const std::regex geometry(
        R"(client (\S+) rq xdg_surface@(\d+)\.set_window_geometry\(-?\d+, -?\d+, (\d+), (\d+)\))");
    const std::regex createBuffer(
        R"(client (\S+) rq wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@(\d+), \d+, (\d+), (\d+),)");
    const std::regex attach(R"(client (\S+) rq wl_surface@(\d+)\.attach\(wl_buffer@(\d+),)");
    const std::regex bufferScale(R"(client (\S+) rq wl_surface@(\d+)\.set_buffer_scale\((\d+)\))");

    std::istringstream lines(log);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (line.find("[proto]") == std::string::npos)
            continue;
        if (std::regex_search(line, m, getXdgSurface)) {
            surfaceOfXdgSurface[{m[1], m[2]}] = m[3];
        } else if (std::regex_search(line, m, getToplevel)) {
            found.emplace_back();
            const size_t index = found.size() - 1;
            toplevelOfXdgSurface[{m[1], m[2]}] = index;
            toplevelOfToplevel[{m[1], m[3]}] = index;
            toplevelOfSurface[{m[1], surfaceOfXdgSurface[{m[1], m[2]}]}] = index;
        } else if (std::regex_search(line, m, setTitle)) {
            if (auto it = toplevelOfToplevel.find({m[1], m[2]}); it != toplevelOfToplevel.end())
                found[it->second].title = m[3];
        } else if (std::regex_search(line, m, setAppId)) {
            if (auto it = toplevelOfToplevel.find({m[1], m[2]}); it != toplevelOfToplevel.end())
                found[it->second].appId = m[3];
        } else if (std::regex_search(line, m, geometry)) {
            if (auto it = toplevelOfXdgSurface.find({m[1], m[2]});
                it != toplevelOfXdgSurface.end()) {
                found[it->second].width = std::stoi(m[3]);
                found[it->second].height = std::stoi(m[4]);
            }
        } else if (std::regex_search(line, m, createBuffer)) {
            buffers[{m[1], m[2]}] = {std::stoi(m[3]), std::stoi(m[4])};
        } else if (std::regex_search(line, m, attach)) {
            const auto it = toplevelOfSurface.find({m[1], m[2]});
            const auto buffer = buffers.find({m[1], m[3]});
            if (it != toplevelOfSurface.end() && buffer != buffers.end())
                found[it->second].bufferSizes.insert(buffer->second);
        } else if (std::regex_search(line, m, bufferScale)) {
            if (auto it = toplevelOfSurface.find({m[1], m[2]}); it != toplevelOfSurface.end())
                found[it->second].bufferScale = std::stoi(m[3]);
        }
    }
    return found;
}

std::string Describe(const std::vector<Toplevel>& toplevels) {
    std::string out;
    for (const Toplevel& t : toplevels) {
        out += "\"" + t.title + "\" app id \"" + t.appId + "\" " + std::to_string(t.width) + "x" +
               std::to_string(t.height) + " scale " + std::to_string(t.bufferScale) + " buffers";
        for (const auto& [w, h] : t.bufferSizes)
            out += " " + std::to_string(w) + "x" + std::to_string(h);
        out += "\n";
    }
    return out;
}

struct Scale {
    const char* name;
    int factor;  // the output's scale
};

void PrintTo(const Scale& scale, std::ostream* out) {
    *out << scale.name << " %";
}

// The program as a native client of this compositor, with its own home and session bus,
// and no X server to fall back on.
testfx::EnvOverrides WaylandClientEnv(const std::string& runtime,
                                      const testfx::WestonServer& weston, const std::string& home,
                                      const std::string& sessionBus) {
    return {
        {"XDG_RUNTIME_DIR", runtime},
        {"WAYLAND_DISPLAY", weston.display()},
        {"QT_QPA_PLATFORM", "wayland"},
        {"DISPLAY", ""},
        {"HOME", home},
        {"KALVREN_ALSA_DEVICE", "null"},
        {"DBUS_SESSION_BUS_ADDRESS", sessionBus},
    };
}

class ShellOnWayland : public ::testing::TestWithParam<Scale> {};

TEST_P(ShellOnWayland, WindowIsAFramelessNativeClientWithTheDesktopEntrysAppId) {
    const Scale scale = GetParam();
    testfx::TempDir dir;
    const std::string runtime = dir.PrivateDir("runtime");
    testfx::WestonServer weston(runtime, 1024, 768, scale.factor);

    const testfx::EnvOverrides env =
        WaylandClientEnv(runtime, weston, dir.path().string(), "unix:path=" + (dir / "no-bus"));
    testfx::Process bralo({BRALO_PATH}, env, dir / "bralo.log");

    const std::string title = "Corvane Speaker Tool";
    std::vector<Toplevel> toplevels;
    const Toplevel* window = nullptr;
    // The main window, once it has drawn; the splash (352 x 69) comes and goes before it.
    ASSERT_TRUE(testfx::WaitFor(
        [&] {
            toplevels = Toplevels(weston.Log());
            window = nullptr;
            for (const Toplevel& t : toplevels) {
                if (t.title == title && t.width == 592 && !t.bufferSizes.empty())
                    window = &t;
            }
            return window != nullptr;
        },
        20s))
        << Describe(toplevels) << testfx::ReadFile(dir / "bralo.log");

    EXPECT_EQ(window->appId, CORVANE_APP_ID);
    EXPECT_EQ(window->height, 400);
    EXPECT_EQ(window->bufferScale, scale.factor);
    // Every buffer is the window and nothing more: no frame or title bar drawn by Qt
    // around it, and at 200 % twice the pixels each way.
    const std::set<std::pair<int, int>> whole = {{592 * scale.factor, 400 * scale.factor}};
    EXPECT_EQ(window->bufferSizes, whole) << Describe(toplevels);
    // The splash window goes by the same id.
    for (const Toplevel& t : toplevels) {
        SCOPED_TRACE(Describe({t}));
        EXPECT_EQ(t.appId, CORVANE_APP_ID);
    }

    // A picture for people to look at, taken as the compositor shows it.
    std::filesystem::create_directories(SHELL_TEST_OUTPUT_DIR);
    testfx::TempDir shots;
    EXPECT_EQ(testfx::RunCommand(
                  {"sh", "-c", "cd '" + shots.path().string() + "' && exec weston-screenshooter"},
                  {{"XDG_RUNTIME_DIR", runtime}, {"WAYLAND_DISPLAY", weston.display()}},
                  dir / "screenshooter.log"),
              0)
        << testfx::ReadFile(dir / "screenshooter.log");
    bool saved = false;
    for (const auto& entry : std::filesystem::directory_iterator(shots.path())) {
        if (entry.path().extension() == ".png" && entry.file_size() > 0) {
            std::filesystem::copy_file(
                entry.path(),
                std::string(SHELL_TEST_OUTPUT_DIR) + "/bralo_wayland_" + scale.name + ".png",
                std::filesystem::copy_options::overwrite_existing);
            saved = true;
        }
    }
    EXPECT_TRUE(saved);

    EXPECT_TRUE(bralo.Running()) << testfx::ReadFile(dir / "bralo.log");
}

// The tray as on X: the item registered with a StatusNotifier watcher on the session bus,
// and its activation hides the window (the client gives up its toplevel) and shows it
// again (a new toplevel, of the same title and app id).
TEST(ShellOnWaylandTray, ActivatingTheTrayItemHidesAndShowsTheWindow) {
    testfx::TempDir dir;
    const std::string runtime = dir.PrivateDir("runtime");
    testfx::WestonServer weston(runtime, 1024, 768, 1);
    testfx::StatusNotifierTray tray(FAKE_WATCHER_PATH);
    ASSERT_TRUE(tray.ready()) << tray.WatcherOutput();

    testfx::EnvOverrides env = WaylandClientEnv(runtime, weston, dir.path().string(),
                                                tray.env().at("DBUS_SESSION_BUS_ADDRESS"));
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + (dir / "no-system-bus");
    env["XDG_CURRENT_DESKTOP"] = "";
    testfx::Process bralo({BRALO_PATH}, env, dir / "bralo.log");

    const std::string title = "Corvane Speaker Tool";
    // The main window's toplevels that have drawn, and every toplevel the client destroyed.
    const auto mainWindows = [&] {
        int n = 0;
        for (const Toplevel& t : Toplevels(weston.Log()))
            n += t.title == title && t.width == 592 && !t.bufferSizes.empty();
        return n;
    };
    const auto destroyed = [&] {
        const std::string log = weston.Log();
        const std::regex destroy(R"(rq xdg_toplevel@\d+\.destroy\(\))");
        return std::distance(std::sregex_iterator(log.begin(), log.end(), destroy),
                             std::sregex_iterator());
    };
    ASSERT_TRUE(testfx::WaitFor([&] { return mainWindows() == 1; }, 20s))
        << testfx::ReadFile(dir / "bralo.log");
    const auto registered = tray.WaitForItem(15s);
    ASSERT_TRUE(registered) << testfx::ReadFile(dir / "bralo.log");
    const std::string item = registered->first;

    const auto activate = [&] {
        const auto [status, reply] =
            tray.CallItem(item, {"org.kde.StatusNotifierItem.Activate", "int32:0", "int32:0"});
        EXPECT_EQ(status, 0) << reply;
    };
    const auto before = destroyed();
    activate();
    EXPECT_TRUE(testfx::WaitFor([&] { return destroyed() == before + 1; }, 5s))
        << "the window was not hidden";
    activate();
    EXPECT_TRUE(testfx::WaitFor([&] { return mainWindows() == 2; }, 5s))
        << "the window did not come back";
    EXPECT_EQ(destroyed(), before + 1);
    for (const Toplevel& t : Toplevels(weston.Log())) {
        SCOPED_TRACE(Describe({t}));
        EXPECT_EQ(t.appId, CORVANE_APP_ID);
    }
    EXPECT_TRUE(bralo.Running()) << testfx::ReadFile(dir / "bralo.log");
}

// A second start asks the running copy for its window. Wayland gives a client no way to
// take its window back from the minimized state or to raise it, so a window that is not
// the active one (here never: the headless compositor has no keyboard to give it) is made
// anew: the compositor gets a new toplevel of the same title, size and app id in place of
// the old one, and shows it as a new window, in front.
TEST(ShellOnWaylandSecondStart, ASecondStartShowsTheWindowAsANewToplevel) {
    testfx::TempDir dir;
    const std::string runtime = dir.PrivateDir("runtime");
    testfx::WestonServer weston(runtime, 1024, 768, 1);
    const testfx::EnvOverrides env =
        WaylandClientEnv(runtime, weston, dir.path().string(), "unix:path=" + (dir / "no-bus"));
    testfx::Process bralo({BRALO_PATH}, env, dir / "bralo.log");

    // The main window's toplevels that have drawn; the splash window (352 x 69) goes by
    // the same title.
    const auto mainWindows = [&] {
        std::vector<Toplevel> windows;
        for (const Toplevel& t : Toplevels(weston.Log())) {
            if (t.title == "Corvane Speaker Tool" && t.width == 592 && !t.bufferSizes.empty())
                windows.push_back(t);
        }
        return windows;
    };
    ASSERT_TRUE(testfx::WaitFor([&] { return mainWindows().size() == 1; }, 20s))
        << testfx::ReadFile(dir / "bralo.log");

    testfx::Process second({BRALO_PATH}, env, dir / "second.log");
    const int status = second.Wait(10s);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << testfx::ReadFile(dir / "second.log");
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(testfx::WaitFor([&] { return mainWindows().size() == 2; }, 5s))
        << "the window was not shown again\n"
        << Describe(Toplevels(weston.Log()));
    for (const Toplevel& t : mainWindows()) {
        SCOPED_TRACE(Describe({t}));
        EXPECT_EQ(t.appId, CORVANE_APP_ID);
        EXPECT_EQ(t.width, 592);
        EXPECT_EQ(t.height, 400);
    }
    EXPECT_TRUE(bralo.Running()) << testfx::ReadFile(dir / "bralo.log");
}

INSTANTIATE_TEST_SUITE_P(Scales, ShellOnWayland,
                         ::testing::Values(Scale{"100", 1}, Scale{"200", 2}),
                         [](const ::testing::TestParamInfo<Scale>& tested) {
                             return std::string("At") + tested.param.name + "Percent";
                         });

}  // namespace
