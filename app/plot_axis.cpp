/*
 * Chooses tick positions, labels and rounded ranges for plot axes, all computed from the arguments
 * alone. Linear axes go through LinearStep, which tries ever coarser steps until few enough ticks
 * remain, and then TickLabel words each one. Frequency axes keep their grid lines and thin out
 * only the labels. Small tolerances throughout keep floating-point error from losing a tick that
 * falls on an end of the range.
 */
#include "plot_axis.h"

#include <algorithm>
#include <cmath>

namespace plot {

namespace {

// The 1-2-5 steps from a decade below `least` upwards, the first that is at least it.
double StepAtLeast(double least) {
    // Written as a negation so that NaN is caught too.
    if (!(least > 0.0) || !std::isfinite(least))
        return 1.0;
    // For 0.03 the decade is 0.01; 0.01 and 0.02 are too small, so 0.05 is returned.
    const double decade = std::pow(10.0, std::floor(std::log10(least)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * decade >= least * (1.0 - 1e-9))
            return m * decade;
    }
    return 10.0 * decade;
}

}  // namespace

double LinearStep(double low, double high, int most) {
    const double span = std::abs(high - low);
    if (!(span > 0.0) || !std::isfinite(span))
        return 1.0;
    // Zero is a multiple of every step, so a range holding it could never get down to a limit of 0
    // and the loop below would not end.
    const int limit = std::max(most, 2);
    // The finest step first; the count includes both ends where they fall on a step.
    double step = StepAtLeast(span / (limit * 10.0));
    // From -120 to 0 with `most` 7 the search starts at 2 (61 ticks), then tries 5 (25), 10 (13)
    // and 20 (7), which fits. The factor 1.01 pushes past the present step; without it StepAtLeast
    // would return the same one for ever.
    while (std::floor(high / step + 1e-9) - std::ceil(low / step - 1e-9) + 1 > limit)
        step = StepAtLeast(step * 1.01);
    return step;
}

std::vector<Tick> LinearTicks(double low, double high, int most) {
    std::vector<Tick> ticks;
    if (!(high > low))
        return ticks;
    const double step = LinearStep(low, high, most);
    const long long first = static_cast<long long>(std::ceil(low / step - 1e-9));
    const long long last = static_cast<long long>(std::floor(high / step + 1e-9));
    // Each value is its index times the step, so rounding errors don't add up along the axis.
    for (long long i = first; i <= last; ++i) {
        const double value = static_cast<double>(i) * step;
        ticks.push_back({value, TickLabel(value, step)});
    }
    return ticks;
}

QString TickLabel(double value, double step) {
    int decimals = 0;
    // A step of 0.05 becomes whole after two shifts, giving two decimals; six is the cap.
    while (decimals < 6 && std::abs(step * std::pow(10.0, decimals) -
                                    std::round(step * std::pow(10.0, decimals))) > 1e-6)
        ++decimals;
    // Rounding noise around zero would otherwise be written with a minus sign.
    if (std::abs(value) < step * 1e-6)
        value = 0.0;
    QString text = QString::number(std::abs(value), 'f', decimals);
    return value < 0 ? QChar(0x2212) + text : text;
}

QString HertzLabel(double hz) {
    if (hz >= 1000.0) {
        const double k = hz / 1000.0;
        return QString::number(k, 'g', 3) + QLatin1Char('k');
    }
    return QString::number(hz, 'g', 3);
}

std::vector<Tick> FrequencyTicks(double low, double high, int most) {
    std::vector<Tick> ticks;
    if (!(low > 0.0) || !(high > low))
        return ticks;
    // Which mantissas are labelled, densest first; the last pass labels every other decade.
    static const std::vector<std::vector<int>> kLabelled = {{1, 2, 5}, {1, 3}, {1}, {1}};
    const int firstDecade = static_cast<int>(std::floor(std::log10(low)));
    const int lastDecade = static_cast<int>(std::floor(std::log10(high)));
    // From 20 to 20000 Hz the passes give 10, 6, 3 and 2 labels, so `most` 6 stops at the second.
    // The last pass stands even if it still has too many.
    for (size_t pass = 0; pass < kLabelled.size(); ++pass) {
        ticks.clear();
        int labels = 0;
        for (int decade = firstDecade; decade <= lastDecade; ++decade) {
            const double base = std::pow(10.0, decade);
            for (int m = 1; m <= 9; ++m) {
                const double hz = m * base;
                if (hz < low * (1 - 1e-9) || hz > high * (1 + 1e-9))
                    continue;
                const auto& marks = kLabelled[pass];
                bool labelled = std::find(marks.begin(), marks.end(), m) != marks.end();
                if (pass + 1 == kLabelled.size())
                    labelled = labelled && decade % 2 == 0;
                ticks.push_back({hz, labelled ? HertzLabel(hz) : QString()});
                labels += labelled ? 1 : 0;
            }
        }
        if (labels <= std::max(most, 1))
            break;
    }
    return ticks;
}

Range Rounded(double from, double to, double step) {
    if (!(step > 0.0) || !std::isfinite(from) || !std::isfinite(to))
        return {};
    // With step 10, -93 to 4 becomes -100 to 10; a bound already on a multiple stays there.
    return {std::floor(from / step + 1e-9) * step, std::ceil(to / step - 1e-9) * step};
}

}  // namespace plot
