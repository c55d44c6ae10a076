// Following the engine's signal through captures of a real sound server's sink, for
// stereo 16-bit streams (one frame is one 32-bit word: left in the low half), and the
// checks the PulseAudio and PipeWire tests share: a loop heard across its seam, and a
// loop that resumes once its server is back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine_calls.h"
#include "engine_state.h"
#include "kalvren.h"
#include "playback.h"
#include "process.h"
#include "prompt.h"
#include "pulse_server.h"

namespace kalvren {

// The engine plays to a private sound server that each test starts itself: the
// engine's warnings are kept for the test to read, and whatever routed the engine to the
// server is undone afterwards.
class ServerPlaybackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetWarningHandler(&RecordWarning);
        warnings().clear();
    }
    void TearDown() override {
        PlayStop();
        WaitForEndOfPlayJobs();
        SetWarningHandler(nullptr);
        unsetenv("KALVREN_ALSA_DEVICE");
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_CLIENTCONFIG");
    }

    static std::vector<std::string>& warnings() {
        static std::vector<std::string> list;
        return list;
    }

  private:
    static void RecordWarning(const char* message) { warnings().emplace_back(message); }
};

// 997 Hz has no common factor with 48000 Hz: no stretch of the second repeats, so a
// capture lines up with the signal in one place only.
inline StartRequest Tone(int seconds, int channels, int loop) {
    return {0, seconds, 4, 16, channels, loop, 0.5, 0, 997, 0, 0, nullptr};
}

// What the break-in plays: pink noise, two channels in opposite phase, 44100 Hz, 16 bits.
inline StartRequest BreakInNoise(int seconds) {
    return {4, seconds, 3, 16, 0, 1, 0.5, 0, 0, 0, 0, nullptr};
}

// A looping signal and the sink that captures it bit for bit.
struct LoopCase {
    const char* name;
    StartRequest request;
    testfx::PulseSinkFormat sink;
    bool oppositePhase;
};

inline std::vector<LoopCase> LoopCases() {
    return {{"Tone", Tone(1, 2, 1), {48000, 2, "s16le"}, false},
            {"BreakInNoise", BreakInNoise(1), {44100, 2, "s16le"}, true}};
}

inline void PrintTo(const LoopCase& c, std::ostream* os) {
    *os << c.name;
}

inline std::vector<uint32_t> Frames(const std::string& raw) {
    std::vector<uint32_t> frames(raw.size() / 4);
    std::memcpy(frames.data(), raw.data(), frames.size() * 4);
    return frames;
}

// The frames of the signal the engine holds now, copied from its buffer; the noise is
// seeded from the clock, so this is the only copy of it.
inline std::vector<uint32_t> PlayingSignal() {
    EngineState& e = Engine();
    std::lock_guard lock(e.mutex);
    std::vector<uint32_t> frames(e.g_pSignal ? static_cast<size_t>(e.g_nSignalBytes) / 4 : 0);
    if (!frames.empty())
        std::memcpy(frames.data(), e.g_pSignal.get(), frames.size() * 4);
    return frames;
}

// Frames whose right sample is not the left one negated; silence passes.
inline size_t FramesNotInOppositePhase(const std::vector<uint32_t>& frames) {
    size_t count = 0;
    for (uint32_t frame : frames) {
        const auto left = static_cast<int16_t>(frame & 0xFFFF);
        const auto right = static_cast<int16_t>(frame >> 16);
        count += right != -left;
    }
    return count;
}

struct Alignment {
    size_t first = 0;     // capture frame where the signal is first found
    size_t matching = 0;  // frames from there on that follow the (looped) signal
};

// Finds the signal in the capture and counts how long the capture follows it, frame for
// frame, running on from its end into its start.
inline Alignment Align(const std::vector<uint32_t>& capture, const std::vector<uint32_t>& signal,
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

// Where in the signal a stretch of a capture is found: the first place that matches a
// short window of frames. Indexed by frame value, so that searching a long capture for
// a noise signal stays quick.
class SignalIndex {
  public:
    static constexpr size_t kWindow = 32;

    explicit SignalIndex(const std::vector<uint32_t>& signal) : signal_(signal) {
        for (size_t p = 0; p + kWindow <= signal.size(); ++p)
            places_[signal[p]].push_back(p);
    }

    // The signal position of the frames from capture[q] on, or -1.
    long Find(const std::vector<uint32_t>& capture, size_t q) const {
        if (q + kWindow > capture.size())
            return -1;
        const auto it = places_.find(capture[q]);
        if (it == places_.end())
            return -1;
        for (size_t p : it->second) {
            if (std::memcmp(&capture[q], &signal_[p], kWindow * 4) == 0)
                return static_cast<long>(p);
        }
        return -1;
    }

  private:
    const std::vector<uint32_t>& signal_;
    std::unordered_map<uint32_t, std::vector<size_t>> places_;
};

// The first capture frame, from `from` on, where the signal is heard (at any place in
// it), or capture.size().
inline size_t FirstSignalFrame(const std::vector<uint32_t>& capture,
                               const std::vector<uint32_t>& signal, size_t from = 0) {
    const SignalIndex index(signal);
    for (size_t q = from; q < capture.size(); ++q) {
        if (capture[q] != 0 && index.Find(capture, q) >= 0)
            return q;
    }
    return capture.size();
}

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

inline LoopTrace TraceLoop(const std::vector<uint32_t>& capture,
                           const std::vector<uint32_t>& signal, size_t from) {
    constexpr size_t kSeam = 8;
    const size_t n = signal.size();
    const SignalIndex index(signal);
    LoopTrace t;
    long position = index.Find(capture, from);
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
        position = index.Find(capture, q);
        if (position >= 0)
            ++t.resumes;
    }
    return t;
}

// The output state once it is `state`, or the last one seen after `timeout`.
inline int WaitForOutputState(int state, std::chrono::milliseconds timeout) {
    int seen = GetOutputState();
    testfx::WaitFor([&] { return (seen = GetOutputState()) == state; }, timeout);
    return seen;
}

// A looping signal plays on `server`; the server is killed and, after a while without
// it, a new one comes up on the same socket. The engine reports the wait, and the loop
// is heard on the new server within 3 s of it being ready, frame for frame and across
// its seam. `Server` is one of the fixtures of pulse_server.h or pipewire_server.h.
template <class Server>
void ExpectLoopResumesOnARestartedServer(Server& server, const StartRequest& request,
                                         bool oppositePhase) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    const uint32_t rate = server.format().rate;

    auto before = server.StartCapture("before.raw");
    ASSERT_TRUE(before->WaitConnected());
    ASSERT_EQ(CreateAndPlay(request), 0);
    const std::vector<uint32_t> signal = PlayingSignal();
    ASSERT_FALSE(signal.empty());
    EXPECT_EQ(GetOutputState(), KALVREN_OUTPUT_PLAYING);
    std::this_thread::sleep_for(700ms);

    server.Kill();
    const std::vector<uint32_t> heardBefore = Frames(before->Finish());
    EXPECT_LT(FirstSignalFrame(heardBefore, signal), heardBefore.size())
        << "the loop was not heard before its server went away";
    ASSERT_EQ(WaitForOutputState(KALVREN_OUTPUT_WAITING, 2s), KALVREN_OUTPUT_WAITING);
    // The reopen attempts (every 0.5 to 1 s) that fail meanwhile do not count as output.
    int notWaiting = 0;
    const auto away = Clock::now() + 1200ms;
    while (Clock::now() < away) {
        notWaiting += GetOutputState() != KALVREN_OUTPUT_WAITING;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(notWaiting, 0);

    ASSERT_EQ(server.Start(), "");
    const auto ready = Clock::now();
    auto after = server.StartCapture("after.raw");
    ASSERT_TRUE(after->WaitConnected());
    // The capture's first frame is no later than this: the frame count from here bounds
    // when the loop was first heard.
    const auto recording = Clock::now();
    EXPECT_EQ(WaitForOutputState(
                  KALVREN_OUTPUT_PLAYING,
                  std::chrono::duration_cast<std::chrono::milliseconds>(ready + 3s - Clock::now())),
              KALVREN_OUTPUT_PLAYING);
    // Long enough after the promised 3 s for the loop to cross its seam.
    std::this_thread::sleep_until(ready + 4300ms);
    const std::vector<uint32_t> captured = Frames(after->Finish());

    const size_t first = FirstSignalFrame(captured, signal);
    ASSERT_LT(first, captured.size()) << "the loop is not heard on the new server";
    const auto heard = (recording - ready) + std::chrono::microseconds(first * 1000000ull / rate);
    const auto heardMs = std::chrono::duration_cast<std::chrono::milliseconds>(heard).count();
    ::testing::Test::RecordProperty("resumed_after_ms", std::to_string(heardMs));
    EXPECT_LE(heard, 3s) << "heard " << heardMs << " ms after the new server was ready";
    const LoopTrace t = TraceLoop(captured, signal, first);
    EXPECT_GE(t.seamsCrossed, 1);
    EXPECT_EQ(t.seamBreaks, 0);
    // Still playing when the capture ended: it follows the loop to the end (some frames
    // of parec's last read may be cut).
    EXPECT_GE(t.end + rate / 10, captured.size());
    if (oppositePhase) {
        EXPECT_EQ(FramesNotInOppositePhase(heardBefore), 0u);
        EXPECT_EQ(FramesNotInOppositePhase(captured), 0u);
    }
}

}  // namespace kalvren
