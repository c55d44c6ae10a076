// The Debian package, made by CPack from this build as `cpack -G DEB` makes it in a release
// build directory: its name and control fields, every file it installs and nothing it
// should not, that both programs start from where it puts them, and what lintian says.
// With CORVANE_PACKAGE naming a .deb, that package is checked instead of a new one.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "corvane_config.h"
#include "process.h"

namespace {

using namespace std::chrono_literals;

const std::string kAppId = CORVANE_APP_ID;
// The programs' private directory in the package, /usr/lib/<architecture>/kalvren on
// Debian, and bralo's way there.
const std::string kPrivateDir = "/usr/" CORVANE_PRIVATE_LIBDIR;
const std::string kRunPath = "$ORIGIN/../" CORVANE_PRIVATE_LIBDIR;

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

// The package and what is read from it once for all tests.
struct Package {
    testfx::TempDir dir;
    std::string file;                // the .deb
    std::string made;                // CPack's output, when it made the package
    std::string root;                // the package's files, unpacked
    std::vector<std::string> paths;  // as dpkg-deb lists them, without the leading "."
    std::string Field(const std::string& name) {
        return Trimmed(RunFor({"dpkg-deb", "--field", file, name}, {}, dir, "field").output);
    }
};

Package* package = nullptr;

class DebianPackage : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        package = new Package;
        Package& p = *package;
        if (const char* given = std::getenv("CORVANE_PACKAGE"); given && *given) {
            p.file = given;
        } else {
            const Outcome cpack =
                RunFor({CORVANE_CPACK, "-G", "DEB", "--config",
                        std::string(CORVANE_BUILD_DIR) + "/CPackConfig.cmake", "-B", p.dir / "out"},
                       {}, p.dir, "cpack", 300s);
            p.made = cpack.output;
            for (const auto& entry : std::filesystem::directory_iterator(p.dir / "out")) {
                if (entry.path().extension() == ".deb")
                    p.file = entry.path().string();
            }
        }
        if (p.file.empty())
            return;
        p.root = p.dir / "root";
        RunFor({"dpkg-deb", "--extract", p.file, p.root}, {}, p.dir, "extract");
        std::istringstream list(
            RunFor({"dpkg-deb", "--contents", p.file}, {}, p.dir, "contents").output);
        std::string line;
        while (std::getline(list, line)) {
            // "-rw-r--r-- root/root 1234 2026-12-15 12:00 ./usr/bin/bralo [-> target]"
            std::smatch m;
            if (std::regex_search(line, m, std::regex(R"( \./(\S*))")))
                p.paths.push_back("/" + m[1].str());
        }
    }
    static void TearDownTestSuite() {
        delete package;
        package = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(package->file.empty()) << "no package was made:\n" << package->made;
    }

    static bool Holds(const std::string& path) {
        return std::find(package->paths.begin(), package->paths.end(), path) !=
               package->paths.end();
    }
};

std::string DebianArchitecture() {
    testfx::TempDir dir;
    return Trimmed(RunFor({"dpkg", "--print-architecture"}, {}, dir, "arch").output);
}

TEST_F(DebianPackage, IsNamedAfterPackageVersionAndArchitecture) {
    const std::string arch = DebianArchitecture();
    ASSERT_NE(arch, "");
    if (!std::getenv("CORVANE_PACKAGE")) {
        EXPECT_EQ(std::filesystem::path(package->file).filename().string(),
                  "corvane-speaker-tool_" CORVANE_VERSION "_" + arch + ".deb");
    }
    EXPECT_EQ(package->Field("Package"), "corvane-speaker-tool");
    EXPECT_EQ(package->Field("Version"), CORVANE_VERSION);
    EXPECT_EQ(package->Field("Architecture"), arch);
    EXPECT_EQ(package->Field("Section"), "sound");
    EXPECT_EQ(package->Field("Homepage"), CORVANE_SITE_URL);
    EXPECT_NE(package->Field("Maintainer").find('@'), std::string::npos);
}

// dpkg-shlibdeps named the libraries the programs link (a version for each), and the ALSA
// library that the engine loads only at run time is there by name.
TEST_F(DebianPackage, DependsOnWhatTheProgramsLoad) {
    const std::string depends = ", " + package->Field("Depends") + ",";
    const char* const needed[] = {"libasound2", "libc6",          "libstdc++6", "libqt6core6",
                                  "libqt6gui6", "libqt6widgets6", "libqt6dbus6"};
    for (const char* name : needed) {
        EXPECT_NE(depends.find(", " + std::string(name) + " (>= "), std::string::npos)
            << name << " in " << depends;
    }
    // No package of this project's own libraries: the engine is inside.
    EXPECT_EQ(depends.find("kalvren"), std::string::npos) << depends;
    EXPECT_NE((", " + package->Field("Recommends") + ",").find(", qt6-wayland,"),
              std::string::npos);
}

TEST_F(DebianPackage, InstallsBothProgramsTheEngineAndTheDesktopFiles) {
    std::vector<std::string> expected = {
        "/usr/bin/bralo",
        "/usr/bin/kalvren",
        kPrivateDir + "/libkalvren.so.1",
        kPrivateDir + "/breakin.so",
        "/usr/share/man/man1/bralo.1.gz",
        "/usr/share/man/man1/kalvren.1.gz",
        "/usr/share/bash-completion/completions/kalvren",
        "/usr/share/applications/" + kAppId + ".desktop",
        "/usr/share/metainfo/" + kAppId + ".metainfo.xml",
        "/usr/share/doc/corvane-speaker-tool/copyright",
        "/usr/share/doc/corvane-speaker-tool/changelog.gz",
    };
    for (const int n : {16, 32, 48, 64, 72, 128, 256}) {
        const std::string size = std::to_string(n) + "x" + std::to_string(n);
        expected.push_back("/usr/share/icons/hicolor/" + size + "/apps/" + kAppId + ".png");
    }
    for (const std::string& path : expected) {
        EXPECT_TRUE(Holds(path)) << path;
    }
}

// What a package of the programs must leave out: the engine's development files, anything
// for /usr/local, the build's static libraries, tests and benchmarks.
TEST_F(DebianPackage, HoldsNothingElse) {
    const std::regex unwanted(
        R"(^/usr/include/|^/usr/local/|\.a$|/libkalvren\.so$|test|bench|/\.|^/usr/lib/[^/]+\.so)");
    for (const std::string& path : package->paths) {
        EXPECT_FALSE(std::regex_search(path, unwanted)) << path;
        EXPECT_TRUE(path.rfind("/usr/", 0) == 0 || path == "/") << path;
    }
}

// Nothing to run at install or removal: the private libraries need no ldconfig, and without
// maintainer scripts `apt remove` leaves no record of the package behind.
TEST_F(DebianPackage, HasNoMaintainerScripts) {
    const std::string control = package->dir / "control";
    RunFor({"dpkg-deb", "--control", package->file, control}, {}, package->dir, "control");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(control))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"control", "md5sums"}));
}

// Unpacked anywhere, bralo finds the engine in the package's private directory through its
// RUNPATH, and kalvren finds its breakin module beside it, as they will under /usr.
TEST_F(DebianPackage, ProgramsFindTheirLibrariesWhereThePackagePutsThem) {
    const std::string bralo = package->root + "/usr/bin/bralo";
    const std::string kalvren = package->root + "/usr/bin/kalvren";
    const Outcome dynamic = RunFor({"readelf", "--dynamic", bralo}, {}, package->dir, "readelf");
    EXPECT_NE(dynamic.output.find("Library runpath: [" + kRunPath + "]"), std::string::npos)
        << dynamic.output;
    const Outcome ldd = RunFor({"ldd", bralo}, {}, package->dir, "ldd");
    EXPECT_NE(ldd.output.find("libkalvren.so.1 => " + package->root + "/usr/bin/../" +
                              CORVANE_PRIVATE_LIBDIR + "/libkalvren.so.1"),
              std::string::npos)
        << ldd.output;
    EXPECT_EQ(ldd.output.find("not found"), std::string::npos) << ldd.output;

    testfx::TempDir runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    const testfx::EnvOverrides env = {
        {"KALVREN_ALSA_DEVICE", "null"},
        {"XDG_RUNTIME_DIR", runtime.path().string()},
        {"HOME", runtime.path().string()},
        // No bus at all: the tray and the logind client do without one.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime / "no-bus")},
        {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (runtime / "no-bus")},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"BRALO_EXIT_AFTER_FIRST_PAINT", "1"},
    };
    const Outcome window = RunFor({bralo}, env, package->dir, "bralo", 30s);
    EXPECT_EQ(window.status, 0) << window.output;
    EXPECT_NE(window.output.find("main-paint-ns "), std::string::npos) << window.output;

    const Outcome version = RunFor({kalvren, "--version"}, env, package->dir, "version");
    EXPECT_EQ(version.status, 0) << version.output;
    EXPECT_EQ(Trimmed(version.output), "kalvren " CORVANE_VERSION);
    // An hour of break-in on a clock 36000 times faster: the module loads and runs.
    const Outcome breakin =
        RunFor({kalvren, "breakin", "--hours", "1", "--then", "nothing", "--clock-scale", "36000"},
               env, package->dir, "breakin", 60s);
    EXPECT_EQ(breakin.status, 0) << breakin.output;
    EXPECT_NE(breakin.output.find("There is 0:00:00 left"), std::string::npos) << breakin.output;
}

TEST_F(DebianPackage, LintianFindsNoErrors) {
    const Outcome lintian = RunFor({"lintian", "--fail-on", "error", "--info", package->file}, {},
                                   package->dir, "lintian", 300s);
    ASSERT_NE(lintian.status, -1) << "lintian is missing (scripts/deps.sh --tests)";
    EXPECT_EQ(lintian.status, 0) << lintian.output;
    EXPECT_EQ(lintian.output.find("\nE: "), std::string::npos) << lintian.output;
}

}  // namespace
