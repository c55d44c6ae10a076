// The fixed signals kalvren plays whatever its signal options: the steps of `kalvren
// check` and the break-in run's signal.
#pragma once

#include <vector>

#include "kalvren.h"

namespace cli {

// The break-in signal the program plays: two seconds of opposite-phase pink noise at
// 44100 Hz and 16 bits, looping, at the given level factor.
KalvrenSignal BreakinCall(double level);

// The steps of `kalvren check` for a stereo pair: what each announces and plays, two
// seconds of pink noise each, at the rate, depth and level factor of `like`.
struct CheckStep {
    const char* announcement;
    KalvrenSignal signal;
};
std::vector<CheckStep> CheckSteps(const KalvrenSignal& like);

}  // namespace cli
