// The noise source behind CreateNoise: one linear congruential generator shaped into white,
// pink or brown noise. One generator serves one signal; nothing carries over between them.
#pragma once

#include <cstdint>

#include "codes.h"
#include "kalvren.h"

namespace kalvren {

class NoiseGenerator {
  public:
    static constexpr int kPinkRows = 16;

    explicit NoiseGenerator(uint32_t nSeed) : m_nSeed(nSeed) {}

    // Advances the seed and returns a uniform value in [-0.5, 0.5), an exact multiple of
    // 2^-23 built from the seed's top 23 bits.
    float NextRandom() {
        m_nSeed = Step(m_nSeed);
        return UniformOf(m_nSeed);
    }

    // White noise, within [-0.5, 0.5).
    float NextWhite() { return NextRandom(); }

    // Pink noise, within [-0.5625, 0.5625]: the sum of 16 rows, row j renewed every 2^(j+1)
    // values, plus one fresh white value.
    float NextPink();

    // Brown noise, within [-0.5, 0.5]: a random walk held within [-8, 8], scaled down.
    float NextBrown();

    float PinkRow(int nRow) const { return m_afPinkRows[nRow]; }
    float PinkSum() const { return m_fPinkSum; }
    float BrownSum() const { return m_fBrownSum; }

  private:
    static constexpr uint32_t kMultiplier = 196314165U;
    static constexpr uint32_t kIncrement = 907633515U;
    // Two steps at once, modulo 2^32: Step(Step(s)) == s x kMultiplier2 + kIncrement2.
    static constexpr uint32_t kMultiplier2 = kMultiplier * kMultiplier;
    static constexpr uint32_t kIncrement2 = kMultiplier * kIncrement + kIncrement;

    static uint32_t Step(uint32_t nSeed) { return nSeed * kMultiplier + kIncrement; }
    static float UniformOf(uint32_t nSeed) {
        return static_cast<float>(nSeed >> 9) / 8388608.0f - 0.5f;
    }

    uint32_t m_nSeed;
    // Counts the pink values from 1; unsigned so that it wraps instead of overflowing.
    uint32_t m_nPinkCounter = 1;
    float m_afPinkRows[kPinkRows] = {};
    float m_fPinkSum = 0.0f;
    float m_fBrownSum = 0.0f;
};

// CreateNoise with an explicit seed instead of the clock.
int CreateNoiseSeeded(uint32_t nSeed, uint8_t* buffer, uint32_t length, uint32_t channels,
                      uint32_t bits, WaveType wave, double level, KalvrenProgressFn progress);
// The same for a caller that holds an exported nWaveType code, as CreateNoise takes one.
int CreateNoiseSeeded(uint32_t nSeed, uint8_t* buffer, uint32_t length, uint32_t channels,
                      uint32_t bits, uint32_t waveType, double level, KalvrenProgressFn progress);

}  // namespace kalvren
