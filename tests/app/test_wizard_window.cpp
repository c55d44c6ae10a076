// The break-in wizard driven through the real window (Qt's offscreen platform): the
// steps, the start of a run, the countdown with an injected clock, the end actions, the
// no-sound line and the sleep inhibitor over real D-Bus with a stand-in login service on
// a private bus. The engine calls are recorded instead of played, and the engine's output
// state is the test's; test_wizard_sound plays them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <chrono>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LoadFreqLib.h"
#include "corvane_resources.h"
#include "fake_logind.h"
#include "generator.h"
#include "mainForm.h"
#include "private_dbus.h"
#include "run_inhibitor.h"
#include "wizard.h"
#include "wizardPanel.h"
#include "xComponent.h"

namespace {

using testfx::FakeLogind;

// Engine calls in order: a PlayStop is an empty entry.
std::vector<std::optional<Generator::EngineCall>> g_engineCalls;

// Keeps every argument, so that comparing one EngineCall with RunSignal() checks the whole call.
// It returns at once, so a test never waits for sound to play.
int RecordPlay(int nWaveType, int nSeconds, int nRateIndex, int nBitsPerSample, int nChannelCount,
               int bLoop, double dLevel, int nSweepMode, int nFrequency, int nStartFrequency,
               int nEndFrequency, KalvrenProgressFn pfnProgress) {
    g_engineCalls.push_back(Generator::EngineCall{
        nWaveType, nSeconds, nRateIndex, nBitsPerSample, nChannelCount, bLoop, dLevel, nSweepMode,
        nFrequency, nStartFrequency, nEndFrequency, pfnProgress});
    return 0;
}

// Stops go into the same list as plays, which lets a test check their order as well as their
// number.
int RecordStop() {
    g_engineCalls.push_back(std::nullopt);
    return 0;
}

// What the engine says of its output.
int g_outputState = KALVREN_OUTPUT_PLAYING;

// The recorders and this function take no context argument, so what they record and report lives
// in variables outside the fixture. SetUp resets these for each test.
int ReportOutputState() {
    return g_outputState;
}

// The run signal: 2 s of opposite-phase pink noise at 44100 Hz, 16 bits.
Generator::EngineCall RunSignal(int loop, double level) {
    // Only the loop flag and the level differ between calls: a run passes loop 1 and the Test
    // button loop 0. The other values are fixed, so a change to the signal the wizard plays shows
    // up as a failed comparison.
    return {4, 2, 3, 16, 0, loop, level, 1, 1000, 2, 20000, nullptr};
}

// A whole line of the fake service's log. The number counts the lock requests to that service,
// starting at 1, and the line "Released 1" tells of the end of the same lock.
const std::string kInhibit1 =
    "Inhibit 1 sleep:idle|Corvane Speaker Tool|Speaker break-in run in progress|block";

// Owns one real window and the time it sees. A test sets now_, calls Tick() to let the wizard look
// at it, and then reads the labels, the recorded engine calls or the fake service's log. Hours
// pass this way without waiting; real time passes only where the event loop has to run.
class WizardWindow : public ::testing::Test {
  public:
    void SetUp() override {
        // The recorders go in before the window is built, so that calls made during its
        // construction are caught as well.
        LoadFreqLib::Calls().fnKalvrenCreateAndPlay = RecordPlay;
        LoadFreqLib::Calls().PlayStop = RecordStop;
        LoadFreqLib::Calls().fnKalvrenGetOutputState = ReportOutputState;
        g_outputState = KALVREN_OUTPUT_PLAYING;
        g_engineCalls.clear();

        form_ = std::make_unique<TForm_Main>();
        // The lambda reads now_ each time it is called, so a test moves the wizard's clock just by
        // assigning to now_.
        form_->Panel_Bralo()->Clock = [this] { return now_; };
        // The monotonic clock moves with the wall clock, except by its steps.
        form_->Panel_Bralo()->ElapsedClock = [this] { return kStart.msecsTo(now_) - wallStepMs_; };
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        form_->Label01Click();  // the break-in panel
        QApplication::processEvents();
        // Showing the window and opening the panel may call the engine too. Those entries are
        // dropped, so that a test counts only the calls it causes itself.
        g_engineCalls.clear();
    }

    // The window goes first, while the recorders are still in place, so that a stop it makes on
    // its way out is recorded. Only then is BindEngine called.
    void TearDown() override {
        form_.reset();
        LoadFreqLib::BindEngine();
    }

    TForm_Main& f() { return *form_; }

    // A hidden control fails the test here, so each click also proves that the user could have
    // made it. A failed ASSERT leaves only this function: the caller goes on, with the failure
    // recorded.
    void Click(QWidget* control) {
        ASSERT_TRUE(control->isVisible()) << control->objectName().toStdString();
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    }

    // Walks the wizard to `step` with its Next button.
    void GoToStep(int step) {
        // A wizard that already stands at this step or beyond is left where it is. A caller that
        // wants a new run must therefore go back from step 5 first, since only entering that step
        // starts one.
        while (form_->Panel_Bralo()->Step() < step) {
            const int before = form_->Panel_Bralo()->Step();
            Click(f().Panel_Bralo()->ImageButton_BraloNext);
            // Also ends the helper when a click did not move the wizard; without it the loop would
            // never finish.
            ASSERT_EQ(form_->Panel_Bralo()->Step(), before + 1);
        }
    }

    // Calls the timer's handler directly, so a tick happens exactly when the test wants it. The
    // window's own timer may also fire while the event loop runs, but it reads the same now_ and
    // so adds no time.
    void Tick() { f().Panel_Bralo()->TimerTimer(f().Panel_Bralo()->Timer); }

    // Starts a run from wherever the wizard stands, with "Do nothing" as its end action,
    // so that the window stays for what follows.
    void StartRunThatDoesNothingAtItsEnd() {
        // Some ways of ending a run leave the break-in panel, so it is opened again first. At step
        // 5 the wizard must go back, because GoToStep would do nothing there. The end action is
        // chosen explicitly since the initial one closes the window.
        f().Label01Click();
        if (form_->Panel_Bralo()->Step() == 5)
            Click(f().Panel_Bralo()->ImageButton_BraloPrev);
        GoToStep(4);
        f().Panel_Bralo()->RadioButton13->click();
        Click(f().Panel_Bralo()->ImageButton_BraloNext);
    }

    // Ticks with the output lost until the no-sound line shows.
    void LoseOutputUntilTheLineShows() {
        g_outputState = KALVREN_OUTPUT_WAITING;
        // Four ticks are needed: the first only notes the loss, and the next three find it 1, 2
        // and 3 s old. The line needs more than 2 s, so it appears at the fourth. now_ ends up 4 s
        // later than before.
        for (int i = 0; i < 4; ++i) {
            now_ = now_.addSecs(1);
            Tick();
        }
        ASSERT_TRUE(f().Panel_Bralo()->Label_OutputTip->isVisible());
    }

    // Looks the inhibitor up among the window's children and dereferences it, so it may be used
    // only while form_ is set.
    RunInhibitor& Inhibitor() { return *f().findChild<RunInhibitor*>(); }

    // The lock arrives from the window's event loop, which this keeps running.
    bool WaitForLock() {
        return QTest::qWaitFor([&] { return Inhibitor().held(); }, 5000);
    }
    // Runs the Qt event loop while it polls the log. That is needed for events the window causes
    // only from its own loop, such as closing a lock that arrives late. The 5 s are an upper
    // limit; the wait ends as soon as the line is there.
    static bool WaitForEvent(const FakeLogind& logind, const std::string& line) {
        return QTest::qWaitFor([&] { return logind.Logged(line); }, 5000);
    }

    // Counts the stops since the list was last cleared. Where it equals the size of the list,
    // nothing was played in that time.
    int PlayStops() const {
        int n = 0;
        for (const auto& c : g_engineCalls)
            n += !c.has_value();
        return n;
    }

    // The wall clock alone jumps by `seconds`, as when it is set or the time zone changes.
    void StepWallClock(qint64 seconds) {
        // Both values must move together. With now_ alone the monotonic clock would jump as well,
        // and the step would look like time that had really passed.
        now_ = now_.addSecs(seconds);
        wallStepMs_ += seconds * 1000;
    }

    // Late in the evening, so a run of the initial three hours ends after midnight, at 00:30:05.
    // It stands before now_ because members are initialised in the order of their declaration and
    // now_ starts from it.
    const QDateTime kStart = QDateTime(QDate(2024, 3, 14), QTime(21, 30, 5));
    QDateTime now_ = kStart;
    qint64 wallStepMs_ = 0;
    testfx::PrivateSystemBus bus_;
    // The order of these members matters. The bus must exist before its address can be put into
    // the environment, and form_ comes last so that it is destroyed first, while the bus and the
    // variable are still there.
    testfx::ScopedEnv busEnv_{"DBUS_SYSTEM_BUS_ADDRESS", bus_.address()};
    std::unique_ptr<TForm_Main> form_;
};

// Each way a run can end, from the run's start.
struct EndWay {
    const char* name;
    // The arguments are the fixture, its window and its clock, since the entries stand outside the
    // class. Only the entry that ends by time changes the clock.
    std::function<void(WizardWindow&, TForm_Main&, QDateTime&)> end;
};

// The ways leave the wizard in different places: still at step 5, back at step 4, or with another
// panel in front. StartRunThatDoesNothingAtItsEnd() copes with each of these, so a test can go
// through the table with one window.
const EndWay kEndWays[] = {
    {"by time",
     [](WizardWindow&, TForm_Main& f, QDateTime& now) {
         // One second past the end, because a tick exactly on the end does not finish the run.
         now = f.Panel_Bralo()->BreakInEnd().addSecs(1);
         f.Panel_Bralo()->TimerTimer(f.Panel_Bralo()->Timer);
     }},
    {"Stop", [](WizardWindow& t, TForm_Main& f,
                QDateTime&) { t.Click(f.Panel_Bralo()->ImageButton_BraloStop); }},
    {"Prev", [](WizardWindow& t, TForm_Main& f,
                QDateTime&) { t.Click(f.Panel_Bralo()->ImageButton_BraloPrev); }},
    {"switch to the generator", [](WizardWindow&, TForm_Main& f, QDateTime&) { f.Label02Click(); }},
    {"switch to the about panel",
     [](WizardWindow& t, TForm_Main& f, QDateTime&) { t.Click(f.ImageButton_ToolName); }},
};

TEST_F(WizardWindow, EachStepShowsItsPanelButtonsAndUnderline) {
    QWidget* const panels[] = {f().Panel_Bralo()->Panel_Step01, f().Panel_Bralo()->Panel_Step02,
                               f().Panel_Bralo()->Panel_Step03, f().Panel_Bralo()->Panel_Step04,
                               f().Panel_Bralo()->Panel_Step05};
    QLabel* const labels[] = {
        f().Panel_Bralo()->Label_DraloStep01, f().Panel_Bralo()->Label_DraloStep02,
        f().Panel_Bralo()->Label_DraloStep03, f().Panel_Bralo()->Label_DraloStep04,
        f().Panel_Bralo()->Label_DraloStep05};
    // The checks take the step from Step() first: if that is wrong the ASSERT leaves the lambda,
    // and the comparisons against the wrong panel and label are not made.
    const auto check = [&](int step) {
        SCOPED_TRACE("step " + std::to_string(step));
        ASSERT_EQ(form_->Panel_Bralo()->Step(), step);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(panels[i]->isVisible(), i + 1 == step) << i + 1;
        EXPECT_EQ(f().Panel_Bralo()->ImageButton_BraloPrev->isVisible(), step != 1);
        EXPECT_EQ(f().Panel_Bralo()->ImageButton_BraloNext->isVisible(), step != 5);
        const QLabel* label = labels[step - 1];
        EXPECT_EQ(f().Panel_Bralo()->Shape_Line->x(), label->x());
        // The underline starts one pixel below the label and is as wide as it is: a label at y 10
        // with a height of 20 puts the line at y 31.
        EXPECT_EQ(f().Panel_Bralo()->Shape_Line->y(), label->y() + label->height() + 1);
        EXPECT_EQ(f().Panel_Bralo()->Shape_Line->width(), label->width());
        EXPECT_EQ(f().Panel_Bralo()->Shape_Line->height(), 2);
    };
    check(1);
    for (int step = 2; step <= 5; ++step) {
        Click(f().Panel_Bralo()->ImageButton_BraloNext);
        check(step);
    }
    // The way back matters too: it shows that a panel or button hidden on the way forward comes
    // back, and that step 5 gives its place up again even though a run had started there.
    for (int step = 4; step >= 1; --step) {
        Click(f().Panel_Bralo()->ImageButton_BraloPrev);
        check(step);
    }
}

TEST_F(WizardWindow, TheBoundsOnlyStopWhatIsPlaying) {
    // The handlers are called directly, here and at step 5, because the button is hidden at that
    // end of the wizard and Click() would refuse it.
    f().Panel_Bralo()->ImageButton_BraloPrevClick();
    EXPECT_EQ(form_->Panel_Bralo()->Step(), 1);
    GoToStep(5);
    g_engineCalls.clear();
    f().Panel_Bralo()->ImageButton_BraloNextClick();
    EXPECT_EQ(form_->Panel_Bralo()->Step(), 5);
    // One entry that is a stop means that nothing was started again. Next at the last step
    // therefore ends the run that entering the step had begun, and the timer stands still although
    // the step stays 5.
    EXPECT_EQ(g_engineCalls.size(), 1u);
    EXPECT_EQ(PlayStops(), 1);
    EXPECT_FALSE(f().Panel_Bralo()->Timer->isActive());
}

struct RunCase {
    const char* name;
    // In this and the next two fields, -1 means that no button is clicked and the step keeps the
    // choice it has.
    int level;  // index of the checked step-2 button
    int hours;  // index of the checked step-3 button
    int end;    // index of the checked step-4 button
    double expectedLevel;
    // Besides the text in the schedule, this decides which of ShutDownAtEnd() and CloseAtEnd()
    // must be true; for "Do nothing" both are false.
    const char* endText;
};

TEST_F(WizardWindow, EnteringStepFiveStartsARunFromTheChoices) {
    // The first case must stay first. All cases share one window and its buttons keep their
    // choices, so only before any click does -1 stand for the initial choice.
    const RunCase cases[] = {
        {"initial choices", -1, -1, -1, 0.25, "Close this software"},
        {"0dB, 1 hour, shut down", 0, 0, 0, 1.0, "Shut down the computer"},
        {"-3dB, 2 hours, nothing", 1, 1, 2, 0.5, "Do nothing"},
        {"-12dB, 4 hours, close", 3, 3, 1, 0.125, "Close this software"},
        {"-6dB, 5 hours, nothing", 2, 4, 2, 0.25, "Do nothing"},
        {"-12dB, 6 hours, shut down", 3, 5, 0, 0.125, "Shut down the computer"},
    };
    QRadioButton* const levels[] = {
        f().Panel_Bralo()->RadioButton1, f().Panel_Bralo()->RadioButton2,
        f().Panel_Bralo()->RadioButton3, f().Panel_Bralo()->RadioButton4};
    QRadioButton* const lengths[] = {
        f().Panel_Bralo()->RadioButton5, f().Panel_Bralo()->RadioButton6,
        f().Panel_Bralo()->RadioButton7, f().Panel_Bralo()->RadioButton8,
        f().Panel_Bralo()->RadioButton9, f().Panel_Bralo()->RadioButton10};
    QRadioButton* const ends[] = {f().Panel_Bralo()->RadioButton11,
                                  f().Panel_Bralo()->RadioButton12,
                                  f().Panel_Bralo()->RadioButton13};
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        // From the second case on, the wizard still stands at step 5 with the run of the case
        // before it. Going back ends that run and lets the steps be walked again.
        if (form_->Panel_Bralo()->Step() == 5)
            Click(f().Panel_Bralo()->ImageButton_BraloPrev);
        GoToStep(2);
        if (c.level >= 0)
            levels[c.level]->click();
        GoToStep(3);
        if (c.hours >= 0)
            lengths[c.hours]->click();
        GoToStep(4);
        if (c.end >= 0)
            ends[c.end]->click();
        // Moves the clock on before the run starts, so that a start time left over from the case
        // before cannot pass for the new one.
        now_ = now_.addSecs(17);
        g_engineCalls.clear();
        Click(f().Panel_Bralo()->ImageButton_BraloNext);

        // The index counts from 0 and the hours from 1; without a click the run lasts the initial
        // three hours.
        const int hours = c.hours >= 0 ? c.hours + 1 : 3;
        ASSERT_EQ(form_->Panel_Bralo()->Step(), 5);
        EXPECT_EQ(form_->Panel_Bralo()->BreakInLevel(), c.expectedLevel);
        EXPECT_EQ(form_->Panel_Bralo()->BreakInHours(), hours);
        EXPECT_EQ(form_->Panel_Bralo()->ShutDownAtEnd(),
                  QString::fromUtf8(c.endText) == "Shut down the computer");
        EXPECT_EQ(form_->Panel_Bralo()->CloseAtEnd(),
                  QString::fromUtf8(c.endText) == "Close this software");
        EXPECT_EQ(form_->Panel_Bralo()->BreakInStart(), now_);
        EXPECT_EQ(form_->Panel_Bralo()->BreakInStart().msecsTo(form_->Panel_Bralo()->BreakInEnd()),
                  hours * 3'600'000LL);

        // The exact wording per locale is tested on ScheduleText. Here the label must use the
        // system's locale and the wizard's own start, hours and end action, so the parts around
        // the end time are compared.
        const QString tip = f().Panel_Bralo()->Label_BraloTip->text();
        EXPECT_TRUE(tip.startsWith("This breaking in started at " +
                                   wizard::FormatMoment(now_, QLocale::system()) + "\n"))
            << tip.toStdString();
        EXPECT_TRUE(tip.endsWith(QStringLiteral(" hour(s)\nSet up how to end this breaking in ") +
                                 QString::fromUtf8(c.endText) + "."))
            << tip.toStdString();
        EXPECT_TRUE(tip.contains(QStringLiteral(",The total time is %1 hour(s)").arg(hours)));
        // The schedule has three lines, so the label must be at least three font heights tall or
        // its last line would be cut off.
        EXPECT_GE(f().Panel_Bralo()->Label_BraloTip->height(),
                  3 * QFontMetrics(f().Panel_Bralo()->Label_BraloTip->font()).height());
        EXPECT_EQ(f().Panel_Bralo()->Label_TimeTip->text().toStdString(),
                  "There is " + std::to_string(hours) + ":00:00 left to the end of breaking in");
        EXPECT_GE(f().Panel_Bralo()->Label_TimeTip->width(),
                  QFontMetrics(f().Panel_Bralo()->Label_TimeTip->font())
                      .horizontalAdvance(f().Panel_Bralo()->Label_TimeTip->text()));

        // The parts below the schedule are placed from its actual height: 8 pixels to the
        // countdown, then 18 to the button. A schedule that needs more room in another font pushes
        // them down and does not cover them.
        EXPECT_EQ(f().Panel_Bralo()->Label_TimeTip->y(),
                  f().Panel_Bralo()->Label_BraloTip->y() +
                      f().Panel_Bralo()->Label_BraloTip->height() + 8);
        EXPECT_EQ(f().Panel_Bralo()->ImageButton_BraloStop->y(),
                  f().Panel_Bralo()->Label_TimeTip->y() +
                      f().Panel_Bralo()->Label_TimeTip->height() + 18);
        // Stop and Keep sit at the same height and take turns: while a run goes on only Stop is
        // visible.
        EXPECT_EQ(f().Panel_Bralo()->ImageButton_BraloKeep->y(),
                  f().Panel_Bralo()->ImageButton_BraloStop->y());
        EXPECT_TRUE(f().Panel_Bralo()->ImageButton_BraloStop->isVisible());
        EXPECT_FALSE(f().Panel_Bralo()->ImageButton_BraloKeep->isVisible());

        // Two entries in this order: whatever was playing is stopped first, then the looping
        // signal starts at the chosen level.
        ASSERT_EQ(g_engineCalls.size(), 2u);
        EXPECT_FALSE(g_engineCalls[0].has_value());
        EXPECT_EQ(g_engineCalls[1], RunSignal(1, c.expectedLevel));
        EXPECT_TRUE(f().Panel_Bralo()->Timer->isActive());
        EXPECT_EQ(f().Panel_Bralo()->Timer->interval(), 1000);
    }
}

TEST_F(WizardWindow, TestPlaysTwoSecondsOnceAtTheCheckedLevel) {
    GoToStep(2);
    QRadioButton* const levels[] = {
        f().Panel_Bralo()->RadioButton1, f().Panel_Bralo()->RadioButton2,
        f().Panel_Bralo()->RadioButton3, f().Panel_Bralo()->RadioButton4};
    const double factors[] = {1.0, 0.5, 0.25, 0.125};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        levels[i]->click();
        g_engineCalls.clear();
        Click(f().Panel_Bralo()->ImageButton_Test);
        // A test sound also stops what was playing before it starts. It is not a run: loop is 0,
        // the timer stays off, and BreakInLevel() stays 0.0 because only a run sets it.
        ASSERT_EQ(g_engineCalls.size(), 2u);
        EXPECT_FALSE(g_engineCalls[0].has_value());
        EXPECT_EQ(g_engineCalls[1], RunSignal(0, factors[i]));
        EXPECT_FALSE(f().Panel_Bralo()->Timer->isActive());
        EXPECT_EQ(form_->Panel_Bralo()->BreakInLevel(), 0.0);
    }
    // Leaving the step stops a test sound that may still be playing.
    g_engineCalls.clear();
    Click(f().Panel_Bralo()->ImageButton_BraloNext);
    EXPECT_EQ(PlayStops(), 1);
}

TEST_F(WizardWindow, SixHourCountdownEndsOnlyAfterTheEnd) {
    GoToStep(3);
    f().Panel_Bralo()->RadioButton10->click();
    GoToStep(4);
    f().Panel_Bralo()->RadioButton13->click();  // "Do nothing"
    GoToStep(5);
    const QDateTime start = form_->Panel_Bralo()->BreakInStart();
    g_engineCalls.clear();

    now_ = start.addSecs(1);
    Tick();
    EXPECT_EQ(f().Panel_Bralo()->Label_TimeTip->text().toStdString(),
              "There is 5:59:59 left to the end of breaking in,It took 0:00:01");
    // 3 hours and 125 s are 10'925 s, which reads 3:02:05. Of the 21'600 s of the run 10'675 are
    // left, which reads 2:57:55.
    now_ = start.addSecs(3 * 3600 + 125);
    Tick();
    EXPECT_EQ(f().Panel_Bralo()->Label_TimeTip->text().toStdString(),
              "There is 2:57:55 left to the end of breaking in,It took 3:02:05");
    // The label grows with its text instead of cutting the elapsed time off.
    EXPECT_GE(f().Panel_Bralo()->Label_TimeTip->width(),
              QFontMetrics(f().Panel_Bralo()->Label_TimeTip->font())
                  .horizontalAdvance(f().Panel_Bralo()->Label_TimeTip->text()));

    now_ = form_->Panel_Bralo()->BreakInEnd();  // exactly on the end: not yet over
    Tick();
    EXPECT_TRUE(f().Panel_Bralo()->Timer->isActive());
    // None of the ticks so far has called the engine: the signal loops by itself, and the wizard
    // only watches the clock until it stops it.
    EXPECT_TRUE(g_engineCalls.empty());
    EXPECT_EQ(f().Panel_Bralo()->Label_TimeTip->text().toStdString(),
              "There is 0:00:00 left to the end of breaking in,It took 6:00:00");

    now_ = form_->Panel_Bralo()->BreakInEnd().addSecs(1);
    Tick();
    EXPECT_FALSE(f().Panel_Bralo()->Timer->isActive());
    // Together with the size of 1 below, this says that the end of the run makes a single stop and
    // plays nothing.
    EXPECT_EQ(PlayStops(), 1);
    EXPECT_EQ(g_engineCalls.size(), 1u);
    EXPECT_EQ(f().Panel_Bralo()->Label_TimeTip->text().toStdString(),
              "There is 0:00:00 left to the end of breaking in,It took 6:00:01");
    // "Do nothing": the window stays as it is, Stop still shown.
    EXPECT_TRUE(f().isVisible());
    EXPECT_EQ(form_->Panel_Bralo()->Step(), 5);
    EXPECT_TRUE(f().Panel_Bralo()->ImageButton_BraloStop->isVisible());
    EXPECT_FALSE(f().Panel_Bralo()->ImageButton_BraloKeep->isVisible());
}

TEST_F(WizardWindow, TheWindowsTimerDrivesTheCountdown) {
    GoToStep(5);
    // No Tick() follows. The text at the start has no "It took", so its appearance proves that the
    // window's own timer fired. Of the three hours, 42 s are gone, which leaves 2:59:18.
    now_ = form_->Panel_Bralo()->BreakInStart().addSecs(42);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f().Panel_Bralo()->Label_TimeTip->text().contains("It took"); }, 3000));
    EXPECT_EQ(f().Panel_Bralo()->Label_TimeTip->text().toStdString(),
              "There is 2:59:18 left to the end of breaking in,It took 0:00:42");
}

TEST_F(WizardWindow, NoSoundLineShowsAfterTwoSecondsWithoutOutputAndGoesWhenSoundIsBack) {
    GoToStep(5);
    const QDateTime start = form_->Panel_Bralo()->BreakInStart();
    const QDateTime end = form_->Panel_Bralo()->BreakInEnd();
    // The places of the button and the countdown are noted before any loss, so that each tick can
    // show that the no-sound line takes free space and pushes nothing aside.
    const QRect stop = f().Panel_Bralo()->ImageButton_BraloStop->geometry();
    const int timeTipTop = f().Panel_Bralo()->Label_TimeTip->y();
    // The loss counts from the tick that first sees it, at second 2. At 4 it is exactly 2 s old,
    // which is not enough; at 5 it is 3 s old and the line shows. Sound at 7 clears the count, so
    // the loss seen at 8 is 3 s old at 11.
    const struct {
        int second;
        int state;
        bool shown;
    } ticks[] = {
        {1, KALVREN_OUTPUT_PLAYING, false},
        {2, KALVREN_OUTPUT_WAITING, false},  // first seen lost
        {4, KALVREN_OUTPUT_WAITING, false},  // lost for 2 s
        {5, KALVREN_OUTPUT_WAITING, true},
        {6, KALVREN_OUTPUT_WAITING, true},
        {7, KALVREN_OUTPUT_PLAYING, false},
        {8, KALVREN_OUTPUT_WAITING, false},  // lost again: counted afresh
        {11, KALVREN_OUTPUT_WAITING, true},
    };
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.second);
        g_outputState = t.state;
        now_ = start.addSecs(t.second);
        Tick();
        EXPECT_EQ(f().Panel_Bralo()->Label_OutputTip->isVisible(), t.shown);
        // The tray icon carries the same message for a user who has hidden the window, and its tip
        // must be empty again once sound is back.
        EXPECT_EQ(f().CoolTrayIcon->toolTip(), t.shown ? wizard::NoSoundOutputText() : QString());
        // The countdown goes on toward the same end, and nothing the wizard placed moves.
        EXPECT_TRUE(f().Panel_Bralo()->Timer->isActive());
        EXPECT_EQ(form_->Panel_Bralo()->BreakInEnd(), end);
        EXPECT_EQ(f().Panel_Bralo()->Label_TimeTip->text(), wizard::TickText(now_, start, end));
        EXPECT_EQ(f().Panel_Bralo()->Label_TimeTip->y(), timeTipTop);
        EXPECT_EQ(f().Panel_Bralo()->ImageButton_BraloStop->geometry(), stop);
        if (!t.shown)
            continue;
        // The line stands under the Stop button, flush with its left edge. It must fit its text
        // and stay inside the step's panel, since a child widget is clipped at its parent's edges.
        const QRect line = f().Panel_Bralo()->Label_OutputTip->geometry();
        EXPECT_EQ(f().Panel_Bralo()->Label_OutputTip->text(), wizard::NoSoundOutputText());
        EXPECT_EQ(line.left(), stop.left());
        EXPECT_GT(line.top(), stop.bottom());
        EXPECT_TRUE(f().Panel_Bralo()->Panel_Step05->rect().contains(line));
        EXPECT_GE(line.width(), QFontMetrics(f().Panel_Bralo()->Label_OutputTip->font())
                                    .horizontalAdvance(wizard::NoSoundOutputText()));
    }
}

TEST_F(WizardWindow, EveryEndOfTheRunTakesTheNoSoundLineAway) {
    for (const EndWay& way : kEndWays) {
        SCOPED_TRACE(way.name);
        // The round before left the output lost. Without this reset the next run would begin in
        // that state.
        g_outputState = KALVREN_OUTPUT_PLAYING;
        StartRunThatDoesNothingAtItsEnd();
        LoseOutputUntilTheLineShows();
        way.end(*this, f(), now_);
        // isVisible() would also be false when only the panel around the line is hidden, as after
        // a switch to another panel. isVisibleTo() asks about the line itself, so a line that
        // would come back with the panel is caught.
        EXPECT_FALSE(
            f().Panel_Bralo()->Label_OutputTip->isVisibleTo(f().Panel_Bralo()->Panel_Step05));
        EXPECT_TRUE(f().CoolTrayIcon->toolTip().isEmpty());
    }
    // Keep starts a run whose output has not been seen lost yet.
    f().Label01Click();
    StartRunThatDoesNothingAtItsEnd();
    LoseOutputUntilTheLineShows();
    Click(f().Panel_Bralo()->ImageButton_BraloStop);
    Click(f().Panel_Bralo()->ImageButton_BraloKeep);
    EXPECT_FALSE(f().Panel_Bralo()->Label_OutputTip->isVisible());
    // The output is still lost here. The first tick of the new run only notes that; had the age of
    // the old loss been carried over, it would be past 2 s and the line would show at once.
    now_ = now_.addSecs(1);
    Tick();
    EXPECT_FALSE(f().Panel_Bralo()->Label_OutputTip->isVisible());
}

TEST_F(WizardWindow, StopFreezesTheCountdownAndKeepStartsAFreshRun) {
    GoToStep(5);
    now_ = form_->Panel_Bralo()->BreakInStart().addSecs(600);
    Tick();
    const QString frozen = f().Panel_Bralo()->Label_TimeTip->text();
    const QString schedule = f().Panel_Bralo()->Label_BraloTip->text();
    g_engineCalls.clear();

    Click(f().Panel_Bralo()->ImageButton_BraloStop);
    EXPECT_EQ(PlayStops(), 1);
    EXPECT_FALSE(f().Panel_Bralo()->Timer->isActive());
    EXPECT_TRUE(f().Panel_Bralo()->ImageButton_BraloKeep->isVisible());
    EXPECT_FALSE(f().Panel_Bralo()->ImageButton_BraloStop->isVisible());
    EXPECT_EQ(f().Panel_Bralo()->Label_TimeTip->text(), frozen);
    EXPECT_EQ(f().Panel_Bralo()->Label_BraloTip->text(), schedule);

    // An hour passes while the run stands still. Keep does not resume the 2:50:00 that were left:
    // it starts again at now_ with the full three hours, so the schedule has to change too.
    now_ = now_.addSecs(3600);
    g_engineCalls.clear();
    Click(f().Panel_Bralo()->ImageButton_BraloKeep);
    EXPECT_EQ(form_->Panel_Bralo()->BreakInStart(), now_);
    EXPECT_EQ(form_->Panel_Bralo()->BreakInStart().msecsTo(form_->Panel_Bralo()->BreakInEnd()),
              3 * 3'600'000LL);
    EXPECT_NE(f().Panel_Bralo()->Label_BraloTip->text(), schedule);
    EXPECT_EQ(f().Panel_Bralo()->Label_TimeTip->text(),
              "There is 3:00:00 left to the end of breaking in");
    EXPECT_TRUE(f().Panel_Bralo()->ImageButton_BraloStop->isVisible());
    EXPECT_FALSE(f().Panel_Bralo()->ImageButton_BraloKeep->isVisible());
    EXPECT_TRUE(f().Panel_Bralo()->Timer->isActive());
    ASSERT_FALSE(g_engineCalls.empty());
    // The last entry is the one looked at, because the start of a run puts a stop before its play.
    // The level is the initial one, taken again from the choices.
    EXPECT_EQ(g_engineCalls.back(), RunSignal(1, 0.25));
}

TEST_F(WizardWindow, ShutdownChoiceAsksLogindOnceToPowerOff) {
    FakeLogind logind(bus_);
    GoToStep(4);
    f().Panel_Bralo()->RadioButton11->click();
    GoToStep(5);
    g_engineCalls.clear();
    // A single tick covers the whole run. It finds the output playing, so all the time since the
    // start counts as heard, far more than the ten seconds the power-off needs.
    now_ = form_->Panel_Bralo()->BreakInEnd().addSecs(1);
    Tick();
    EXPECT_FALSE(f().Panel_Bralo()->Timer->isActive());
    EXPECT_EQ(g_engineCalls.size(), 1u);
    EXPECT_EQ(PlayStops(), 1);
    EXPECT_TRUE(WaitForEvent(logind, "PowerOff true"));
    // Gives a second request time to arrive, since the count below can only show a repeated one
    // that has reached the service.
    QTest::qWait(100);
    EXPECT_EQ(logind.Count("PowerOff"), 1);
    EXPECT_EQ(logind.Count("Reboot"), 0);
    // Nothing is told when the machine does not go down; the window stays.
    EXPECT_TRUE(f().isVisible());
}

// Only a run whose speakers played powers the machine off at its end; the ticks say what
// the engine found, a second apart, until the end.
TEST_F(WizardWindow, ARunThatWasNotHeardDoesNotPowerOff) {
    const struct {
        const char* name;
        int heardSeconds;  // the first ticks find the output playing, the others lost
        int endState;      // at the tick that ends the run
        bool powersOff;
    } cases[] = {
        {"never heard", 0, KALVREN_OUTPUT_WAITING, false},
        {"heard for 3 s, then lost", 3, KALVREN_OUTPUT_WAITING, false},
        {"heard for 9 s, then lost", 9, KALVREN_OUTPUT_WAITING, false},
        {"heard for 12 s, then lost", 12, KALVREN_OUTPUT_WAITING, true},
        {"heard throughout", 15, KALVREN_OUTPUT_PLAYING, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each case, so that the counts start from zero and a power-off from an
        // earlier case is not mistaken for this one's.
        FakeLogind logind(bus_);
        f().Label01Click();
        if (form_->Panel_Bralo()->Step() == 5)
            Click(f().Panel_Bralo()->ImageButton_BraloPrev);
        GoToStep(4);
        f().Panel_Bralo()->RadioButton11->click();  // "Shut down the computer"
        Click(f().Panel_Bralo()->ImageButton_BraloNext);
        ASSERT_TRUE(f().Panel_Bralo()->Timer->isActive());
        const QDateTime start = now_;
        // Each tick that finds the output playing adds 1 s: 9 such ticks give 9'000 ms, short of
        // the 10'000 needed, and 12 give 12'000.
        for (int second = 1; second <= 15; ++second) {
            g_outputState =
                second <= c.heardSeconds ? KALVREN_OUTPUT_PLAYING : KALVREN_OUTPUT_WAITING;
            now_ = start.addSecs(second);
            Tick();
        }
        // The last tick spans almost three hours. If it found the output playing, all that time
        // would count as heard, so the cases that must not power off have to end with the output
        // lost.
        g_outputState = c.endState;
        now_ = form_->Panel_Bralo()->BreakInEnd().addSecs(1);
        Tick();
        EXPECT_FALSE(f().Panel_Bralo()->Timer->isActive());
        if (c.powersOff) {
            EXPECT_TRUE(WaitForEvent(logind, "PowerOff true"));
            EXPECT_FALSE(f().Panel_Bralo()->Label_OutputTip->isVisible());
        } else {
            // That something does not happen can only be seen by waiting: a request sent by
            // mistake gets 200 ms to reach the service before it is counted.
            QTest::qWait(200);
            EXPECT_EQ(logind.Count("PowerOff"), 0);
            // Said where the no-sound line stood.
            EXPECT_TRUE(f().Panel_Bralo()->Label_OutputTip->isVisible());
            EXPECT_EQ(f().Panel_Bralo()->Label_OutputTip->text(), wizard::PowerOffSkippedText());
            EXPECT_TRUE(f().Panel_Bralo()->Panel_Step05->rect().contains(
                f().Panel_Bralo()->Label_OutputTip->geometry()));
        }
        EXPECT_TRUE(f().isVisible());
    }
}

// The run lasts its hours on the monotonic clock: a step of the wall clock ten minutes in
// neither ends it nor moves its end, and the schedule keeps the times it showed.
TEST_F(WizardWindow, AWallClockStepNeitherEndsARunEarlyNorLengthensIt) {
    // The steps go both ways and differ in size, from one larger than the whole run to a single
    // minute. They add up in wallStepMs_ from round to round, which does no harm because a run
    // looks only at differences of the monotonic clock.
    const struct {
        const char* name;
        qint64 seconds;
    } steps[] = {
        {"set forward past the end", 4 * 3600},
        {"set back two hours", -2 * 3600},
        {"a time zone nine hours east", 9 * 3600},
        {"corrected by a minute over the network", -60},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        FakeLogind logind(bus_);
        f().Label01Click();
        if (form_->Panel_Bralo()->Step() == 5)
            Click(f().Panel_Bralo()->ImageButton_BraloPrev);
        GoToStep(4);
        f().Panel_Bralo()->RadioButton11->click();  // "Shut down the computer"
        Click(f().Panel_Bralo()->ImageButton_BraloNext);
        const QString schedule = f().Panel_Bralo()->Label_BraloTip->text();
        const QDateTime start = now_;
        now_ = start.addSecs(600);
        Tick();
        // Only the wall clock jumps here; the second added after it is real. So 601 s have passed,
        // 0:10:01, and 10'199 of the 10'800 s are left, 2:49:59, whatever the step was.
        StepWallClock(step.seconds);
        now_ = now_.addSecs(1);
        Tick();
        EXPECT_TRUE(f().Panel_Bralo()->Timer->isActive());
        EXPECT_EQ(f().Panel_Bralo()->Label_TimeTip->text().toStdString(),
                  "There is 2:49:59 left to the end of breaking in,It took 0:10:01");
        EXPECT_EQ(f().Panel_Bralo()->Label_BraloTip->text(), schedule);

        // Three hours after the start by the run's own clock: not yet over; a second
        // later, over.
        now_ = start.addSecs(3 * 3600 + step.seconds);
        // now_ contains the step, so that the run's own clock stands at exactly three hours. As
        // with the wall clock, exactly on the end is not yet over.
        Tick();
        EXPECT_TRUE(f().Panel_Bralo()->Timer->isActive());
        EXPECT_EQ(logind.Count("PowerOff"), 0);
        now_ = now_.addSecs(1);
        Tick();
        EXPECT_FALSE(f().Panel_Bralo()->Timer->isActive());
        EXPECT_EQ(f().Panel_Bralo()->Label_TimeTip->text().toStdString(),
                  "There is 0:00:00 left to the end of breaking in,It took 3:00:01");
        EXPECT_TRUE(WaitForEvent(logind, "PowerOff true"));
    }
}

TEST_F(WizardWindow, ExitWinMapsItsFlagsOntoLogind) {
    // 9 combines bits 1 and 8 and must still lead to one PowerOff. 0 has no bit set and means
    // logging off, which takes two calls: the session is looked up first, and the id from the
    // answer, c7, is then used to end it.
    const struct {
        quint16 flags;
        std::vector<std::string> events;
    } cases[] = {
        {1, {"PowerOff true"}},  // EWX_SHUTDOWN
        {8, {"PowerOff true"}},  // EWX_POWEROFF
        {9, {"PowerOff true"}},
        {2, {"Reboot true"}},                               // EWX_REBOOT
        {0, {"GetSessionByPID 0", "TerminateSession c7"}},  // EWX_LOGOFF
    };
    for (const auto answer : {FakeLogind::Answer::Accept, FakeLogind::Answer::Refuse}) {
        for (const auto& c : cases) {
            const bool accept = answer == FakeLogind::Answer::Accept;
            SCOPED_TRACE(std::to_string(c.flags) + (accept ? " accepted" : " refused"));
            FakeLogind logind(bus_, answer);
            // Empty until the callback runs, which keeps "no answer yet" apart from the answer
            // "no".
            std::optional<bool> answered;
            // The returned value says only that the request went out, so it is true for a refusal
            // as well. Whether the service agreed comes later through the callback.
            EXPECT_TRUE(
                f().Panel_Bralo()->ExitWin(c.flags, [&](bool accepted) { answered = accepted; }));
            ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }, 5000));
            EXPECT_EQ(*answered, accept);
            // A refused session lookup ends the log-off before it asks for the end.
            EXPECT_EQ(logind.Events(),
                      accept ? c.events : std::vector<std::string>{c.events.front()});
        }
    }
}

TEST_F(WizardWindow, WithoutABusExitWinSendsNothingAndAnswersNo) {
    testfx::TempDir dir;
    // Points at a socket that does not exist in an empty directory, in place of the fixture's bus,
    // so connecting fails.
    testfx::ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "none"));
    for (const quint16 flags : {1, 2, 0}) {
        SCOPED_TRACE(flags);
        std::optional<bool> answered;
        // With nothing sent the call returns false, yet the callback still runs once the event
        // loop does. A caller may therefore rely on an answer in either case.
        EXPECT_FALSE(
            f().Panel_Bralo()->ExitWin(flags, [&](bool accepted) { answered = accepted; }));
        // Told from the event loop, like every answer, not from inside the call.
        EXPECT_FALSE(answered.has_value());
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }, 5000));
        EXPECT_FALSE(*answered);
    }
}

TEST_F(WizardWindow, CloseChoiceEndsTheProgramAtTheEnd) {
    GoToStep(5);
    ASSERT_TRUE(form_->Panel_Bralo()->CloseAtEnd());
    // Exactly on the end the run is not over, so the window must still be open after this tick.
    now_ = form_->Panel_Bralo()->BreakInEnd();
    Tick();
    EXPECT_TRUE(f().isVisible());

    // The tick that ends the run runs inside the application's loop, as the timer's would;
    // the loop ends only because the window closed. The guard stops a loop that does not.
    g_engineCalls.clear();
    now_ = form_->Panel_Bralo()->BreakInEnd().addMSecs(1);
    QTimer::singleShot(0, &f(), [this] { Tick(); });
    QTimer guard;
    guard.setSingleShot(true);
    // The code 1 tells the two ways out apart: a loop that ends because the window closed returns
    // 0, and one the guard had to stop returns 1.
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(1); });
    guard.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(f().isVisible());
    EXPECT_FALSE(f().Panel_Bralo()->Timer->isActive());
    // Closing the window may stop the engine once more after the end of the run did, so the number
    // is only bounded from below. The next check makes sure that each entry is a stop and nothing
    // was played.
    EXPECT_GE(PlayStops(), 1);
    EXPECT_EQ(PlayStops(), static_cast<int>(g_engineCalls.size()));
}

TEST_F(WizardWindow, RunHoldsTheSleepInhibitorUntilItEnds) {
    for (const EndWay& way : kEndWays) {
        SCOPED_TRACE(way.name);
        // Made anew for each way of ending, so the request of each run is number 1 in its log and
        // can be compared with kInhibit1.
        FakeLogind logind(bus_);
        StartRunThatDoesNothingAtItsEnd();
        ASSERT_TRUE(WaitForLock());
        // The whole log is compared, which shows that a run asks for one lock and for nothing
        // else.
        ASSERT_EQ(logind.Events(), std::vector<std::string>{kInhibit1});
        g_engineCalls.clear();
        way.end(*this, f(), now_);
        // Checked before the event loop runs again: the window must have let go of the lock within
        // the call that ended the run. The release then shows on the service's side.
        EXPECT_FALSE(Inhibitor().held());
        EXPECT_TRUE(logind.WaitForEvent("Released 1"));
        EXPECT_GE(PlayStops(), 1);
        EXPECT_FALSE(f().Panel_Bralo()->Timer->isActive());
    }
}

TEST_F(WizardWindow, ALockThatComesAfterTheRunEndedIsClosed) {
    for (const EndWay& way : kEndWays) {
        SCOPED_TRACE(way.name);
        // The service answers 600 ms after the request, which leaves a gap in which the run can
        // end while its lock is still on the way.
        FakeLogind logind(bus_, FakeLogind::Answer::Accept, std::chrono::milliseconds(600));
        StartRunThatDoesNothingAtItsEnd();
        // The request must have reached the service before the run is ended. Otherwise there might
        // be no lock on the way, and the case would not be tested.
        ASSERT_TRUE(logind.WaitForEvent(kInhibit1));
        way.end(*this, f(), now_);
        // A logind lock lasts until its file descriptor is closed. One that arrives for an ended
        // run must therefore be closed on arrival, or the computer would be kept awake with
        // nothing playing.
        EXPECT_TRUE(WaitForEvent(logind, "Released 1"));
        EXPECT_FALSE(Inhibitor().held());
    }
}

TEST_F(WizardWindow, ALateLockOfAnEndedRunIsNotTakenForTheNextRunsLock) {
    // With answers 1000 ms late, the first lock comes at about 1000 ms and the second, asked for
    // at about 500, at about 1500. Between the two the new run is going but must not count as
    // holding a lock.
    FakeLogind logind(bus_, FakeLogind::Answer::Accept, std::chrono::milliseconds(1000));
    GoToStep(5);
    ASSERT_TRUE(logind.WaitForEvent(kInhibit1));
    Click(f().Panel_Bralo()->ImageButton_BraloStop);
    // The second run asks half a second after the first, so the first run's lock comes
    // half a second before its own.
    QTest::qWait(500);
    Click(f().Panel_Bralo()->ImageButton_BraloKeep);
    EXPECT_TRUE(WaitForEvent(logind, "Released 1"));
    EXPECT_FALSE(Inhibitor().held()) << "the first run's lock was kept for the second";
    EXPECT_TRUE(WaitForLock());
    // Leaves time for a mistaken release of the second lock to show in the log before it is ruled
    // out.
    QTest::qWait(100);
    EXPECT_FALSE(logind.Logged("Released 2"));
}

TEST_F(WizardWindow, ALockThatComesAfterTheWindowIsGoneIsClosed) {
    FakeLogind logind(bus_, FakeLogind::Answer::Accept, std::chrono::milliseconds(600));
    GoToStep(5);
    ASSERT_TRUE(logind.WaitForEvent(kInhibit1));
    // Destroys the inhibitor along with the window while its request is unanswered. The lock that
    // comes later still has to be closed, and from here on Inhibitor() must not be called.
    form_.reset();
    EXPECT_TRUE(WaitForEvent(logind, "Released 1"));
}

TEST_F(WizardWindow, ASlowLogindNeverHoldsTheWindowUp) {
    // As long as a password prompt would keep logind from answering.
    FakeLogind logind(bus_, FakeLogind::Answer::Accept, std::chrono::milliseconds(3000));
    GoToStep(4);
    f().Panel_Bralo()->RadioButton11->click();  // "Shut down the computer"
    QElapsedTimer spent;
    spent.start();
    Click(f().Panel_Bralo()->ImageButton_BraloNext);
    // The limit lies well below the 3000 ms the service takes, so a call that waited for the
    // answer would exceed it, while a slow machine has room to spare.
    EXPECT_LT(spent.elapsed(), 1000) << "the run's start waited for logind";
    ASSERT_TRUE(logind.WaitForEvent(kInhibit1));

    // While logind sits on the request, the window's own timer ticks.
    now_ = form_->Panel_Bralo()->BreakInStart().addSecs(1);
    // The wait is shorter than the service's delay, so a tick seen here came while the request was
    // still open.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f().Panel_Bralo()->Label_TimeTip->text().contains("It took"); }, 2500));
    EXPECT_FALSE(Inhibitor().held()) << "the lock came sooner than logind answers";
    // And the lock arrives all the same.
    EXPECT_TRUE(WaitForLock());

    // The run's end asks for the power-off and goes on without the answer.
    now_ = form_->Panel_Bralo()->BreakInEnd().addSecs(1);
    spent.restart();
    // The handler runs directly in this call, so the time measured covers all that the end of the
    // run does before it returns.
    Tick();
    EXPECT_LT(spent.elapsed(), 1000) << "the run's end waited for logind";
    EXPECT_FALSE(f().Panel_Bralo()->Timer->isActive());
    EXPECT_TRUE(f().Panel_Bralo()->Label_TimeTip->text().contains("It took 3:00:01"));
    EXPECT_TRUE(WaitForEvent(logind, "PowerOff true"));
}

TEST_F(WizardWindow, KeepTakesANewInhibitorAndTheWindowsEndReleasesIt) {
    FakeLogind logind(bus_);
    GoToStep(5);
    ASSERT_TRUE(WaitForLock());
    Click(f().Panel_Bralo()->ImageButton_BraloStop);
    ASSERT_TRUE(logind.WaitForEvent("Released 1"));
    Click(f().Panel_Bralo()->ImageButton_BraloKeep);
    ASSERT_TRUE(WaitForLock());
    // Count() is given just the start of the line, and the space after the number keeps it from
    // matching a longer number.
    EXPECT_EQ(logind.Count("Inhibit 2 "), 1);
    // A new run started while one holds a lock replaces that lock, once the new one has
    // come: until then the old one stays.
    f().Panel_Bralo()->ImageButton_BraloKeepClick();
    // The old lock stays until the new one is there, so that there is no moment in between when
    // the computer could go to sleep: request 3 is made while lock 2 is held, and lock 2 is
    // released when lock 3 has come.
    EXPECT_TRUE(Inhibitor().held());
    EXPECT_TRUE(WaitForEvent(logind, "Released 2"));
    EXPECT_EQ(logind.Count("Inhibit 3 "), 1);
    EXPECT_TRUE(Inhibitor().held());
    form_.reset();
    EXPECT_TRUE(logind.WaitForEvent("Released 3"));
}

TEST_F(WizardWindow, HidingTheWindowKeepsTheRunAndItsInhibitor) {
    FakeLogind logind(bus_);
    GoToStep(5);
    ASSERT_TRUE(WaitForLock());
    ASSERT_EQ(logind.Count("Inhibit 1 "), 1);
    f().hide();
    // Runs the event loop for a moment, so that a release caused by hiding would have reached the
    // log.
    QTest::qWait(100);
    EXPECT_TRUE(f().Panel_Bralo()->Timer->isActive());
    EXPECT_FALSE(logind.Logged("Released 1"));
    // Click() accepts only visible controls, so the window has to be shown again before Stop can
    // be pressed.
    f().show();
    Click(f().Panel_Bralo()->ImageButton_BraloStop);
    EXPECT_TRUE(logind.WaitForEvent("Released 1"));
}

TEST_F(WizardWindow, WithoutLogindARunStillPlaysAndCountsDown) {
    for (const bool bus : {true, false}) {
        SCOPED_TRACE(bus ? "bus without logind" : "no bus");
        testfx::TempDir dir;
        // Filled only for the round without a bus. In the other round the fixture's private bus
        // stays in use, with no login service on it, so connecting works and the request fails.
        // Both failures must leave the run alone.
        std::optional<testfx::ScopedEnv> noBus;
        if (!bus)
            noBus.emplace("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "none"));
        // The second round finds the wizard at step 5 with the first run going. Without going
        // back, GoToStep(5) would do nothing and the checks would see the old run.
        if (form_->Panel_Bralo()->Step() == 5)
            Click(f().Panel_Bralo()->ImageButton_BraloPrev);
        GoToStep(5);
        EXPECT_EQ(g_engineCalls.back(), RunSignal(1, 0.25));
        EXPECT_TRUE(f().Panel_Bralo()->Timer->isActive());
        now_ = form_->Panel_Bralo()->BreakInStart().addSecs(5);
        Tick();
        EXPECT_EQ(f().Panel_Bralo()->Label_TimeTip->text().toStdString(),
                  "There is 2:59:55 left to the end of breaking in,It took 0:00:05");
    }
}

}  // namespace

// Choosing "Shut down the computer" asks logind's CanPowerOff at once, without holding
// the window, and the line under the choices says what the answer means for the run's
// end; another choice clears it, and an answer that comes after the choice is gone is
// not shown.
TEST_F(WizardWindow, ShutdownChoiceShowsWhatLogindSaysOfPoweringOff) {
    const struct {
        const char* answer;
        const char* line;  // "" for none
    } cases[] = {
        {"yes", ""},
        {"no",
         "The computer will not shut down when breaking in ends: this user may not power it "
         "off (CanPowerOff: no)."},
        {"na",
         "The computer will not shut down when breaking in ends: this system cannot power off "
         "(CanPowerOff: na)."},
        {"challenge",
         "The system may ask for a password to shut the computer down when breaking in ends."},
        {"maybe",
         "The computer will not shut down when breaking in ends: the login service could not "
         "be asked (logind answered \"maybe\")."},
    };
    GoToStep(4);
    QLabel* line = f().Panel_Bralo()->Label_PowerOffTip;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        testfx::LogindCapabilities can;
        // The service gives this string back as its answer to CanPowerOff. "maybe" is none of the
        // answers the wizard knows, so it is treated as a failed question and quoted in the line.
        can.powerOff = c.answer;
        FakeLogind logind(bus_, FakeLogind::Answer::Accept, {}, can);
        // Another button is checked first, so that the click on "Shut down the computer" is a
        // change of choice and asks again in every round.
        f().Panel_Bralo()->RadioButton12->click();
        EXPECT_FALSE(line->isVisible());
        f().Panel_Bralo()->RadioButton11->click();
        ASSERT_TRUE(WaitForEvent(logind, "CanPowerOff"));
        // "yes" leaves the line hidden, which is also its state before the answer. So the test
        // waits until the question was seen and then a little longer before it looks.
        if (*c.line == '\0') {
            QTest::qWait(200);
            EXPECT_FALSE(line->isVisible());
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return line->isVisible(); }, 5000));
        EXPECT_EQ(line->text().toStdString(), c.line);
        // Below the frame of the choices, clear of the Next and Previous buttons.
        EXPECT_GT(line->y(), f().Panel_Bralo()->RadioGroup2->geometry().bottom());
        for (QWidget* button : {static_cast<QWidget*>(f().Panel_Bralo()->ImageButton_BraloNext),
                                static_cast<QWidget*>(f().Panel_Bralo()->ImageButton_BraloPrev)}) {
            // The line and the buttons need not share a parent, so both rectangles are brought
            // into the window's coordinates before they are compared.
            const QRect shown(line->mapTo(&f(), QPoint(0, 0)), line->size());
            const QRect other(button->mapTo(&f(), QPoint(0, 0)), button->size());
            EXPECT_FALSE(shown.intersects(other)) << button->objectName().toStdString();
        }
        f().Panel_Bralo()->RadioButton13->click();
        // No wait here: the line must be gone as soon as the click has been handled, without
        // asking the service.
        EXPECT_FALSE(line->isVisible());
    }
    // Nothing was asked to power off along the way.
    EXPECT_EQ(form_->Panel_Bralo()->Step(), 4);
}

// A logind that never answers keeps neither the click nor the window: the line comes
// once the question's time is up; a choice changed meanwhile drops the late answer.
TEST_F(WizardWindow, ShutdownQuestionNeverHoldsTheWindow) {
    testfx::LogindCapabilities can;
    // Makes the service take the question and never answer it, so only the time limit on the
    // wizard's side can end the wait.
    can.powerOff = "silent";
    FakeLogind logind(bus_, FakeLogind::Answer::Accept, {}, can);
    GoToStep(4);
    QLabel* line = f().Panel_Bralo()->Label_PowerOffTip;
    QElapsedTimer clock;
    clock.start();
    f().Panel_Bralo()->RadioButton11->click();
    // Well under the limit, a blocking call would take as long as the question's whole time, so
    // this shows that the click returned without waiting.
    EXPECT_LT(clock.elapsed(), 1000);
    ASSERT_TRUE(WaitForEvent(logind, "CanPowerOff"));
    // The line may come only when the question has timed out; the 3000 ms on top allow for a slow
    // machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->isVisible(); }, logind::kCanTimeoutMs + 3000));
    EXPECT_TRUE(line->text().startsWith(
        QStringLiteral("The computer will not shut down when breaking in ends: the login "
                       "service could not be asked (")))
        << line->text().toStdString();

    // The choice moves away, back and away again, so a question is open when the last click comes.
    // The wait outlasts its time limit, and the failure reported then must not bring the line up
    // under another choice.
    f().Panel_Bralo()->RadioButton13->click();
    f().Panel_Bralo()->RadioButton11->click();
    f().Panel_Bralo()->RadioButton12->click();
    QTest::qWait(logind::kCanTimeoutMs + 500);
    EXPECT_FALSE(line->isVisible());
}

// Without a system bus at all the answer is the same "will not", at once.
TEST_F(WizardWindow, ShutdownChoiceWithoutASystemBusSaysItWillNotWork) {
    testfx::ScopedEnv noBus{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
    GoToStep(4);
    f().Panel_Bralo()->RadioButton11->click();
    // Nothing has to time out when there is no bus to connect to, so a short wait is enough. It is
    // still a wait, because the answer may come from the event loop and not from within the click.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return f().Panel_Bralo()->Label_PowerOffTip->isVisible(); }, 2000));
    // Only the start is compared: that the computer will not shut down is what matters here,
    // whatever reason the line then gives.
    EXPECT_TRUE(f().Panel_Bralo()->Label_PowerOffTip->text().startsWith(
        QStringLiteral("The computer will not shut down when breaking in ends:")));
}
