// The wizard's decisions and texts as plain functions: what the step-2 to step-4 buttons
// mean, the schedule and countdown lines in 12-hour and 24-hour locales, when a run
// ends, and when the line telling of lost sound output shows.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QString>

#include "kalvren.h"
#include "wizard.h"

namespace {

// Building the moment in UTC keeps the expected texts, which end each time in "UTC", the same in
// whatever time zone the tests run.
QDateTime Utc(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

TEST(WizardChoices, ButtonsMapToLevelHoursAndEndAction) {
    // Each level is half the one before it. Powers of two are exact in binary, so the doubles can
    // be compared with EXPECT_EQ and no tolerance.
    const double levels[] = {1.0, 0.5, 0.25, 0.125};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(wizard::LevelFactor(i), levels[i]);
    }
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(wizard::HoursFromChoice(i), i + 1);
    }
    EXPECT_EQ(wizard::EndActionFromChoice(0), wizard::EndAction::ShutDown);
    EXPECT_EQ(wizard::EndActionFromChoice(1), wizard::EndAction::Close);
    EXPECT_EQ(wizard::EndActionFromChoice(2), wizard::EndAction::Nothing);
}

TEST(WizardChoices, NoCheckedButtonFallsBackToTheInitialChoice) {
    // One value lies below the valid indices and one above, so the fallback is tried on both sides
    // of the range.
    for (const int none : {-1, 99}) {
        SCOPED_TRACE(none);
        EXPECT_EQ(wizard::LevelFactor(none), 0.25);
        EXPECT_EQ(wizard::HoursFromChoice(none), 3);
        EXPECT_EQ(wizard::EndActionFromChoice(none), wizard::EndAction::Close);
    }
}

struct ScheduleCase {
    const char* locale;
    QDateTime start;
    int hours;
    const char* endText;
    const char* expected;
};

TEST(WizardTexts, ScheduleTextInTheUsersDateAndTimeFormats) {
    // The cases cross the borders where a format or a date may slip: noon in a 12-hour locale
    // (11:00 AM plus 2 hours is 1:00 PM), the turn of the year, and the leap day (28 February 2024
    // 20:30 plus 5 hours is 01:30 on the 29th).
    const ScheduleCase cases[] = {
        {"en_US", Utc(2024, 3, 14, 13, 5, 9), 1, "Close this software",
         "This breaking in started at 3/14/24 1:05:09 PM UTC\n"
         "It will end at3/14/24 2:05:09 PM UTC,The total time is 1 hour(s)\n"
         "Set up how to end this breaking in Close this software."},
        {"en_US", Utc(2024, 3, 14, 11, 0, 0), 2, "Do nothing",
         "This breaking in started at 3/14/24 11:00:00 AM UTC\n"
         "It will end at3/14/24 1:00:00 PM UTC,The total time is 2 hour(s)\n"
         "Set up how to end this breaking in Do nothing."},
        {"de_DE", Utc(2024, 3, 14, 13, 5, 9), 3, "Shut down the computer",
         "This breaking in started at 14.03.24 13:05:09 UTC\n"
         "It will end at14.03.24 16:05:09 UTC,The total time is 3 hour(s)\n"
         "Set up how to end this breaking in Shut down the computer."},
        {"de_DE", Utc(2024, 12, 31, 21, 59, 59), 4, "Close this software",
         "This breaking in started at 31.12.24 21:59:59 UTC\n"
         "It will end at01.01.25 01:59:59 UTC,The total time is 4 hour(s)\n"
         "Set up how to end this breaking in Close this software."},
        {"en_GB", Utc(2024, 2, 28, 20, 30, 0), 5, "Do nothing",
         "This breaking in started at 28/02/2024 20:30:00 UTC\n"
         "It will end at29/02/2024 01:30:00 UTC,The total time is 5 hour(s)\n"
         "Set up how to end this breaking in Do nothing."},
        {"en_GB", Utc(2024, 7, 1, 0, 0, 1), 6, "Shut down the computer",
         "This breaking in started at 01/07/2024 00:00:01 UTC\n"
         "It will end at01/07/2024 06:00:01 UTC,The total time is 6 hour(s)\n"
         "Set up how to end this breaking in Shut down the computer."},
    };
    for (const ScheduleCase& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.hours) + "h");
        // ScheduleText takes the end and the hours separately, so the caller must keep them in
        // agreement, here 3600 s for each hour. The locale is passed in, which keeps the result
        // independent of the machine's own settings.
        const QString text = wizard::ScheduleText(c.start, c.start.addSecs(c.hours * 3600), c.hours,
                                                  QString::fromUtf8(c.endText),
                                                  QLocale(QString::fromUtf8(c.locale)));
        EXPECT_EQ(text.toStdString(), c.expected);
        EXPECT_EQ(text.count(QLatin1Char('\n')), 2);
    }
}

TEST(WizardTexts, StartCountdownNamesTheFullLength) {
    for (int hours = 1; hours <= 6; ++hours) {
        SCOPED_TRACE(hours);
        EXPECT_EQ(wizard::StartCountdownText(hours).toStdString(),
                  "There is " + std::to_string(hours) + ":00:00 left to the end of breaking in");
    }
}

TEST(WizardTexts, DurationsAreHoursMinutesSecondsNotATimeOfDay) {
    // Parts of a second are cut off, not rounded: 999 ms is still 0:00:00. Hours wrap at neither
    // 12 nor 24, so 90'001'000 ms, which is 90'001 s, gives 25:00:01. A negative duration reads as
    // zero.
    const struct {
        qint64 ms;
        const char* text;
    } cases[] = {
        {0, "0:00:00"},           {999, "0:00:00"},         {1000, "0:00:01"},
        {59'999, "0:00:59"},      {60'000, "0:01:00"},      {3'599'000, "0:59:59"},
        {3'600'000, "1:00:00"},   {21'600'000, "6:00:00"},  {43'199'000, "11:59:59"},
        {46'799'000, "12:59:59"}, {90'001'000, "25:00:01"}, {-1000, "0:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(wizard::FormatDuration(c.ms).toStdString(), c.text);
    }
}

TEST(WizardTexts, TickTextAndTheEndOfARun) {
    // The hour runs from 23:30 to 00:30, so the remaining time has to be right across a change of
    // date.
    const QDateTime start = Utc(2024, 3, 14, 23, 30, 0);
    const QDateTime end = start.addSecs(3600);
    // The time left and the time taken are each cut to whole seconds, so they need not add up to
    // the hour: 1 ms before the end, 1 ms is left (0:00:00) and 3'599'999 ms have passed
    // (0:59:59). The run is over only past its end, not on it.
    const struct {
        QDateTime now;
        const char* text;
        bool ended;
    } cases[] = {
        {start.addSecs(1), "There is 0:59:59 left to the end of breaking in,It took 0:00:01",
         false},
        {start.addSecs(1800), "There is 0:30:00 left to the end of breaking in,It took 0:30:00",
         false},
        {end.addMSecs(-1), "There is 0:00:00 left to the end of breaking in,It took 0:59:59",
         false},
        {end, "There is 0:00:00 left to the end of breaking in,It took 1:00:00", false},
        {end.addMSecs(1), "There is 0:00:00 left to the end of breaking in,It took 1:00:00", true},
        {end.addSecs(1), "There is 0:00:00 left to the end of breaking in,It took 1:00:01", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now.toString(Qt::ISODateWithMs).toStdString());
        EXPECT_EQ(wizard::TickText(c.now, start, end).toStdString(), c.text);
        EXPECT_EQ(wizard::RunHasEnded(c.now, end), c.ended);
        // The same from the run's own elapsed time.
        EXPECT_EQ(wizard::TickText(start.msecsTo(c.now), 3'600'000).toStdString(), c.text);
        EXPECT_EQ(wizard::RunHasEnded(start.msecsTo(c.now), 3'600'000), c.ended);
    }
}

// A run's ticks, from its start at 5 s of the monotonic clock: heard is what the ticks
// found playing.
TEST(WizardRunClock, OnlyTimeFoundPlayingCountsAsHeard) {
    // A tick that finds the output playing adds the whole time since the tick before it: 9'500 to
    // 10'000 adds 500 ms, and 11'000 to 191'000 adds 180'000 ms, giving 182'500. A tick in another
    // state adds nothing.
    const struct {
        qint64 nowMs;
        int state;
        qint64 heardMs;
    } ticks[] = {
        {6'000, KALVREN_OUTPUT_PLAYING, 1'000},
        {7'000, KALVREN_OUTPUT_PLAYING, 2'000},
        {8'000, KALVREN_OUTPUT_WAITING, 2'000},
        {9'500, KALVREN_OUTPUT_WAITING, 2'000},
        {10'000, KALVREN_OUTPUT_PLAYING, 2'500},
        {11'000, KALVREN_OUTPUT_IDLE, 2'500},
        // A tick late by minutes, as behind a modal box, with the sound on.
        {191'000, KALVREN_OUTPUT_PLAYING, 182'500},
        {192'000, 7, 182'500},  // a state it does not know is not sound
    };
    wizard::RunClock clock = wizard::StartRunClock(5'000);
    EXPECT_EQ(clock.startMs, 5'000);
    EXPECT_EQ(clock.heardMs, 0);
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.nowMs);
        // The clock is a plain value: each tick returns the next one, and the caller has to keep
        // it. lastTickMs moves on silent ticks too; otherwise the tick at 10'000 would count from
        // 7'000 and add the silence.
        clock = wizard::TickRunClock(clock, t.nowMs, t.state);
        EXPECT_EQ(clock.startMs, 5'000);
        EXPECT_EQ(clock.lastTickMs, t.nowMs);
        EXPECT_EQ(clock.heardMs, t.heardMs);
    }
}

TEST(WizardRunClock, ARunThatWasNotHeardForTenSecondsNeverPowersOff) {
    // The limit itself is enough: 10'000 ms allows the power-off and 9'999 does not. A negative
    // time counts as not heard.
    const struct {
        qint64 heardMs;
        bool mayPowerOff;
    } cases[] = {
        {0, false}, {2'000, false}, {9'999, false}, {10'000, true}, {3'600'000, true}, {-1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heardMs);
        EXPECT_EQ(wizard::MayPowerOff(c.heardMs), c.mayPowerOff);
    }
}

TEST(WizardTexts, NoSoundOutputLine) {
    EXPECT_EQ(wizard::NoSoundOutputText().toStdString(),
              "No sound output: waiting for the sound device\u2026");
}

TEST(WizardOutputWatch, TheLineShowsOnceTheOutputWasLostForMoreThanTwoSeconds) {
    const qint64 now = 7'200'000;
    const std::optional<qint64> never;
    // expectedSince is what the caller hands back at the next tick. The first tick without output
    // sets it to now, later ones leave it alone so that the loss keeps its age, and playing, idle
    // or an unknown state clears it. The warning needs more than 2000 ms, so exactly 2000 stays
    // quiet.
    const struct {
        const char* name;
        int state;
        std::optional<qint64> lostSince;
        std::optional<qint64> expectedSince;
        bool warn;
    } cases[] = {
        {"playing", KALVREN_OUTPUT_PLAYING, never, never, false},
        {"first tick without output", KALVREN_OUTPUT_WAITING, never, now, false},
        {"lost for 1 s", KALVREN_OUTPUT_WAITING, now - 1000, now - 1000, false},
        {"lost for exactly 2 s", KALVREN_OUTPUT_WAITING, now - 2000, now - 2000, false},
        {"lost for 2.001 s", KALVREN_OUTPUT_WAITING, now - 2001, now - 2001, true},
        {"lost for an hour", KALVREN_OUTPUT_WAITING, now - 3'600'000, now - 3'600'000, true},
        {"sound back after a long loss", KALVREN_OUTPUT_PLAYING, now - 3'600'000, never, false},
        {"engine idle after a loss", KALVREN_OUTPUT_IDLE, now - 10'000, never, false},
        {"an unknown state is not a loss", 7, now - 10'000, never, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const wizard::OutputWatch watch = wizard::WatchOutput(c.state, c.lostSince, now);
        EXPECT_EQ(watch.lostSinceMs, c.expectedSince);
        EXPECT_EQ(watch.warn, c.warn);
    }
}

}  // namespace
