// The ticks of a plot's axes and their labels, as plain functions of the axis's range and
// the room it has: how many labelled ticks fit is the caller's measure (its font and its
// length on screen), so a label is never shortened to fit; there are fewer of them.
#pragma once

#include <QString>

#include <vector>

namespace plot {

struct Tick {
    double value = 0.0;
    QString label;  // empty: a grid line without a number
};

// Ticks at whole multiples of a 1-2-5 step from `low` to `high` (both included where they
// fall on a step), the finest step that gives at most `most` of them (at least two).
std::vector<Tick> LinearTicks(double low, double high, int most);
// The step LinearTicks chooses.
double LinearStep(double low, double high, int most);

// A logarithmic frequency axis from `low` to `high` Hz: grid lines at 1..9 of each
// decade; at most `most` of them labelled, the densest of: 1, 2 and 5 of each decade
// ("20", "50", "100", "1k", "20k"); 1 and 3; the decades alone; every other decade.
std::vector<Tick> FrequencyTicks(double low, double high, int most);

// A tick's number as the axis writes it: the fewest decimals `step` needs, a true minus
// sign (U+2212) so that "−120" reads as negative at a glance.
QString TickLabel(double value, double step);
// "20", "500", "1k", "2.5k", "20k".
QString HertzLabel(double hz);

// The smallest [low, high] holding [from, to] on whole multiples of `step`.
struct Range {
    double low = 0.0;
    double high = 1.0;
};
Range Rounded(double from, double to, double step);

}  // namespace plot
