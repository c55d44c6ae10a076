// Synthesizers: each fills a whole signal buffer through the FrameWriter. The argument
// order is the engine's common head (buffer, length, rate, channels, bits, wave type),
// the synthesizer's own doubles, then the level and the progress callback.
#pragma once

#include <cstdint>

#include "kalvren.h"

namespace kalvren {

// Fixed-frequency sine (0), square (1) or triangle (2) at `frequency` Hz.
void CreateTone(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                uint32_t bits, uint32_t waveType, double frequency, double level,
                KalvrenProgressFn progress);

// Sine, square or triangle whose frequency moves linearly from f0 to f1 over the buffer.
void CreateLinearSweep(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                       uint32_t bits, uint32_t waveType, double f0, double f1, double level,
                       KalvrenProgressFn progress);

// Sine, square or triangle whose frequency moves exponentially from f0 to f1; a falling
// sweep is computed upwards and stored in reversed order.
void CreateExpSweep(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                    uint32_t bits, uint32_t waveType, double f0, double f1, double level,
                    KalvrenProgressFn progress);

// White (3), pink (4) or brown (5) noise seeded from the clock in whole seconds.
// Returns 1, or 0 for a depth the FrameWriter does not know (nothing written).
int CreateNoise(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                uint32_t bits, uint32_t waveType, double level, KalvrenProgressFn progress);

}  // namespace kalvren
