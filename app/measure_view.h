// What the measurement window shows, as plain decisions: the choices it offers, where a
// measurement goes, the lines it says and the curves it plots, from the values the
// session and the history give. The window (measure_window.cpp) reads its controls, asks
// these and applies the answer, so that a test checks them without a window or a device.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis.h"
#include "history.h"
#include "session.h"

namespace measure_view {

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
    // The compare list's entry: when it was made and on what, how, and the output's
    // break-in then: "14/03/2025 09:26 · Room speakers · USB microphone · −18 dBFS ·
    // 6 s sweep · after 12.5 h of break-in".
    QString label;
    // Its curves' name in legends, short but telling overlays apart: "14/03/2025 09:26 ·
    // Room speakers".
    QString name;
};
// The history's measurements that still have their files' place named, newest first,
// each folder once (the newest row for it), at most `limit` of them, dated in `locale`'s
// short format.
std::vector<Earlier> EarlierMeasurements(const std::vector<history::Measurement>& measurements,
                                         const QLocale& locale, size_t limit = SIZE_MAX);
// How many the window's compare list offers: a list of years of measurements would take
// the window seconds to fill and no one to scroll.
inline constexpr size_t kEarlierListed = 500;
Earlier EarlierOf(const history::Measurement& measurement, const QLocale& locale);
// The break-in part of the label: "before break-in" while
// the output has less than a tenth of an hour (what the label rounds to 0.0),
// "after 12.5 h of break-in" once it has more.
QString BreakinWords(double breakinHours);

}  // namespace measure_view
