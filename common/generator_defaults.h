// The signal both programs start from: the generator panel's format and lengths, which
// kalvren's options default to as well, and the engine's rates by the exports' codes.
// The engine's own defaults (kalvren_signal_init) are the engine's; these are the
// programs'.
#pragma once

#include <iterator>
#include <optional>

#include "kalvren.h"
#include "levels.h"

namespace corvane {

// The format: 48 kHz, 16 bits, two channels in phase.
inline constexpr int kDefaultRate = 48000;
inline constexpr int kDefaultBits = 16;
inline constexpr int kDefaultChannels = 2;
// A tone's frequency and a sweep's ends, in Hz.
inline constexpr int kDefaultFrequency = 1000;
inline constexpr int kDefaultSweepStart = 20;
inline constexpr int kDefaultSweepEnd = 20000;
// The lengths: two seconds of a tone or noise, twenty of a sweep.
inline constexpr int kToneSeconds = 2;
inline constexpr int kSweepSeconds = 20;
// The level: the window's suggested step, -6 dB on its buttons.
inline constexpr double kDefaultLevel = Generator::LevelFactor(Generator::Level::dB6);

// The rates the engine has, in Hz, indexed by the exports' nRateIndex codes.
inline constexpr int kEngineRates[] = KALVREN_RATES;

// The rate of an nRateIndex code, 0 for a code the engine does not have.
constexpr int HertzOfRateIndex(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kEngineRates)) ? kEngineRates[index]
                                                                           : 0;
}

// The nRateIndex code of a rate, nothing for a rate the engine does not have.
constexpr std::optional<int> RateIndexOfHertz(int hertz) {
    for (int index = 0; index < static_cast<int>(std::size(kEngineRates)); ++index) {
        if (kEngineRates[index] == hertz)
            return index;
    }
    return std::nullopt;
}

// Whether a KALVREN_WAVE_ (or nWaveType) code is one of the engine's noises.
constexpr bool IsNoiseWave(int wave) {
    return wave == KALVREN_WAVE_WHITE_NOISE || wave == KALVREN_WAVE_PINK_NOISE ||
           wave == KALVREN_WAVE_BROWN_NOISE;
}

// Whether a KALVREN_WAVE_ (or nWaveType) code is a wave the engine has.
constexpr bool IsEngineWave(int wave) {
    return wave >= KALVREN_WAVE_SINE && wave <= KALVREN_WAVE_BROWN_NOISE;
}

}  // namespace corvane
