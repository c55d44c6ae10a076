/*
 * Turns the wizard's button indexes into run settings, and a run's clock readings into decisions
 * and lines of text. Nothing here keeps state or reads a clock: the caller passes the time in, and
 * must store the RunClock and the `lostSinceMs` it gets back and hand them in at the next tick.
 * The heard time gathered by TickRunClock is what MayPowerOff judges, while WatchOutput follows a
 * lost output separately.
 */
#include "wizard.h"

#include <algorithm>

#include "duration.h"
#include "kalvren.h"
#include "levels.h"
#include "now_playing.h"

namespace wizard {

double LevelFactor(int choice) {
    // The wizard's level buttons are the generator's four levels, in the same order.
    if (choice < 0 || choice > static_cast<int>(Generator::Level::dB12)) {
        return Generator::LevelFactor(Generator::Level::dB6);
    }
    return Generator::LevelFactor(static_cast<Generator::Level>(choice));
}

// Index 0 gives 1 hour and 5 gives 6; -1 or 6 gives 3.
int HoursFromChoice(int choice) {
    if (choice < 0 || choice >= 6)
        return 3;
    return choice + 1;
}

// Index 1 shares the default with out-of-range indexes, so an unexpected value cannot lead to a
// shutdown.
EndAction EndActionFromChoice(int choice) {
    switch (choice) {
        case 0:
            return EndAction::ShutDown;
        case 2:
            return EndAction::Nothing;
        default:
            return EndAction::Close;
    }
}

QString FormatMoment(const QDateTime& moment, const QLocale& locale) {
    return locale.toString(moment, locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') +
                                       locale.timeFormat(QLocale::LongFormat));
}

QString FormatDuration(qint64 milliseconds) {
    return QString::fromStdString(corvane::Duration(milliseconds / 1000));
}

QString ScheduleText(const QDateTime& start, const QDateTime& end, int hours,
                     const QString& endText, const QLocale& locale) {
    return QStringLiteral("This breaking in started at ") + FormatMoment(start, locale) +
           QLatin1Char('\n') + QStringLiteral("It will end at") + FormatMoment(end, locale) +
           QStringLiteral(",The total time is ") + QString::number(hours) +
           QStringLiteral(" hour(s)") + QLatin1Char('\n') +
           QStringLiteral("Set up how to end this breaking in ") + endText + QLatin1Char('.');
}

QString StartCountdownText(int hours) {
    return QStringLiteral("There is ") + QString::number(hours) + QStringLiteral(":00:00") +
           QStringLiteral(" left to the end of breaking in");
}

QString TickText(const QDateTime& now, const QDateTime& start, const QDateTime& end) {
    return TickText(start.msecsTo(now), start.msecsTo(end));
}

// Both parts are cut to whole seconds separately: 600,500 ms into an hour shows 0:49:59 left and
// 0:10:00 taken, a second short of the hour together.
QString TickText(qint64 elapsedMs, qint64 lengthMs) {
    return QStringLiteral("There is ") + FormatDuration(lengthMs - elapsedMs) +
           QStringLiteral(" left to the end of breaking in,It took ") + FormatDuration(elapsedMs);
}

bool RunHasEnded(const QDateTime& now, const QDateTime& end) {
    return now > end;
}

bool RunHasEnded(qint64 elapsedMs, qint64 lengthMs) {
    return elapsedMs > lengthMs;
}

RunClock StartRunClock(qint64 nowMs) {
    return {nowMs, nowMs, 0};
}

RunClock TickRunClock(const RunClock& clock, qint64 nowMs, int outputState) {
    RunClock next = clock;
    // Moves on at silent ticks too; otherwise the next playing tick would count the silence as
    // heard.
    next.lastTickMs = nowMs;
    // The whole gap is credited by the state found at this tick: from a start at 0, ticks at 1000
    // (playing), 2000 (waiting) and 3000 (playing) give 2000 ms heard. The clamp keeps `heardMs`
    // from shrinking.
    if (outputState == KALVREN_OUTPUT_PLAYING)
        next.heardMs += std::max<qint64>(0, nowMs - clock.lastTickMs);
    return next;
}

bool MayPowerOff(qint64 heardMs) {
    return heardMs >= kLeastHeardForPowerOffMs;
}

QString PowerOffSkippedText() {
    return QStringLiteral("Not shut down: the speakers were not heard during breaking in.");
}

QString PowerOffCapabilityText(logind::Capability can, const QString& why) {
    const QString wont = QStringLiteral("The computer will not shut down when breaking in ends: ");
    switch (can) {
        case logind::Capability::kYes:
            return {};
        case logind::Capability::kChallenge:
            return QStringLiteral(
                "The system may ask for a password to shut the computer down "
                "when breaking in ends.");
        case logind::Capability::kNo:
            return wont + QStringLiteral("this user may not power it off (CanPowerOff: no).");
        case logind::Capability::kNa:
            return wont + QStringLiteral("this system cannot power off (CanPowerOff: na).");
        // Leaves the switch for the shared return below, which also serves a value outside the
        // enum.
        case logind::Capability::kUnknown:
            break;
    }
    return wont + QStringLiteral("the login service could not be asked (%1).")
                      .arg(why.isEmpty() ? QStringLiteral("no answer") : why);
}

QString NotRunningText() {
    return QStringLiteral("Breaking in is not running: the sound could not be played.");
}

QString NoSoundOutputText() {
    return QString::fromUtf8(corvane::kWaitingForOutputText);
}

OutputWatch WatchOutput(int outputState, std::optional<qint64> lostSinceMs, qint64 nowMs) {
    constexpr qint64 kQuietMs = 2000;
    if (outputState != KALVREN_OUTPUT_WAITING)
        return {};
    // The first lost tick has no earlier mark and becomes the mark itself. Lost at 5000, the
    // output gives no warning at 7000 but does at 7001.
    const qint64 since = lostSinceMs.value_or(nowMs);
    return {since, nowMs - since > kQuietMs};
}

}  // namespace wizard
