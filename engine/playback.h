// Streaming a synthesized signal to the wave output: priming, refill on every returned
// block, loop wrap, the end of play and the stop. Runs over the WaveOut interface, on
// the engine state of engine_state.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine_state.h"
#include "output_choice.h"
#include "wave_device.h"

namespace kalvren {

// The driver the start calls use. Null (the default) is ALSA; tests install a scripted
// one. Set it only while the engine is idle.
void SetWaveOutDriver(WaveOutDriver* driver);
WaveOutDriver& ActiveWaveOutDriver();

// Start call steps 9 to 12 for a synthesized signal of `bytes` bytes on `output`: query, open,
// reset the counters, prime. `generation` is the one the start call took at step 1;
// if PlayStop has run since, nothing is published. Shows the format and open messages
// itself (without the lock). Returns 0 or -1.
int BeginPlayback(uint64_t generation, std::unique_ptr<uint8_t[]> signal, int32_t bytes,
                  uint32_t channels, uint32_t rate, uint32_t bits, OutputTarget output);

// Refill step; the caller holds the engine mutex and g_nPlayPos < g_nSignalBytes.
void RefillLocked(EngineState& e);

// The completion notice registered with every device the engine opens.
void WaveOutCallback(WaveOut* device, WaveBlock* block);

// The output notice registered with every device the engine opens: keeps bOutputLost,
// and ends a signal that does not loop when its device loses the output.
void WaveOutLost(WaveOut* device, bool lost);

// PlayStop's device half, run without the lock on what it moved out of the record:
// reset (every block comes back), close, then free the buffer the blocks pointed into.
void StopAndRelease(std::unique_ptr<WaveOut> device, std::unique_ptr<uint8_t[]> signal);

// What the end of a signal leaves to do outside the completion notice: close its device
// (letting the last blocks play out) and free its buffer. It owns both, so it cannot
// touch a signal started later.
struct EndOfPlayJob {
    std::unique_ptr<WaveOut> device;
    std::unique_ptr<uint8_t[]> signal;
    void Run();
};

// Where end-of-play jobs go. Empty (the default) hands them to the engine's worker
// thread; a test may keep them to run them later. The dispatcher is called on a device
// thread and must not run the job there (its Close would wait for that very thread).
// Setting a new one (or clearing it) returns once no call of the old one is under way.
using EndOfPlayDispatcher = std::function<void(EndOfPlayJob)>;
void SetEndOfPlayDispatcher(EndOfPlayDispatcher dispatcher);

// Returns once the worker has run every job handed to it so far.
void WaitForEndOfPlayJobs();

}  // namespace kalvren
