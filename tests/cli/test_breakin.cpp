// kalvren breakin with a sped-up clock: the program's run signal on a private PulseAudio,
// the sleep inhibitor and the end action through a stand-in login service on a private
// system bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"
#include "fake_logind.h"
#include "kalvren.h"
#include "private_dbus.h"
#include "pulse_server.h"

namespace {

using namespace std::chrono_literals;
using testfx::ReadFile;
using testfx::TempDir;

const std::string kInhibit =
    "Inhibit 1 sleep:idle|Corvane Speaker Tool|Speaker break-in run in progress|block";

class Breakin : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testfx::PulseServer::Installed())
            GTEST_SKIP() << "pulseaudio and parec are not installed";
        ASSERT_EQ("", server_.Start());
    }

    testfx::EnvOverrides Env(const testfx::PrivateSystemBus& bus) const {
        testfx::EnvOverrides env = server_.Env();
        for (const auto& [name, value] : bus.env())
            env[name] = value;
        return env;
    }

    // Whether the capture follows the run signal (two seconds of the engine's pink noise
    // in opposite phase at -6 dB, looping) seeded with one of the seconds in [from, to].
    static bool FollowsRunSignal(const std::string& captured, uint32_t from, uint32_t to,
                                 size_t atLeastFrames) {
        KalvrenSignal run;
        kalvren_signal_init(&run);
        run.wave = KALVREN_WAVE_PINK_NOISE;
        run.rate = 44100;
        run.opposite_phase = 1;
        run.level = 0.25;
        run.seconds = 2;
        for (uint32_t seed = from; seed <= to; ++seed) {
            const std::string signal = clitest::EngineSignal(run, seed);
            EXPECT_EQ(signal.size(), 2u * 44100 * 4) << kalvren_last_error();
            if (clitest::FramesFollowing(captured, signal, 4, true) >= atLeastFrames)
                return true;
        }
        return false;
    }

    testfx::PulseServer server_{testfx::PulseSinkFormat{44100, 2, "s16le"}};
};

// One hour in one second: the run ends by itself, lifts its inhibitor, then acts.
TEST_F(Breakin, RunEndsReleasesItsInhibitorAndActs) {
    struct Case {
        const char* then;
        testfx::FakeLogind::Answer answer;
        int status;
        bool powersOff;
        const char* message;
    } const cases[] = {
        {"shutdown", testfx::FakeLogind::Answer::Accept, 0, true,
         "Asked logind to power the machine off.\n"},
        {"nothing", testfx::FakeLogind::Answer::Accept, 0, false, "then nothing\n"},
        {"shutdown", testfx::FakeLogind::Answer::Refuse, 1, true,
         "kalvren: logind refused to power the machine off\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.then) + (c.status ? " refused" : ""));
        testfx::PrivateSystemBus bus;
        testfx::FakeLogind logind(bus, c.answer);
        auto capture = server_.StartCapture();
        ASSERT_TRUE(capture->WaitConnected());
        const auto before = static_cast<uint32_t>(std::time(nullptr));
        const auto outcome = clitest::RunKalvren(
            {"breakin", "--hours", "1", "--then", c.then, "--clock-scale", "3600"}, Env(bus), 30s);
        const auto after = static_cast<uint32_t>(std::time(nullptr));
        const std::string captured = capture->Finish();
        EXPECT_EQ(c.status, outcome.status) << outcome.output;
        EXPECT_NE(std::string::npos, outcome.output.find(c.message)) << outcome.output;
        EXPECT_EQ(0u, outcome.output.find("Breaking in with opposite-phase pink noise at "
                                          "\u221212.0 dBFS for 1 hour, then "))
            << outcome.output;
        EXPECT_NE(std::string::npos,
                  outcome.output.find("\n1:00:00 left of 1 hour, 0:00:00 played\n"));
        // The tick that ends the run comes a few of the run's seconds late on a busy machine.
        EXPECT_NE(std::string::npos, outcome.output.find("\n0:00:00 left of 1 hour, 1:00:"))
            << outcome.output;

        // A refusing service refuses the inhibitor too; the run goes on without it.
        const bool granted = c.answer == testfx::FakeLogind::Answer::Accept;
        if (granted) {
            ASSERT_TRUE(logind.WaitForEvent("Released 1"));
        } else {
            EXPECT_NE(std::string::npos, outcome.output.find("the machine may sleep"));
        }
        auto events = logind.Events();
        // An end action is asked about before anything plays.
        if (c.powersOff) {
            ASSERT_FALSE(events.empty());
            EXPECT_EQ("CanPowerOff", events.front());
            events.erase(events.begin());
        }
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(kInhibit, events.front());
        const auto released = std::find(events.begin(), events.end(), "Released 1");
        const auto powerOff = std::find(events.begin(), events.end(), "PowerOff true");
        EXPECT_EQ(granted, released != events.end());
        EXPECT_EQ(c.powersOff, powerOff != events.end());
        if (c.powersOff && granted) {
            EXPECT_LT(released, powerOff) << "powered off while still inhibiting";
        }
        // About one second of the looping run signal (its seam not reached).
        EXPECT_TRUE(FollowsRunSignal(captured, before, after, 44100 / 2));
    }
}

// A stop signal ends the run at once: the sound and the inhibitor go, the end action does
// not happen, and the status is 0.
TEST_F(Breakin, StopSignalEndsTheRunWithoutItsEndAction) {
    testfx::PrivateSystemBus bus;
    testfx::FakeLogind logind(bus);
    TempDir dir;
    testfx::Process run({KALVREN_CLI_PATH, "breakin", "--hours", "6", "--then", "shutdown"},
                        Env(bus), dir / "output");
    ASSERT_TRUE(logind.WaitForEvent(kInhibit, 10s));
    const auto sent = std::chrono::steady_clock::now();
    run.Signal(SIGTERM);
    const int status = run.Wait(5s);
    const auto took = std::chrono::steady_clock::now() - sent;
    ASSERT_NE(-1, status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_LT(took, 2s);
    EXPECT_TRUE(logind.WaitForEvent("Released 1"));
    EXPECT_EQ(0, logind.Count("PowerOff"));
    const std::string output = ReadFile(dir / "output");
    EXPECT_NE(std::string::npos, output.find("6:00:00 left of 6 hours")) << output;
    EXPECT_NE(std::string::npos, output.find("Stopped.\n")) << output;
}

// The run goes on when the sound server goes away, and says that the output is lost
// without losing its countdown line.
TEST_F(Breakin, LostOutputIsToldAndTheRunGoesOn) {
    const std::string lost = "\nSound output lost: waiting for the sound device\u2026\n";
    testfx::PrivateSystemBus bus;
    testfx::FakeLogind logind(bus);
    TempDir dir;
    const std::string log = dir / "output";
    testfx::Process run({KALVREN_CLI_PATH, "breakin", "--hours", "1"}, Env(bus), log);
    ASSERT_TRUE(logind.WaitForEvent(kInhibit, 10s));
    server_.Kill();
    EXPECT_TRUE(testfx::WaitFor([&] { return ReadFile(log).find(lost) != std::string::npos; }, 5s))
        << ReadFile(log);
    ASSERT_TRUE(run.Running());
    run.Signal(SIGTERM);
    const int status = run.Wait(5s);
    ASSERT_TRUE(status != -1 && WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    const std::string output = ReadFile(log);
    const size_t lostAt = output.find(lost);
    ASSERT_NE(std::string::npos, lostAt) << output;
    // The countdown where it stopped, as its last plain line.
    EXPECT_EQ(lostAt + lost.size(), output.find("0:59:", lostAt)) << output;
    EXPECT_NE(std::string::npos, output.find("Stopped.\n", lostAt)) << output;
}

// Without a login service the run still plays, and says the machine may sleep. Its
// output goes to a file: the countdown is a plain line a minute of the run's clock at the
// most (its ticks come five a minute here), with no carriage return, and the end's line
// last.
TEST_F(Breakin, RunsWithoutLogindAndLogsOneLineAMinute) {
    testfx::PrivateSystemBus bus;
    const auto outcome =
        clitest::RunKalvren({"breakin", "--hours", "1", "--clock-scale", "600"}, Env(bus), 30s);
    EXPECT_EQ(0, outcome.status) << outcome.output;
    EXPECT_NE(std::string::npos, outcome.output.find("the machine may sleep")) << outcome.output;
    EXPECT_EQ(std::string::npos, outcome.output.find('\r')) << outcome.output;
    // The minute of the run's clock each countdown line was written in ("H:MM:SS played").
    std::vector<int> minutes;
    const std::string took = " of 1 hour, ";
    for (size_t at = 0; (at = outcome.output.find(took, at)) != std::string::npos; ++at) {
        const int hours = std::stoi(outcome.output.substr(at + took.size(), 1));
        minutes.push_back(hours * 60 + std::stoi(outcome.output.substr(at + took.size() + 2, 2)));
    }
    // A tick late on a busy machine skips minutes, but no minute has two lines; only the
    // end's line may share the minute of the one before it.
    ASSERT_GE(minutes.size(), 2u) << outcome.output;
    EXPECT_LE(minutes.size(), 62u) << outcome.output;
    for (size_t i = 1; i + 1 < minutes.size(); ++i)
        EXPECT_LT(minutes[i - 1], minutes[i]) << outcome.output;
    EXPECT_LE(minutes[minutes.size() - 2], minutes.back()) << outcome.output;
    EXPECT_NE(std::string::npos, outcome.output.find("\n1:00:00 left of 1 hour")) << outcome.output;
    const size_t last = outcome.output.rfind(" left of 1 hour");
    EXPECT_EQ(last, outcome.output.rfind("\n0:00:00 left of 1 hour, 1:00:") + 8) << outcome.output;
}

// On a terminal the countdown is one line rewritten in place; on a narrow one it is cut
// to fit, so that it never wraps onto a second line.
TEST_F(Breakin, OnATerminalTheCountdownIsOneLineThatFits) {
    testfx::PrivateSystemBus bus;
    testfx::FakeLogind logind(bus);
    struct Case {
        unsigned short columns;
        const char* countdown;  // how the start's line is written
    } const cases[] = {
        {80, "\r1:00:00 left of 1 hour, 0:00:00 played"},
        {30, "\r1:00:00 left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        const auto [output, status] = clitest::RunOnTerminal(
            {KALVREN_CLI_PATH, "breakin", "--hours", "1", "--clock-scale", "3600"}, Env(bus),
            c.columns);
        EXPECT_EQ(0, status) << output;
        EXPECT_NE(std::string::npos, output.find(c.countdown)) << output;
        // The first line says what plays; the countdown's line ends the output.
        const size_t first = output.find('\n');
        ASSERT_NE(std::string::npos, first) << output;
        const std::string countdown = output.substr(first + 1);
        EXPECT_EQ(countdown.size() - 1, countdown.find('\n')) << output;
        // Each writing of the line (after its carriage return) fits, leaving the last
        // column free.
        size_t rewrites = 0;
        for (size_t at = countdown.find('\r'); at != std::string::npos;
             at = countdown.find('\r', at + 1)) {
            const size_t end = std::min(countdown.find('\r', at + 1), countdown.size() - 1);
            const std::string shown = countdown.substr(at + 1, end - at - 1);
            const auto columns = std::count_if(shown.begin(), shown.end(),
                                               [](char ch) { return (ch & 0xC0) != 0x80; });
            EXPECT_LT(columns, c.columns) << shown;
            ++rewrites;
        }
        EXPECT_GT(rewrites, 10u) << output;
        EXPECT_NE(std::string::npos,
                  countdown.find(c.columns < 40 ? "\r0:00:00 left\n" : "\r0:00:00 left of 1 hour"))
            << output;
    }
}

// The end action is asked of logind before any sound: "no" and "na" refuse the run with
// status 1 and the reason, "challenge" runs it and says a password may be asked at the
// end; log-off needs a session. Nothing plays when the run is refused.
TEST_F(Breakin, EndActionIsAskedOfLogindBeforeAnySound) {
    using Can = testfx::FakeLogind::Capabilities;
    struct Case {
        const char* then;
        Can can;
        int status;
        const char* question;  // the event logged first
        const char* says;      // on the output
    } const cases[] = {
        {"shutdown", Can{"no", "yes", true}, 1, "CanPowerOff",
         "kalvren: breakin: --then: logind says this user may not power the machine off "
         "(CanPowerOff: no); nothing played\n"},
        {"shutdown", Can{"na", "yes", true}, 1, "CanPowerOff",
         "kalvren: breakin: --then: this system cannot power the machine off (CanPowerOff: na); "
         "nothing played\n"},
        {"reboot", Can{"yes", "no", true}, 1, "CanReboot",
         "kalvren: breakin: --then: logind says this user may not restart the machine "
         "(CanReboot: no); nothing played\n"},
        {"shutdown", Can{"maybe", "yes", true}, 1, "CanPowerOff",
         "kalvren: breakin: --then: logind could not be asked whether it may power the machine "
         "off ('logind answered \"maybe\"'); nothing played\n"},
        {"logoff", Can{"yes", "yes", false}, 1, "GetSessionByPID 0",
         "kalvren: breakin: --then: there is no login session to end "
         "('org.freedesktop.login1.NoSessionForPID: PID 0 does not belong to any known "
         "session'); nothing played\n"},
        {"shutdown", Can{"challenge", "yes", true}, 0, "CanPowerOff",
         "kalvren: breakin: the system may ask for a password to power the machine off when the "
         "run ends (CanPowerOff: challenge)\n"},
        {"reboot", Can{"yes", "yes", true}, 0, "CanReboot",
         "Asked logind to restart the machine.\n"},
        {"logoff", Can{"yes", "yes", true}, 0, "GetSessionByPID 0",
         "Asked logind to end this login session.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.then) + " " + c.can.powerOff + " " + c.can.reboot);
        testfx::PrivateSystemBus bus;
        testfx::FakeLogind logind(bus, testfx::FakeLogind::Answer::Accept, {}, c.can);
        auto capture = server_.StartCapture();
        ASSERT_TRUE(capture->WaitConnected());
        const auto outcome = clitest::RunKalvren(
            {"breakin", "--hours", "2s", "--then", c.then, "--clock-scale", "10"}, Env(bus), 30s);
        const std::string captured = capture->Finish();
        EXPECT_EQ(c.status, outcome.status) << outcome.output;
        EXPECT_NE(std::string::npos, outcome.output.find(c.says)) << outcome.output;
        const auto events = logind.Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(c.question, events.front());
        if (c.status == 1) {
            // Refused before anything: no inhibitor, no line that it breaks in, no sound.
            EXPECT_EQ(1u, events.size());
            EXPECT_EQ(std::string::npos, outcome.output.find("Breaking in")) << outcome.output;
            EXPECT_EQ(std::string::npos, captured.find_first_not_of('\0'));
        } else {
            EXPECT_NE(std::string::npos, outcome.output.find("Breaking in with")) << outcome.output;
        }
    }
}

// Each command maps only the libraries it needs: Qt by breakin alone, through its module;
// FFTW by measure and history alone, through theirs, and SQLite by those and breakin, which
// keep the history. render, play and --version load none of them, not even at run time
// (play may map libsndfile, which the sound server's client library links). A device that
// does not exist ends play and breakin early, after the point where breakin has loaded its
// module; a folder that does not exist ends measure's reanalysis after its module is
// loaded.
TEST(CommandModules, EachCommandLoadsOnlyTheLibrariesItNeeds) {
    struct Case {
        std::vector<std::string> args;
        bool loadsQt, loadsFftw, loadsSqlite;
        int status;
    } const cases[] = {
        {{"render", "OUT", "--sweep", "20:20000", "--scan", "exp", "--seconds", "1"},
         false,
         false,
         false,
         0},
        {{"play", "--seconds", "1"}, false, false, false, 1},
        {{"--version"}, false, false, false, 0},
        {{"breakin", "--hours", "1"}, true, false, true, 1},
        {{"history"}, false, true, true, 0},
        {{"measure", "--reanalyze", "OUT"}, false, true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        TempDir dir;
        std::vector<std::string> args = c.args;
        std::replace(args.begin(), args.end(), std::string("OUT"), dir / "out.wav");
        const auto outcome =
            clitest::RunKalvren(args, {{"LD_DEBUG", "files"},
                                       {"KALVREN_ALSA_DEVICE", "kalvren_no_such_device"},
                                       {"XDG_DATA_HOME", dir / "data"}});
        // The dynamic loader names every object it maps, linked or opened later.
        ASSERT_NE(std::string::npos, outcome.output.find("file=libc.so")) << outcome.output;
        const auto maps = [&](const char* library) {
            return outcome.output.find(std::string("file=") + library) != std::string::npos;
        };
        EXPECT_EQ(c.loadsQt, maps("libQt6"));
        EXPECT_EQ(c.loadsFftw, maps("libfftw3.so"));
        EXPECT_EQ(c.loadsFftw, maps("libfftw3f.so"));
        EXPECT_EQ(c.loadsSqlite, maps("libsqlite3.so"));
        if (c.args.front() == "render") {
            EXPECT_FALSE(maps("libsndfile.so"));
        }
        // One C++ runtime, the shared one, which the modules and Qt use too.
        EXPECT_TRUE(maps("libstdc++.so"));
        EXPECT_EQ(c.status, outcome.status) << outcome.output;
        if (c.args.front() == "play" || c.args.front() == "breakin") {
            EXPECT_NE(std::string::npos,
                      outcome.output.find("\nFailed to open waveform output device.\n"));
        }
    }
}

// A kalvren without its module still renders; breakin says in one line that its module
// did not load and exits 1, whether the module is missing, is no library, or lacks the
// entry point; history does the same without the records module.
TEST(BreakinModule, MissingOrWrongModuleIsOneLineAndStatus1) {
    namespace fs = std::filesystem;
    const fs::path built = KALVREN_CLI_PATH;
    const fs::path placed =
        fs::relative(KALVREN_BREAKIN_MODULE_PATH, built.parent_path()).lexically_normal();
    enum class Module { kNone, kText, kOtherLibrary };
    struct Case {
        const char* name;
        Module module;
        const char* says;
    } const cases[] = {
        {"missing", Module::kNone, "No such file or directory"},
        {"not a library", Module::kText, "breakin.so"},
        {"no entry point", Module::kOtherLibrary, "no kalvren_breakin_run in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path bin = dir.path() / "bin";
        fs::create_directories(bin);
        fs::copy_file(built, bin / "kalvren");
        const fs::path module = bin / placed;
        fs::create_directories(module.parent_path());
        if (c.module == Module::kText)
            testfx::WriteFile(module, "not a shared object\n");
        if (c.module == Module::kOtherLibrary)
            fs::copy_file(KALVREN_ENGINE_LIBRARY_PATH, module);

        const std::string log = dir / "output";
        testfx::Process breakin({(bin / "kalvren").string(), "breakin", "--hours", "1"}, {}, log);
        const int status = breakin.Wait(10s);
        ASSERT_TRUE(status != -1 && WIFEXITED(status));
        EXPECT_EQ(1, WEXITSTATUS(status));
        const std::string output = ReadFile(log);
        EXPECT_EQ(0u, output.find("kalvren: breakin: its module did not load (")) << output;
        EXPECT_NE(std::string::npos, output.find(c.says)) << output;
        EXPECT_EQ(output.size() - 1, output.find('\n')) << "more than one line: " << output;

        const std::string wav = dir / "tone.wav";
        EXPECT_EQ(0, testfx::RunCommand({(bin / "kalvren").string(), "render", wav}));
        EXPECT_TRUE(fs::exists(wav));

        // The records module is not placed beside this copy either: history says so alike.
        const std::string historyLog = dir / "history";
        testfx::Process history({(bin / "kalvren").string(), "history"},
                                {{"XDG_DATA_HOME", dir / "data"}}, historyLog);
        const int historyStatus = history.Wait(10s);
        ASSERT_TRUE(historyStatus != -1 && WIFEXITED(historyStatus));
        EXPECT_EQ(1, WEXITSTATUS(historyStatus));
        const std::string said = ReadFile(historyLog);
        EXPECT_EQ(0u, said.find("kalvren: history: its module did not load (")) << said;
        EXPECT_EQ(said.size() - 1, said.find('\n')) << "more than one line: " << said;
    }
}

}  // namespace
