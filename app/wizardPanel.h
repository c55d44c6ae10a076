// The break-in wizard's panel (Panel_Bralo): the step list, the five step pages and
// their controls, the wizard's state, its handlers, the run's countdown and end action,
// and the run's record in the break-in history with the output's total on steps 1
// and 5. The texts and decisions come from wizard.h; the shutdown request from logind.h
// and the sleep inhibitor from run_inhibitor.h, both asked for without waiting for the
// answer. wizardPanel.cpp creates the panel and steps through it; wizardPanel_run.cpp
// runs the break-in.
#pragma once

#include <QDateTime>
#include <QWidget>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "history.h"
#include "now_playing.h"
#include "outputs.h"
#include "wizard.h"

class QGroupBox;
class QLabel;
class QRadioButton;
class QTimer;
class RunInhibitor;
class TXImageButton;

class WizardPanel : public QWidget {
    Q_OBJECT

  public:
    // What the panel asks of the window around it.
    struct Host {
        // What was just started (nothing: unknown); `run` for the break-in run's signal,
        // whose time left is RunLeftMs.
        std::function<void(std::optional<corvane::PlayingSignal>, bool run)> showPlaying;
        // OutputLost or HistoryNotice has changed: the tray icon's tooltip tells them.
        std::function<void()> noticesChanged;
        // The output a run plays to, as the history names it.
        std::function<outputs::Output()> runOutput;
    };

    // Creates the panel's controls, connected, in the content area `parent`; the wizard
    // stands before its first step until ImageButton_BraloNextClick.
    WizardPanel(QWidget* parent, Host host);
    ~WizardPanel() override;

    // The step shown, 1 to 5; 0 before the first.
    int Step() const { return step_; }
    // True while the break-in total is being read beside the window (or read again): the
    // total lines get their text and size when it is done.
    bool BreakInTotalPending() const { return readingTotal_ || totalDue_; }
    // What step 5 read for the run it starts: the level factor, the length in whole
    // hours, the schedule, and the end action (close the program, or power the machine
    // off, when the run ends).
    double BreakInLevel() const { return level_; }
    int BreakInHours() const { return hours_; }
    const QDateTime& BreakInStart() const { return start_; }
    const QDateTime& BreakInEnd() const { return end_; }
    bool CloseAtEnd() const { return closeAtEnd_; }
    bool ShutDownAtEnd() const { return shutDownAtEnd_; }
    // A run's countdown goes on.
    bool Running() const;
    // A run is in progress: from its sound's start, when its record opens, to its end.
    bool RunInProgress() const;
    // How long the run in progress has left to go; negative once it is over.
    qint64 RunLeftMs() const;
    // The run has lost its sound output (the no-sound line is shown).
    bool OutputLost() const { return outputWatch_.warn; }
    // The history's one notice (not kept, read-only), or nothing.
    const QString& HistoryNotice() const { return historyNotice_; }
    // Ends a break-in run however it ends: the signal, the countdown, the sleep
    // inhibitor and the no-sound line; a run in progress is recorded as ending `how`.
    void EndRun(history::RunEnd how = history::RunEnd::kStopped);
    // After a new output is chosen: a run's signal starts again on it, its countdown
    // untouched, unless the new output cannot play.
    void RestartRun();

    // Shows step `Step` (1 to 5); step 5 starts the run.
    void SetBraloSetp(int Step);
    void ImageButton_BraloNextClick(QObject* Sender = nullptr);
    void ImageButton_BraloPrevClick(QObject* Sender = nullptr);
    void ImageButton_TestClick(QObject* Sender = nullptr);
    void ImageButton_BraloStopClick(QObject* Sender = nullptr);
    void ImageButton_BraloKeepClick(QObject* Sender = nullptr);
    void TimerTimer(QObject* Sender = nullptr);
    // Asks the system to end the session as the flags say (1: power off) and returns
    // without waiting for the answer, which may take a password prompt: true when the
    // request went out. `answered`, when given, later gets whether it was accepted.
    bool ExitWin(quint16 flags, std::function<void(bool accepted)> answered = {});
    // Asks logind whether the machine may power off while "Shut down the computer" is
    // chosen, and shows its answer under the choices; clears the line otherwise.
    void AskPowerOff();

    // The one-second countdown timer, off after creation.
    QTimer* Timer = nullptr;
    // The wizard and the countdown read the time only through these: the wall clock for
    // the times the schedule shows, and a monotonic clock in milliseconds, which no change
    // of the wall clock moves, for how long a run has lasted (wizard::RunClock).
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };
    std::function<qint64()> ElapsedClock = [] {
        return static_cast<qint64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count());
    };
    // The database runs are recorded in; history::DefaultPath() unless a test says
    // otherwise before a run starts.
    std::string HistoryPath = history::DefaultPath();

    QWidget* Shape_Line04 = nullptr;  // vertical line between step list and pages
    QLabel* Label_DraloStep01 = nullptr;
    QLabel* Label_DraloStep02 = nullptr;
    QLabel* Label_DraloStep03 = nullptr;
    QLabel* Label_DraloStep04 = nullptr;
    QLabel* Label_DraloStep05 = nullptr;
    QWidget* Shape_Line = nullptr;  // red underline of the current step
    QWidget* Panel_Step01 = nullptr;
    QWidget* Panel_Step02 = nullptr;
    QWidget* Panel_Step03 = nullptr;
    QWidget* Panel_Step04 = nullptr;
    QWidget* Panel_Step05 = nullptr;
    TXImageButton* ImageButton_BraloNext = nullptr;
    TXImageButton* ImageButton_BraloPrev = nullptr;
    // step 1
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    // step 2: level
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QRadioButton* RadioButton1 = nullptr;  // "0dB"
    QRadioButton* RadioButton2 = nullptr;  // "-3dB"
    QRadioButton* RadioButton3 = nullptr;  // "-6dB,Suggested,safe"
    QRadioButton* RadioButton4 = nullptr;  // "-12dB"
    TXImageButton* ImageButton_Test = nullptr;
    // step 3: length
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QRadioButton* RadioButton5 = nullptr;  // "1hour"
    QRadioButton* RadioButton6 = nullptr;
    QRadioButton* RadioButton7 = nullptr;  // "3hours(Prefered)"
    QRadioButton* RadioButton8 = nullptr;
    QRadioButton* RadioButton9 = nullptr;
    QRadioButton* RadioButton10 = nullptr;  // "6hours"
    // step 4: end action
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QGroupBox* RadioGroup2 = nullptr;       // frame "When breaking in ends"
    QRadioButton* RadioButton11 = nullptr;  // "Shut down the computer"
    QRadioButton* RadioButton12 = nullptr;  // "Close this software"
    QRadioButton* RadioButton13 = nullptr;  // "Do nothing"
    // Under the end buttons while "Shut down the computer" is chosen and logind says it
    // will not work, or may ask for a password.
    QLabel* Label_PowerOffTip = nullptr;
    // step 5: the run
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label_BraloTip = nullptr;
    QLabel* Label_TimeTip = nullptr;
    TXImageButton* ImageButton_BraloStop = nullptr;
    TXImageButton* ImageButton_BraloKeep = nullptr;
    // Below the Stop and Keep buttons, shown while a run has lost its sound output.
    QLabel* Label_OutputTip = nullptr;
    // Steps 1 and 5: the break-in the output has had so far, from the history.
    QLabel* Label_BraloTotal01 = nullptr;
    QLabel* Label_BraloTotal05 = nullptr;

  private:
    // wizardPanel.cpp: the controls, in the order in which they stack and take the focus.
    void CreateStepList();
    void CreateStep1();
    void CreateStep2();
    void CreateStep3();
    void CreateStep4();
    void CreateStep5();
    void CreateBreakInTotals();
    void ApplyLevelHints();
    void ConnectHandlers();
    void ShowPowerOffLine(const QString& text);

    // wizardPanel_run.cpp.
    // The run's signal did not start (its message box has been shown): the run ends and
    // the panel shows that none goes on, with Keep to try again.
    void EndRunWithoutSound();
    // Shows `text` below the Stop and Keep buttons, or nothing when it is empty.
    void ShowRunLine(const QString& text);
    // Shows or clears the no-sound line as `watch` says, and tells the window.
    void ShowOutputWatch(const wizard::OutputWatch& watch);
    // The run's row in the history, from the run's sound to its end; the output it is
    // recorded under.
    void BeginRunLog();
    void EndRunLog(history::RunEnd how);
    // The history's notice, if it has one, into HistoryNotice.
    void TakeHistoryNotice();
    // Steps 1 and 5's line of the output's break-in so far, from the history read on a
    // thread of its own (a large or held history takes seconds); a read asked for while
    // one runs follows it.
    void ShowBreakInTotal();
    void ApplyBreakInTotal(long long seconds, bool known);

    Host host_;
    int step_ = 0;
    double level_ = 0.0;
    int hours_ = 0;
    QDateTime start_;
    QDateTime end_;
    bool closeAtEnd_ = false;
    bool shutDownAtEnd_ = false;

    int powerOffQuestion_ = 0;
    wizard::RunClock runClock_;
    RunInhibitor* runInhibitor_ = nullptr;
    wizard::OutputWatch outputWatch_;
    std::unique_ptr<history::RunRecorder> runLog_;
    bool runLogOpen_ = false;
    std::string runOutputName_;
    QString historyNotice_;
    // Joined when it has handed its total back, or by the destructor.
    std::thread totalReader_;
    bool readingTotal_ = false;
    bool totalDue_ = false;
};
