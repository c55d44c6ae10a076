// The engine's one module-wide state record: what plays, on which device, and how far.
// The calls that change it from the caller's thread are in engine_calls.h; the device's
// notices that change it are in playback.h.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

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
