/*
 * Formats signal quantities as short text and computes two of them, the peak of a level and the
 * frequency a sweep has reached. No function keeps state. DbfsText accepts the infinity that
 * DbfsOf gives for silence.
 */
#include "signal_words.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "duration.h"
#include "kalvren.h"

namespace corvane {

std::string Decimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string out = text;
    // "%.3f" always writes a point for a finite number, so trimming stops there and whole numbers
    // keep their zeros: 100 goes "100.000", "100.", "100".
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.')
        out.pop_back();
    return out;
}

std::string ClockLength(double seconds) {
    // Written as a negation so that NaN becomes 0 too.
    if (!(seconds >= 0))
        seconds = 0;
    if (seconds < 60)
        return Decimal(seconds) + " s";
    return Duration(static_cast<long long>(seconds));
}

std::string HertzText(long long hertz) {
    if (hertz < 1000)
        return std::to_string(hertz) + " Hz";
    std::string text = std::to_string(hertz / 1000);
    if (const long long rest = hertz % 1000; rest != 0) {
        char fraction[8];
        // The padding keeps the place value: 22050 leaves 50, written ".050" and trimmed to ".05".
        std::snprintf(fraction, sizeof fraction, ".%03lld", rest);
        std::string digits = fraction;
        while (digits.back() == '0')
            digits.pop_back();
        text += digits;
    }
    return text + " kHz";
}

std::string RoundHertzText(double hertz) {
    if (!(hertz > 0))
        return "0 Hz";
    // Rounded to three figures first, so that 999.7 Hz becomes 1.00 kHz, not 1000 Hz.
    const int magnitude = static_cast<int>(std::floor(std::log10(hertz)));
    // For 1236 Hz the magnitude is 3 and the step 10, giving 1240 and then "1.24 kHz".
    const double step = std::pow(10.0, magnitude - 2);
    const double rounded = std::round(hertz / step) * step;
    const bool kilo = rounded >= 999.5;
    const double value = kilo ? rounded / 1000 : rounded;
    // The small addition keeps a log10 that lands just under a whole number from losing a figure.
    const int figures = static_cast<int>(std::floor(std::log10(value) + 1e-9)) + 1;
    const int decimals = figures >= 3 ? 0 : 3 - figures;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, kilo ? "kHz" : "Hz");
    return text;
}

double DbfsOf(double factor, int bits) {
    const double peak = std::fabs(bits == 32 ? factor / 2 : factor);
    return peak > 0 ? 20 * std::log10(peak) : -std::numeric_limits<double>::infinity();
}

std::string DbfsText(double dbfs) {
    if (std::isinf(dbfs))
        return dbfs < 0 ? "\u2212inf dBFS" : "inf dBFS";
    // A level that rounds to 0.0 has no sign.
    const double tenths = std::round(dbfs * 10) / 10;
    char text[32];
    std::snprintf(text, sizeof text, "%s%.1f dBFS", tenths < 0 ? "\u2212" : "", std::fabs(tenths));
    return text;
}

double SweepFrequencyAt(int sweep, double f0, double f1, double frames, double frame) {
    switch (sweep) {
        case KALVREN_SWEEP_LINEAR:
            return f0 + (frame * (f1 - f0)) / frames;
        case KALVREN_SWEEP_LOG:
            return f0 * std::pow(f1 / f0, frame / frames);
        case KALVREN_SWEEP_EXP:
            break;
        default:
            return f0;
    }
    // f0 + K^t with K^frames = f1 - f0, as the engine computes K: 10^(log10(f1 - f0) / D).
    // A falling sweep is made rising from the lower frequency and stored from its last
    // frame back.
    const bool falling = f0 > f1;
    const double low = falling ? f1 : f0, high = falling ? f0 : f1;
    // From 100 to 1100 Hz, ratio^frames is 1000, so halfway the sweep is only at about 131.6 Hz.
    const double ratio = std::pow(10.0, std::log10(high - low) / frames);
    // A falling sweep's last frame has t = 0; the clamp holds it there when `frame` equals
    // `frames`.
    const double t = falling ? std::max(0.0, frames - 1 - frame) : frame;
    return low + std::pow(ratio, t);
}

}  // namespace corvane
