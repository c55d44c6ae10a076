// The wave output on ALSA. Each open device has one audio thread that owns the PCM and
// makes every call on it; other threads only queue requests and wake it through an
// eventfd polled beside the PCM's descriptors. Opens, which may block in a sound server,
// run on threads of their own so that their waiters can give up on them.
#pragma once

#include <chrono>

#include "output_choice.h"
#include "wave_device.h"

namespace kalvren {

// The process's ALSA driver. Never destroyed.
WaveOutDriver& AlsaDriver();

// Ring of about 100 ms in 25 ms periods: short enough that the end of a signal comes
// soon after its last block, long enough that a loaded desktop does not underrun.
inline constexpr unsigned kAlsaBufferMicros = 100000;
inline constexpr unsigned kAlsaPeriodMicros = 25000;
// A looping signal has no end to wait for, and a reset drops the ring whatever its
// length: a longer ring in longer periods wakes the audio thread and the sound server
// less often.
inline constexpr unsigned kAlsaLoopBufferMicros = 500000;
inline constexpr unsigned kAlsaLoopPeriodMicros = 125000;

// After the output is lost, the next open is tried this long after the previous one
// has failed; an open that has not completed after kAlsaReopenLimit is given up.
inline constexpr std::chrono::milliseconds kAlsaReopenInterval{500};
inline constexpr std::chrono::milliseconds kAlsaReopenLimit{3000};

}  // namespace kalvren
