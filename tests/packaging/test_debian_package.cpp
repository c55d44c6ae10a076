// The Debian packages, made by CPack from this build as `cpack -G DEB` makes them in a
// release build directory: their names and control fields, every file each installs and
// nothing it should not, that both programs start from where the packages put them, that
// a C program builds against the engine's -dev package with pkg-config alone (and with
// CMake's find_package) and plays through it, and what lintian says.
// With CORVANE_PACKAGE_DIR naming a directory that holds the three .debs, those packages
// are checked instead of new ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "alsa_file.h"
#include "corvane_config.h"
#include "process.h"

namespace {

using namespace std::chrono_literals;

const std::string kAppId = CORVANE_APP_ID;
const std::string kVersion = CORVANE_VERSION;
const std::string kPrograms = "corvane-speaker-tool";
const std::string kEngine = "libkalvren1";
const std::string kDevel = "libkalvren-dev";
// The architecture's library directory, /usr/lib/<architecture> on Debian, and kalvren's
// private directory for its modules below it.
const std::string kLibDir = "/usr/" CORVANE_LIBDIR;
const std::string kPrivateDir = "/usr/" CORVANE_PRIVATE_LIBDIR;

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// The output of a command run to its end, with its exit status.
struct Outcome {
    int status;
    std::string output;
};

Outcome RunFor(const std::vector<std::string>& argv, const testfx::EnvOverrides& env,
               const testfx::TempDir& dir, const std::string& name,
               std::chrono::milliseconds timeout = 60s) {
    const std::string log = dir / (name + ".log");
    std::filesystem::remove(log);  // the command's output is appended to it
    const int status = testfx::RunCommand(argv, env, log, timeout);
    return {status, testfx::ReadFile(log)};
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// One package and what is read from it once for all tests.
struct Deb {
    std::string file;
    std::vector<std::string> paths;              // as dpkg-deb lists them, without the leading "."
    std::map<std::string, std::string> control;  // the files of its control archive
};

// The three packages, unpacked together into one root as apt would install them.
struct Packages {
    testfx::TempDir dir;
    std::string made;  // CPack's output, when it made the packages
    std::string root;
    std::map<std::string, Deb> debs;

    std::string Field(const std::string& package, const std::string& name) {
        return Trimmed(
            RunFor({"dpkg-deb", "--field", debs[package].file, name}, {}, dir, "field").output);
    }
    bool Holds(const std::string& package, const std::string& path) {
        const std::vector<std::string>& paths = debs[package].paths;
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    }
};

Packages* packages = nullptr;

class DebianPackages : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        packages = new Packages;
        Packages& p = *packages;
        std::string from;
        if (const char* given = std::getenv("CORVANE_PACKAGE_DIR"); given && *given) {
            from = given;
        } else {
            from = p.dir / "out";
            const Outcome cpack =
                RunFor({CORVANE_CPACK, "-G", "DEB", "--config",
                        std::string(CORVANE_BUILD_DIR) + "/CPackConfig.cmake", "-B", from},
                       {}, p.dir, "cpack", 300s);
            p.made = cpack.output;
        }
        p.root = p.dir / "root";
        for (const auto& entry : std::filesystem::directory_iterator(from)) {
            if (entry.path().extension() != ".deb")
                continue;
            const std::string file = entry.path().string();
            const std::string name =
                Trimmed(RunFor({"dpkg-deb", "--field", file, "Package"}, {}, p.dir, "name").output);
            Deb& deb = p.debs[name];
            deb.file = file;
            RunFor({"dpkg-deb", "--extract", file, p.root}, {}, p.dir, "extract");
            std::istringstream list(
                RunFor({"dpkg-deb", "--contents", file}, {}, p.dir, "contents").output);
            std::string line;
            while (std::getline(list, line)) {
                // "-rw-r--r-- root/root 1234 2026-12-15 12:00 ./usr/bin/bralo [-> target]"
                std::smatch m;
                if (std::regex_search(line, m, std::regex(R"( \./(\S*))")))
                    deb.paths.push_back("/" + m[1].str());
            }
            const std::string control = p.dir / ("control-" + name);
            RunFor({"dpkg-deb", "--control", file, control}, {}, p.dir, "control");
            for (const auto& part : std::filesystem::directory_iterator(control))
                deb.control[part.path().filename().string()] = testfx::ReadFile(part.path());
        }
    }
    static void TearDownTestSuite() {
        delete packages;
        packages = nullptr;
    }

    void SetUp() override {
        for (const std::string& name : {kPrograms, kEngine, kDevel}) {
            ASSERT_EQ(packages->debs.count(name), 1u) << name << " was not made:\n"
                                                      << packages->made;
        }
        ASSERT_EQ(packages->debs.size(), 3u) << packages->made;
    }
};

std::string DebianArchitecture() {
    testfx::TempDir dir;
    return Trimmed(RunFor({"dpkg", "--print-architecture"}, {}, dir, "arch").output);
}

TEST_F(DebianPackages, AreNamedAfterPackageVersionAndArchitecture) {
    const std::string arch = DebianArchitecture();
    ASSERT_NE(arch, "");
    const struct {
        const std::string& package;
        const char* section;
    } cases[] = {{kPrograms, "sound"}, {kEngine, "libs"}, {kDevel, "libdevel"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        EXPECT_EQ(std::filesystem::path(packages->debs[c.package].file).filename().string(),
                  c.package + "_" + kVersion + "_" + arch + ".deb");
        EXPECT_EQ(packages->Field(c.package, "Version"), kVersion);
        EXPECT_EQ(packages->Field(c.package, "Architecture"), arch);
        EXPECT_EQ(packages->Field(c.package, "Section"), c.section);
        EXPECT_EQ(packages->Field(c.package, "Homepage"), CORVANE_SITE_URL);
        EXPECT_NE(packages->Field(c.package, "Maintainer").find('@'), std::string::npos);
        // Built from the same sources, so that the changelog they carry is theirs.
        const std::string source = packages->Field(c.package, "Source");
        EXPECT_TRUE(source.empty() ? c.package == kPrograms : source == kPrograms) << source;
    }
}

// dpkg-shlibdeps named the libraries each links (a version for each), the ALSA library
// that the engine loads only at run time is there by name, and the programs and the
// headers want the very engine they were built with.
TEST_F(DebianPackages, DependOnWhatTheyLoad) {
    const struct {
        const std::string& package;
        std::vector<std::string> versioned;  // "name (>= version)"
        std::vector<std::string> exact;      // "name (= this version)"
    } cases[] = {
        {kPrograms,
         {"libasound2", "libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6",
          "libqt6dbus6", "libsndfile1"},
         {kEngine}},
        {kEngine, {"libasound2", "libc6", "libstdc++6"}, {}},
        {kDevel, {}, {kEngine}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        const std::string depends = ", " + packages->Field(c.package, "Depends") + ",";
        for (const std::string& name : c.versioned) {
            EXPECT_NE(depends.find(", " + name + " (>= "), std::string::npos)
                << name << " in " << depends;
        }
        for (const std::string& name : c.exact) {
            EXPECT_NE(depends.find(", " + name + " (= " + kVersion + "),"), std::string::npos)
                << name << " in " << depends;
        }
        const std::vector<std::string> words = Words(depends);
        const auto kalvren = std::count_if(words.begin(), words.end(), [](const std::string& w) {
            return w.find("kalvren") != std::string::npos;
        });
        EXPECT_EQ(static_cast<size_t>(kalvren), c.exact.size()) << depends;
    }
    EXPECT_NE((", " + packages->Field(kPrograms, "Recommends") + ",").find(", qt6-wayland,"),
              std::string::npos);
}

TEST_F(DebianPackages, InstallWhatEachIsFor) {
    std::map<std::string, std::vector<std::string>> expected = {
        {kPrograms,
         {
             "/usr/bin/bralo",
             "/usr/bin/kalvren",
             kPrivateDir + "/breakin.so",
             kPrivateDir + "/records.so",
             "/usr/share/man/man1/bralo.1.gz",
             "/usr/share/man/man1/kalvren.1.gz",
             "/usr/share/bash-completion/completions/kalvren",
             "/usr/share/applications/" + kAppId + ".desktop",
             "/usr/share/metainfo/" + kAppId + ".metainfo.xml",
         }},
        {kEngine, {kLibDir + "/libkalvren.so.1"}},
        {kDevel,
         {
             "/usr/include/kalvren.h",
             kLibDir + "/libkalvren.so",
             kLibDir + "/pkgconfig/kalvren.pc",
             kLibDir + "/cmake/Kalvren/KalvrenConfig.cmake",
             kLibDir + "/cmake/Kalvren/KalvrenConfigVersion.cmake",
             kLibDir + "/cmake/Kalvren/KalvrenTargets.cmake",
         }},
    };
    for (const int n : {16, 32, 48, 64, 72, 128, 256}) {
        const std::string size = std::to_string(n) + "x" + std::to_string(n);
        expected[kPrograms].push_back("/usr/share/icons/hicolor/" + size + "/apps/" + kAppId +
                                      ".png");
    }
    for (auto& [package, paths] : expected) {
        SCOPED_TRACE(package);
        paths.push_back("/usr/share/doc/" + package + "/copyright");
        paths.push_back("/usr/share/doc/" + package + "/changelog.gz");
        for (const std::string& path : paths)
            EXPECT_TRUE(packages->Holds(package, path)) << path;
    }
    // The link-time name leads to the library under its soname, across the two packages.
    EXPECT_EQ(std::filesystem::canonical(packages->root + kLibDir + "/libkalvren.so"),
              std::filesystem::canonical(packages->root + kLibDir + "/libkalvren.so.1"));
}

// What each package must leave out: the other packages' files, anything for /usr/local, the
// build's static libraries, tests and benchmarks.
TEST_F(DebianPackages, HoldNothingElse) {
    const std::string lib = std::regex_replace(kLibDir, std::regex(R"([.+])"), R"(\$&)");
    const struct {
        const std::string& package;
        std::string unwanted;
    } cases[] = {
        {kPrograms, R"(^/usr/include/|libkalvren\.so|\.pc$|/cmake/)"},
        // The shared library alone, so that another major version can be installed beside.
        {kEngine, "^/usr/(bin|include|share/(?!doc/libkalvren1/))|" + lib +
                      R"(/(?!libkalvren\.so\.1(\.[0-9]+)*$))"},
        {kDevel, R"(^/usr/bin/|libkalvren\.so\.|^/usr/share/(?!doc/libkalvren-dev/))"},
    };
    const std::regex always(R"(^/usr/local/|\.a$|test|bench|/\.)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        const std::regex unwanted(c.unwanted, std::regex::ECMAScript);
        for (const std::string& path : packages->debs[c.package].paths) {
            if (path.back() == '/')
                continue;  // a directory
            EXPECT_FALSE(std::regex_search(path, always)) << path;
            EXPECT_FALSE(std::regex_search(path, unwanted)) << path;
            EXPECT_EQ(path.rfind("/usr/", 0), 0u) << path;
        }
    }
}

// Nothing runs at install or removal: the dynamic linker's cache follows the engine
// through dpkg's ldconfig trigger, and without maintainer scripts `apt remove` leaves no
// record of a package behind. The engine's shlibs file lets packages built against it
// depend on this version or later.
TEST_F(DebianPackages, RunNoMaintainerScripts) {
    const struct {
        const std::string& package;
        std::vector<std::string> files;
    } cases[] = {
        {kPrograms, {"control", "md5sums"}},
        {kEngine, {"control", "md5sums", "shlibs", "triggers"}},
        {kDevel, {"control", "md5sums"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        std::vector<std::string> files;
        for (const auto& [name, text] : packages->debs[c.package].control)
            files.push_back(name);
        EXPECT_EQ(files, c.files);
    }
    auto& engine = packages->debs[kEngine].control;
    EXPECT_EQ(engine["shlibs"], "libkalvren 1 libkalvren1 (>= " + kVersion + ")\n");
    EXPECT_EQ(engine["triggers"], "activate-noawait ldconfig\n");
    const Outcome soname =
        RunFor({"readelf", "--dynamic", packages->root + kLibDir + "/libkalvren.so.1"}, {},
               packages->dir, "soname");
    EXPECT_NE(soname.output.find("Library soname: [libkalvren.so.1]"), std::string::npos)
        << soname.output;
}

// Where the dynamic linker finds the engine once the packages are installed. Unpacked here,
// LD_LIBRARY_PATH stands in for its search of the library directory.
testfx::EnvOverrides InstalledLibraryPath() {
    return {{"LD_LIBRARY_PATH", packages->root + kLibDir}};
}

// bralo finds the engine where the dynamic linker looks, with no path of its own, and
// kalvren finds its modules (breakin, records) in its private directory, as they will
// under /usr.
TEST_F(DebianPackages, ProgramsFindTheirLibrariesWhereThePackagesPutThem) {
    const std::string bralo = packages->root + "/usr/bin/bralo";
    const std::string kalvren = packages->root + "/usr/bin/kalvren";
    const Outcome dynamic = RunFor({"readelf", "--dynamic", bralo}, {}, packages->dir, "readelf");
    EXPECT_NE(dynamic.output.find("Shared library: [libkalvren.so.1]"), std::string::npos)
        << dynamic.output;
    EXPECT_EQ(dynamic.output.find("RUNPATH"), std::string::npos) << dynamic.output;
    EXPECT_EQ(dynamic.output.find("RPATH"), std::string::npos) << dynamic.output;
    const Outcome ldd = RunFor({"ldd", bralo}, InstalledLibraryPath(), packages->dir, "ldd");
    EXPECT_NE(
        ldd.output.find("libkalvren.so.1 => " + packages->root + kLibDir + "/libkalvren.so.1"),
        std::string::npos)
        << ldd.output;
    EXPECT_EQ(ldd.output.find("not found"), std::string::npos) << ldd.output;

    testfx::TempDir runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    testfx::EnvOverrides env = {
        {"KALVREN_ALSA_DEVICE", "null"},
        {"XDG_RUNTIME_DIR", runtime.path().string()},
        {"HOME", runtime.path().string()},
        // No bus at all: the tray and the logind client do without one.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime / "no-bus")},
        {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (runtime / "no-bus")},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"BRALO_EXIT_AFTER_FIRST_PAINT", "1"},
    };
    env.merge(InstalledLibraryPath());
    const Outcome window = RunFor({bralo}, env, packages->dir, "bralo", 30s);
    EXPECT_EQ(window.status, 0) << window.output;
    EXPECT_NE(window.output.find("main-paint-ns "), std::string::npos) << window.output;

    const Outcome version = RunFor({kalvren, "--version"}, env, packages->dir, "version");
    EXPECT_EQ(version.status, 0) << version.output;
    EXPECT_EQ(Trimmed(version.output), "kalvren " CORVANE_VERSION);
    // An hour of break-in on a clock 36000 times faster: the module loads and runs.
    const Outcome breakin =
        RunFor({kalvren, "breakin", "--hours", "1", "--then", "nothing", "--clock-scale", "36000"},
               env, packages->dir, "breakin", 60s);
    EXPECT_EQ(breakin.status, 0) << breakin.output;
    EXPECT_NE(breakin.output.find("0:00:00 left"), std::string::npos) << breakin.output;
    // The records module beside it: history reads the run just made.
    const Outcome history = RunFor({kalvren, "history"}, env, packages->dir, "history");
    EXPECT_EQ(history.status, 0) << history.output;
    EXPECT_EQ(history.output.find("did not load"), std::string::npos) << history.output;
}

// A program of someone else's, in C, on the engine's public API alone: one second of a
// 1 kHz sine at 48 kHz, 16 bits, stereo, level 0.25, played to the default output until
// the engine is idle again.
const char kToneProgram[] = R"(#define _POSIX_C_SOURCE 200809L
#include <kalvren.h>
#include <stdio.h>
#include <time.h>

int main(void) {
    KalvrenSignal signal;
    kalvren_signal_init(&signal);
    signal.wave = KALVREN_WAVE_SINE;
    signal.frequency = 1000;
    signal.rate = 48000;
    signal.bits = 16;
    signal.channels = 2;
    signal.level = 0.25;
    signal.seconds = 1;
    if (kalvren_play(&signal) != 0) {
        fprintf(stderr, "kalvren_play: %s\n", kalvren_last_error());
        return 1;
    }
    const struct timespec tick = {0, 10 * 1000 * 1000};
    for (int i = 0; i < 1000 && kalvren_output_state() != KALVREN_OUTPUT_IDLE; ++i)
        nanosleep(&tick, NULL);
    if (kalvren_output_state() != KALVREN_OUTPUT_IDLE) {
        fprintf(stderr, "still playing after 10 s\n");
        return 1;
    }
    /* The engine is idle once its last block is in the device's ring; kalvren_stop waits
       for the ring to play out and the device to close. */
    return kalvren_stop();
}
)";

const char kToneProject[] = R"(cmake_minimum_required(VERSION 3.25)
project(tone LANGUAGES C)
find_package(Kalvren 1 REQUIRED)
add_executable(tone tone.c)
target_link_libraries(tone PRIVATE Kalvren::kalvren)
)";

// The data chunk of a WAVE file.
std::string WaveData(const std::string& file) {
    for (size_t at = 12; at + 8 <= file.size();) {
        uint32_t size = 0;
        for (int i = 3; i >= 0; --i)
            size = size << 8 | static_cast<uint8_t>(file[at + 4 + i]);
        if (file.compare(at, 4, "data") == 0)
            return file.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return {};
}

// Builds the program against the unpacked packages in one of the two ways a user would,
// and returns the executable, or "" with the reason in `log`.
std::string BuildToneProgram(bool withCMake, const testfx::TempDir& dir, std::string& log) {
    testfx::WriteFile(dir / "tone.c", kToneProgram);
    const std::string usr = packages->root + "/usr";
    if (withCMake) {
        testfx::WriteFile(dir / "CMakeLists.txt", kToneProject);
        const Outcome configure =
            RunFor({"cmake", "-S", dir.path().string(), "-B", dir / "build",
                    "-DCMAKE_PREFIX_PATH=" + usr, "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror"},
                   {}, dir, "configure", 120s);
        const Outcome build = RunFor({"cmake", "--build", dir / "build"}, {}, dir, "build", 120s);
        log = configure.output + build.output;
        return configure.status == 0 && build.status == 0 ? dir / "build/tone" : "";
    }
    // pkg-config finds kalvren.pc where the -dev package puts it and nothing else, and
    // prefixes the paths it names with where the packages are unpacked.
    const testfx::EnvOverrides env = {
        {"PKG_CONFIG_LIBDIR", packages->root + kLibDir + "/pkgconfig"},
        {"PKG_CONFIG_PATH", ""},
        {"PKG_CONFIG_SYSROOT_DIR", packages->root},
    };
    const Outcome flags =
        RunFor({"pkg-config", "--cflags", "--libs", "kalvren"}, env, dir, "pkg-config");
    log = flags.output;
    if (flags.status != 0)
        return "";
    std::vector<std::string> cc = {"cc",      "-std=c99",     "-Wall", "-Wextra",   "-Wpedantic",
                                   "-Werror", dir / "tone.c", "-o",    dir / "tone"};
    for (const std::string& flag : Words(flags.output))
        cc.push_back(flag);
    const Outcome compiled = RunFor(cc, {}, dir, "cc");
    log += compiled.output;
    return compiled.status == 0 ? dir / "tone" : "";
}

TEST_F(DebianPackages, AProgramBuiltOnTheDevPackagePlaysThroughTheEngine) {
    // The samples the engine plays for that signal, from the packaged kalvren on the
    // packaged engine.
    testfx::TempDir work;
    const Outcome render = RunFor(
        {packages->root + "/usr/bin/kalvren", "render", "--wave", "sine", "--freq", "1k", "--rate",
         "48k", "--bits", "16", "--seconds", "1", "--factor", "0.25", work / "tone.wav"},
        InstalledLibraryPath(), work, "render");
    ASSERT_EQ(render.status, 0) << render.output;
    const std::string rendered = WaveData(testfx::ReadFile(work / "tone.wav"));
    ASSERT_EQ(rendered.size(), 192000u);
    // And that they are the tone: each a rounding of 0.25 x full scale x sin(2 pi 1000 t),
    // the same in both channels.
    for (size_t frame = 0; frame < 48000; ++frame) {
        const auto sample = [&](size_t channel) {
            const size_t at = frame * 4 + channel * 2;
            return static_cast<int16_t>(static_cast<uint8_t>(rendered[at]) |
                                        static_cast<uint8_t>(rendered[at + 1]) << 8);
        };
        const double tone = 0.25 * 32767 * std::sin(2 * M_PI * 1000 * frame / 48000.0);
        ASSERT_LE(std::abs(sample(0) - tone), 1.0) << "frame " << frame;
        ASSERT_EQ(sample(0), sample(1)) << "frame " << frame;
    }

    for (const bool withCMake : {false, true}) {
        SCOPED_TRACE(withCMake ? "find_package(Kalvren)" : "pkg-config --cflags --libs kalvren");
        testfx::TempDir dir;
        std::string log;
        const std::string program = BuildToneProgram(withCMake, dir, log);
        ASSERT_NE(program, "") << log;
        const testfx::AlsaFileSink sink;
        testfx::EnvOverrides env = {{"KALVREN_ALSA_DEVICE", sink.DeviceName()}};
        env.merge(InstalledLibraryPath());
        const Outcome played = RunFor({program}, env, dir, "tone", 30s);
        EXPECT_EQ(played.status, 0) << played.output;
        const std::string bytes = sink.Played();
        EXPECT_EQ(bytes.size(), 192000u);
        EXPECT_TRUE(bytes == rendered) << "the played samples differ from kalvren render's";
    }
}

TEST_F(DebianPackages, LintianFindsNothingToSay) {
    for (const auto& [package, deb] : packages->debs) {
        SCOPED_TRACE(package);
        const Outcome lintian =
            RunFor({"lintian", "--fail-on", "error,warning", "--info", deb.file}, {}, packages->dir,
                   "lintian", 300s);
        ASSERT_NE(lintian.status, -1) << "lintian is missing (scripts/deps.sh --tests)";
        EXPECT_EQ(lintian.status, 0) << lintian.output;
        const std::string said = "\n" + lintian.output;
        EXPECT_EQ(said.find("\nE: "), std::string::npos) << lintian.output;
        EXPECT_EQ(said.find("\nW: "), std::string::npos) << lintian.output;
    }
}

}  // namespace
