// What the measurement window shows, as plain decisions: the choices it offers, where a
// measurement goes, the lines it says and the curves it plots, from the values the
// session and the history give. The window (measure_window.cpp) reads its controls, asks
// these and applies the answer, so that a test checks them without a window or a device.
#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis.h"
#include "history.h"
#include "session.h"

namespace measure_view {

// The plot's frequency axis, Hz: the audible band, whatever the sweep covered.
inline constexpr double kPlotLowHz = 20.0;
inline constexpr double kPlotHighHz = 20000.0;

// A choice of a combo box: what it shows and the value it stands for.
template <typename T>
struct Choice {
    QString text;
    T value;
};
// Sweep levels in dBFS, the sweep's peak; -18 first chosen, as kalvren measure's default.
std::vector<Choice<double>> LevelChoices();
// Sweep lengths in seconds: longer sweeps lift the response further above the room's noise.
std::vector<Choice<double>> LengthChoices();
// 1/N octave smoothing, "1/1 octave" to "1/48 octave".
std::vector<Choice<int>> SmoothingChoices();
// The index of `value` among `choices`, or of the first when it is not there.
template <typename T>
int IndexOf(const std::vector<Choice<T>>& choices, T value) {
    for (size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].value == value)
            return static_cast<int>(i);
    }
    return 0;
}

// $XDG_DATA_HOME/corvane-speaker-tool/measurements beside the history `historyPath`;
// empty when the history has no place (no absolute XDG_DATA_HOME nor HOME).
QString MeasurementsRoot(const std::string& historyPath);
// The directory of a measurement made at `when`, inside `root`: its local date and time,
// "2025-03-14_09-26-53", which sorts as the measurements were made.
QString MeasurementDirectory(const QString& root, const QDateTime& when);

// The line under Measure while the sweep plays: "Measuring: 4 s of 9 s".
QString ProgressText(double played, double total);
// The line after a session that ended without a result, in plain words.
QString EndText(measure::SessionStatus status, const std::string& error);
// The verdict's lines as the window lists them at its top: its warnings first, each
// marked, then what was found.
QStringList VerdictLines(const measure::Verdict& verdict);

// An earlier measurement offered for overlay, from the history.
struct Earlier {
    QString directory;
    QString label;  // "14 Mar 2025 09:26, after 12.5 h of break-in"
};
// The history's measurements that still have their files' place named, newest first,
// at most `limit` of them, labelled with their date (in `locale`'s short format) and the
// output's break-in hours at that time, which tell a measurement before the break-in from
// one after it.
std::vector<Earlier> EarlierMeasurements(const std::vector<history::Measurement>& measurements,
                                         const QLocale& locale, size_t limit = SIZE_MAX);
// How many the window's compare list offers: a list of years of measurements would take
// the window seconds to fill and no one to scroll.
inline constexpr size_t kEarlierListed = 500;
QString EarlierLabel(const QDateTime& when, double breakinHours, const QLocale& locale);
// The break-in part of the label, which the plot's legend shows: "before break-in" while
// the output has less than a tenth of an hour (what the label rounds to 0.0),
// "after 12.5 h of break-in" once it has more.
QString BreakinWords(double breakinHours);

// What a curve shows.
enum class Quantity { kMagnitude, kPhase, kDistortion };

struct Curve {
    QString name;    // unique: "Left", "Right phase", "Left H2 · <label>"
    QString legend;  // the legend's entry, empty for none: "Left", "Left · before break-in"
    measure::Channel channel = measure::Channel::kLeft;
    Quantity quantity = Quantity::kMagnitude;
    int harmonic = 0;       // for kDistortion: 2 or 3
    bool earlier = false;   // from an overlaid measurement
    QList<QPointF> points;  // (Hz, dB / degrees / %), inside the plot's band
};

// What the plot shows beside the magnitude.
struct Shown {
    bool phase = false;
    bool distortion = false;
};

// The curves of `analysis`: each heard channel's smoothed magnitude, and its phase and
// harmonic distortion when `shown` asks. `label` names an earlier measurement's curves
// (empty for the one just made); a channel that was not heard has no curve. The legend
// names the magnitude curves alone (the phase and the distortion have line styles of
// their own and axes titled for them), an earlier one's by its break-in words.
std::vector<Curve> Curves(const measure::Analysis& analysis, const Shown& shown,
                          const QString& label = {});
// The points of (frequency, value) pairs that lie inside the plot's band and are finite.
QList<QPointF> BandPoints(const std::vector<double>& frequency, const std::vector<double>& value);

// The range of the dB axis that holds every magnitude curve: whole 6 dB steps around
// them with a step of room, at least 36 dB tall, so that a flat response does not fill
// the plot with noise.
struct DbRange {
    double low = -36.0;
    double high = 0.0;
};
DbRange MagnitudeRange(const std::vector<Curve>& curves);

}  // namespace measure_view
