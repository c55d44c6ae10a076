#include "measure_view.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace measure_view {

std::vector<Choice<double>> LevelChoices() {
    std::vector<Choice<double>> choices;
    for (const double db : {-6.0, -12.0, -18.0, -24.0, -30.0})
        choices.push_back({QStringLiteral("%1 dBFS").arg(db), db});
    return choices;
}

std::vector<Choice<double>> LengthChoices() {
    std::vector<Choice<double>> choices;
    for (const double seconds : {3.0, 6.0, 12.0, 24.0})
        choices.push_back({QStringLiteral("%1 s").arg(seconds), seconds});
    return choices;
}

std::vector<Choice<int>> SmoothingChoices() {
    std::vector<Choice<int>> choices;
    for (const int n : {1, 3, 6, 12, 24, 48})
        choices.push_back({QStringLiteral("1/%1 octave").arg(n), n});
    return choices;
}

QString MeasurementsRoot(const std::string& historyPath) {
    if (historyPath.empty())
        return {};
    return QFileInfo(QString::fromStdString(historyPath))
        .dir()
        .filePath(QStringLiteral("measurements"));
}

QString MeasurementDirectory(const QString& root, const QDateTime& when) {
    return QDir(root).filePath(when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
}

QString ProgressText(double played, double total) {
    return QStringLiteral("Measuring: %1 s of %2 s")
        .arg(static_cast<int>(std::floor(std::max(played, 0.0))))
        .arg(static_cast<int>(std::ceil(total)));
}

QString EndText(measure::SessionStatus status, const std::string& error) {
    const QString why = QString::fromStdString(error);
    switch (status) {
        case measure::SessionStatus::kDone:
            return {};
        case measure::SessionStatus::kStopped:
            return QStringLiteral("Stopped; nothing was kept.");
        case measure::SessionStatus::kInputFailed:
            return QStringLiteral("The input could not record: %1. Choose another input.").arg(why);
        case measure::SessionStatus::kOutputFailed:
            return QStringLiteral("The sweep could not be played: %1.").arg(why);
        case measure::SessionStatus::kAnalysisFailed:
            return QStringLiteral("The recording could not be analysed: %1.").arg(why);
    }
    return why;
}

QStringList VerdictLines(const measure::Verdict& verdict) {
    QStringList lines;
    for (const std::string& warning : verdict.warnings)
        lines << QStringLiteral("Warning: ") + QString::fromStdString(warning);
    for (const std::string& line : verdict.lines)
        lines << QString::fromStdString(line);
    return lines;
}

QString BreakinWords(double breakinHours) {
    if (breakinHours < 0.05)
        return QStringLiteral("before break-in");
    return QStringLiteral("after %1 h of break-in").arg(breakinHours, 0, 'f', 1);
}

QString EarlierLabel(const QDateTime& when, double breakinHours, const QLocale& locale) {
    return locale.toString(when, QLocale::ShortFormat) + QStringLiteral(", ") +
           BreakinWords(breakinHours);
}

std::vector<Earlier> EarlierMeasurements(const std::vector<history::Measurement>& measurements,
                                         const QLocale& locale, size_t limit) {
    std::vector<Earlier> earlier;
    for (auto m = measurements.rbegin(); m != measurements.rend() && earlier.size() < limit; ++m) {
        if (m->record.directory.empty())
            continue;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(m->record.time.time_since_epoch())
                .count();
        earlier.push_back(
            {QString::fromStdString(m->record.directory),
             EarlierLabel(QDateTime::fromMSecsSinceEpoch(ms), m->breakinHours, locale)});
    }
    return earlier;
}

QList<QPointF> BandPoints(const std::vector<double>& frequency, const std::vector<double>& value) {
    QList<QPointF> points;
    const size_t n = std::min(frequency.size(), value.size());
    points.reserve(static_cast<qsizetype>(n));
    for (size_t i = 0; i < n; ++i) {
        if (frequency[i] < kPlotLowHz || frequency[i] > kPlotHighHz || !std::isfinite(value[i]))
            continue;
        points.append(QPointF(frequency[i], value[i]));
    }
    return points;
}

std::vector<Curve> Curves(const measure::Analysis& analysis, const Shown& shown,
                          const QString& label) {
    std::vector<Curve> curves;
    const QString suffix = label.isEmpty() ? QString() : QStringLiteral(" · ") + label;
    for (const measure::ChannelResult& channel : analysis.channels) {
        if (!channel.heard)
            continue;
        const QString side = channel.channel == measure::Channel::kLeft ? QStringLiteral("Left")
                                                                        : QStringLiteral("Right");
        const bool earlier = !label.isEmpty();
        // The label ends in its break-in words, whatever commas the locale's date holds.
        const QString legend =
            earlier ? side + QStringLiteral(" · ") + label.section(QStringLiteral(", "), -1) : side;
        curves.push_back({side + suffix, legend, channel.channel, Quantity::kMagnitude, 0, earlier,
                          BandPoints(channel.smoothed.frequency, channel.smoothed.db)});
        if (shown.phase) {
            curves.push_back({side + QStringLiteral(" phase") + suffix,
                              {},
                              channel.channel,
                              Quantity::kPhase,
                              0,
                              earlier,
                              BandPoints(channel.smoothed.frequency, channel.smoothed.phaseDeg)});
        }
        if (shown.distortion) {
            for (size_t k = 0; k < std::size(measure::kHarmonics); ++k) {
                const int harmonic = measure::kHarmonics[k];
                curves.push_back(
                    {side + QStringLiteral(" H%1").arg(harmonic) + suffix,
                     {},
                     channel.channel,
                     Quantity::kDistortion,
                     harmonic,
                     earlier,
                     BandPoints(channel.distortion.frequency, channel.distortion.percent[k])});
            }
        }
    }
    return curves;
}

DbRange MagnitudeRange(const std::vector<Curve>& curves) {
    double low = INFINITY, high = -INFINITY;
    for (const Curve& curve : curves) {
        if (curve.quantity != Quantity::kMagnitude)
            continue;
        for (const QPointF& p : curve.points) {
            low = std::min(low, p.y());
            high = std::max(high, p.y());
        }
    }
    if (!std::isfinite(low))
        return {};
    constexpr double kStep = 6.0, kLeast = 36.0;
    DbRange range{std::floor(low / kStep) * kStep - kStep, std::ceil(high / kStep) * kStep + kStep};
    if (range.high - range.low < kLeast)
        range.low = range.high - kLeast;
    return range;
}

}  // namespace measure_view
