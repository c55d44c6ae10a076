// Real-time playback through ALSA's pulse plugin into a private PulseAudio null sink,
// captured from the sink's monitor.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine_state.h"
#include "playback.h"
#include "prompt.h"
#include "pulse_server.h"
#include "synth.h"

namespace kalvren {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRate = 48000;
constexpr int kRateIndex = 4;

std::vector<std::string> g_warnings;
void RecordWarning(const char* message) {
    g_warnings.emplace_back(message);
}

StartRequest Tone(int seconds, int channels, int loop) {
    StartRequest r;
    r.nSeconds = seconds;
    r.nRateIndex = kRateIndex;
    r.nBitsPerSample = 16;
    r.nChannelCount = channels;
    r.bLoop = loop;
    r.dLevel = 0.5;
    // 997 Hz has no common factor with 48000 Hz: no stretch of the second repeats, so a
    // capture lines up with the signal in one place only.
    r.nFrequency = 997;
    return r;
}

// One second of the tone above as stereo frames.
std::vector<uint32_t> ToneFrames() {
    std::vector<uint8_t> bytes(kRate * 4 + 2);
    CreateTone(bytes.data(), kRate * 4, kRate, 2, 16, 0, 997.0, 0.5, nullptr);
    std::vector<uint32_t> frames(kRate);
    std::memcpy(frames.data(), bytes.data(), kRate * 4);
    return frames;
}

std::vector<uint32_t> Frames(const std::string& raw) {
    std::vector<uint32_t> frames(raw.size() / 4);
    std::memcpy(frames.data(), raw.data(), frames.size() * 4);
    return frames;
}

struct Alignment {
    size_t first = 0;     // capture frame where the signal is first found
    size_t matching = 0;  // frames from there on that follow the (looped) signal
};

// Finds the signal in the capture and counts how long the capture follows it, frame for
// frame, running on from its end into its start.
Alignment Align(const std::vector<uint32_t>& capture, const std::vector<uint32_t>& signal,
                bool loop) {
    constexpr size_t kProbe = 2000;  // a stretch of the signal away from its silent start
    constexpr size_t kWindow = 64;
    Alignment a;
    for (size_t p = 0; p + kWindow <= capture.size(); ++p) {
        if (std::memcmp(&capture[p], &signal[kProbe], kWindow * 4) != 0)
            continue;
        // Line up on the signal's first frame if the capture holds it.
        const size_t start = p >= kProbe ? p - kProbe : p;
        size_t position = p >= kProbe ? 0 : kProbe;
        size_t n = 0;
        for (size_t q = start; q < capture.size(); ++q, ++n) {
            if (capture[q] != signal[position])
                break;
            if (++position == signal.size()) {
                if (!loop) {
                    ++n;
                    break;
                }
                position = 0;
            }
        }
        a.first = start;
        a.matching = n;
        return a;
    }
    return a;
}

class PulsePlaybackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testfx::PulseServer::Installed())
            GTEST_SKIP() << "pulseaudio is not installed";
        const std::string error = server_.Start();
        ASSERT_EQ(error, "");
        server_.ApplyToThisProcess();
        SetWarningHandler(&RecordWarning);
        g_warnings.clear();
    }
    void TearDown() override {
        PlayStop();
        WaitForEndOfPlayJobs();
        SetWarningHandler(nullptr);
        unsetenv("KALVREN_ALSA_DEVICE");
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_CLIENTCONFIG");
    }

    // Runs PlayStop on another thread so that a hang fails the test instead of
    // stalling it.
    static void StopWithin(std::chrono::seconds limit) {
        auto stop = std::async(std::launch::async, [] { return PlayStop(); });
        ASSERT_EQ(stop.wait_for(limit), std::future_status::ready) << "PlayStop hangs";
        EXPECT_EQ(stop.get(), 0);
    }

    testfx::PulseServer server_;
};

// Follows a looped signal through a capture. A loaded machine may starve the sound
// server or the audio thread for a moment: the sink then plays silence and the signal
// resumes further on, which is not the engine's doing and is only counted. What the
// engine owns is the seam from the signal's last frame to its first one.
struct LoopTrace {
    int seamsCrossed = 0;  // last frame followed at once by the first one
    int seamBreaks = 0;    // the capture broke off within a few frames of the seam
    int resumes = 0;       // breaks elsewhere (starved sink), after silence
    size_t end = 0;        // capture frame after the last one that follows the signal
    bool lastFrameHeard = false;
};

LoopTrace TraceLoop(const std::vector<uint32_t>& capture, const std::vector<uint32_t>& signal,
                    size_t from) {
    constexpr size_t kWindow = 32;
    constexpr size_t kSeam = 8;
    const size_t n = signal.size();
    auto find = [&](size_t q) -> long {
        if (q + kWindow > capture.size())
            return -1;
        for (size_t p = 0; p + kWindow <= n; ++p) {
            if (std::memcmp(&capture[q], &signal[p], kWindow * 4) == 0)
                return static_cast<long>(p);
        }
        return -1;
    };
    LoopTrace t;
    long position = find(from);
    size_t q = from;
    while (position >= 0 && q < capture.size()) {
        if (capture[q] == signal[static_cast<size_t>(position)]) {
            ++q;
            if (static_cast<size_t>(++position) == n) {
                t.lastFrameHeard = true;
                position = 0;
                if (q < capture.size() && capture[q] == signal[0])
                    ++t.seamsCrossed;
            }
            t.end = q;
            continue;
        }
        const auto p = static_cast<size_t>(position);
        if (p < kSeam || p >= n - kSeam)
            ++t.seamBreaks;
        while (q < capture.size() && capture[q] == 0)
            ++q;
        position = find(q);
        if (position >= 0)
            ++t.resumes;
    }
    return t;
}

TEST_F(PulsePlaybackTest, ALoopPlaysOnWithoutAGapUntilPlayStopSilencesIt) {
    auto capture = server_.StartCapture();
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
    EXPECT_TRUE(g_warnings.empty());
}

TEST_F(PulsePlaybackTest, ASignalEndsByItselfAfterItsLastFrameAndTheNextStartNeedsNoStop) {
    auto capture = server_.StartCapture();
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
    EXPECT_TRUE(g_warnings.empty());
}

TEST_F(PulsePlaybackTest, FortyChannelsAreAnUnsupportedFormat) {
    EXPECT_EQ(CreateAndPlay(Tone(1, 40, 0)), -1);
    EXPECT_EQ(g_warnings, std::vector<std::string>{"UnSupported Format."});
    const EngineSnapshot s = Snapshot();
    EXPECT_EQ(s.bIdle, 0);
    EXPECT_TRUE(s.signalHeld);
    EXPECT_FALSE(s.deviceOpen);
}

TEST_F(PulsePlaybackTest, PlayStopEndsAPlaybackWhoseServerWentAway) {
    ASSERT_EQ(CreateAndPlay(Tone(1, 2, 1)), 0);
    std::this_thread::sleep_for(300ms);
    server_.Kill();
    std::this_thread::sleep_for(300ms);
    StopWithin(5s);
    EXPECT_EQ(Snapshot().bIdle, 1);

    EXPECT_EQ(CreateAndPlay(Tone(1, 2, 1)), -1);
    EXPECT_EQ(g_warnings, std::vector<std::string>{"Failed to open waveform output device."});
}

}  // namespace
}  // namespace kalvren
