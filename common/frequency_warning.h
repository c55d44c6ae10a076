// Whether a tone or a sweep plays as asked at a sample rate, and the words that say
// why not: both programs warn of the same frequencies in the same words, the
// command-line tool on its terminal, the window beside its frequency fields.
#pragma once

#include <optional>
#include <string>

namespace corvane {

enum class FrequencyTrouble {
    kSilent,   // nothing is heard: a flat line, a constant offset, or every sample zero
    kAliased,  // heard, but folded back below half the rate to another frequency
};

struct FrequencyWarning {
    FrequencyTrouble trouble;
    // The rest of a sentence whose subject the caller names (the frequency as its user
    // wrote it): "is above half the sample rate (24000 Hz at 48000 Hz); it plays
    // aliased, heard at 18000 Hz".
    std::string words;
};

// The warning for wave `waveType` (an nWaveType code) at `rate` Hz: a fixed tone of
// `frequency` Hz, or with `sweep` one from `startFrequency` to `endFrequency` Hz. A tone
// of 0 Hz (a triangle also below it) is silent; a sine at exactly half the rate is
// silent, every sample on a zero crossing; a tone above half the rate, or a sweep that
// goes there, aliases. Nothing for noise, an unknown wave or rate 0, or a frequency that
// plays as asked. A negative frequency is a sine or square of its size, phase turned.
std::optional<FrequencyWarning> WarnOfFrequency(int waveType, long long rate, bool sweep,
                                                long long frequency, long long startFrequency,
                                                long long endFrequency);

}  // namespace corvane
