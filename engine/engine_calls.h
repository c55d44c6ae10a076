// The calls that run on the caller's thread and move the engine's state (engine_state.h):
// the start calls, the stop, the progress range and the output's state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "start_request.h"

namespace kalvren {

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

}  // namespace kalvren
