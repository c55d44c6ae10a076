/*
 * Turns plain values into the wording shown around the now-playing line, keeping no state between
 * calls; the durations in it are formatted by the corvane and wizard helpers.
 */
#include "playing_words.h"

#include <QStringList>

#include "duration.h"
#include "wizard.h"

namespace playing {

long long OutputTotalSeconds(const history::Contents& contents, const std::string& output) {
    // The name must match exactly, and the first match wins: a second entry for the same output
    // would not be added in.
    for (const history::OutputTotal& total : contents.outputs) {
        if (total.output == output)
            return total.heardSeconds;
    }
    return 0;
}

QString BreakInTotalText(long long heardSeconds) {
    // A negative total reads as none, so DurationInWords is given only positive counts.
    if (heardSeconds <= 0) {
        return QStringLiteral(
            "These speakers have had no break-in so far; 20 to 40 hours are suggested");
    }
    return QStringLiteral(
               "These speakers have had %1 of break-in so far; 20 to 40 hours are "
               "suggested")
        .arg(QString::fromStdString(corvane::DurationInWords(heardSeconds)));
}

QString QuitDuringRunText(qint64 leftMs) {
    return QStringLiteral("A break-in run is in progress, %1 left. Stop it and quit?")
        .arg(wizard::FormatDuration(leftMs));
}

QString TrayToolTip(bool outputLost, const QString& outputNotice, const QString& historyNotice) {
    if (outputLost)
        return wizard::NoSoundOutputText();
    QStringList lines;
    // Empty notices are skipped so that join leaves no blank line.
    for (const QString& line : {outputNotice, historyNotice}) {
        if (!line.isEmpty())
            lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

QString ShowHideText(bool windowShown) {
    return windowShown ? QStringLiteral("Hide window") : QStringLiteral("Show window");
}

}  // namespace playing
