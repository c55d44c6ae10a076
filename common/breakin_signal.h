// The signal a speaker break-in plays, the same whether the wizard's run or test button
// or `kalvren breakin` starts it.
#pragma once

#include <tuple>

#include "kalvren.h"

namespace corvane {

// fnKalvrenCreateAndPlay's twelve arguments, in its order: std::apply makes the call of
// them, std::make_from_tuple the engine's request record.
using StartArguments =
    std::tuple<int, int, int, int, int, int, double, int, int, int, int, KalvrenProgressFn>;

// Two seconds of opposite-phase pink noise at 44100 Hz and 16 bits at the linear level
// factor `level`, looping for a run or played once for a test, without progress reports.
StartArguments BreakinArguments(double level, bool loop);

// The same signal as the named API's record (kalvren.h), for callers of kalvren_play.
KalvrenSignal BreakinSignal(double level, bool loop);

}  // namespace corvane
