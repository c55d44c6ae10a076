// Real-time playback through ALSA's pulse plugin into a private PulseAudio null sink,
// captured from the sink's monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "alsa_device.h"
#include "capture_check.h"
#include "engine_calls.h"
#include "engine_state.h"
#include "playback.h"
#include "prompt.h"
#include "pulse_server.h"
#include "synth.h"

namespace kalvren {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRate = 48000;

// One second of Tone() as stereo frames.
std::vector<uint32_t> ToneFrames() {
    std::vector<uint8_t> bytes(kRate * 4 + 2);
    CreateTone(bytes.data(), kRate * 4, kRate, 2, 16, 0, 997.0, 0.5, nullptr);
    std::vector<uint32_t> frames(kRate);
    std::memcpy(frames.data(), bytes.data(), kRate * 4);
    return frames;
}

// The engine plays to a private server, started by the test in the sink format it needs.
class PulseTest : public ServerPlaybackTest {
  protected:
    void SetUp() override {
        if (!testfx::PulseServer::Installed())
            GTEST_SKIP() << "pulseaudio is not installed";
        ServerPlaybackTest::SetUp();
    }

    void StartServer(const testfx::PulseSinkFormat& format = {}) {
        server_ = std::make_unique<testfx::PulseServer>(format);
        const std::string error = server_->Start();
        ASSERT_EQ(error, "");
        server_->ApplyToThisProcess();
    }

    // Runs PlayStop on another thread so that a hang fails the test instead of
    // stalling it.
    static void StopWithin(std::chrono::milliseconds limit) {
        auto stop = std::async(std::launch::async, [] { return PlayStop(); });
        ASSERT_EQ(stop.wait_for(limit), std::future_status::ready) << "PlayStop hangs";
        EXPECT_EQ(stop.get(), 0);
    }

    std::unique_ptr<testfx::PulseServer> server_;
};

// The sink in the tone's format: 48000 Hz stereo 16-bit.
class PulsePlaybackTest : public PulseTest {
  protected:
    void SetUp() override {
        PulseTest::SetUp();
        if (!IsSkipped())
            StartServer();
    }
};

TEST_F(PulsePlaybackTest, ALoopPlaysOnWithoutAGapUntilPlayStopSilencesIt) {
    auto capture = server_->StartCapture();
    ASSERT_TRUE(capture->WaitConnected());
    ASSERT_EQ(CreateAndPlay(Tone(1, 2, 1)), 0);
    std::this_thread::sleep_for(2800ms);
    StopWithin(5s);
    std::this_thread::sleep_for(400ms);
    const std::vector<uint32_t> captured = Frames(capture->Finish());

    const std::vector<uint32_t> signal = ToneFrames();
    const Alignment a = Align(captured, signal, true);
    ASSERT_GT(a.matching, 0u) << "the tone is not in the capture";
    const LoopTrace t = TraceLoop(captured, signal, a.first + 2000);
    RecordProperty("starved_sink_resumes", t.resumes);
    // Runs on from its last frame into its first, sample for sample, at every wrap.
    EXPECT_GE(t.seamsCrossed, 2);
    EXPECT_EQ(t.seamBreaks, 0);
    // After the stop only silence: nothing more was queued or played.
    size_t sounding = 0;
    for (size_t q = t.end; q < captured.size(); ++q)
        sounding += captured[q] != 0;
    EXPECT_EQ(sounding, 0u);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(PulsePlaybackTest, ASignalEndsByItselfAfterItsLastFrameAndTheNextStartNeedsNoStop) {
    auto capture = server_->StartCapture();
    ASSERT_TRUE(capture->WaitConnected());
    ASSERT_EQ(CreateAndPlay(Tone(1, 2, 0)), 0);
    ASSERT_TRUE(testfx::WaitFor([] { return Snapshot().bIdle == 1; }, 10s));
    WaitForEndOfPlayJobs();
    std::this_thread::sleep_for(300ms);
    const std::vector<uint32_t> captured = Frames(capture->Finish());
    const std::vector<uint32_t> signal = ToneFrames();
    // Every frame is heard, the last ones included.
    const Alignment a = Align(captured, signal, false);
    ASSERT_GT(a.matching, 0u) << "the tone is not in the capture";
    const LoopTrace t = TraceLoop(captured, signal, a.first + 2000);
    EXPECT_TRUE(t.lastFrameHeard);

    ASSERT_EQ(CreateAndPlay(Tone(1, 0, 1)), 0);
    EXPECT_TRUE(Snapshot().deviceOpen);
    StopWithin(5s);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(PulsePlaybackTest, FortyChannelsAreAnUnsupportedFormat) {
    EXPECT_EQ(CreateAndPlay(Tone(1, 40, 0)), -1);
    EXPECT_EQ(warnings(), std::vector<std::string>{"UnSupported Format."});
    const EngineSnapshot s = Snapshot();
    EXPECT_EQ(s.bIdle, 0);
    EXPECT_TRUE(s.signalHeld);
    EXPECT_FALSE(s.deviceOpen);
}

TEST_F(PulsePlaybackTest, PlayStopEndsAPlaybackWhoseServerWentAway) {
    ASSERT_EQ(CreateAndPlay(Tone(1, 2, 1)), 0);
    std::this_thread::sleep_for(300ms);
    server_->Kill();
    std::this_thread::sleep_for(300ms);
    StopWithin(5s);
    EXPECT_EQ(Snapshot().bIdle, 1);

    EXPECT_EQ(CreateAndPlay(Tone(1, 2, 1)), -1);
    EXPECT_EQ(warnings(), std::vector<std::string>{"Failed to open waveform output device."});
}

// The server crashes while a loop plays and a new one comes up on the same socket.
class PulseRecoveryTest : public PulseTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(PulseRecoveryTest, ALoopResumesWithin3sOfANewServerOnTheSameSocket) {
    StartServer(GetParam().sink);
    ExpectLoopResumesOnARestartedServer(*server_, GetParam().request, GetParam().oppositePhase);
    EXPECT_TRUE(warnings().empty());
}

INSTANTIATE_TEST_SUITE_P(Loops, PulseRecoveryTest, ::testing::ValuesIn(LoopCases()),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(PulsePlaybackTest, ASignalThatDoesNotLoopEndsWhenItsServerGoesAway) {
    // Far longer than the wait below: only the lost server can end it in time.
    ASSERT_EQ(CreateAndPlay(Tone(10, 2, 0)), 0);
    std::this_thread::sleep_for(300ms);
    server_->Kill();
    EXPECT_TRUE(testfx::WaitFor([] { return Snapshot().bIdle == 1; }, 3s));
    WaitForEndOfPlayJobs();
    EXPECT_EQ(GetOutputState(), KALVREN_OUTPUT_IDLE);

    // Nothing of it is left behind: with the server back, the next start needs no stop.
    ASSERT_EQ(server_->Start(), "");
    EXPECT_EQ(CreateAndPlay(Tone(1, 2, 1)), 0);
    EXPECT_EQ(GetOutputState(), KALVREN_OUTPUT_PLAYING);
}

TEST_F(PulsePlaybackTest, PlayStopEndsALoopWaitingForItsServerAndNothingPlaysOnItsReturn) {
    ASSERT_EQ(CreateAndPlay(Tone(1, 2, 1)), 0);
    std::this_thread::sleep_for(300ms);
    server_->Kill();
    ASSERT_EQ(WaitForOutputState(KALVREN_OUTPUT_WAITING, 2s), KALVREN_OUTPUT_WAITING);
    // Between two reopen attempts, which come every 0.5 to 1 s: the stop must not wait
    // for the next one.
    std::this_thread::sleep_for(300ms);
    StopWithin(400ms);
    EXPECT_EQ(Snapshot().bIdle, 1);
    EXPECT_EQ(GetOutputState(), KALVREN_OUTPUT_IDLE);

    ASSERT_EQ(server_->Start(), "");
    auto capture = server_->StartCapture();
    ASSERT_TRUE(capture->WaitConnected());
    std::this_thread::sleep_for(1500ms);
    const std::vector<uint32_t> captured = Frames(capture->Finish());
    size_t sounding = 0;
    for (uint32_t frame : captured)
        sounding += frame != 0;
    EXPECT_EQ(sounding, 0u) << "the stopped loop was opened again";
    EXPECT_EQ(GetOutputState(), KALVREN_OUTPUT_IDLE);
}

// Outputs chosen by name: a second null sink beside the server's default one.
class OutputChoiceTest : public PulsePlaybackTest {
  protected:
    void TearDown() override {
        SetOutputName(nullptr);
        PulsePlaybackTest::TearDown();
    }
};

TEST_F(OutputChoiceTest, AChosenSinkPlaysTheSignalWhileTheDefaultStaysSilent) {
    ASSERT_TRUE(server_->AddSink("corvane_usb", "Corvane USB DAC"));
    auto onDefault = server_->StartCapture("default.raw");
    ASSERT_TRUE(onDefault->WaitConnected());
    auto onChosen = server_->StartCapture("chosen.raw", "corvane_usb");
    ASSERT_TRUE(onChosen->WaitConnected(60s, 2));

    ASSERT_TRUE(SetOutputName("corvane_usb"));
    ASSERT_EQ(CreateAndPlay(Tone(1, 2, 1)), 0);
    const std::vector<uint32_t> signal = PlayingSignal();
    EXPECT_EQ(LastOpenFailure(), "");
    std::this_thread::sleep_for(2500ms);
    StopWithin(1s);
    const std::vector<uint32_t> chosen = Frames(onChosen->Finish());
    const std::vector<uint32_t> fallback = Frames(onDefault->Finish());
    const size_t first = FirstSignalFrame(chosen, signal);
    ASSERT_LT(first, chosen.size())
        << "nothing of the signal on the chosen sink; captured " << chosen.size()
        << " frames there, " << fallback.size() << " on the default one, where the signal is at "
        << FirstSignalFrame(fallback, signal);
    EXPECT_EQ(std::count(fallback.begin(), fallback.end(), 0u),
              static_cast<std::ptrdiff_t>(fallback.size()))
        << "the default sink is not silent";
    EXPECT_TRUE(warnings().empty());

    // Back to the default: the next start plays there.
    ASSERT_TRUE(SetOutputName(""));
    EXPECT_EQ(AlsaDeviceName(), "pulse");
}

// A sink chosen by name is reopened by name after its server restarts, as any output.
// (The environment's device, silent, would not be heard.)
TEST_F(OutputChoiceTest, AChosenSinkIsRecoveredWhenItsServerComesBack) {
    setenv("KALVREN_ALSA_DEVICE", "null", 1);
    ASSERT_TRUE(SetOutputName(server_->SinkName().c_str()));
    ExpectLoopResumesOnARestartedServer(*server_, Tone(1, 2, 1), false);
}

// A name the server has no sink of fails as any open does, and says why; so does one
// written as ALSA configuration, which reaches the server as a plain name and nowhere else.
TEST_F(OutputChoiceTest, ANameWithoutASinkFailsAsAnyOpenFailure) {
    testfx::TempDir dir;
    const std::string file = dir / "written.raw";
    for (const std::string& name :
         {std::string("no_such_sink"), "x\" type file file \"" + file + "\" slave.pcm null"}) {
        SCOPED_TRACE(name);
        warnings().clear();
        ASSERT_TRUE(SetOutputName(name.c_str()));
        EXPECT_EQ(CreateAndPlay(Tone(1, 2, 0)), -1);
        EXPECT_EQ(warnings(), std::vector<std::string>{kOpenFailedMessage});
        EXPECT_NE(LastOpenFailure(), "");
        PlayStop();
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

}  // namespace
}  // namespace kalvren
