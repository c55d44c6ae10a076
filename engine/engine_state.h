// The engine's one module-wide state record, and the calls that run on the caller's
// thread: the start call, the stop and the progress range.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "codes.h"
#include "kalvren.h"
#include "wave_device.h"

namespace kalvren {

// Three threads meet here:
//  - the caller's thread: the start calls (steps 1-12, synthesis and priming included),
//    PlayStop and GetProgressRang (PlayStop and GetOutputState may also come from a
//    second thread of the caller's);
//  - the device's thread: the completion notice (WaveOutCallback in playback.cpp),
//    which counts returned blocks, refills and detects the end of play, and the output
//    notice (WaveOutLost), which marks the output lost or back and ends a signal that
//    does not loop when its output is lost;
//  - the end-of-play worker (playback.cpp), which closes a finished device and frees
//    its buffer; it only owns what the notice has moved out of this record and never
//    reads or writes a field.
// Two more never touch the record: the synthesis helper (FrameTeam in parallel.h),
// which fills part of the buffer while the caller's thread fills the rest, and the ALSA
// device's opener threads (alsa_device.cpp), which open a PCM that a waiter may give up
// on.
// Every field is read and written only with `mutex` held, by the first two threads.
// Nobody holds `mutex` while blocked in ALSA, while synthesizing, or while the warning
// prompt waits: the prompt may run an event loop that calls PlayStop or a start call.
struct EngineState {
    std::mutex mutex;

    // 1 idle: a start call is accepted. 0 engaged: a start call got past step 1 (it may
    // still be running, or it failed, or its signal plays) and PlayStop must run first.
    // Written by the caller's thread (start, stop, GetProgressRang) and by the notice
    // (end of play sets it to 1).
    int32_t g_bIdle = 1;
    // Loop flag of the current signal; written by the start call, read by refills.
    int32_t g_bLoop = 0;
    // The open device of the current signal. Set by the start call once the device is
    // open; moved out by PlayStop or by the notice at the end of play, which then close
    // it without the lock. A notice from any other device belongs to a stream being
    // closed and leaves the record alone.
    std::unique_ptr<WaveOut> g_hWaveOut;
    // The signal (g_nSignalBytes + 2 bytes). Published by the start call once it is
    // synthesized, moved out by PlayStop or the end of play; the blocks queued on
    // g_hWaveOut point into it, so it is freed only after that device is closed.
    std::unique_ptr<uint8_t[]> g_pSignal;
    int32_t g_nSignalBytes = 0;
    // Offset of the next block to queue and the number of blocks queued and not yet
    // returned; advanced by priming (caller) and refills (notice).
    int32_t g_nPlayPos = 0;
    int32_t g_nQueued = 0;
    int32_t g_nChunkBytes = 24000;
    // The open device of the current signal has lost its output and is waiting to
    // open it again. Written by the device's state notice, cleared with g_hWaveOut.
    bool bOutputLost = false;

    // Counts start calls past step 1 and stops, so that a start call that let go of the
    // lock (to synthesize, query or open) sees whether PlayStop ran meanwhile.
    uint64_t nGeneration = 0;
};

// The record. It is never destroyed, so that a device thread still running while the
// process exits finds it intact.
EngineState& Engine();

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

int CreateAndPlay(const StartRequest& request);
// fnKalvrenCreateAndPlay1: bSweep selects the exponential sweep, no progress callback.
int CreateAndPlay1(int nWaveType, int nSeconds, int nRateIndex, int nBitsPerSample,
                   int nChannelCount, int bLoop, double dLevel, int bSweep, int nFrequency,
                   int nStartFrequency, int nEndFrequency);
int PlayStop();

// A start call for a signal synthesized elsewhere: steps 1, 2 and 9 to 12 for `bytes`
// bytes of `signal` (which holds at least bytes + 2) in `channels` channels (0 is not
// allowed here) at `rate` Hz and depth `bits`, on `output` (empty: CurrentOutput()).
int PlaySignal(std::unique_ptr<uint8_t[]> signal, int32_t bytes, uint32_t channels, uint32_t rate,
               uint32_t bits, int bLoop, std::string output = {});
int GetProgressRang(int nSeconds, int nRateIndex, int nBitsPerSample, int nChannelCount);

// fnKalvrenGetOutputState: KALVREN_OUTPUT_IDLE, _PLAYING or _WAITING.
int GetOutputState();

// kalvren_played_frames: the frames the current signal's device has played, or -1.
int64_t PlayedFrames();

// A consistent copy of the record's values, for tests and diagnostics.
struct EngineSnapshot {
    int32_t bIdle;
    int32_t bLoop;
    bool deviceOpen;
    bool signalHeld;
    int32_t nSignalBytes;
    int32_t nPlayPos;
    int32_t nQueued;
    int32_t nChunkBytes;
};
EngineSnapshot Snapshot();

}  // namespace kalvren
