// The break-in wizard's handlers, its countdown and its end actions. The texts and
// decisions come from wizard.h; the shutdown request from logind.h and the sleep
// inhibitor from run_inhibitor.h, both asked for without waiting for the answer.
#include <QAbstractButton>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include <initializer_list>
#include <optional>
#include <tuple>
#include <utility>

#include "Announce.h"
#include "LoadFreqLib.h"
#include "breakin_signal.h"
#include "logind.h"
#include "mainForm.h"
#include "run_inhibitor.h"
#include "wizard.h"
#include "xComponent.h"

namespace {

constexpr quint16 EWX_LOGOFF = 0;
constexpr quint16 EWX_SHUTDOWN = 1;
constexpr quint16 EWX_REBOOT = 2;
constexpr quint16 EWX_POWEROFF = 8;

// Index of the checked button of an exclusive set, or -1 when none is checked.
int CheckedIndex(std::initializer_list<const QAbstractButton*> buttons) {
    int index = 0;
    for (const QAbstractButton* b : buttons) {
        if (b->isChecked())
            return index;
        ++index;
    }
    return -1;
}

// The engine's result: 0 when the signal plays; otherwise it has shown why.
int StartRunSignal(double level, int loop) {
    return std::apply(LoadFreqLib::fnKalvrenCreateAndPlay,
                      corvane::BreakinArguments(level, loop != 0));
}

std::optional<corvane::PlayingSignal> RunSignal(double level, int loop) {
    return corvane::SignalOfStartCall(corvane::BreakinArguments(level, loop != 0));
}

}  // namespace

void TForm_Main::SetBraloSetp(int Step) {
    Q_UNUSED(Step);
    const int step = WizardStep;
    QWidget* const panels[] = {Panel_Step01, Panel_Step02, Panel_Step03, Panel_Step04,
                               Panel_Step05};
    QLabel* const labels[] = {Label_DraloStep01, Label_DraloStep02, Label_DraloStep03,
                              Label_DraloStep04, Label_DraloStep05};
    for (int i = 0; i < 5; ++i)
        panels[i]->setVisible(i + 1 == step);
    ImageButton_BraloPrev->setVisible(step != 1);
    ImageButton_BraloNext->setVisible(step != 5);
    if (step >= 1 && step <= 5) {
        const QLabel* label = labels[step - 1];
        Shape_Line->setGeometry(label->x(), label->y() + label->height() + 1, label->width(),
                                Shape_Line->height());
    }
    if (step == 1)
        ShowBreakInTotal();
    if (step != 5)
        return;

    BreakInLevel =
        wizard::LevelFactor(CheckedIndex({RadioButton1, RadioButton2, RadioButton3, RadioButton4}));
    BreakInHours = wizard::HoursFromChoice(CheckedIndex(
        {RadioButton5, RadioButton6, RadioButton7, RadioButton8, RadioButton9, RadioButton10}));
    const int endChoice = CheckedIndex({RadioButton11, RadioButton12, RadioButton13});
    const wizard::EndAction endAction = wizard::EndActionFromChoice(endChoice);
    ShutDownAtEnd = endAction == wizard::EndAction::ShutDown;
    CloseAtEnd = endAction == wizard::EndAction::Close;
    const QAbstractButton* endButtons[] = {RadioButton11, RadioButton12, RadioButton13};
    const QString endText = endButtons[static_cast<int>(endAction)]->text();

    BreakInStart = Clock();
    BreakInEnd = BreakInStart.addSecs(qint64{BreakInHours} * 3600);

    Label_BraloTip->setText(
        wizard::ScheduleText(BreakInStart, BreakInEnd, BreakInHours, endText, QLocale::system()));
    Label_BraloTip->adjustSize();
    Label_TimeTip->move(Label_TimeTip->x(), Label_BraloTip->y() + Label_BraloTip->height() + 8);
    SetAnnouncedText(Label_TimeTip, wizard::StartCountdownText(BreakInHours));
    Label_TimeTip->adjustSize();
    const int buttonTop = Label_TimeTip->y() + Label_TimeTip->height() + 18;
    ImageButton_BraloStop->move(ImageButton_BraloStop->x(), buttonTop);
    ImageButton_BraloKeep->setVisible(false);
    ImageButton_BraloStop->setVisible(true);
    ImageButton_BraloKeep->move(ImageButton_BraloKeep->x(), buttonTop);

    if (StartRunSignal(BreakInLevel, 1) != 0) {
        EndRunWithoutSound();
        return;
    }
    // The run lasts from when its sound starts, which may take the device's open.
    runClock_ = wizard::StartRunClock(ElapsedClock());
    runInhibitor_->Take();
    ShowOutputWatch({});
    Timer->start();
    BeginRunLog();
    ShowBreakInTotal();
    ShowPlaying(RunSignal(BreakInLevel, 1), true);
}

void TForm_Main::ImageButton_BraloNextClick(QObject* Sender) {
    Q_UNUSED(Sender);
    EndRun();
    if (WizardStep != 5) {
        ++WizardStep;
        SetBraloSetp(WizardStep);
    }
}

void TForm_Main::ImageButton_BraloPrevClick(QObject* Sender) {
    Q_UNUSED(Sender);
    EndRun();
    if (WizardStep != 1) {
        --WizardStep;
        SetBraloSetp(WizardStep);
    }
}

void TForm_Main::ImageButton_TestClick(QObject* Sender) {
    Q_UNUSED(Sender);
    LoadFreqLib::PlayStop();
    const double level =
        wizard::LevelFactor(CheckedIndex({RadioButton1, RadioButton2, RadioButton3, RadioButton4}));
    if (StartRunSignal(level, 0) == 0)
        ShowPlaying(RunSignal(level, 0));
}

void TForm_Main::ImageButton_BraloStopClick(QObject* Sender) {
    Q_UNUSED(Sender);
    EndRun();
    ImageButton_BraloKeep->setVisible(true);
    ImageButton_BraloStop->setVisible(false);
}

void TForm_Main::ImageButton_BraloKeepClick(QObject* Sender) {
    Q_UNUSED(Sender);
    ImageButton_BraloKeep->setVisible(false);
    ImageButton_BraloStop->setVisible(true);
    SetBraloSetp(5);
}

void TForm_Main::TimerTimer(QObject* Sender) {
    Q_UNUSED(Sender);
    const qint64 nowMs = ElapsedClock();
    const int outputState = LoadFreqLib::fnKalvrenGetOutputState();
    runClock_ = wizard::TickRunClock(runClock_, nowMs, outputState);
    const qint64 elapsedMs = nowMs - runClock_.startMs;
    const qint64 lengthMs = qint64{BreakInHours} * 3'600'000;
    if (runLogOpen_) {
        runLog_->Tick(history::Instant::Now(), outputState);
        TakeHistoryNotice();
    }
    if (wizard::RunHasEnded(elapsedMs, lengthMs)) {
        const bool powersOff = ShutDownAtEnd && wizard::MayPowerOff(runClock_.heardMs);
        EndRun(history::EndAtTime(outputState, powersOff));
        if (CloseAtEnd)
            close();
        if (ShutDownAtEnd) {
            if (powersOff) {
                // A power-off that logind refuses leaves the run ended by its time.
                ExitWin(EWX_SHUTDOWN, [this, log = runLog_.get()](bool accepted) {
                    if (!accepted && log == runLog_.get())
                        runLog_->End(history::RunEnd::kTime, history::Instant::Now());
                });
            } else {
                ShowRunLine(wizard::PowerOffSkippedText());
            }
        }
    } else {
        ShowOutputWatch(wizard::WatchOutput(outputState, outputWatch_.lostSinceMs, nowMs));
    }
    SetAnnouncedText(Label_TimeTip, wizard::TickText(elapsedMs, lengthMs));
    Label_TimeTip->adjustSize();
}

void TForm_Main::EndRun(history::RunEnd how) {
    LoadFreqLib::PlayStop();
    Timer->stop();
    EndRunLog(how);
    runInhibitor_->Release();
    ShowOutputWatch({});
}

void TForm_Main::EndRunWithoutSound() {
    // Also takes back the engine, which a failed start leaves engaged. A run going on
    // ends here only when its new output cannot play.
    EndRun(history::RunEnd::kOutputLost);
    ImageButton_BraloKeep->setVisible(true);
    ImageButton_BraloStop->setVisible(false);
    SetAnnouncedText(Label_TimeTip, wizard::NotRunningText());
    Label_TimeTip->adjustSize();
}

void TForm_Main::ShowOutputWatch(const wizard::OutputWatch& watch) {
    outputWatch_ = watch;
    const QString tip = TrayToolTip();
    if (CoolTrayIcon->toolTip() != tip)
        CoolTrayIcon->setToolTip(tip);
    ShowRunLine(watch.warn ? wizard::NoSoundOutputText() : QString());
}

void TForm_Main::ShowRunLine(const QString& text) {
    if (!Label_OutputTip)
        return;  // the wizard's controls are yet to come (AddHiddenPanels); no run is on
    if (!text.isEmpty()) {
        SetAnnouncedText(Label_OutputTip, text);
        Label_OutputTip->adjustSize();
        // Under the buttons, wherever the schedule lines have put them.
        const QRect button = ImageButton_BraloStop->geometry();
        Label_OutputTip->move(button.left(), button.bottom() + 1 + 8);
    }
    Label_OutputTip->setVisible(!text.isEmpty());
}

void TForm_Main::RestartOnNewOutput() {
    if (Timer->isActive()) {
        // The run goes on, its countdown untouched, unless the new output cannot play.
        LoadFreqLib::PlayStop();
        if (StartRunSignal(BreakInLevel, 1) != 0)
            EndRunWithoutSound();
        else
            ShowPlaying(RunSignal(BreakInLevel, 1), true);
    } else if (GeneratorRunning && LoadFreqLib::fnKalvrenGetOutputState() != KALVREN_OUTPUT_IDLE) {
        ImageButton_FreqClick(nullptr);
    }
}

bool TForm_Main::ExitWin(quint16 flags, std::function<void(bool accepted)> answered) {
    // logind knows no privilege to enable first: polkit decides whether the caller may,
    // perhaps after asking the user, so the answer is not waited for.
    if (flags & EWX_REBOOT)
        return logind::RebootAsync(this, std::move(answered));
    if (flags & (EWX_SHUTDOWN | EWX_POWEROFF))
        return logind::PowerOffAsync(this, std::move(answered));
    static_assert(EWX_LOGOFF == 0);
    return logind::LogOffAsync(this, std::move(answered));
}
