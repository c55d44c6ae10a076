#include "check_steps.h"

#include "breakin_signal.h"

namespace cli {

KalvrenSignal BreakinCall(double level) {
    // The program's run signal, field for field.
    return corvane::BreakinSignal(level, true);
}

std::vector<CheckStep> CheckSteps(const KalvrenSignal& like) {
    // Two seconds of pink noise, as the break-in plays it, once for each step.
    KalvrenSignal noise = like;
    noise.wave = KALVREN_WAVE_PINK_NOISE;
    noise.sweep = KALVREN_SWEEP_NONE;
    noise.seconds = 2;
    noise.channels = 2;
    noise.opposite_phase = 0;
    noise.channel = -1;
    noise.loop = 0;
    KalvrenSignal left = noise, right = noise, opposite = noise;
    left.channel = 0;
    right.channel = 1;
    opposite.opposite_phase = 1;
    return {{"left", left},
            {"right", right},
            {"both, in phase", noise},
            {"both, opposite phase: the bass should nearly vanish when the speakers face each "
             "other",
             opposite}};
}

}  // namespace cli
