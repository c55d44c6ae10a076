// Recording through the engine's public capture calls from a private PulseAudio server:
// the monitor of the null sink the engine plays into is the input.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "kalvren.h"
#include "pulse_server.h"

namespace {

using namespace std::chrono_literals;

class CaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testfx::PulseServer::Installed())
            GTEST_SKIP() << "pulseaudio is not installed";
        ASSERT_EQ(server_.Start(), "");
        server_.ApplyToThisProcess();
    }
    void TearDown() override {
        kalvren_stop();
        unsetenv("KALVREN_ALSA_DEVICE");
    }

    testfx::PulseServer server_;
};

// Reads `seconds` of mono frames from `capture`.
std::vector<float> Record(KalvrenCapture* capture, double seconds) {
    std::vector<float> frames(static_cast<size_t>(seconds * 48000));
    size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (got < frames.size() && std::chrono::steady_clock::now() < deadline) {
        const long n = kalvren_capture_read(capture, frames.data() + got, frames.size() - got, 100);
        if (n < 0)
            break;
        got += static_cast<size_t>(n);
    }
    frames.resize(got);
    return frames;
}

// What plays is what the monitor records: a 997 Hz tone at level 0.5 comes back at that
// frequency and that peak, while the input runs beside the playing engine.
TEST_F(CaptureTest, TheSinksMonitorRecordsWhatTheEnginePlays) {
    KalvrenCapture* capture = kalvren_capture_open("corvane.monitor", 48000, 1);
    ASSERT_NE(capture, nullptr) << kalvren_last_error();
    EXPECT_EQ(kalvren_capture_converted(capture), 0);
    KalvrenSignal tone;
    kalvren_signal_init(&tone);
    tone.frequency = 997;
    tone.level = 0.5;
    tone.loop = 1;
    tone.output = "corvane";
    ASSERT_EQ(kalvren_play(&tone), 0) << kalvren_last_error();
    Record(capture, 0.5);  // the start, before the tone reaches the monitor
    const std::vector<float> frames = Record(capture, 1.0);
    kalvren_capture_close(capture);
    ASSERT_EQ(frames.size(), 48000u);
    float peak = 0;
    int rising = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        peak = std::max(peak, std::fabs(frames[i]));
        rising += i > 0 && frames[i - 1] < 0 && frames[i] >= 0;
    }
    EXPECT_NEAR(peak, 0.5, 0.01);
    EXPECT_NEAR(rising, 997, 2);
}

// The frames played run at the signal's rate in real time (the server's null sink is
// paced), start below what was handed to the device, and stop counting at a stop.
TEST_F(CaptureTest, PlayedFramesFollowTheOutputInRealTime) {
    EXPECT_EQ(kalvren_played_frames(), -1);
    KalvrenSignal tone;
    kalvren_signal_init(&tone);
    tone.seconds = 4;
    tone.output = "corvane";
    ASSERT_EQ(kalvren_play(&tone), 0) << kalvren_last_error();
    ASSERT_TRUE(testfx::WaitFor([] { return kalvren_played_frames() > 4800; }, 5s));
    const auto t1 = std::chrono::steady_clock::now();
    const int64_t p1 = kalvren_played_frames();
    std::this_thread::sleep_for(1s);
    const auto t2 = std::chrono::steady_clock::now();
    const int64_t p2 = kalvren_played_frames();
    const double expected = std::chrono::duration<double>(t2 - t1).count() * 48000;
    EXPECT_NEAR(static_cast<double>(p2 - p1), expected, 0.05 * 48000);
    EXPECT_LT(p2, 4 * 48000);
    kalvren_stop();
    EXPECT_EQ(kalvren_played_frames(), -1);
}

// An input that is refused or absent gives no capture and says which input and why,
// within the open's bound; nothing is written anywhere by a name.
TEST_F(CaptureTest, ARefusedOrAbsentInputSaysWhy) {
    testfx::TempDir dir;
    const struct {
        std::string name;
        const char* reason;
    } kCases[] = {
        {"file:" + (dir / "x.raw"), "is not a sound card's"},
        {"no_such_source", "no_such_source"},
        {"hw:CARD=NoSuchCard", "NoSuchCard"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(kalvren_capture_open(c.name.c_str(), 48000, 1), nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
        const std::string reason = kalvren_last_error();
        EXPECT_EQ(reason.rfind("input \"", 0), 0u) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(kalvren_capture_open("corvane.monitor", 0, 1), nullptr);
}

}  // namespace
