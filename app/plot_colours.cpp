/*
 * Supplies the plots' colours and dashes from fixed tables: measurements pick a palette entry by
 * index, speakers a line style, and map values a blend of two neighbouring stops.
 */
#include "plot_colours.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace plot {

QColor MeasurementColour(int index) {
    // Blue, vermillion, bluish green, reddish purple, orange, sky blue.
    static const QColor kPalette[kPaletteSize] = {
        QColor(0, 114, 178),   QColor(213, 94, 0),  QColor(0, 158, 115),
        QColor(204, 121, 167), QColor(230, 159, 0), QColor(86, 180, 233),
    };
    // The remainder of a negative number is negative in C++, hence the second step: -1 gives 5,
    // and 6 gives 0.
    return kPalette[((index % kPaletteSize) + kPaletteSize) % kPaletteSize];
}

Qt::PenStyle SpeakerDash(measure::Channel channel) {
    return channel == measure::Channel::kLeft ? Qt::SolidLine : Qt::DashLine;
}

QColor MapColour(double t) {
    // Viridis at eight even steps.
    static const QColor kStops[] = {
        QColor(68, 1, 84),    QColor(70, 50, 127),  QColor(54, 92, 141),  QColor(39, 127, 142),
        QColor(31, 161, 135), QColor(74, 194, 109), QColor(159, 218, 58), QColor(253, 231, 37),
    };
    constexpr int kLast = static_cast<int>(std::size(kStops)) - 1;
    // clamp would let NaN through, and converting that to int is undefined.
    if (!std::isfinite(t))
        t = 0.0;
    const double at = std::clamp(t, 0.0, 1.0) * kLast;
    // At t = 1 `at` is 7, but i stays 6 with f = 1, so b is the last stop and not one beyond it.
    // At t = 0.5 the colour lies halfway between stops 3 and 4.
    const int i = std::min(static_cast<int>(at), kLast - 1);
    const double f = at - i;
    const QColor& a = kStops[i];
    const QColor& b = kStops[i + 1];
    return QColor::fromRgbF(static_cast<float>(a.redF() + f * (b.redF() - a.redF())),
                            static_cast<float>(a.greenF() + f * (b.greenF() - a.greenF())),
                            static_cast<float>(a.blueF() + f * (b.blueF() - a.blueF())));
}

}  // namespace plot
