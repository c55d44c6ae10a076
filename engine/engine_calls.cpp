#include "engine_calls.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "engine_state.h"
#include "last_error.h"
#include "output_choice.h"
#include "playback.h"
#include "prompt.h"
#include "signal_format.h"

namespace kalvren {

namespace {

// Step 1, and the claim that follows it. Returns the generation the start call runs
// under, or 0 when the engine is engaged (after the prompt, shown without the lock).
uint64_t Claim(std::unique_lock<std::mutex>& lock) {
    EngineState& e = Engine();
    if (!e.g_bIdle) {
        lock.unlock();
        SetLastError("a signal is already playing; stop it first");
        ShowWarning(kEngagedMessage);
        return 0;
    }
    // Every outcome from here on leaves the engine engaged until PlayStop, so claiming
    // it now also refuses a start call made from inside this one (from the progress
    // callback, or from the warning prompt's event loop).
    e.g_bIdle = 0;
    return ++e.nGeneration;
}

}  // namespace

int CreateAndPlay(const StartRequest& r) {
    EngineState& e = Engine();
    std::unique_lock lock(e.mutex);

    // 1.
    const uint64_t generation = Claim(lock);
    if (generation == 0)
        return -1;

    // 2.
    e.g_bLoop = r.bLoop;
    // 3 to 6. A request that describes no signal the record and the 32-bit length can
    // hold fails like an invalid rate or depth: before anything is allocated or the
    // device touched.
    const int64_t bytes = SignalBytes(r);
    if (bytes < 0 || !std::isfinite(r.dLevel)) {
        SetLastError(bytes < 0 ? "the engine cannot make this signal (its rate, depth, "
                                 "channels or length)"
                               : "the level is not a finite number");
        return -1;
    }
    const uint32_t rate = RateFromIndex(r.nRateIndex);
    const int64_t channels = r.nChannelCount == 0 ? 2 : r.nChannelCount;
    e.g_nSignalBytes = static_cast<int32_t>(bytes);
    lock.unlock();

    std::unique_ptr<uint8_t[]> signal(new (std::nothrow) uint8_t[bytes + 2]);
    if (!signal) {
        SetLastError("no memory for the signal's " + std::to_string(bytes) + " bytes");
        return -1;
    }

    // 7.
    if (!WaveTypeFromCode(r.nWaveType)) {
        SetLastError("the engine has no wave type " + std::to_string(r.nWaveType));
        lock.lock();
        if (e.nGeneration == generation)
            e.g_pSignal = std::move(signal);
        return -1;
    }

    // 8. Without the lock: the progress callback is the caller's code.
    Synthesize(r, signal.get(), static_cast<uint32_t>(bytes), rate);

    // 9 to 12.
    return BeginPlayback(generation, std::move(signal), static_cast<int32_t>(bytes),
                         static_cast<uint32_t>(channels), rate,
                         static_cast<uint32_t>(r.nBitsPerSample),
                         r.output.empty() ? CurrentOutput() : OutputTarget{r.output, true});
}

int PlaySignal(std::unique_ptr<uint8_t[]> signal, int32_t bytes, uint32_t channels, uint32_t rate,
               uint32_t bits, int bLoop, std::string output) {
    EngineState& e = Engine();
    std::unique_lock lock(e.mutex);
    const uint64_t generation = Claim(lock);
    if (generation == 0)
        return -1;
    e.g_bLoop = bLoop;
    e.g_nSignalBytes = bytes;
    lock.unlock();
    return BeginPlayback(generation, std::move(signal), bytes, channels, rate, bits,
                         output.empty() ? CurrentOutput() : OutputTarget{std::move(output), true});
}

int CreateAndPlay1(int nWaveType, int nSeconds, int nRateIndex, int nBitsPerSample,
                   int nChannelCount, int bLoop, double dLevel, int bSweep, int nFrequency,
                   int nStartFrequency, int nEndFrequency) {
    return CreateAndPlay(
        StartRequest{nWaveType, nSeconds, nRateIndex, nBitsPerSample, nChannelCount, bLoop, dLevel,
                     CodeOf(bSweep != 0 ? SweepMode::kExponential : SweepMode::kFixed), nFrequency,
                     nStartFrequency, nEndFrequency, nullptr});
}

int PlayStop() {
    EngineState& e = Engine();
    std::unique_ptr<WaveOut> device;
    std::unique_ptr<uint8_t[]> signal;
    {
        std::lock_guard lock(e.mutex);
        if (e.g_bIdle)
            return 0;
        // Idle first: blocks that come back from here on are released, not refilled.
        e.g_bIdle = 1;
        ++e.nGeneration;
        device = std::move(e.g_hWaveOut);
        signal = std::move(e.g_pSignal);
        e.g_nQueued = 0;
        e.bOutputLost = false;
    }
    StopAndRelease(std::move(device), std::move(signal));
    return 0;
}

int GetProgressRang(int nSeconds, int nRateIndex, int /*nBitsPerSample*/, int nChannelCount) {
    const uint32_t rate = RateFromIndex(nRateIndex);
    if (rate == 0) {
        EngineState& e = Engine();
        std::lock_guard lock(e.mutex);
        e.g_bIdle = 0;
        return -1;
    }
    const int channels = nChannelCount == 0 ? 2 : nChannelCount;
    // 32-bit arithmetic, wrapping as the range's callers have always seen it.
    const uint32_t samples =
        rate * static_cast<uint32_t>(channels) * static_cast<uint32_t>(nSeconds);
    return static_cast<int32_t>(samples);
}

int GetOutputState() {
    EngineState& e = Engine();
    std::lock_guard lock(e.mutex);
    if (e.g_bIdle || !e.g_hWaveOut)
        return KALVREN_OUTPUT_IDLE;
    return e.bOutputLost ? KALVREN_OUTPUT_WAITING : KALVREN_OUTPUT_PLAYING;
}

int64_t PlayedFrames() {
    EngineState& e = Engine();
    std::lock_guard lock(e.mutex);
    if (e.g_bIdle || !e.g_hWaveOut)
        return -1;
    return static_cast<int64_t>(e.g_hWaveOut->PlayedFrames());
}

}  // namespace kalvren
