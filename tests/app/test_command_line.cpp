// bralo's command line: the decisions on their own, then the real program asked for its
// help and version where it could not open a window, and beside a running copy.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_line.h"
#include "corvane_config.h"
#include "process.h"

namespace {

using namespace std::chrono_literals;

enum class Expect { kRun, kHelp, kVersion };

struct EarlyCase {
    const char* name;
    QStringList arguments;
    Expect expect;
};

const EarlyCase kEarlyCases[] = {
    {"nothing", {"bralo"}, Expect::kRun},
    {"Qt's options only", {"bralo", "-platform", "offscreen", "-style", "Fusion"}, Expect::kRun},
    // A word after one dash is one option: "-reverse" holds a 'v' but asks for no version.
    {"Qt's -reverse", {"bralo", "-reverse"}, Expect::kRun},
    {"--help", {"bralo", "--help"}, Expect::kHelp},
    {"-h", {"/usr/bin/bralo", "-h"}, Expect::kHelp},
    {"--help after Qt's options", {"bralo", "-platform", "xcb", "--help"}, Expect::kHelp},
    {"--help beside an unknown option", {"bralo", "--frobnicate", "--help"}, Expect::kHelp},
    {"--version", {"bralo", "--version"}, Expect::kVersion},
    {"-v", {"bralo", "-v"}, Expect::kVersion},
    {"--help and --version", {"bralo", "--version", "--help"}, Expect::kHelp},
};

TEST(CommandLine, BeforeTheApplicationOnlyHelpAndVersionEndTheProgram) {
    for (const EarlyCase& c : kEarlyCases) {
        SCOPED_TRACE(c.name);
        const command_line::Answer answer = command_line::BeforeApplication(c.arguments);
        EXPECT_EQ(answer.run, c.expect == Expect::kRun);
        EXPECT_TRUE(answer.err.isEmpty()) << answer.err.toStdString();
        switch (c.expect) {
            case Expect::kRun:
                EXPECT_TRUE(answer.out.isEmpty()) << answer.out.toStdString();
                break;
            case Expect::kHelp:
                EXPECT_EQ(answer.exitCode, 0);
                EXPECT_TRUE(answer.out.startsWith("Usage: bralo [options]\n"))
                    << answer.out.toStdString();
                for (const char* line : {"-h, --help", "-v, --version", "-platform wayland"})
                    EXPECT_TRUE(answer.out.contains(line)) << line << "\n"
                                                           << answer.out.toStdString();
                EXPECT_TRUE(answer.out.endsWith('\n'));
                break;
            case Expect::kVersion:
                EXPECT_EQ(answer.exitCode, 0);
                EXPECT_EQ(answer.out, "bralo " CORVANE_VERSION "\n");
                break;
        }
    }
}

TEST(CommandLine, AfterTheApplicationWhatIsLeftIsAMistake) {
    const struct {
        const char* name;
        QStringList arguments;
        const char* message;   // empty: the window opens
        bool measure = false;  // and the measurement window beside it
    } cases[] = {
        {"nothing", {"bralo"}, ""},
        {"--measure", {"bralo", "--measure"}, "", true},
        {"--measure with a value",
         {"bralo", "--measure=yes"},
         "Unexpected value after '--measure'."},
        {"an unknown long option", {"bralo", "--frobnicate"}, "Unknown option 'frobnicate'."},
        {"an unknown short option", {"bralo", "-x"}, "Unknown option 'x'."},
        {"a file", {"bralo", "tone.wav"}, "Unexpected argument 'tone.wav'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const command_line::Answer answer = command_line::AfterApplication(c.arguments);
        if (*c.message == '\0') {
            EXPECT_TRUE(answer.run);
            EXPECT_TRUE(answer.err.isEmpty());
            EXPECT_EQ(answer.measure, c.measure);
            continue;
        }
        EXPECT_FALSE(answer.run);
        EXPECT_EQ(answer.exitCode, command_line::kExitUsage);
        EXPECT_TRUE(answer.out.isEmpty());
        EXPECT_TRUE(answer.err.startsWith(QStringLiteral("bralo: ") + c.message))
            << answer.err.toStdString();
        EXPECT_TRUE(answer.err.contains("bralo --help")) << answer.err.toStdString();
    }
}

// The real program: its exit status, standard output and standard error.
struct Outcome {
    int status = -1;  // -1: still running after the timeout
    std::string out;
    std::string err;
};

Outcome RunBralo(const std::vector<std::string>& args, const testfx::EnvOverrides& env,
                 const testfx::TempDir& dir) {
    const std::string out = dir / "stdout", err = dir / "stderr";
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" 2>\"$BRALO_TEST_STDERR\"",
                                  BRALO_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    testfx::EnvOverrides withErr = env;
    withErr["BRALO_TEST_STDERR"] = err;
    Outcome outcome;
    testfx::Process process(argv, withErr, out);
    const int status = process.Wait(15s);
    if (status != -1 && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    outcome.out = testfx::ReadFile(out);
    outcome.err = testfx::ReadFile(err);
    return outcome;
}

class CommandLineProgram : public ::testing::Test {
  protected:
    testfx::TempDir dir;
    const std::string runtime = dir.PrivateDir("runtime");
    // No window system at all: a program that tried to open a window would fail.
    const testfx::EnvOverrides noDisplay = {
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
        {"QT_QPA_PLATFORM", ""},
        {"XDG_RUNTIME_DIR", runtime},
        {"HOME", dir.path().string()},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus")},
    };
};

TEST_F(CommandLineProgram, HelpAndVersionAnswerWithoutAWindowSystem) {
    const Outcome help = RunBralo({"--help"}, noDisplay, dir);
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: bralo [options]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    const Outcome version = RunBralo({"--version"}, noDisplay, dir);
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "bralo " CORVANE_VERSION "\n");
    EXPECT_EQ(version.err, "");

    // The same environment with no option does need a window system: the answers above
    // came without one.
    const Outcome window = RunBralo({}, noDisplay, dir);
    EXPECT_NE(window.status, 0);
    EXPECT_EQ(window.out, "");
}

TEST_F(CommandLineProgram, ARunningCopyDoesNotTakeHelpOrVersion) {
    testfx::EnvOverrides offscreen = noDisplay;
    offscreen["QT_QPA_PLATFORM"] = "offscreen";
    offscreen["KALVREN_ALSA_DEVICE"] = "null";
    testfx::Process first({BRALO_PATH}, offscreen, dir / "first.log");
    // The running copy listens on its socket once it holds the lock.
    ASSERT_TRUE(testfx::WaitFor(
        [&] { return std::filesystem::exists(runtime + "/corvane-speaker-tool/bralo.socket"); },
        15s))
        << testfx::ReadFile(dir / "first.log");

    for (const char* option : {"--version", "--help"}) {
        SCOPED_TRACE(option);
        const Outcome o = RunBralo({option}, offscreen, dir);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out, "");
    }
    // A mistake is told as well, not handed to the running copy as a start.
    const Outcome wrong = RunBralo({"--frobnicate"}, offscreen, dir);
    EXPECT_EQ(wrong.status, command_line::kExitUsage);
    EXPECT_NE(wrong.err.find("Unknown option 'frobnicate'"), std::string::npos) << wrong.err;
    EXPECT_TRUE(first.Running());
}

}  // namespace
