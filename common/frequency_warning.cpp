#include "frequency_warning.h"

#include <algorithm>
#include <cstdlib>

#include "generator_defaults.h"
#include "kalvren.h"

namespace corvane {

std::optional<FrequencyWarning> WarnOfFrequency(int waveType, long long rate, bool sweep,
                                                long long frequency, long long startFrequency,
                                                long long endFrequency) {
    if (!IsEngineWave(waveType) || IsNoiseWave(waveType) || rate <= 0)
        return std::nullopt;
    const std::string half = "half the sample rate (" + std::to_string(rate / 2) + " Hz at " +
                             std::to_string(rate) + " Hz)";
    if (sweep) {
        if (2 * std::max(std::llabs(startFrequency), std::llabs(endFrequency)) <= rate)
            return std::nullopt;
        return FrequencyWarning{FrequencyTrouble::kAliased,
                                "goes above " + half + "; that part plays aliased"};
    }
    // The triangle keeps whole frames per period, and has none at all at 0 Hz or below;
    // a sine is a flat line at 0 Hz and a square a constant offset, neither heard.
    if (frequency == 0 || (frequency < 0 && waveType == KALVREN_WAVE_TRIANGLE)) {
        const char* what = waveType == KALVREN_WAVE_SINE ? "a sine there plays silent, a flat line"
                           : waveType == KALVREN_WAVE_SQUARE
                               ? "a square there plays silent, a constant offset"
                               : "a triangle there plays silent";
        return FrequencyWarning{FrequencyTrouble::kSilent, std::string("is no tone; ") + what};
    }
    const long long size = std::llabs(frequency);
    // A sine there is sampled at its zero crossings only; a square or a triangle at
    // their peaks, which play.
    if (2 * size == rate && waveType == KALVREN_WAVE_SINE) {
        return FrequencyWarning{
            FrequencyTrouble::kSilent,
            "is exactly " + half + "; a sine there plays silent, every sample on a zero crossing"};
    }
    if (2 * size <= rate)
        return std::nullopt;
    std::string words = "is above " + half + "; it plays aliased";
    if (waveType != KALVREN_WAVE_TRIANGLE) {
        // Folded back about the nearest multiple of the rate.
        const long long folded = size % rate;
        words += ", heard at " + std::to_string(std::min(folded, rate - folded)) + " Hz";
    }
    return FrequencyWarning{FrequencyTrouble::kAliased, std::move(words)};
}

}  // namespace corvane
