// The break-in run: step 5 starts it, the one-second countdown watches it and ends it
// with its end action, and the history records it.
#include <QAbstractButton>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <tuple>
#include <utility>

#include "Announce.h"
#include "LoadFreqLib.h"
#include "breakin_signal.h"
#include "levels.h"
#include "logind.h"
#include "playing_words.h"
#include "run_inhibitor.h"
#include "signal_words.h"
#include "wizard.h"
#include "wizardPanel.h"
#include "xComponent.h"

namespace {

constexpr quint16 EWX_LOGOFF = 0;
constexpr quint16 EWX_SHUTDOWN = 1;
constexpr quint16 EWX_REBOOT = 2;
constexpr quint16 EWX_POWEROFF = 8;

// A history another program holds busy is left for the next look rather than waited
// for: closing the window waits for a read under way.
constexpr std::chrono::milliseconds kTotalReadTimeout{250};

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
    return std::apply(LoadFreqLib::Calls().fnKalvrenCreateAndPlay,
                      corvane::BreakinArguments(level, loop != 0));
}

std::optional<corvane::PlayingSignal> RunSignal(double level, int loop) {
    return corvane::SignalOfStartCall(corvane::BreakinArguments(level, loop != 0));
}

}  // namespace

bool WizardPanel::Running() const {
    return Timer->isActive();
}

bool WizardPanel::RunInProgress() const {
    return runLogOpen_ && Timer->isActive();
}

qint64 WizardPanel::RunLeftMs() const {
    return qint64{hours_} * 3'600'000 - (ElapsedClock() - runClock_.startMs);
}

void WizardPanel::SetBraloSetp(int Step) {
    step_ = Step;
    const int step = step_;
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

    level_ =
        wizard::LevelFactor(CheckedIndex({RadioButton1, RadioButton2, RadioButton3, RadioButton4}));
    hours_ = wizard::HoursFromChoice(CheckedIndex(
        {RadioButton5, RadioButton6, RadioButton7, RadioButton8, RadioButton9, RadioButton10}));
    const int endChoice = CheckedIndex({RadioButton11, RadioButton12, RadioButton13});
    const wizard::EndAction endAction = wizard::EndActionFromChoice(endChoice);
    shutDownAtEnd_ = endAction == wizard::EndAction::ShutDown;
    closeAtEnd_ = endAction == wizard::EndAction::Close;
    const QAbstractButton* endButtons[] = {RadioButton11, RadioButton12, RadioButton13};
    const QString endText = endButtons[static_cast<int>(endAction)]->text();

    start_ = Clock();
    end_ = start_.addSecs(qint64{hours_} * 3600);

    Label_BraloTip->setText(wizard::ScheduleText(start_, end_, hours_, endText, QLocale::system()));
    Label_BraloTip->adjustSize();
    Label_TimeTip->move(Label_TimeTip->x(), Label_BraloTip->y() + Label_BraloTip->height() + 8);
    SetAnnouncedText(Label_TimeTip, wizard::StartCountdownText(hours_));
    Label_TimeTip->adjustSize();
    const int buttonTop = Label_TimeTip->y() + Label_TimeTip->height() + 18;
    ImageButton_BraloStop->move(ImageButton_BraloStop->x(), buttonTop);
    ImageButton_BraloKeep->setVisible(false);
    ImageButton_BraloStop->setVisible(true);
    ImageButton_BraloKeep->move(ImageButton_BraloKeep->x(), buttonTop);

    if (StartRunSignal(level_, 1) != 0) {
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
    host_.showPlaying(RunSignal(level_, 1), true);
}

void WizardPanel::ImageButton_TestClick(QObject* Sender) {
    Q_UNUSED(Sender);
    LoadFreqLib::Calls().PlayStop();
    const double level =
        wizard::LevelFactor(CheckedIndex({RadioButton1, RadioButton2, RadioButton3, RadioButton4}));
    if (StartRunSignal(level, 0) == 0)
        host_.showPlaying(RunSignal(level, 0), false);
}

void WizardPanel::TimerTimer(QObject* Sender) {
    Q_UNUSED(Sender);
    const qint64 nowMs = ElapsedClock();
    const int outputState = LoadFreqLib::Calls().fnKalvrenGetOutputState();
    runClock_ = wizard::TickRunClock(runClock_, nowMs, outputState);
    const qint64 elapsedMs = nowMs - runClock_.startMs;
    const qint64 lengthMs = qint64{hours_} * 3'600'000;
    if (runLogOpen_) {
        runLog_->Tick(history::Instant::Now(), outputState);
        TakeHistoryNotice();
    }
    if (wizard::RunHasEnded(elapsedMs, lengthMs)) {
        const bool powersOff = shutDownAtEnd_ && wizard::MayPowerOff(runClock_.heardMs);
        EndRun(history::EndAtTime(outputState, powersOff));
        if (closeAtEnd_)
            window()->close();
        if (shutDownAtEnd_) {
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

void WizardPanel::EndRun(history::RunEnd how) {
    LoadFreqLib::Calls().PlayStop();
    Timer->stop();
    EndRunLog(how);
    runInhibitor_->Release();
    ShowOutputWatch({});
}

void WizardPanel::EndRunWithoutSound() {
    // Also takes back the engine, which a failed start leaves engaged. A run going on
    // ends here only when its new output cannot play.
    EndRun(history::RunEnd::kOutputLost);
    ImageButton_BraloKeep->setVisible(true);
    ImageButton_BraloStop->setVisible(false);
    SetAnnouncedText(Label_TimeTip, wizard::NotRunningText());
    Label_TimeTip->adjustSize();
}

void WizardPanel::ShowOutputWatch(const wizard::OutputWatch& watch) {
    outputWatch_ = watch;
    host_.noticesChanged();
    ShowRunLine(watch.warn ? wizard::NoSoundOutputText() : QString());
}

void WizardPanel::ShowRunLine(const QString& text) {
    if (!text.isEmpty()) {
        SetAnnouncedText(Label_OutputTip, text);
        Label_OutputTip->adjustSize();
        // Under the buttons, wherever the schedule lines have put them.
        const QRect button = ImageButton_BraloStop->geometry();
        Label_OutputTip->move(button.left(), button.bottom() + 1 + 8);
    }
    Label_OutputTip->setVisible(!text.isEmpty());
}

void WizardPanel::RestartRun() {
    LoadFreqLib::Calls().PlayStop();
    if (StartRunSignal(level_, 1) != 0)
        EndRunWithoutSound();
    else
        host_.showPlaying(RunSignal(level_, 1), true);
}

bool WizardPanel::ExitWin(quint16 flags, std::function<void(bool accepted)> answered) {
    // logind knows no privilege to enable first: polkit decides whether the caller may,
    // perhaps after asking the user, so the answer is not waited for.
    if (flags & EWX_REBOOT)
        return logind::RebootAsync(this, std::move(answered));
    if (flags & (EWX_SHUTDOWN | EWX_POWEROFF))
        return logind::PowerOffAsync(this, std::move(answered));
    static_assert(EWX_LOGOFF == 0);
    return logind::LogOffAsync(this, std::move(answered));
}

// --- the break-in history ---

void WizardPanel::BeginRunLog() {
    runLog_ = std::make_unique<history::RunRecorder>(HistoryPath);
    runLogOpen_ = true;
    const outputs::Output output = host_.runOutput();
    runOutputName_ = output.name;
    const history::Instant now = history::Instant::Now();
    const auto length = std::chrono::hours(hours_);
    runLog_->BeginRun(
        {output.name, output.description, "bralo", now.wall,
         now.wall + std::chrono::duration_cast<history::WallTime::duration>(length),
         corvane::DbfsOf(level_, std::get<3>(corvane::BreakinArguments(level_, true)))},
        now);
    TakeHistoryNotice();
}

void WizardPanel::EndRunLog(history::RunEnd how) {
    if (!runLogOpen_)
        return;
    runLogOpen_ = false;
    runLog_->End(how, history::Instant::Now());
    TakeHistoryNotice();
    ShowBreakInTotal();
}

void WizardPanel::TakeHistoryNotice() {
    if (!runLog_)
        return;
    if (const auto notice = runLog_->TakeNotice()) {
        historyNotice_ = QString::fromStdString(*notice);
        ShowOutputWatch(outputWatch_);
    }
}

void WizardPanel::ShowBreakInTotal() {
    if (readingTotal_) {
        totalDue_ = true;
        return;
    }
    readingTotal_ = true;
    totalDue_ = false;
    // A run's own output, listed when it began, else the one a run would play to now.
    std::string output = runLogOpen_ ? runOutputName_ : host_.runOutput().name;
    totalReader_ = std::thread([this, path = HistoryPath, output = std::move(output)] {
        history::Options options;
        options.busyTimeout = kTotalReadTimeout;
        const history::Contents contents = history::Read(path, options);
        const long long seconds = playing::OutputTotalSeconds(contents, output);
        // A history that could not be read says nothing of the speakers' break-in.
        const bool known = contents.status.access != history::Access::kNotKept;
        QMetaObject::invokeMethod(
            this, [this, seconds, known] { ApplyBreakInTotal(seconds, known); },
            Qt::QueuedConnection);
    });
}

void WizardPanel::ApplyBreakInTotal(long long seconds, bool known) {
    totalReader_.join();
    readingTotal_ = false;
    if (totalDue_) {
        // What was read is already older than what a run has since written.
        ShowBreakInTotal();
        return;
    }
    const QString text = playing::BreakInTotalText(seconds);
    for (QLabel* label : {Label_BraloTotal01, Label_BraloTotal05}) {
        label->setText(text);
        label->setVisible(known);
    }
    Label_BraloTotal01->resize(Label_BraloTotal01->width(),
                               Label_BraloTotal01->heightForWidth(Label_BraloTotal01->width()));
    // Step 5: beside the Stop and Keep buttons, wherever the schedule lines have put them;
    // below them the page has room only for the line of a lost output.
    const QRect button = ImageButton_BraloStop->geometry();
    const int left = button.right() + 1 + 16;
    const int width = std::max(0, Panel_Step05->width() - left - 8);
    const int height = Label_BraloTotal05->heightForWidth(width);
    Label_BraloTotal05->setGeometry(left, button.top() + (button.height() - height) / 2, width,
                                    height);
}
