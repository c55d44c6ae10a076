// A signal made stretch by stretch holds the whole-buffer synthesizer's bytes, wherever
// the stretches meet: inside a period, inside the parallel paths' blocks, one frame before
// the end of a sweep, and across the noise generator's state.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codes.h"
#include "engine_calls.h"
#include "noise.h"
#include "parallel.h"
#include "signal_format.h"
#include "synth.h"

namespace kalvren {
namespace {

using Bytes = std::vector<uint8_t>;

// Both sides of a noise comparison start from this one seed: Whole hands it to CreateNoiseSeeded
// and Stretched to MakeSignalStretches. With different seeds the noise cases could not match byte
// for byte.
constexpr uint32_t kSeed = 20240607U;

// Stores f0 as both the fixed and the start frequency, so one helper serves tones and sweeps;
// tones and noise pass 0 for f1. The log flag and the sole channel keep StartRequest's defaults
// unless LogSweep or OnChannel sets them.
StartRequest Request(WaveType wave, int nSweepMode, int nRateIndex, int nBits, int nChannels,
                     double dLevel, int f0, int f1) {
    StartRequest r;
    r.nWaveType = CodeOf(wave);
    r.nSweepMode = nSweepMode;
    r.nRateIndex = nRateIndex;
    r.nBitsPerSample = nBits;
    r.nChannelCount = nChannels;
    r.dLevel = dLevel;
    r.nFrequency = f0;
    r.nStartFrequency = f0;
    r.nEndFrequency = f1;
    return r;
}

// A channel count of 0, the opposite phase request, still takes two samples per frame, so 16 bits
// with 0 channels gives 4 bytes, as 2 channels do.
uint32_t FrameBytes(const StartRequest& r) {
    return static_cast<uint32_t>(r.nChannelCount == 0 ? 2 : r.nChannelCount) *
           BytesPerSample(r.nBitsPerSample);
}

// The whole-buffer synthesis of `nFrames` frames: the start call's, with noise seeded.
Bytes Whole(const StartRequest& r, uint32_t nFrames) {
    // The product is 32 bits wide, so a case's frames times its frame size must stay below 2^32 or
    // the buffer comes out too small.
    const uint32_t nBytes = nFrames * FrameBytes(r);
    // Two bytes of room past the nBytes the synthesizer is told about. The resize at the end cuts
    // them off again; otherwise the size would never equal that of the stretched signal.
    Bytes buffer(nBytes + 2);
    // The dereference needs a code that maps to a wave type. Requests built by Request qualify, as
    // their code comes from CodeOf.
    const WaveType wave = *WaveTypeFromCode(r.nWaveType);
    if (IsNoise(wave)) {
        CreateNoiseSeeded(kSeed, buffer.data(), nBytes, static_cast<uint32_t>(r.nChannelCount),
                          static_cast<uint32_t>(r.nBitsPerSample), wave, r.dLevel, nullptr);
    } else {
        Synthesize(r, buffer.data(), nBytes, RateFromIndex(r.nRateIndex));
    }
    buffer.resize(nBytes);
    return buffer;
}

// Draws the whole signal from a single stretches object, in order, so whatever state it carries
// passes from one Next to the next. ASSERT macros cannot be used in a function that returns a
// value; a null object therefore gives an empty result, which the caller's size check turns into a
// fatal failure.
Bytes Stretched(const StartRequest& r, uint32_t nFrames, uint32_t nStretch) {
    auto stretches = MakeSignalStretches(r, nFrames, nStretch, kSeed);
    EXPECT_NE(nullptr, stretches);
    Bytes out;
    if (!stretches) {
        return out;
    }
    const uint32_t nFrameBytes = FrameBytes(r);
    Bytes stretch(size_t{nStretch} * nFrameBytes);
    for (uint32_t nDone = 0; nDone < nFrames;) {
        // The last stretch may be short: 11025 frames in stretches of 100 make 110 full ones and
        // one of 25. A stretch of 0 would loop forever, but the null return above ends that case
        // first.
        const uint32_t n = std::min(nStretch, nFrames - nDone);
        stretches->Next(stretch.data(), n);
        // Copies n frames only, since after a short last stretch the rest of the reused buffer
        // still holds bytes of the one before.
        out.insert(out.end(), stretch.begin(), stretch.begin() + size_t{n} * nFrameBytes);
        nDone += n;
    }
    return out;
}

constexpr int kFixed = 0, kLinear = 1, kExp = 2;

// The logarithmic sweep, which the internal request reaches through an exponential one.
StartRequest LogSweep(StartRequest r) {
    // Only the flag changes, so the request passed in must already be an exponential sweep. Taking
    // and returning it by value lets the table nest this inside OnChannel.
    r.bLogSweep = true;
    return r;
}

// The signal on channel `nChannel` (from 1) alone.
StartRequest OnChannel(StartRequest r, int nChannel) {
    r.nSoleChannel = nChannel;
    return r;
}
constexpr int k11025 = 0, k22050 = 1, k48000 = 4;
// The additional 333 frames move the seams off plain multiples of twice the minimum: they fall at
// 2 * kParallelMinFrames + 333 and 4 * kParallelMinFrames + 666.
constexpr uint32_t kBig = 2 * kParallelMinFrames + 333;  // both cores in each stretch

// Each entry of stretches is a separate run over all nFrames, not a list of successive cuts: 22050
// frames with {1000, 21999} are made once as 22 stretches and a rest of 50, then again as 21999
// and 51.
struct Case {
    const char* name;
    StartRequest request;
    uint32_t nFrames;
    std::vector<uint32_t> stretches;
};

// A length one below nFrames, such as 44099 of 44100, leaves a single frame for the second call.
// The 2 * kBig + 1 run cuts its signal into unequal parts, the second being kBig - 1 frames.
const Case kCases[] = {
    // 997 Hz at 11025 Hz: a period of 11.06 frames, so 7 and 100 cut inside periods.
    {"sine tone", Request(WaveType::kSine, kFixed, k11025, 16, 2, 1.0, 997, 0), 11025, {7, 100}},
    {"square tone, 3 channels, 24 bits",
     Request(WaveType::kSquare, kFixed, k22050, 24, 3, 0.5, 440, 0),
     22050,
     {1000, 21999}},
    {"triangle tone, 8 bits, opposite phase",
     Request(WaveType::kTriangle, kFixed, k11025, 8, 0, 0.25, 1234, 0),
     11025,
     {13}},
    {"sine tone, parallel",
     Request(WaveType::kSine, kFixed, k48000, 32, 2, 1.0, 1000, 0),
     3 * kBig,
     {kBig}},
    {"linear sweep",
     Request(WaveType::kSine, kLinear, k22050, 16, 2, 0.5, 50, 5000),
     44100,
     {4099, 44099}},
    {"linear sweep, parallel",
     Request(WaveType::kSine, kLinear, k48000, 20, 1, 1.0, 20, 20000),
     3 * kBig,
     {kBig}},
    {"exp sweep",
     Request(WaveType::kSine, kExp, k22050, 16, 2, 1.0, 20, 20000),
     44100,
     {777, 44099}},
    {"exp sweep, parallel",
     Request(WaveType::kSquare, kExp, k48000, 16, 2, 1.0, 20, 20000),
     3 * kBig,
     {kBig}},
    {"triangle exp sweep",
     Request(WaveType::kTriangle, kExp, k22050, 24, 1, 1.0, 20, 20000),
     44100,
     {5000}},
    // Falling: computed rising and stored backwards, so the file's first stretch is the
    // last one computed; opposite phase puts the inverted sample first in a reversed frame.
    {"falling exp sweep",
     Request(WaveType::kSine, kExp, k22050, 16, 0, 1.0, 20000, 20),
     44100,
     {777, 44099, 44100}},
    {"falling exp sweep, parallel",
     Request(WaveType::kSine, kExp, k48000, 32, 2, 0.5, 20000, 20),
     3 * kBig,
     {kBig, 2 * kBig + 1}},
    {"falling square exp sweep",
     Request(WaveType::kSquare, kExp, k11025, 8, 0, 1.0, 5000, 30),
     11025,
     {1000}},
    {"falling triangle exp sweep",
     Request(WaveType::kTriangle, kExp, k11025, 20, 2, 1.0, 5000, 30),
     11025,
     {1000}},
    {"log sweep",
     LogSweep(Request(WaveType::kSine, kExp, k22050, 16, 2, 1.0, 20, 20000)),
     44100,
     {777, 44099}},
    {"falling log sweep, parallel",
     LogSweep(Request(WaveType::kSquare, kExp, k48000, 24, 2, 0.5, 20000, 20)),
     3 * kBig,
     {kBig}},
    {"triangle log sweep",
     LogSweep(Request(WaveType::kTriangle, kExp, k11025, 8, 1, 1.0, 30, 5000)),
     11025,
     {1000}},
    {"log sweep from 0 Hz: silence",
     LogSweep(Request(WaveType::kSquare, kExp, k11025, 8, 2, 1.0, 0, 5000)),
     11025,
     {1000}},
    {"right channel alone, tone",
     OnChannel(Request(WaveType::kSine, kFixed, k22050, 24, 2, 1.0, 997, 0), 2),
     22050,
     {777}},
    {"third of 5 channels, falling exp sweep",
     OnChannel(Request(WaveType::kSine, kExp, k11025, 8, 5, 1.0, 5000, 30), 3),
     11025,
     {1000, 11024}},
    {"left channel alone, log sweep, parallel",
     OnChannel(LogSweep(Request(WaveType::kSine, kExp, k48000, 16, 2, 1.0, 20, 20000)), 1),
     3 * kBig,
     {kBig}},
    {"white noise",
     Request(WaveType::kWhiteNoise, kFixed, k22050, 16, 2, 1.0, 0, 0),
     22050,
     {333, 22049}},
    {"pink noise",
     Request(WaveType::kPinkNoise, kFixed, k22050, 24, 0, 0.25, 0, 0),
     22050,
     {333, 4096}},
    {"brown noise", Request(WaveType::kBrownNoise, kFixed, k22050, 32, 5, 0.5, 0, 0), 22050, {333}},
};

TEST(SignalStretches, HoldTheWholeBuffersBytesWhereverTheStretchesMeet) {
    for (const Case& c : kCases) {
        const Bytes whole = Whole(c.request, c.nFrames);
        for (uint32_t nStretch : c.stretches) {
            SCOPED_TRACE(std::string(c.name) + ", stretches of " + std::to_string(nStretch));
            const Bytes stretched = Stretched(c.request, c.nFrames, nStretch);
            // Fatal, because the loop below indexes both buffers up to the size of the first.
            ASSERT_EQ(whole.size(), stretched.size());
            // The first differing byte, rather than two buffers of megabytes.
            size_t at = 0;
            while (at < whole.size() && whole[at] == stretched[at]) {
                ++at;
            }
            // Reaching the full size means no byte differed. Otherwise the division names the
            // frame: byte 4002 of a 4-byte-frame signal lies in frame 1000. Being non-fatal, it
            // lets the remaining lengths and cases run.
            EXPECT_EQ(whole.size(), at)
                << "first difference in frame " << at / FrameBytes(c.request);
        }
    }
}

TEST(SignalStretches, RequestsTheStartCallRefusesHaveNone) {
    StartRequest r = Request(WaveType::kSine, kFixed, k48000, 16, 2, 1.0, 1000, 0);
    // The unchanged request is accepted, so each null below comes from the one field altered in
    // its copy.
    EXPECT_NE(nullptr, MakeSignalStretches(r, 10, 10, 0));
    StartRequest wave = r;
    wave.nWaveType = 6;
    StartRequest rate = r;
    rate.nRateIndex = 7;
    StartRequest bits = r;
    bits.nBitsPerSample = 12;
    StartRequest channels = r;
    // Negative, not 0, because 0 is a valid request for opposite phase.
    channels.nChannelCount = -1;
    for (const StartRequest& refused : {wave, rate, bits, channels}) {
        EXPECT_EQ(nullptr, MakeSignalStretches(refused, 10, 10, 0));
    }
    // A valid request with a stretch length of 0 is refused too, which Stretched relies on to end.
    EXPECT_EQ(nullptr, MakeSignalStretches(r, 10, 0, 0));
}

}  // namespace
}  // namespace kalvren
