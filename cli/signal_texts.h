// The words kalvren prints about a signal and a request: what plays, at which peak and
// for how long, the status line while it plays, and the warnings a request earns.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kalvren.h"
#include "request.h"

namespace cli {

// "level 0.25 (\u221212.0 dBFS)": the factor as the engine gets it and the peak it makes.
std::string LevelText(double factor, int bits);

// What a signal is, as a person says it: "a sine tone of 1 kHz", "a logarithmic sine
// sweep from 20 Hz to 20 kHz", "opposite-phase pink noise", "... on the right channel
// alone".
std::string SignalWords(const KalvrenSignal& signal);
// The peak a signal's level makes: "\u221212.0 dBFS".
std::string PeakWords(const KalvrenSignal& signal);
// One line that says what a signal plays for `seconds`, for the user: the signal, its
// peak and length, then its format: "a sine tone of 1 kHz at \u221212.0 dBFS for 2 seconds
// (48 kHz, 16 bits, 2 channels, level 0.25)".
std::string Describe(const KalvrenSignal& signal, double seconds);

// The frequency of a sweep at `frame` of its `frames`, by the law the engine makes it
// with (a falling exponential sweep is the rising one stored backwards); the tone's
// frequency for anything but a sweep.
double SweepFrequencyAt(const KalvrenSignal& signal, double frames, double frame);

// The status line while a signal `seconds` long plays, `elapsed` seconds after it
// started, and its brief form for a narrow terminal. A sweep tells its frequency now.
struct StatusText {
    std::string text, brief;
};
StatusText PlayStatus(const KalvrenSignal& signal, double seconds, double elapsed);

// The one-line warning for a tone or sweep that goes above half the sample rate, which
// the engine plays aliased, or a tone exactly at half of it, which it plays silent;
// nothing for any other signal.
std::optional<std::string> AliasWarning(const KalvrenSignal& signal);

// Every warning a request earns before it plays, one line each, "warning: " first.
std::vector<std::string> Warnings(const Request& request);

}  // namespace cli
