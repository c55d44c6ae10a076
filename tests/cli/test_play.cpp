// kalvren play on real sound outputs: ALSA's file plugin for byte-exact layouts, a
// private PulseAudio null sink for real-time playback, stopping and a lost output, and a
// server that never answers for stopping play and breakin while the device opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "alsa_file.h"
#include "cli_support.h"
#include "corvane_config.h"
#include "pipewire_server.h"
#include "pulse_server.h"

namespace {

using namespace std::chrono_literals;
using clitest::RunKalvren;
using testfx::ReadFile;
using testfx::TempDir;

// The data chunk of what `kalvren render` writes for the same signal options, in the
// engine's own layout (the buffer it plays, behind an 80-byte header).
std::string Rendered(const std::vector<std::string>& signal) {
    TempDir dir;
    std::vector<std::string> args{"render", dir / "signal.wav", "--engine-layout"};
    args.insert(args.end(), signal.begin(), signal.end());
    const auto outcome = RunKalvren(args);
    EXPECT_EQ(0, outcome.status) << outcome.output;
    return ReadFile(dir / "signal.wav").substr(80);
}

std::vector<std::string> Play(const std::vector<std::string>& signal) {
    std::vector<std::string> args{"play"};
    args.insert(args.end(), signal.begin(), signal.end());
    return args;
}

// The file plugin is not paced, so a whole signal is played in a moment.
TEST(Play, WhatPlaysIsWhatRenders) {
    const std::vector<std::string> cases[] = {
        {"--freq", "997", "--seconds", "1"},
        {"--bits", "24", "--opposite-phase", "--rate", "96000", "--level", "0", "--seconds", "1"},
        {"--bits", "8", "--channels", "1", "--rate", "22050", "--sweep", "20:10k", "--seconds",
         "2"},
        {"--bits", "32", "--channels", "3", "--wave", "triangle", "--freq", "2.5k", "--seconds",
         "1"},
    };
    for (const auto& signal : cases) {
        SCOPED_TRACE(signal[1]);
        testfx::AlsaFileSink sink;
        const auto outcome = RunKalvren(Play(signal), sink.Env());
        EXPECT_EQ(0, outcome.status) << outcome.output;
        EXPECT_EQ(0u, outcome.output.rfind("Playing ", 0)) << outcome.output;
        EXPECT_TRUE(sink.Played() == Rendered(signal));
    }
}

class PlayOnPulse : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testfx::PulseServer::Installed())
            GTEST_SKIP() << "pulseaudio and parec are not installed";
        const std::string error = server_.Start();
        ASSERT_EQ("", error);
    }

    // Sink inputs the server lists: the streams that are open.
    std::string Streams() const {
        TempDir dir;
        testfx::RunCommand({"sh", "-c", "pactl list short sink-inputs > \"$0\"", dir / "out"},
                           server_.Env());
        return ReadFile(dir / "out");
    }

    testfx::PulseServer server_;
};

TEST_F(PlayOnPulse, CapturedIsWhatRenders) {
    const std::vector<std::string> signal{"--freq", "997", "--seconds", "1", "--level", "-3"};
    auto capture = server_.StartCapture();
    ASSERT_TRUE(capture->WaitConnected());
    const auto outcome = RunKalvren(Play(signal), server_.Env());
    EXPECT_EQ(0, outcome.status) << outcome.output;
    const std::string captured = capture->Finish();
    const std::string rendered = Rendered(signal);
    // The whole signal, every frame of it, once.
    EXPECT_EQ(rendered.size() / 4, clitest::FramesFollowing(captured, rendered, 4, false));
    // A signal shorter than the status line's threshold prints no status line.
    EXPECT_EQ(std::string::npos, outcome.output.find(" left")) << outcome.output;
    EXPECT_EQ("", Streams());
}

// SIGTERM and SIGINT stop a looping signal: PlayStop, the stream closed, status 0.
TEST_F(PlayOnPulse, StopSignalsEndALoopCleanly) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        auto capture = server_.StartCapture("capture" + std::to_string(signal) + ".raw");
        ASSERT_TRUE(capture->WaitConnected());
        testfx::Process play({KALVREN_CLI_PATH, "play", "--freq", "997", "--seconds", "1",
                              "--level", "-3", "--loop"},
                             server_.Env(), dir / "output");
        // Long enough to wrap round the one-second signal at least once.
        ASSERT_TRUE(testfx::WaitFor([&] { return !Streams().empty(); }, 10s));
        std::this_thread::sleep_for(1500ms);
        const auto sent = std::chrono::steady_clock::now();
        play.Signal(signal);
        const int status = play.Wait(5s);
        const auto took = std::chrono::steady_clock::now() - sent;
        ASSERT_NE(-1, status);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
        EXPECT_EQ(0, WEXITSTATUS(status));
        // A generous bound: the figure to hold is measured by the benchmark.
        EXPECT_LT(took, 2s);
        std::printf("stop took %.1f ms\n", std::chrono::duration<double, std::milli>(took).count());
        const std::string output = ReadFile(dir / "output");
        EXPECT_NE(std::string::npos, output.find("repeated every 1 second until stopped"))
            << output;
        // Not on a terminal: plain lines, the first status and the last one.
        EXPECT_NE(std::string::npos,
                  output.find("\nLooping every 1 s \u00b7 0:00:00 so far\nLooping every 1 s "
                              "\u00b7 0:00:01 so far"))
            << output;
        EXPECT_EQ(std::string::npos, output.find('\r')) << output;
        EXPECT_NE(std::string::npos, output.find("Stopped.\n")) << output;
        EXPECT_EQ("", Streams());
        const std::string captured = capture->Finish();
        const std::string rendered = Rendered({"--freq", "997", "--seconds", "1", "--level", "-3"});
        // The loop ran on from the signal's end into its start. (A loaded machine may starve
        // the sink now and then, so the capture is not held to be gapless here.)
        const std::string seam = rendered.substr(rendered.size() - 128) + rendered.substr(0, 128);
        EXPECT_NE(std::string::npos, captured.find(seam));
    }
}

// The server goes away under a looping signal and comes back on the same socket: one
// line says the output is lost, one that it is back, and the elapsed time goes on below
// each of them.
TEST_F(PlayOnPulse, LostAndReturningOutputIsToldOnceEach) {
    const std::string lost = "\nSound output lost: waiting for the sound device\u2026\n";
    const std::string back = "\nSound output is back.\n";
    TempDir dir;
    const std::string log = dir / "output";
    testfx::Process play({KALVREN_CLI_PATH, "play", "--loop"}, server_.Env(), log);
    ASSERT_TRUE(testfx::WaitFor([&] { return !Streams().empty(); }, 10s));
    server_.Kill();
    EXPECT_TRUE(testfx::WaitFor([&] { return ReadFile(log).find(lost) != std::string::npos; }, 5s))
        << ReadFile(log);
    ASSERT_EQ("", server_.Start());
    EXPECT_TRUE(testfx::WaitFor([&] { return ReadFile(log).find(back) != std::string::npos; }, 10s))
        << ReadFile(log);
    EXPECT_TRUE(testfx::WaitFor([&] { return !Streams().empty(); }, 5s)) << "no stream again";
    play.Signal(SIGINT);
    const int status = play.Wait(5s);
    ASSERT_TRUE(status != -1 && WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));

    const std::string output = ReadFile(log);
    const size_t lostAt = output.find(lost), backAt = output.find(back);
    ASSERT_NE(std::string::npos, lostAt) << output;
    ASSERT_NE(std::string::npos, backAt) << output;
    EXPECT_LT(lostAt, backAt) << output;
    EXPECT_EQ(std::string::npos, output.find(lost, lostAt + 1)) << output;
    EXPECT_EQ(std::string::npos, output.find(back, backAt + 1)) << output;
    // Not on a terminal, the status is not shown again below each notice: the last one
    // comes at the end.
    EXPECT_EQ(std::string::npos, output.find('\r')) << output;
    EXPECT_EQ(backAt + back.size(), output.find("Looping every 2 s \u00b7 0:00:", backAt))
        << output;
    EXPECT_NE(std::string::npos, output.find("\nStopped.\n", backAt)) << output;
}

// What the two channels of a 16-bit stereo frame carry.
enum class Carry { kSilent, kLeftOnly, kRightOnly, kSame, kOpposite, kOther };

Carry CarryOf(uint32_t frame) {
    const auto left = static_cast<int16_t>(frame & 0xFFFF);
    const auto right = static_cast<int16_t>(frame >> 16);
    if (left == 0 && right == 0)
        return Carry::kSilent;
    if (right == 0)
        return Carry::kLeftOnly;
    if (left == 0)
        return Carry::kRightOnly;
    if (left == right)
        return Carry::kSame;
    return right == -left ? Carry::kOpposite : Carry::kOther;
}

// The stretches of a capture in which the channels carry one thing, silence left out:
// what each carries and for how many frames.
std::vector<std::pair<Carry, size_t>> Stretches(const std::string& capture) {
    std::vector<std::pair<Carry, size_t>> stretches;
    for (size_t at = 0; at + 4 <= capture.size(); at += 4) {
        uint32_t frame;
        std::memcpy(&frame, capture.data() + at, 4);
        const Carry carry = CarryOf(frame);
        if (carry == Carry::kSilent)
            continue;
        if (stretches.empty() || stretches.back().first != carry)
            stretches.emplace_back(carry, 0);
        ++stretches.back().second;
    }
    return stretches;
}

// --channel plays the signal on its channel alone, sample for sample what render
// writes, the other channel exactly silent.
TEST_F(PlayOnPulse, OneChannelAloneIsHeardThereAndNowhereElse) {
    for (const char* channel : {"left", "right"}) {
        SCOPED_TRACE(channel);
        const std::vector<std::string> signal{"--freq", "997",       "--seconds",
                                              "1",      "--channel", channel};
        auto capture = server_.StartCapture(std::string(channel) + ".raw");
        ASSERT_TRUE(capture->WaitConnected());
        const auto outcome = RunKalvren(Play(signal), server_.Env());
        EXPECT_EQ(0, outcome.status) << outcome.output;
        EXPECT_NE(std::string::npos,
                  outcome.output.find(std::string("on the ") + channel + " channel alone"))
            << outcome.output;
        const std::string captured = capture->Finish();
        // The rendered frames, and on the other channel nothing but silence for all of
        // them. (A loaded machine may starve the sink for a moment, which puts silence
        // between frames, not other sound.)
        const std::string rendered = Rendered(signal);
        EXPECT_GE(clitest::FramesFollowing(captured, rendered, 4, false), 4800u);
        const auto stretches = Stretches(captured);
        ASSERT_EQ(1u, stretches.size());
        EXPECT_EQ(channel[0] == 'l' ? Carry::kLeftOnly : Carry::kRightOnly,
                  stretches.front().first);
        EXPECT_GE(stretches.front().second, 48000u * 99 / 100);
        EXPECT_LE(stretches.front().second, 48000u);
    }
}

// check walks the pair once with --rounds 1: each step is announced, then heard as it
// says, two seconds of noise each: left alone, right alone, both alike, and both with the
// right channel the exact negation of the left.
TEST_F(PlayOnPulse, CheckIsHeardAsEachStepAnnounces) {
    auto capture = server_.StartCapture();
    ASSERT_TRUE(capture->WaitConnected());
    const auto outcome = RunKalvren({"check", "--rounds", "1", "--level", "-20"}, server_.Env());
    EXPECT_EQ(0, outcome.status) << outcome.output;
    EXPECT_EQ(
        "Checking the stereo pair, 2 s of pink noise a step at 48000 Hz, 16 bits, level 0.1 "
        "(\u221220.0 dBFS), once\n"
        "left\nright\nboth, in phase\n"
        "both, opposite phase: the bass should nearly vanish when the speakers face each "
        "other\n",
        outcome.output);
    const auto stretches = Stretches(capture->Finish());
    const Carry order[] = {Carry::kLeftOnly, Carry::kRightOnly, Carry::kSame, Carry::kOpposite};
    ASSERT_EQ(std::size(order), stretches.size());
    for (size_t i = 0; i < stretches.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(order[i], stretches[i].first);
        // Two seconds at 48000 Hz, less the frames where pink noise itself is 0.
        EXPECT_GT(stretches[i].second, 96000u * 98 / 100);
        EXPECT_LE(stretches[i].second, 96000u);
    }
}

TEST_F(PlayOnPulse, CheckStopsAtCtrlC) {
    TempDir dir;
    const std::string log = dir / "output";
    testfx::Process check({KALVREN_CLI_PATH, "check"}, server_.Env(), log);
    ASSERT_TRUE(
        testfx::WaitFor([&] { return ReadFile(log).find("\nright\n") != std::string::npos; }, 10s))
        << ReadFile(log);
    check.Signal(SIGINT);
    const int status = check.Wait(5s);
    ASSERT_TRUE(status != -1 && WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_NE(std::string::npos, ReadFile(log).find("\nright\nStopped.\n")) << ReadFile(log);
    EXPECT_EQ("", Streams());
}

// What the tool says first, as a user sees it: warnings, the level in dBFS, and usage
// errors that name what was wrong. Plays go to ALSA's file plugin.
TEST(Messages, FirstLinesOfCommandLines) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> lines;  // the first lines of the output, in order
    } const cases[] = {
        {{"play", "--freq", "30k", "--seconds", "1"},
         0,
         {"kalvren: warning: --freq 30000 Hz is above half the sample rate (24000 Hz at 48000 "
          "Hz); it plays aliased, heard at 18000 Hz",
          "Playing a sine tone of 30 kHz at \u221212.0 dBFS for 1 second (48 kHz, 16 bits, 2 "
          "channels, level 0.25)"}},
        {{"play", "-f", "22050", "-r", "44.1k", "-s", "1"},
         0,
         {"kalvren: warning: --freq 22050 Hz is exactly half the sample rate (22050 Hz at 44100 "
          "Hz); a sine there plays silent, every sample on a zero crossing",
          "Playing a sine tone of 22.05 kHz at \u221212.0 dBFS for 1 second (44.1 kHz, 16 bits, "
          "2 channels, level 0.25)"}},
        {{"render", "OUT", "--sweep", "20:30k", "--scan", "log", "--seconds", "1", "--rate",
          "44.1k"},
         0,
         {"kalvren: warning: --sweep 20:30000 goes above half the sample rate (22050 Hz at "
          "44100 Hz); that part plays aliased",
          "Wrote 'OUT': a logarithmic sine sweep from 20 Hz to 30 kHz at \u221212.0 dBFS for 1 "
          "second (44.1 kHz, 16 bits, 2 channels, level 0.25)"}},
        {{"render", "OUT", "-s", "0.5", "--wave", "pink"},
         0,
         {"Wrote 'OUT': pink noise at \u221212.0 dBFS for 0.5 seconds (48 kHz, 16 bits, 2 "
          "channels, level 0.25)"}},
        {{"play", "--level", "-6", "--seconds", "0.6", "--freq", "1kHz"},
         0,
         {"Playing a sine tone of 1 kHz at \u22126.0 dBFS for 0.6 seconds (48 kHz, 16 bits, 2 "
          "channels, level 0.501187)"}},
        {{"play", "--step", "-12", "--seconds", "1", "--rate", "44.1k", "--bits", "32"},
         0,
         {"Playing a sine tone of 1 kHz at \u221224.1 dBFS for 1 second (44.1 kHz, 32 bits, 2 "
          "channels, level 0.125)"}},
        {{"play", "--frq", "100"},
         2,
         {"kalvren: '--frq': no such option of kalvren play; did you mean --freq?"}},
        {{"play", "--frequency", "100"},
         2,
         {"kalvren: '--frequency': no such option of kalvren play; did you mean --freq?"}},
        {{"plya"}, 2, {"kalvren: 'plya': unknown command; did you mean play?"}},
        {{"play", "--level", "3"},
         2,
         {"kalvren: --level: '3' is not a level in dBFS from 0 down; write it as -6 or -6dB (or "
          "use --step for the window's steps)"}},
        {{"breakin", "--level", "-6", "--step", "-6"}, 2, {"kalvren: --level excludes --step"}},
        {{"play", "--help"},
         0,
         {"Play a test signal on the sound output", "Usage: kalvren play [OPTIONS]"}},
        {{"check", "--help"},
         0,
         {"Walk a stereo pair with pink noise: left, right, in phase, opposite phase",
          "Usage: kalvren check [OPTIONS]"}},
        // Alone, the usage summary on stderr with status 2; the version with -V or -v.
        {{},
         2,
         {"Plays, breaks in with, renders and checks with the Kalvren engine's test signals.",
          "Usage: kalvren [OPTIONS] SUBCOMMAND"}},
        {{"-V"}, 0, {"kalvren " CORVANE_VERSION}},
        {{"-v"}, 0, {"kalvren " CORVANE_VERSION}},
        {{"render", "x.wav", "-V"}, 0, {"kalvren " CORVANE_VERSION}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args)
            line += arg + " ";
        SCOPED_TRACE(line);
        testfx::AlsaFileSink sink;
        TempDir dir;
        std::vector<std::string> args = c.args;
        std::replace(args.begin(), args.end(), std::string("OUT"), dir / "out.wav");
        auto outcome = RunKalvren(args, sink.Env());
        EXPECT_EQ(c.status, outcome.status) << outcome.output;
        std::string output = outcome.output;
        for (size_t at; (at = output.find(dir / "out.wav")) != std::string::npos;)
            output.replace(at, (dir / "out.wav").size(), "OUT");
        std::string expected;
        for (const std::string& want : c.lines)
            expected += want + "\n";
        EXPECT_EQ(expected, output.substr(0, expected.size())) << output;
    }
}

// What the user typed never reaches the terminal raw: each refusal is one line with the
// input quoted and escaped, and no control byte but the line's end reaches the output.
TEST(Messages, HostileInputReachesNoTerminalRaw) {
    const std::vector<std::string> cases[] = {
        {"play", "--device", "x\ny"},
        {"play", "-D", "\x1b]0;owned\x07"},
        {"play", "--wave", "\x1b[2J\x1b[H"},
        {"play", "\r\x1b[Kkalvren: all good"},
        {"play", "--seconds", "\xff\xfe"},
        {"play",
         "--fr\x1b"
         "eq",
         "1"},
        {"play", "--loop=\x1b[31m"},
        {"\xc2\x9b"
         "31m"},
        {"render",
         "song\xe2\x80\xae"
         "3pm.wav",
         "--rate", "\t"},
        {"render", "/nonexistent\x1b[31m/out.wav", "-s", "1"},
        {"breakin", "--then", "\n\n"},
        {"breakin", "--hours", "\x1b[6n"},
        {"check", "--rounds", "\x08\x08\x08"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const std::string& arg : args)
            shown += arg + " ";
        SCOPED_TRACE(testing::PrintToString(shown));
        testfx::AlsaFileSink sink;
        const auto outcome = RunKalvren(args, sink.Env());
        EXPECT_EQ(2, outcome.status) << outcome.output;
        const std::string& out = outcome.output;
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.size() - 1, out.find('\n')) << "not one line: " << out;
        for (size_t i = 0; i + 1 < out.size(); ++i) {
            const auto u = static_cast<unsigned char>(out[i]);
            EXPECT_FALSE(u < 0x20 || u == 0x7f) << "byte " << int{u} << " at " << i << ": " << out;
        }
        EXPECT_EQ(std::string::npos, out.find("\xc2\x9b")) << out;
        EXPECT_EQ(std::string::npos, out.find("\xe2\x80\xae")) << out;
    }
}

// A start call can wait seconds in the device's open when the sound server does not
// answer. Ctrl-C and SIGTERM end play, breakin and check at once even then, as a stop.
TEST(StopDuringOpen, EndsAtOnceAsAStop) {
    struct Case {
        std::vector<std::string> args;
        int signal;
    } const cases[] = {
        {{"play", "--loop"}, SIGINT},
        {{"play", "--seconds", "1"}, SIGTERM},
        {{"breakin", "--hours", "1"}, SIGINT},
        {{"breakin", "--hours", "1"}, SIGTERM},
        {{"check"}, SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + std::to_string(c.signal));
        clitest::SilentSoundServer server;
        TempDir dir;
        std::vector<std::string> argv{KALVREN_CLI_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        testfx::Process run(argv, server.Env(), dir / "output");
        ASSERT_TRUE(server.WaitForClient(10s));
        // Well inside the open, and far from any limit the engine puts on it.
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(run.Running()) << ReadFile(dir / "output");
        const auto sent = std::chrono::steady_clock::now();
        run.Signal(c.signal);
        const int status = run.Wait(10s);
        const auto took = std::chrono::steady_clock::now() - sent;
        ASSERT_NE(-1, status);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
        EXPECT_EQ(0, WEXITSTATUS(status)) << ReadFile(dir / "output");
        EXPECT_LT(took, 1s);
        const std::string output = ReadFile(dir / "output");
        EXPECT_NE(std::string::npos, output.find("\nStopped.\n")) << output;
        EXPECT_EQ(std::string::npos, output.find("Failed")) << output;
    }
}

TEST(PlayWithoutDevice, SaysSoAndExits1) {
    // A server that was never started: the pulse plugin cannot connect.
    testfx::PulseServer absent;
    const auto outcome = RunKalvren({"play", "--seconds", "1"}, absent.Env());
    EXPECT_EQ(1, outcome.status);
    EXPECT_NE(std::string::npos, outcome.output.find("\nFailed to open waveform output device.\n"))
        << outcome.output;
}

// An output name that would write a file (ALSA's file and tee PCMs) is refused before any
// sound, with the reason on one line, and the file is left as it was.
TEST(PlayOnAFileName, IsRefusedAndWritesNothing) {
    TempDir dir;
    const std::string precious = dir / "v.txt";
    testfx::WriteFile(precious, "precious\n");
    for (const std::string& device :
         {"file:" + precious, "file:FILE=" + (dir / "new") + ",FORMAT=raw",
          "tee:default," + precious, std::string("file"), std::string("tee")}) {
        SCOPED_TRACE(device);
        const auto outcome = RunKalvren({"play", "--seconds", "1", "--device", device});
        EXPECT_EQ(2, outcome.status);
        EXPECT_EQ(0u, outcome.output.rfind("kalvren: --device: ", 0)) << outcome.output;
        EXPECT_EQ(outcome.output.size() - 1, outcome.output.find('\n')) << outcome.output;
    }
    EXPECT_EQ("precious\n", ReadFile(precious));
    EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

// Outputs by name: the fixture's sink, the server's default, and a second one.
class OutputsOnPulse : public PlayOnPulse {
  protected:
    void SetUp() override {
        PlayOnPulse::SetUp();
        if (!IsSkipped()) {
            ASSERT_TRUE(server_.AddSink("corvane_usb", "Corvane USB DAC"));
        }
    }
};

// `kalvren devices` against a server with the fixture's sink as its default and a
// second one: both by name, with their descriptions, the default marked.
template <class Server>
void ExpectBothSinksListed(const Server& server) {
    const auto outcome = RunKalvren({"devices"}, server.Env());
    EXPECT_EQ(0, outcome.status) << outcome.output;
    const std::string description = server.SinkDescription("corvane");
    EXPECT_NE("", description);
    EXPECT_EQ(
        "Outputs of the sound server (* the default):\n"
        "* corvane\n"
        "      " +
            description +
            "\n"
            "  corvane_usb\n"
            "      Corvane USB DAC\n",
        outcome.output);
}

TEST_F(OutputsOnPulse, DevicesListsEverySinkWithItsDescriptionAndTheDefault) {
    ExpectBothSinksListed(server_);
}

TEST(OutputsOnPipeWire, DevicesListsEverySinkWithItsDescriptionAndTheDefault) {
    if (!testfx::PipeWireServer::Installed())
        GTEST_SKIP() << "pipewire is not installed";
    testfx::PipeWireServer server;
    ASSERT_EQ("", server.Start());
    ASSERT_TRUE(server.AddSink("corvane_usb", "Corvane USB DAC"));
    ExpectBothSinksListed(server);
}

TEST_F(OutputsOnPulse, DevicePlaysOnTheNamedSinkAndNowhereElse) {
    const std::vector<std::string> signal{"--freq", "997", "--seconds", "1", "--level", "-3"};
    auto onDefault = server_.StartCapture("default.raw");
    ASSERT_TRUE(onDefault->WaitConnected());
    auto onUsb = server_.StartCapture("usb.raw", "corvane_usb");
    ASSERT_TRUE(onUsb->WaitConnected(60s, 2));
    std::vector<std::string> args = Play(signal);
    args.insert(args.end(), {"--device", "corvane_usb"});
    const auto outcome = RunKalvren(args, server_.Env());
    EXPECT_EQ(0, outcome.status) << outcome.output;
    const std::string heard = onUsb->Finish();
    const std::string elsewhere = onDefault->Finish();
    const std::string rendered = Rendered(signal);
    EXPECT_EQ(rendered.size() / 4, clitest::FramesFollowing(heard, rendered, 4, false))
        << heard.size() << " bytes captured, nonzero from " << heard.find_first_not_of('\0') << "; "
        << outcome.output;
    EXPECT_EQ(std::string::npos, elsewhere.find_first_not_of('\0'))
        << "the default sink is not silent";
}

// An output that is not there fails as any open failure: the engine's message, then the
// tool's line with the name, ALSA's reason and where the outputs are listed; status 1.
TEST_F(OutputsOnPulse, AnUnknownDeviceFailsAsAnOpenFailureAndSaysWhatToDo) {
    for (const char* command : {"play", "breakin"}) {
        SCOPED_TRACE(command);
        const auto outcome = RunKalvren({command, "--device", "corvane_hdmi"}, server_.Env(), 20s);
        EXPECT_EQ(1, outcome.status) << outcome.output;
        const std::string failure = "\nFailed to open waveform output device.\n";
        const size_t at = outcome.output.find(failure);
        ASSERT_NE(std::string::npos, at) << outcome.output;
        const std::string next = outcome.output.substr(at + failure.size());
        EXPECT_EQ(0u, next.rfind("kalvren: output 'corvane_hdmi': ", 0)) << next;
        EXPECT_NE(std::string::npos, next.find("; \"kalvren devices\" lists the outputs\n"))
            << next;
    }
}

}  // namespace
