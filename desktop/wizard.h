// Decisions and texts of the break-in wizard and its countdown, as plain functions of
// values, so that they can be checked without a window. The program's handlers
// (WizardPanel, app/wizardPanel.h) read the controls and call these; kalvren's breakin
// counts down with the same texts.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

#include "logind.h"

namespace wizard {

// Index of the checked level button of step 2 ("0dB", "-3dB", "-6dB,Suggested,safe",
// "-12dB") to the engine's linear level factor: 1.0, 0.5, 0.25, 0.125. Any other index
// gives the suggested level 0.25.
double LevelFactor(int choice);

// Index of the checked length button of step 3 ("1hour" ... "6hours") to whole hours,
// 1 to 6. Any other index gives the preferred 3 hours.
int HoursFromChoice(int choice);

enum class EndAction { ShutDown, Close, Nothing };

// Index of the checked end button of step 4 ("Shut down the computer", "Close this
// software", "Do nothing"). Any other index gives Close, the initial choice.
EndAction EndActionFromChoice(int choice);

// A moment as the user reads dates and times: the locale's short date format, a blank
// and its long time format.
QString FormatMoment(const QDateTime& moment, const QLocale& locale);

// A length of time as H:MM:SS, hours not limited to a day; negative lengths count as 0
// and milliseconds are dropped.
QString FormatDuration(qint64 milliseconds);

// The three schedule lines of step 5 (Label_BraloTip).
QString ScheduleText(const QDateTime& start, const QDateTime& end, int hours,
                     const QString& endText, const QLocale& locale);

// The countdown line written when a run starts, before its first tick.
QString StartCountdownText(int hours);

// The countdown line written at every tick.
QString TickText(const QDateTime& now, const QDateTime& start, const QDateTime& end);

// The same from the run's elapsed time and its length, in milliseconds.
QString TickText(qint64 elapsedMs, qint64 lengthMs);

// A run ends at the first tick strictly after its end; a tick that falls exactly on the
// end does not end it.
bool RunHasEnded(const QDateTime& now, const QDateTime& end);

// The same from the run's elapsed time and its length, in milliseconds.
bool RunHasEnded(qint64 elapsedMs, qint64 lengthMs);

// A run's own time, in milliseconds of a monotonic clock: one that no change of the wall
// clock moves (a new time zone, a correction by hand or over the network), so that a
// run lasts its hours whatever the wall clock does. Its schedule line alone shows
// wall-clock times.
struct RunClock {
    qint64 startMs = 0;     // the monotonic clock when the run's sound started
    qint64 lastTickMs = 0;  // at the last tick, or the start before the first one
    qint64 heardMs = 0;     // how long the ticks found the output playing
};

// A run whose sound started at `nowMs`.
RunClock StartRunClock(qint64 nowMs);

// A tick at `nowMs` that found the engine's output in `outputState` (a KALVREN_OUTPUT_
// code): the time since the last tick counts as heard when the output plays.
RunClock TickRunClock(const RunClock& clock, qint64 nowMs, int outputState);

// Below this much sound a run proves nothing was played to the speakers: the output
// never opened or was lost for good at once. Five times the run's two seconds of noise,
// far short of the shortest run (an hour), and more than a device's start-up.
inline constexpr qint64 kLeastHeardForPowerOffMs = 10'000;

// Whether a run that heard `heardMs` of sound may power the machine off at its end, as
// its end action asks. One that did not play cannot have broken in anything, and powering
// off after hours of silence would only end the user's session for nothing.
bool MayPowerOff(qint64 heardMs);

// The line, under the run's buttons, that tells why a run that was to power the machine
// off did not.
QString PowerOffSkippedText();

// The line under step 4's choices once "Shut down the computer" is chosen, from logind's
// answer to CanPowerOff and its `why`: what will happen when the run ends if the machine
// may not power off, or may ask for a password first; empty when it may.
QString PowerOffCapabilityText(logind::Capability can, const QString& why);

// The countdown line after a run's sound could not start (the engine has told why in
// its own message box): no run goes on.
QString NotRunningText();

// The line that tells, during a run, that the sound output is lost; shown on the step 5
// panel and as the tray icon's tooltip.
QString NoSoundOutputText();

// What the countdown knows of the sound output, tick by tick.
struct OutputWatch {
    // The run's monotonic clock (RunClock) at the first tick that found the output lost;
    // none while it plays.
    std::optional<qint64> lostSinceMs;
    bool warn = false;  // the no-sound line is shown
};

// One tick's look at the output: `outputState` is the engine's KALVREN_OUTPUT_ code read
// at `nowMs`, `lostSinceMs` what the ticks before found. The line shows once the output
// has been found waiting for its device for more than 2 s, so that a short drop-out goes
// unmentioned; any other state clears it at once.
OutputWatch WatchOutput(int outputState, std::optional<qint64> lostSinceMs, qint64 nowMs);

}  // namespace wizard
