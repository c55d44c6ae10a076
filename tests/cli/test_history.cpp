// kalvren breakin writing the break-in history, on a private PulseAudio: a real minute's
// heard time beside a run killed mid-way and another writer, a lost output's time left out,
// each way a run ends, a history that cannot be kept leaving the run playing, and
// `kalvren history --json` read back by Python.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"
#include "fake_logind.h"
#include "history.h"
#include "kalvren.h"
#include "private_dbus.h"
#include "pulse_server.h"

namespace {

using namespace std::chrono_literals;
using history::RunEnd;
using testfx::ReadFile;
using testfx::TempDir;

class BreakinHistory : public ::testing::Test {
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
        env["XDG_DATA_HOME"] = data_.path().string();
        return env;
    }
    std::string Path() const { return data_ / "corvane-speaker-tool/history.sqlite3"; }
    std::vector<std::string> Breakin(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{KALVREN_CLI_PATH, "breakin"};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    // The runs once `count` of them are in the history.
    std::vector<history::Run> WaitForRuns(size_t count) const {
        std::vector<history::Run> runs;
        testfx::WaitFor(
            [&] {
                runs = history::Read(Path()).runs;
                return runs.size() >= count;
            },
            10s);
        return runs;
    }

    testfx::PulseServer server_{testfx::PulseSinkFormat{44100, 2, "s16le"}};
    TempDir data_;
};

// One real minute of break-in records about 60 heard seconds, on the sink the default
// output reaches. At the same time a second kalvren breakin is killed after about 45 s and
// keeps what it wrote by then, and a third writer (as the window's run would be) lands.
TEST_F(BreakinHistory, RealMinuteBesideAKilledRunAndAnotherWriter) {
    testfx::PrivateSystemBus bus;
    TempDir dir;
    const auto start = std::chrono::steady_clock::now();
    testfx::Process minute(Breakin({"--hours", "1", "--clock-scale", "60"}), Env(bus),
                           dir / "minute");
    testfx::Process killed(Breakin({"--hours", "6"}), Env(bus), dir / "killed");
    history::RunRecorder window(Path());
    window.BeginRun({"corvane", "", "test", history::Instant::Now().wall,
                     history::Instant::Now().wall + 1h, -12.0},
                    history::Instant::Now());
    std::vector<history::Run> running;
    while (std::chrono::steady_clock::now() - start < 45s) {
        std::this_thread::sleep_for(200ms);
        window.Tick(history::Instant::Now(), KALVREN_OUTPUT_PLAYING);
    }
    running = history::Read(Path()).runs;
    killed.Signal(SIGKILL);
    ASSERT_NE(-1, killed.Wait(5s));
    const int status = minute.Wait(40s);
    window.End(RunEnd::kStopped, history::Instant::Now());
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << ReadFile(dir / "minute");
    EXPECT_EQ(0, WEXITSTATUS(status)) << ReadFile(dir / "minute");
    EXPECT_EQ(std::nullopt, window.TakeNotice());

    ASSERT_EQ(3u, running.size());
    for (const history::Run& run : running)
        EXPECT_EQ(std::nullopt, run.how) << run.id << " read as ended while going";

    const history::Contents contents = history::Read(Path());
    ASSERT_EQ(3u, contents.runs.size());
    long long total = 0;
    for (const history::Run& run : contents.runs) {
        SCOPED_TRACE(run.program + " " + std::to_string(run.id));
        EXPECT_EQ("corvane", run.output);
        total += run.heardSeconds;
        if (run.program == "test") {
            EXPECT_EQ(RunEnd::kStopped, run.how);
            continue;
        }
        EXPECT_EQ("kalvren breakin", run.program);
        EXPECT_NEAR(-12.04, run.levelDb, 0.01);
        if (run.plannedEnd - run.start == 60s) {
            EXPECT_EQ(RunEnd::kTime, run.how);
            EXPECT_GE(run.heardSeconds, 56);
            EXPECT_LE(run.heardSeconds, 61);
        } else {
            EXPECT_EQ(6h, run.plannedEnd - run.start);
            EXPECT_EQ(RunEnd::kUnknown, run.how);
            EXPECT_GE(run.heardSeconds, 28);
            EXPECT_LE(run.heardSeconds, 46);
        }
    }
    ASSERT_EQ(1u, contents.outputs.size());
    EXPECT_EQ(total, contents.outputs[0].heardSeconds);
    EXPECT_EQ(3, contents.outputs[0].runs);

    // kalvren history --json, as a script reads it.
    const auto listed = clitest::RunKalvren({"history", "--json"}, Env(bus));
    ASSERT_EQ(0, listed.status) << listed.output;
    const std::string file = dir / "history.json";
    testfx::WriteFile(file, listed.output);
    const std::string check = R"(
import json, sys
h = json.load(open(sys.argv[1]))
assert [(o["output"], o["heard_seconds"], o["runs"]) for o in h["outputs"]] == [("corvane", int(sys.argv[2]), 3)], h["outputs"]
assert sorted(r["how"] for r in h["runs"]) == ["stopped", "time", "unknown"], h["runs"]
assert h["measurements"] == []
)";
    const std::string log = dir / "python.log";
    EXPECT_EQ(0, testfx::RunCommand({"/usr/bin/python3", "-c", check, file, std::to_string(total)},
                                    {}, log))
        << ReadFile(log) << listed.output;
    const auto text = clitest::RunKalvren({"history"}, Env(bus));
    EXPECT_NE(std::string::npos, text.output.find("(corvane): ")) << text.output;
    EXPECT_NE(std::string::npos, text.output.find(" in 3 runs\n")) << text.output;
}

// The seconds the output is lost are not heard; a run that reaches its time with the
// output still lost ends "output-lost".
TEST_F(BreakinHistory, LostOutputIsNotHeard) {
    testfx::PrivateSystemBus bus;
    TempDir dir;
    // An hour in six seconds; the server goes after about two.
    testfx::Process run(Breakin({"--hours", "1", "--clock-scale", "600"}), Env(bus), dir / "out");
    ASSERT_EQ(1u, WaitForRuns(1).size()) << ReadFile(dir / "out");
    std::this_thread::sleep_for(2s);
    server_.Kill();
    const int status = run.Wait(15s);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << ReadFile(dir / "out");
    const std::vector<history::Run> runs = history::Read(Path()).runs;
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ(RunEnd::kOutputLost, runs[0].how);
    EXPECT_GE(runs[0].heardSeconds, 1);
    EXPECT_LE(runs[0].heardSeconds, 3) << ReadFile(dir / "out");
}

// Each way a run ends is written as such: its time, its time and a power-off, its time
// with the power-off refused, a stop, a hang-up.
TEST_F(BreakinHistory, EachEndIsWrittenAsItCame) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int signal;  // sent once the run is in the history; 0 to let it reach its time
        testfx::FakeLogind::Answer answer;
        RunEnd how;
    } const cases[] = {
        {"time",
         {"--hours", "1", "--clock-scale", "3600"},
         0,
         testfx::FakeLogind::Answer::Accept,
         RunEnd::kTime},
        {"power-off",
         {"--hours", "1", "--clock-scale", "3600", "--then", "shutdown"},
         0,
         testfx::FakeLogind::Answer::Accept,
         RunEnd::kPowerOff},
        {"power-off refused",
         {"--hours", "1", "--clock-scale", "3600", "--then", "shutdown"},
         0,
         testfx::FakeLogind::Answer::Refuse,
         RunEnd::kTime},
        {"SIGTERM",
         {"--hours", "1"},
         SIGTERM,
         testfx::FakeLogind::Answer::Accept,
         RunEnd::kStopped},
        {"SIGHUP",
         {"--hours", "1"},
         SIGHUP,
         testfx::FakeLogind::Answer::Accept,
         RunEnd::kProgramClosed},
    };
    size_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfx::PrivateSystemBus bus;
        testfx::FakeLogind logind(bus, c.answer);
        TempDir dir;
        testfx::Process run(Breakin(c.args), Env(bus), dir / "out");
        ++count;
        if (c.signal != 0) {
            ASSERT_EQ(count, WaitForRuns(count).size());
            run.Signal(c.signal);
        }
        const int status = run.Wait(15s);
        ASSERT_TRUE(status != -1 && WIFEXITED(status)) << ReadFile(dir / "out");
        const std::vector<history::Run> runs = history::Read(Path()).runs;
        ASSERT_EQ(count, runs.size());
        EXPECT_EQ(c.how, runs.back().how) << ReadFile(dir / "out");
        EXPECT_TRUE(runs.back().ended);
    }
}

// Wraps `argv` so that it runs with `dir` read-only: as root in a mount namespace of its
// own with `dir` bound read-only (permissions do not stop root), otherwise with the write
// permissions taken away (the caller gives them back).
std::vector<std::string> WithReadOnly(const std::string& dir, std::vector<std::string> argv) {
    if (::geteuid() != 0) {
        ::chmod(dir.c_str(), 0500);
        return argv;
    }
    std::vector<std::string> wrapped{"unshare",
                                     "--mount",
                                     "sh",
                                     "-c",
                                     "mount --make-rprivate / && mount --bind \"$0\" \"$0\" && "
                                     "mount -o remount,bind,ro \"$0\" && exec \"$@\"",
                                     dir};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

// A history that is damaged or read-only leaves the run playing to its end: one line on
// stderr says so.
TEST_F(BreakinHistory, UnusableHistoryIsToldOnceAndTheRunPlays) {
    struct Case {
        const char* name;
        bool readOnly;
        const char* says;
    } const cases[] = {
        {"damaged", false, "kalvren: The break-in history is not being kept: "},
        {"read-only", true, "kalvren: The break-in history is read-only: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfx::PrivateSystemBus bus;
        testfx::FakeLogind logind(bus);
        const std::string place = data_.PrivateDir("corvane-speaker-tool");
        if (c.readOnly) {
            history::RunRecorder earlier(Path());
            earlier.BeginRun({"corvane", "", "test", history::Instant::Now().wall,
                              history::Instant::Now().wall, 0},
                             history::Instant::Now());
            earlier.End(RunEnd::kTime, history::Instant::Now());
        } else {
            testfx::WriteFile(Path(), std::string(4096, 'x'));
        }
        const std::string before = ReadFile(Path());
        auto capture = server_.StartCapture();
        ASSERT_TRUE(capture->WaitConnected());
        TempDir dir;
        const auto argv =
            c.readOnly ? WithReadOnly(place, Breakin({"--hours", "1", "--clock-scale", "3600"}))
                       : Breakin({"--hours", "1", "--clock-scale", "3600"});
        testfx::Process run(argv, Env(bus), dir / "out");
        const int status = run.Wait(30s);
        ::chmod(place.c_str(), 0700);
        const std::string captured = capture->Finish();
        const std::string output = ReadFile(dir / "out");
        ASSERT_TRUE(status != -1 && WIFEXITED(status)) << output;
        EXPECT_EQ(0, WEXITSTATUS(status)) << output;
        const size_t said = output.find(c.says);
        EXPECT_NE(std::string::npos, said) << output;
        EXPECT_EQ(std::string::npos, output.find(c.says, said + 1)) << "said twice: " << output;
        EXPECT_NE(std::string::npos, output.find("0:00:00 left of 1 hour")) << output;
        EXPECT_NE(std::string::npos, captured.find_first_not_of('\0')) << "nothing was heard";
        EXPECT_EQ(before, ReadFile(Path()));
        std::filesystem::remove_all(place);
    }
}

}  // namespace
