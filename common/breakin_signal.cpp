#include "breakin_signal.h"

#include "generator_defaults.h"

namespace corvane {

namespace {

constexpr int kSeconds = 2;
constexpr int kRate = 44100;
constexpr int kBitsPerSample = 16;
// The sweep fields mean nothing to noise, but they are sent as the program has always
// sent them.
constexpr int kFrequency = 1000;
constexpr int kStartFrequency = 2;
constexpr int kEndFrequency = 20000;

}  // namespace

StartArguments BreakinArguments(double level, bool loop) {
    constexpr int kOppositePhase = 0;  // the channel count that means two, the second inverted
    constexpr int kLinearSweep = 1;    // the exports' nSweepMode code
    return {KALVREN_WAVE_PINK_NOISE,
            kSeconds,
            *RateIndexOfHertz(kRate),
            kBitsPerSample,
            kOppositePhase,
            loop ? 1 : 0,
            level,
            kLinearSweep,
            kFrequency,
            kStartFrequency,
            kEndFrequency,
            nullptr};
}

KalvrenSignal BreakinSignal(double level, bool loop) {
    // Every field set here: the programs' shared code links no engine.
    KalvrenSignal signal{};
    signal.wave = KALVREN_WAVE_PINK_NOISE;
    signal.sweep = KALVREN_SWEEP_LINEAR;
    signal.frequency = kFrequency;
    signal.start_frequency = kStartFrequency;
    signal.end_frequency = kEndFrequency;
    signal.rate = kRate;
    signal.bits = kBitsPerSample;
    signal.channels = 2;
    signal.opposite_phase = 1;
    signal.channel = -1;
    signal.loop = loop ? 1 : 0;
    signal.level = level;
    signal.seconds = kSeconds;
    signal.output = nullptr;
    return signal;
}

}  // namespace corvane
