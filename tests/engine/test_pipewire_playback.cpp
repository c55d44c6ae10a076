// Real-time playback through ALSA's pulse plugin into a private PipeWire stack, the sound
// server of current desktops, captured from a null sink's monitor. The sink's rate is
// the graph's clock and its format the stream's, so the capture is bit for bit what
// the engine played (see pipewire_server.h).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture_check.h"
#include "engine_calls.h"
#include "kalvren.h"
#include "pipewire_server.h"
#include "playback.h"
#include "prompt.h"

namespace kalvren {
namespace {

using namespace std::chrono_literals;

class PipeWireTest : public ServerPlaybackTest {
  protected:
    void SetUp() override {
        if (!testfx::PipeWireServer::Installed())
            GTEST_SKIP() << "pipewire is not installed";
        ServerPlaybackTest::SetUp();
    }

    void StartServer(const testfx::PulseSinkFormat& format,
                     testfx::PipeWireServer::SessionManager manager =
                         testfx::PipeWireServer::SessionManager::kWirePlumber) {
        server_ = std::make_unique<testfx::PipeWireServer>(format, manager);
        const std::string error = server_->Start();
        ASSERT_EQ(error, "");
        server_->ApplyToThisProcess();
    }

    std::unique_ptr<testfx::PipeWireServer> server_;
};

class PipeWireLoopTest : public PipeWireTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(PipeWireLoopTest, ALoopIsHeardWithoutAGapAtItsSeam) {
    StartServer(GetParam().sink);
    auto capture = server_->StartCapture();
    ASSERT_TRUE(capture->WaitConnected());
    ASSERT_EQ(CreateAndPlay(GetParam().request), 0);
    const std::vector<uint32_t> signal = PlayingSignal();
    std::this_thread::sleep_for(2800ms);
    const std::vector<uint32_t> captured = Frames(capture->Finish());

    const size_t first = FirstSignalFrame(captured, signal);
    ASSERT_LT(first, captured.size()) << "the signal is not in the capture";
    const LoopTrace t = TraceLoop(captured, signal, first);
    RecordProperty("starved_sink_resumes", t.resumes);
    EXPECT_GE(t.seamsCrossed, 2);
    EXPECT_EQ(t.seamBreaks, 0);
    if (GetParam().oppositePhase) {
        EXPECT_EQ(FramesNotInOppositePhase(captured), 0u);
    }
    EXPECT_TRUE(warnings().empty());
}

INSTANTIATE_TEST_SUITE_P(Loops, PipeWireLoopTest, ::testing::ValuesIn(LoopCases()),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(PipeWireTest, BreakInNoiseResumesWithin3sOfTheWholeStackRestarting) {
    const LoopCase breakIn = LoopCases()[1];
    ASSERT_TRUE(breakIn.oppositePhase);
    StartServer(breakIn.sink);
    ExpectLoopResumesOnARestartedServer(*server_, breakIn.request, true);
    EXPECT_TRUE(warnings().empty());
}

// The server answers, but nothing links a stream to an output: ALSA's pulse plugin
// would wait 30 s for its stream. The start call gives up on its own bound instead.
TEST_F(PipeWireTest, WithoutASessionManagerAStartFailsWithin3s) {
    StartServer({48000, 2, "s16le"}, testfx::PipeWireServer::SessionManager::kNone);
    const auto begin = std::chrono::steady_clock::now();
    const int result = CreateAndPlay(Tone(1, 2, 1));
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(warnings(), std::vector<std::string>{"Failed to open waveform output device."});
    // The open is bounded to 3 s; synthesizing a second of tone and the format query
    // take milliseconds, and a loaded machine is allowed a little more.
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    RecordProperty("start_call_ms", std::to_string(tookMs));
    EXPECT_LT(took, 3500ms) << "the start call took " << tookMs << " ms";
    EXPECT_EQ(GetOutputState(), KALVREN_OUTPUT_IDLE);
}

// PipeWire takes a stream's target it does not have as a wish and records its default
// source: a mistyped input must be refused, not measured with another microphone. The
// sink's monitor, which the server has, still opens.
TEST_F(PipeWireTest, AnInputTheServerDoesNotHaveIsRefused) {
    StartServer({48000, 2, "float32le"});
    KalvrenCapture* absent = kalvren_capture_open("nonexistent-source", 48000, 1);
    EXPECT_EQ(absent, nullptr);
    kalvren_capture_close(absent);
    const std::string reason = kalvren_last_error();
    EXPECT_NE(reason.find("\"nonexistent-source\": the sound server has no input of that name"),
              std::string::npos)
        << reason;
    KalvrenCapture* monitor =
        kalvren_capture_open((server_->SinkName() + ".monitor").c_str(), 48000, 1);
    EXPECT_NE(monitor, nullptr) << kalvren_last_error();
    kalvren_capture_close(monitor);
}

}  // namespace
}  // namespace kalvren
