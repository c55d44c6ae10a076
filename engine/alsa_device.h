// The wave output on ALSA. Each open device has one audio thread that owns the PCM and
// makes every call on it; other threads only queue requests and wake it through an
// eventfd polled beside the PCM's descriptors.
#pragma once

#include <string>

#include "wave_device.h"

namespace kalvren {

// "default", or the ALSA device named by the environment variable KALVREN_ALSA_DEVICE.
std::string AlsaDeviceName();

// The process's ALSA driver. Never destroyed.
WaveOutDriver& AlsaDriver();

// Ring of about 100 ms in 25 ms periods: short enough that PlayStop is heard at once,
// long enough that a loaded desktop does not underrun.
inline constexpr unsigned kAlsaBufferMicros = 100000;
inline constexpr unsigned kAlsaPeriodMicros = 25000;

}  // namespace kalvren
