/*
 * Turns a signal's plain values into the text the user reads: a description, a status line and
 * warnings. Describe joins SignalWords and PeakWords with the length and format; PlayStatus places
 * the elapsed time within the signal and, for a sweep, asks SweepFrequencyAt for the pitch there.
 * Warnings takes the signal out of a request and hands it to AliasWarning. Nothing here keeps
 * state, so the functions can be called in any order.
 */
#include "signal_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "duration.h"
#include "frequency_warning.h"
#include "generator_defaults.h"
#include "signal_words.h"
#include "values.h"
#include "words.h"

namespace cli {
namespace {

// The parser takes whole hertz only, so the signal's frequencies are whole numbers.
long long WholeHertz(double hertz) {
    // Rounds to the nearest instead of truncating, so a double just under 1000 still reads as 1000
    // and not 999.
    return std::llround(hertz);
}

bool IsSweep(const KalvrenSignal& signal) {
    return signal.sweep != KALVREN_SWEEP_NONE;
}

}  // namespace

std::string LevelText(double factor, int bits) {
    char text[32];
    // %g keeps at most six significant digits and drops trailing zeros, so the text fits the 32
    // bytes with room to spare.
    std::snprintf(text, sizeof text, "level %g", factor);
    return std::string(text) + " (" + corvane::DbfsText(DbfsOf(factor, bits)) + ")";
}

std::string SignalWords(const KalvrenSignal& signal) {
    // The prefix goes in first because the article below is picked from the first letter of the
    // finished phrase: "a sine tone", but "an opposite-phase sine tone". Noise gets no article.
    std::string words = signal.opposite_phase ? "opposite-phase " : "";
    if (corvane::IsNoiseWave(signal.wave)) {
        words += WaveName(signal.wave) + std::string(" noise");
    } else {
        const std::string shape = signal.wave == KALVREN_WAVE_SINE     ? "sine"
                                  : signal.wave == KALVREN_WAVE_SQUARE ? "square-wave"
                                                                       : "triangle-wave";
        if (!IsSweep(signal)) {
            words +=
                (signal.wave == KALVREN_WAVE_SINE ? "sine tone"
                                                  : std::string(WaveName(signal.wave)) + " wave") +
                " of " + HertzText(WholeHertz(signal.frequency));
        } else {
            words += (signal.sweep == KALVREN_SWEEP_LINEAR ? "linear "
                      : signal.sweep == KALVREN_SWEEP_EXP  ? "exponential "
                                                           : "logarithmic ") +
                     shape + " sweep from " + HertzText(WholeHertz(signal.start_frequency)) +
                     " to " + HertzText(WholeHertz(signal.end_frequency));
        }
        // Each word it can begin with is one whose article is known.
        words =
            (std::string("aeiou").find(words.front()) != std::string::npos ? "an " : "a ") + words;
    }
    // Channels count from 0, and a negative one adds nothing. Channel 0 of 6 is still called left,
    // and channel 2 of 6 becomes "channel 3 of 6". A mono signal with channel 0 falls through to
    // "channel 1 of 1".
    if (signal.channel == 0 && signal.channels >= 2) {
        words += " on the left channel alone";
    } else if (signal.channel == 1 && signal.channels >= 2) {
        words += " on the right channel alone";
    } else if (signal.channel >= 0) {
        words += " on channel " + std::to_string(signal.channel + 1) + " of " +
                 std::to_string(signal.channels) + " alone";
    }
    return words;
}

std::string PeakWords(const KalvrenSignal& signal) {
    return corvane::DbfsText(DbfsOf(signal.level, signal.bits));
}

std::string Describe(const KalvrenSignal& signal, double seconds) {
    std::ostringstream out;
    out << SignalWords(signal) << " at " << PeakWords(signal);
    // For a loop, `seconds` is the length of one round, not of the whole play.
    if (signal.loop) {
        out << ", repeated every " << LengthWords(seconds) << " until stopped";
    } else {
        out << " for " << LengthWords(seconds);
    }
    const int channels = signal.channels;
    out << " (" << HertzText(signal.rate) << ", " << signal.bits << " bits, " << channels
        << (channels == 1 ? " channel" : " channels") << ", level " << signal.level << ")";
    return out.str();
}

double SweepFrequencyAt(const KalvrenSignal& signal, double frames, double frame) {
    if (!IsSweep(signal))
        return static_cast<double>(WholeHertz(signal.frequency));
    // The ends are rounded as in the printed texts, so the computed frequency starts and ends on
    // the numbers the user sees.
    return corvane::SweepFrequencyAt(
        signal.sweep, static_cast<double>(WholeHertz(signal.start_frequency)),
        static_cast<double>(WholeHertz(signal.end_frequency)), frames, frame);
}

// `seconds` must not be negative, as it is the clamp's upper bound. A loop of length 0 takes the
// clamp too, because fmod by zero gives NaN.
StatusText PlayStatus(const KalvrenSignal& signal, double seconds, double elapsed) {
    const bool sweep = IsSweep(signal);
    const double rate = signal.rate;
    // Where in the signal the play is: a loop starts again at its end.
    const double at = signal.loop && seconds > 0 ? std::fmod(elapsed, seconds)
                                                 : std::clamp(elapsed, 0.0, seconds);
    // Position and time left use the same floored second, so they add up to the length: a 10 s
    // loop 23.7 s after its start is at 3.7, giving 3 s gone and 7 s left.
    const std::string position = ClockLength(std::floor(at)) + " of " + ClockLength(seconds);
    const std::string left = ClockLength(seconds - std::floor(at)) + " left";
    // Counts from the start of the play across all rounds, unlike the position, which restarts
    // with each one.
    const std::string sofar = corvane::Duration(static_cast<long long>(elapsed));
    if (sweep) {
        // The pitch follows the fraction of a second that the position drops: 1.5 s into a sweep
        // at 48000 Hz is frame 72000.
        const std::string now = "now " + RoundHertzText(SweepFrequencyAt(signal, seconds * rate,
                                                                         std::floor(at * rate)));
        const std::string head = "Sweep " + HertzText(WholeHertz(signal.start_frequency)) +
                                 " \u2192 " + HertzText(WholeHertz(signal.end_frequency)) +
                                 " \u00b7 " + now + " \u00b7 " + position + " \u00b7 ";
        if (signal.loop)
            return {head + "looping, " + sofar + " in all", now + " \u00b7 " + sofar + " in all"};
        return {head + left, now + " \u00b7 " + left};
    }
    // A loop without a sweep reports only its period and the total time; the position within the
    // round is left out.
    if (signal.loop) {
        return {"Looping every " + ClockLength(seconds) + " \u00b7 " + sofar + " so far",
                sofar + " so far"};
    }
    return {position + " \u00b7 " + left, left};
}

std::optional<std::string> AliasWarning(const KalvrenSignal& signal) {
    const bool sweep = IsSweep(signal);
    const long long frequency = WholeHertz(signal.frequency);
    const long long start = WholeHertz(signal.start_frequency);
    const long long end = WholeHertz(signal.end_frequency);
    const auto warning =
        corvane::WarnOfFrequency(signal.wave, signal.rate, sweep, frequency, start, end);
    if (!warning)
        return std::nullopt;
    // The warning repeats the option in the form of the command line, with the rounded numbers,
    // and the words from WarnOfFrequency complete the sentence.
    if (sweep) {
        return "warning: --sweep " + std::to_string(start) + ":" + std::to_string(end) + " " +
               warning->words;
    }
    return "warning: --freq " + std::to_string(frequency) + " Hz " + warning->words;
}

std::vector<std::string> Warnings(const Request& request) {
    std::vector<std::string> warnings;
    // Only the commands that take a signal's options have a tone to warn of.
    const KalvrenSignal* signal = nullptr;
    // get_if gives null unless the request holds exactly this type, so at most one of the two
    // tests sets the pointer. A CheckRequest or BreakinRequest also carries a signal but leaves it
    // null and earns no warning.
    if (const auto* play = std::get_if<PlayRequest>(&request))
        signal = &play->signal;
    if (const auto* render = std::get_if<RenderRequest>(&request))
        signal = &render->signal;
    if (const auto alias = signal ? AliasWarning(*signal) : std::nullopt)
        warnings.push_back(*alias);
    return warnings;
}

}  // namespace cli
