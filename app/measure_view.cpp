/*
 * Turns settings, session outcomes and history rows into the choices, paths and sentences that the
 * measurement window shows. The functions work from their arguments and keep nothing between
 * calls, so the window can also call them from a thread of its own. EarlierMeasurements picks the
 * history rows to offer and hands each to EarlierOf, which builds the label and ends it with
 * BreakinWords.
 */
#include "measure_view.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <set>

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
    // Only the folder of the history's path is used: "/data/x/history.json" gives
    // "/data/x/measurements". Nothing is created here.
    return QFileInfo(QString::fromStdString(historyPath))
        .dir()
        .filePath(QStringLiteral("measurements"));
}

QString MeasurementDirectory(const QString& root, const QDateTime& when) {
    return QDir(root).filePath(when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
}

QString ProgressText(double played, double total) {
    // The played time is clamped at 0 and rounded down, the total rounded up: 4.7 of 8.2 seconds
    // reads "4 s of 9 s".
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
    // A status without a case above shows the bare error. With no default label, a compiler can
    // point out an enumerator that has no case.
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
    // The limit is where one decimal starts to show 0.1: 0.04 h gives "before break-in", 0.06 h
    // gives "after 0.1 h of break-in".
    if (breakinHours < 0.05)
        return QStringLiteral("before break-in");
    return QStringLiteral("after %1 h of break-in").arg(breakinHours, 0, 'f', 1);
}

Earlier EarlierOf(const history::Measurement& measurement, const QLocale& locale) {
    const history::MeasurementRecord& r = measurement.record;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(r.time.time_since_epoch()).count();
    const QString when = locale.toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat);
    const QString output =
        QString::fromStdString(r.outputDescription.empty() ? r.output : r.outputDescription);
    const QString input =
        r.input.empty() ? QStringLiteral("default input") : QString::fromStdString(r.input);
    const QString dot = QStringLiteral(" · ");
    QStringList parts{when, output, input};
    // Text that is not a JSON object parses to an empty object, so the level and sweep parts are
    // left out and the rest of the label still stands.
    const QJsonObject settings =
        QJsonDocument::fromJson(QByteArray::fromStdString(r.settingsJson)).object();
    if (settings.contains(QLatin1String("level_dbfs"))) {
        const double level = settings.value(QLatin1String("level_dbfs")).toDouble();
        // The minus is written as U+2212 and the digits come from the absolute value, otherwise a
        // second, plain hyphen would follow it.
        parts << (level < 0 ? QString(QChar(0x2212)) : QString()) +
                     QString::number(std::abs(level), 'g', 4) + QStringLiteral(" dBFS");
    }
    if (settings.contains(QLatin1String("seconds"))) {
        parts << QString::number(settings.value(QLatin1String("seconds")).toDouble(), 'g', 4) +
                     QStringLiteral(" s sweep");
    }
    parts << BreakinWords(measurement.breakinHours);
    return {QString::fromStdString(r.directory), parts.join(dot), when + dot + output};
}

std::vector<Earlier> EarlierMeasurements(const std::vector<history::Measurement>& measurements,
                                         const QLocale& locale, size_t limit) {
    std::vector<Earlier> earlier;
    std::set<std::string> listed;
    // Walks from the back, where the newest rows stand. Skipped rows do not count towards `limit`:
    // folders A, B, A with a limit of 2 give the last A, then B.
    for (auto m = measurements.rbegin(); m != measurements.rend() && earlier.size() < limit; ++m) {
        if (m->record.directory.empty() || !listed.insert(m->record.directory).second)
            continue;
        earlier.push_back(EarlierOf(*m, locale));
    }
    return earlier;
}

}  // namespace measure_view
