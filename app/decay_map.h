// The cumulative spectral decay (waterfall) of one speaker, as plain data: the response of
// what is left of the impulse response from each moment on, from the direct sound to
// kDecayMs after it, in dB against the first moment's strongest level. It takes tens of
// transforms: the window computes it off its interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis.h"

namespace decay {

// A living room's decay holds most of what matters within 300 ms.
inline constexpr double kDecayMs = 300.0;
inline constexpr double kStepMs = 2.5;
// Columns a octave: finer than the eye follows on a colour map, coarse enough to draw fast.
inline constexpr int kColumnsPerOctave = 24;
// Each slice starts with a half Hann rise this long, so the cut makes no click of its own.
inline constexpr double kRiseMs = 0.5;

struct Map {
    std::vector<double> hz;  // evenly spaced in log frequency, 20 Hz to 20 kHz
    std::vector<double> ms;  // 0, kStepMs, ... kDecayMs after the direct sound
    std::vector<float> db;   // db[row * hz.size() + column]; NaN where nothing is left
};

// The map of `channel` (heard, with its impulse response), measured at `rate`, each slice
// smoothed 1/`smoothing` octave. Empty when the channel has no impulse response.
Map CumulativeDecay(const measure::ChannelResult& channel, uint32_t rate, int smoothing);

}  // namespace decay
