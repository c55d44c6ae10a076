/*
 * Turns the arguments of a start call into a description of the signal, and that description plus
 * the count of played frames into the line of text shown while it plays. SignalOfStartCall checks
 * and translates the raw codes once; NowPlayingText then maps the frame count to a position within
 * the signal, and from that derives the sweep's current frequency and the clock. The functions
 * keep no state, so the caller holds the signal and passes it in again for each update.
 */
#include "now_playing.h"

#include <algorithm>
#include <cmath>

#include "duration.h"
#include "generator_defaults.h"
#include "signal_words.h"

namespace corvane {

namespace {

// A plain char pointer, so whatever is joined to it must already be a std::string: two literals
// cannot be added.
constexpr const char* kSeparator = " \u00b7 ";

std::string WaveWords(int wave) {
    switch (wave) {
        case KALVREN_WAVE_SINE:
            return "Sine";
        case KALVREN_WAVE_SQUARE:
            return "Square";
        case KALVREN_WAVE_TRIANGLE:
            return "Triangle";
        case KALVREN_WAVE_WHITE_NOISE:
            return "white noise";
        case KALVREN_WAVE_PINK_NOISE:
            return "pink noise";
        case KALVREN_WAVE_BROWN_NOISE:
            return "brown noise";
        default:
            return "Signal";
    }
}

}  // namespace

// Gives nothing for an unknown wave, a rate index without a rate, or negative seconds or channels.
// Zero seconds passes, so later code has to cope with a signal of no frames.
std::optional<PlayingSignal> SignalOfStartCall(const StartArguments& call) {
    // Bound by position: reordering the members of StartArguments would silently swap values of
    // like type here.
    const auto& [wave, seconds, rateIndex, bits, channels, loop, level, sweepMode, frequency,
                 startFrequency, endFrequency, progress] = call;
    (void)progress;
    const int rate = HertzOfRateIndex(rateIndex);
    if (!IsEngineWave(wave) || rate == 0 || seconds < 0 || channels < 0)
        return std::nullopt;
    PlayingSignal s;
    s.wave = wave;
    // The exports' codes: 0 a fixed tone, 1 a linear sweep, any other an exponential one.
    switch (sweepMode) {
        case 0:
            s.sweep = KALVREN_SWEEP_NONE;
            break;
        case 1:
            s.sweep = KALVREN_SWEEP_LINEAR;
            break;
        default:
            s.sweep = KALVREN_SWEEP_EXP;
            break;
    }
    // Noise has no frequency to sweep, so a sweep code sent along with it is dropped.
    if (IsNoiseWave(wave))
        s.sweep = KALVREN_SWEEP_NONE;
    s.frequency = frequency;
    s.startFrequency = startFrequency;
    s.endFrequency = endFrequency;
    s.rate = rate;
    s.bits = bits;
    s.oppositePhase = channels == 0;
    s.loop = loop != 0;
    s.level = level;
    s.seconds = seconds;
    return s;
}

int64_t SignalFrames(const PlayingSignal& signal) {
    return std::llround(signal.seconds * signal.rate);
}

// A looping signal wraps; one played once stays on its last frame. With 960000 frames, 1000000
// played gives 40000 looping and 959999 once.
int64_t PositionInSignal(const PlayingSignal& signal, int64_t playedFrames) {
    const int64_t frames = SignalFrames(signal);
    // Also keeps the remainder below from dividing by zero.
    if (frames <= 0 || playedFrames <= 0)
        return 0;
    return signal.loop ? playedFrames % frames : std::min(playedFrames, frames - 1);
}

double FrequencyAt(const PlayingSignal& signal, int64_t position) {
    if (IsNoiseWave(signal.wave))
        return 0;
    if (signal.sweep == KALVREN_SWEEP_NONE)
        return signal.frequency;
    return SweepFrequencyAt(signal.sweep, signal.startFrequency, signal.endFrequency,
                            static_cast<double>(SignalFrames(signal)),
                            static_cast<double>(position));
}

std::string NowPlayingText(const std::optional<PlayingSignal>& signal, int outputState,
                           int64_t playedFrames, std::optional<int64_t> runLeftMs) {
    // Tested before the signal, so the waiting text appears even when no signal is known.
    if (outputState == KALVREN_OUTPUT_WAITING)
        return kWaitingForOutputText;
    if (outputState != KALVREN_OUTPUT_PLAYING || !signal || playedFrames < 0)
        return {};
    const PlayingSignal& s = *signal;
    const int64_t frames = SignalFrames(s);
    const int64_t position = PositionInSignal(s, playedFrames);
    // Whole seconds, as a clock shows them: the last second of 20 reads "19 s of 20 s".
    const double at = std::floor(static_cast<double>(position) / s.rate);
    // Taken from the rounded frame count, so that it agrees with the position.
    const double length = static_cast<double>(frames) / s.rate;

    std::string text;
    const bool sweep = s.sweep != KALVREN_SWEEP_NONE && !IsNoiseWave(s.wave);
    if (sweep) {
        text = (s.wave == KALVREN_WAVE_SINE ? std::string("Sweep") : WaveWords(s.wave) + " sweep") +
               " " + HertzText(std::llround(s.startFrequency)) + " \u2192 " +
               HertzText(std::llround(s.endFrequency)) + kSeparator + "now " +
               RoundHertzText(FrequencyAt(s, position)) + kSeparator + ClockLength(at) + " of " +
               ClockLength(length);
    } else if (IsNoiseWave(s.wave)) {
        text = WaveWords(s.wave);
    } else {
        text = WaveWords(s.wave) + " " + HertzText(std::llround(s.frequency));
    }
    if (s.oppositePhase)
        text += ", opposite phase";
    text += kSeparator + DbfsText(DbfsOf(s.level, s.bits));
    // The time left in a run takes precedence over the signal's own; part seconds are cut, so 1999
    // ms counts as 1 s.
    if (runLeftMs) {
        text += kSeparator + Duration(*runLeftMs / 1000) + " left";
    } else if (s.loop) {
        text += kSeparator + std::string("looping");
    } else if (sweep) {
        // A sweep already shows its position and length above, so no time left is added.
        text += kSeparator + std::string("once");
    } else {
        // As `at` is rounded down, a 20 s tone counts from 20 s to 1 s and never reaches 0.
        text += kSeparator + ClockLength(length - at) + " left";
    }
    return text;
}

std::string LevelHint(double factor, int bits) {
    return "Peak level " + DbfsText(DbfsOf(factor, bits));
}

}  // namespace corvane
