// A start call's request: the signal the exports' arguments (or a KalvrenSignal) describe,
// its sizes, and the synthesis that fills a buffer, or stretches, with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "codes.h"
#include "kalvren.h"
#include "synth.h"

namespace kalvren {

// The arguments of fnKalvrenCreateAndPlay, in their order (a brace list of them makes
// the record); see kalvren.h.
struct StartRequest {
    int nWaveType = 0;
    int nSeconds = 0;
    int nRateIndex = 0;
    int nBitsPerSample = 16;
    int nChannelCount = 2;
    int bLoop = 0;
    double dLevel = 1.0;
    int nSweepMode = 0;
    int nFrequency = 0;
    int nStartFrequency = 0;
    int nEndFrequency = 0;
    KalvrenProgressFn pfnProgress = nullptr;

    // Two choices no export offers; the exports leave them as they are here, so that their
    // codes keep the meanings kalvren.h gives them. Callers inside the library (the
    // command-line tool) set them.
    // A sweep that nSweepMode makes exponential becomes the logarithmic one instead
    // (SweepMode::kLogarithmic): its frequency itself grows geometrically.
    bool bLogSweep = false;
    // 0: the signal on every channel, as the exports play it. 1 to nChannelCount: on that
    // channel alone, every other one silent (the progress callback then counts the one
    // channel's samples). Any other value, and any value but 0 with nChannelCount 0
    // (opposite phase), is a request no signal can be made of (SignalBytes).
    int nSoleChannel = 0;

    // Set by the named API (kalvren_play), which takes lengths and frequencies with
    // fractions and names its output; the exports leave them as they are here, and the
    // integer fields above then hold.
    // The signal's length in frames; negative: nSeconds whole seconds at the rate.
    int64_t nFrames = -1;
    // Frequencies in Hz; negative: the integer fields above.
    double dFrequency = -1.0;
    double dStartFrequency = -1.0;
    double dEndFrequency = -1.0;
    // The output to open; empty: the one chosen with SetOutputName, else the default.
    std::string output = {};
};

// The request's frequencies in Hz, from its double fields where set.
double FrequencyOf(const StartRequest& request);
double StartFrequencyOf(const StartRequest& request);
double EndFrequencyOf(const StartRequest& request);
// The request's length in frames, or -1 for a rate the engine does not have or a
// negative length.
int64_t FramesOf(const StartRequest& request);

// The sweep a request asks for: SweepModeFromCode of its nSweepMode, but the logarithmic
// sweep where bLogSweep turns the exponential one into it.
SweepMode SweepModeOf(const StartRequest& request);

// The signal's length in bytes by the start call's sizing rules (steps 3 to 6), or -1
// for a request no signal can be made of: a rate or depth code the engine does not
// have, a negative length or channel count, a frame the format record cannot describe,
// more bytes than a signed 32-bit length holds, or a sole channel the signal does not
// have. The wave type is not checked.
int64_t SignalBytes(const StartRequest& request);

// Step 8: fills `length` bytes of `buffer` at `rate` Hz with the synthesizer that the
// request's wave type (0 to 5) and sweep mode select, on the caller's thread; with a sole
// channel, the signal is made as one channel and then moved to its place.
void Synthesize(const StartRequest& request, uint8_t* buffer, uint32_t length, uint32_t rate);

// The stretches of `request` (its length in seconds ignored) over `nFrames` frames of
// `nStretchFrames` each, with `nNoiseSeed` seeding noise where the start call takes the
// clock; null for a wave type, rate or depth the start call refuses. A signal the engine
// can hold (SignalBytes) comes out byte for byte as Synthesize stores it; a longer one
// follows the same rules over its whole length.
std::unique_ptr<SignalStretches> MakeSignalStretches(const StartRequest& request,
                                                     FrameIndex nFrames, uint32_t nStretchFrames,
                                                     uint32_t nNoiseSeed);

}  // namespace kalvren
