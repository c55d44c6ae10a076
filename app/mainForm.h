// The program's one window: a frameless, skinned window with a title strip, a tab row,
// three content panels (break-in wizard, signal generator, about) and a bottom strip.
//
// TForm_Main's code sits in several files by concern: mainForm.cpp (creation, window
// buttons, tray, drag by the title, links), mainForm_controls.cpp (creating every
// control), mainForm_layout.cpp (Resize), mainForm_navigation.cpp (panel switches),
// mainForm_generator.cpp (the generator's handlers) and mainForm_wizard.cpp (the
// wizard's steps, its countdown and the end action).
//
// Event handlers take the control that raised the event (or null when called directly)
// and do not use it; one handler often serves several controls.
//
// Every control is a public member named as the window names it, with the same
// QObject::objectName, so that tests can reach it either way. Positions are absolute:
// Resize places the controls from the window's size, no Qt layout is involved.
#pragma once

#include <QDateTime>
#include <QWidget>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TabLabel.h"
#include "history.h"
#include "now_playing.h"
#include "outputs.h"
#include "settings_file.h"
#include "wizard.h"

class QEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QAction;
class QSettings;
class QSystemTrayIcon;
class QTimer;
class RunInhibitor;
class TImage;
class TQHint;
class TXImage;
class TXImageButton;
namespace layout {
enum class Id;
}

// State shared by the window's handlers: one set per process, zero or false at start.
extern bool GeneratorRunning;  // the generator was started and not stopped since
extern int WizardStep;         // the wizard step shown, 1 to 5; 0 before the first
extern double BreakInLevel;    // level factor of the break-in run
extern int BreakInHours;       // length of the break-in run in whole hours
extern QDateTime BreakInStart;
extern QDateTime BreakInEnd;
extern bool CloseAtEnd;     // close the program when the run ends
extern bool ShutDownAtEnd;  // power the machine off when the run ends

// The application's title, also the window's caption.
inline constexpr const char* kApplicationTitle = "Corvane Speaker Tool";

// Shows one of the engine's warnings in a modal message box without owner, titled with
// the application's title, and returns once the user has pressed OK.
void ShowEngineWarning(const char* message);

class TForm_Main : public QWidget {
    Q_OBJECT

  public:
    // When the generator and wizard panels, hidden at start, are created.
    enum class HiddenPanels {
        kAtOnce,
        // After the window's first frame, before firstFrameShown: the program's start,
        // whose first frame then waits only for what it shows. Until then the panels'
        // controls are null; whatever would show a panel creates them first.
        kAfterFirstFrame,
    };

    // The skin pictures the window's first frame shows (everything but the hidden
    // panels), in the order the window reads them: what a start may read ahead
    // (PlanSkinPictures).
    static QStringList FirstFramePictures();

    // Creates the controls and runs FormCreate. The window is not shown.
    explicit TForm_Main(QWidget* parent = nullptr,
                        HiddenPanels hiddenPanels = HiddenPanels::kAtOnce);
    ~TForm_Main() override;

    // --- window (mainForm.cpp) ---
    void FormCreate(QObject* Sender = nullptr);
    void FormActivate(QObject* Sender = nullptr);
    void FormResize(QObject* Sender = nullptr);
    // The application-wide hook: a left press on the title strip drags the window.
    bool AppMessage(QObject* watched, QEvent* event);
    // Applies the maximized bounds (taskbar rule) while the window is maximized.
    void WMGetMinMaxInfo();
    void ImageButton_MinClick(QObject* Sender = nullptr);
    void ImageButton_CloseClick(QObject* Sender = nullptr);
    void ImageButton_TopClick(QObject* Sender = nullptr);
    void Image_TitleDblClick(QObject* Sender = nullptr);
    void CoolTrayIconClick(QObject* Sender = nullptr);
    void ImageButton_URLClick(QObject* Sender = nullptr);
    void Image_ProductDocClick(QObject* Sender = nullptr);
    void ImageButton_SpeakerClick(QObject* Sender = nullptr);
    void ImageButton_HeadPhoneClick(QObject* Sender = nullptr);

    // --- layout (mainForm_layout.cpp) ---
    void Resize();

    // --- panel navigation (mainForm_navigation.cpp) ---
    void Label01Click(QObject* Sender = nullptr);  // break-in panel
    void Label02Click(QObject* Sender = nullptr);  // generator panel
    void Label03Click(QObject* Sender = nullptr);  // about panel
    // Ctrl+Tab, Ctrl+PgDn (`step` 1) and Ctrl+Shift+Tab, Ctrl+PgUp (-1): the panel
    // `step` tabs to the right of the one shown, round the end of the row, as its tab
    // would show it. The keyboard focus follows onto the new panel's tab or controls.
    void SwitchPanel(int step);

    // --- generator (mainForm_generator.cpp) ---
    void ImageButton_FreqClick(QObject* Sender = nullptr);
    void ImageButton_OverClick(QObject* Sender = nullptr);
    void RadioButton_WaveType01Click(QObject* Sender = nullptr);
    void RadioButton_WaveType02Click(QObject* Sender = nullptr);
    void RadioButton_TestType02Click(QObject* Sender = nullptr);
    // Shows, or hides, the line that warns of a frequency the settings shown would play
    // silent or aliased, and tells a screen reader when its words change.
    void ShowFrequencyWarning();

    // --- break-in wizard (mainForm_wizard.cpp) ---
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

    // --- window frame, title strip, tab row, bottom strip (parent Panel_win) ---
    QWidget* Panel_win = nullptr;
    TXImage* Image_Title = nullptr;
    TImage* Image2 = nullptr;  // hidden holder of the title picture
    TXImageButton* ImageButton_Top = nullptr;
    TXImageButton* ImageButton_Min = nullptr;
    TXImageButton* ImageButton_Close = nullptr;
    TImage* Image_logo = nullptr;  // hidden for good
    QWidget* Shape_Line02 = nullptr;
    TImage* Image_Tab = nullptr;
    TImage* Image_Tab01 = nullptr;  // hidden tab strip pictures
    TImage* Image_Tab02 = nullptr;
    TImage* Image_Tab03 = nullptr;
    TTabLabel* Label01 = nullptr;  // click areas over the tab strip, keyboard tabs
    TTabLabel* Label02 = nullptr;
    TTabLabel* Label03 = nullptr;
    QWidget* Shape_Line03 = nullptr;
    TXImageButton* ImageButton_ToolName = nullptr;
    QWidget* Panel_SubWin = nullptr;
    QWidget* Shape_Line01 = nullptr;
    TXImageButton* ImageButton_URL = nullptr;
    TImage* Image_ProductDoc = nullptr;  // hidden for good
    TXImageButton* ImageButton_Speaker = nullptr;
    TXImageButton* ImageButton_HeadPhone = nullptr;  // hidden
    // In the hidden headphone button's place, beside the speaker: measureRequested.
    TXImageButton* ImageButton_Measure = nullptr;

    // --- content panels (parent Panel_SubWin) ---
    QWidget* Panel_About = nullptr;
    QWidget* Panel_Generator = nullptr;
    QWidget* Panel_Bralo = nullptr;

    // --- about panel ---
    QWidget* Panel_AboutBox = nullptr;
    TImage* Image_ToolLogo = nullptr;
    TImage* Image_ProductPhoto = nullptr;
    QLabel* Label_About = nullptr;
    TXImageButton* ImageButton_Bralo = nullptr;
    TXImageButton* ImageButton_Generator = nullptr;

    // --- generator panel ---
    QGroupBox* GroupBox1 = nullptr;  // "Wave Type"
    QRadioButton* RadioButton_WaveType01 = nullptr;
    QRadioButton* RadioButton_WaveType02 = nullptr;
    QRadioButton* RadioButton_WaveType03 = nullptr;
    QGroupBox* GroupBox2 = nullptr;  // "Form of signal"
    QRadioButton* RadioButton_TestType01 = nullptr;
    QRadioButton* RadioButton_TestType02 = nullptr;
    QGroupBox* GroupBox_Scan = nullptr;  // "Scan mode"
    QRadioButton* RadioButton_Scan01 = nullptr;
    QRadioButton* RadioButton_Scan02 = nullptr;
    QGroupBox* GroupBox3 = nullptr;  // "Set up Frequency"
    QWidget* Panel_FreqOne = nullptr;
    QLabel* Label11 = nullptr;
    QLineEdit* Edit_Freq = nullptr;
    QLabel* Label13 = nullptr;
    QWidget* Panel_FreqScan = nullptr;
    QLabel* Label12 = nullptr;
    QLineEdit* Edit_FreqFrom = nullptr;
    QLabel* Label14 = nullptr;
    QLineEdit* Edit_FreqTo = nullptr;
    QLabel* Label15 = nullptr;
    QGroupBox* GroupBox5 = nullptr;  // "Signal intensity"
    QRadioButton* RadioButton_dB01 = nullptr;
    QRadioButton* RadioButton_dB02 = nullptr;
    QRadioButton* RadioButton_dB03 = nullptr;
    QRadioButton* RadioButton_dB04 = nullptr;
    QGroupBox* GroupBox4 = nullptr;  // "Playing is a loop"
    QRadioButton* RadioButton_RepeatYes = nullptr;
    QRadioButton* RadioButton_RepeatNo = nullptr;
    TXImageButton* ImageButton_Freq = nullptr;  // start
    TXImageButton* ImageButton_Over = nullptr;  // stop
    // Left of Start and Stop, shown while the frequency asked for plays silent or aliased.
    QLabel* Label_FreqWarning = nullptr;

    // --- break-in panel ---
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
    // will not work, or may ask for a password (mainForm_endaction.cpp).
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

    // --- now playing (mainForm_playing.cpp) ---
    // In the bottom strip between the site link and the speaker icon: what the engine
    // plays, read from it several times a second while anything plays.
    QLabel* Label_NowPlaying = nullptr;
    QTimer* NowPlayingTimer = nullptr;
    // Tells the line what was just started (nothing: unknown) and starts reading the
    // engine; `run` when it is the break-in run's signal, whose time left is the
    // countdown's.
    void ShowPlaying(std::optional<corvane::PlayingSignal> signal, bool run = false);
    void NowPlayingTimerTimer(QObject* Sender = nullptr);

    // --- break-in history (mainForm_playing.cpp) ---
    // The database runs are recorded in; history::DefaultPath() unless a test says
    // otherwise before a run starts.
    std::string HistoryPath = history::DefaultPath();

    // --- tray icon, hints ---
    // In the tray from just after the window's first frame on.
    QSystemTrayIcon* CoolTrayIcon = nullptr;
    TQHint* QHint1 = nullptr;

    // --- sound output (mainForm_output.cpp) ---
    // The tray icon's right-click menu, and in it "Sound output": the default and each
    // output present, filled each time it opens; also opened by a right click on
    // ImageButton_Speaker.
    QMenu* TrayMenu = nullptr;
    QMenu* OutputMenu = nullptr;
    // The tray menu's other entries, around "Sound output": show or hide the window, stop
    // what plays (shown while something does), measure (hidden until the measurement
    // window exists; it emits measureRequested), quit.
    QAction* ShowAction = nullptr;
    QAction* StopAction = nullptr;
    QAction* MeasureAction = nullptr;
    QAction* QuitAction = nullptr;
    // Stops whatever plays: a break-in run as its Stop button does, the generator as its
    // own, the level test as it is.
    void StopPlaying();
    // Asked when the window closes during a break-in run; true to stop it and quit. A
    // message box by default.
    std::function<bool(const QString& question)> AskToEndRun;
    // Plays later starts on the output `name` (empty: the default) and keeps the choice
    // in the user's settings; a signal playing now starts again there.
    void ChooseOutput(const QString& name, const QString& description);
    // The user's settings (the sound output): settings_file::Path(),
    // $XDG_CONFIG_HOME/corvane-speaker-tool/bralo.ini. Null when the file there is not
    // one the program reads (settings_file::Check), which stderr has been told once: the
    // window then runs with the default settings and saves nothing, leaving that file
    // as it is.
    QSettings* Settings();

  signals:
    // The window has closed, which ends the program also when it was hidden in the tray
    // (the application quits by itself only when a visible window closes).
    void closed();
    // The window's first frame is on screen, or the window goes to the tray before it:
    // what the start leaves until then may come now. Emitted once.
    void firstFrameShown();
    // "Measure speakers" was asked for: the tray menu's entry or the bottom strip's button.
    void measureRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // mainForm_controls.cpp: each part of the window creates its own controls, in the
    // order in which they stack and take the focus.
    void CreateControls(HiddenPanels hiddenPanels);
    // The generator and wizard panels' controls.
    void CreateHiddenPanels();
    // After the window's creation (HiddenPanels::kAfterFirstFrame): the hidden panels'
    // controls, connected and placed, and the wizard at its first step, as creating the
    // window whole leaves them. Does nothing once they exist.
    void AddHiddenPanels();
    bool hiddenPanelsCreated_ = false;
    void CreateFrame();
    void CreateTitleStrip();
    void CreateTabRow();
    void CreateContentArea();
    void CreateBottomStrip();
    void CreateAboutPanel();
    void CreateGeneratorPanel();
    void CreateWizardPanel();
    void CreateWizardStep1();
    void CreateWizardStep2();
    void CreateWizardStep3();
    void CreateWizardStep4();
    void CreateWizardStep5();
    void CreateServices();
    // Tab follows the controls as the eye reads them: down the window, left to right.
    void FocusInScreenOrder();
    void ConnectHandlers();
    void ConnectHiddenPanelHandlers();

    // mainForm_layout.cpp: the control the layout knows by `id`; null for a control of
    // the hidden panels before they are created.
    QWidget* LayoutControl(layout::Id id);
    // Places every control the layout places (Resize's first half).
    void PlaceControls();
    std::vector<QWidget*> layoutControls_;

    // mainForm_output.cpp.
    void CreateOutputMenu();
    void FillOutputMenu();
    // Plays to the saved output from the start; once the window is up, falls back to the
    // default when that output is gone, saying so in the tray icon's tooltip.
    void ApplySavedOutput();
    // After a new output is chosen: a break-in run's signal, or a generator signal still
    // playing, starts again on it (mainForm_wizard.cpp).
    void RestartOnNewOutput();
    std::unique_ptr<QSettings> settings_;
    bool settingsRefused_ = false;
    QString currentOutput_;  // the output in use, empty for the default
    QString outputNotice_;   // the tooltip while the saved output is missing

    void ShowPowerOffLine(const QString& text);
    int powerOffQuestion_ = 0;

    // Ends a break-in run however it ends: the signal, the countdown, the sleep
    // inhibitor and the no-sound line; a run in progress is logged as ending `how`.
    void EndRun(history::RunEnd how = history::RunEnd::kStopped);
    // The run's signal did not start (its message box has been shown): the run ends and
    // the panel shows that none goes on, with Keep to try again.
    void EndRunWithoutSound();
    // Shows `text` below the Stop and Keep buttons, or nothing when it is empty.
    void ShowRunLine(const QString& text);
    wizard::RunClock runClock_;
    // Shows or clears the no-sound line and the tray icon's tooltip as `watch` says.
    void ShowOutputWatch(const wizard::OutputWatch& watch);
    RunInhibitor* runInhibitor_ = nullptr;
    wizard::OutputWatch outputWatch_;

    // mainForm_playing.cpp: the line with the bottom strip; its timer and the tray menu's
    // entries beside "Sound output" with the services; the wizard's total lines and the
    // level buttons' hints with the hidden panels.
    void CreateNowPlayingLine();
    void CreatePlayingControls();
    void CreateBreakInTotals();
    void CreateTrayActions();
    void UpdateTrayActions();
    // The now-playing line placed in the bottom strip (Resize).
    void PlaceNowPlaying();
    std::optional<corvane::PlayingSignal> playing_;
    bool playingRun_ = false;
    // The run's row in the history, from the run's sound to its end; the output it is
    // recorded under.
    void BeginRunLog();
    void EndRunLog(history::RunEnd how);
    // The history's one notice (not kept, read-only) into the tray tooltip.
    void TakeHistoryNotice();
    // The tooltip: the lost output, else the saved output's notice and the history's.
    QString TrayToolTip() const;
    // Steps 1 and 5's line of the output's break-in so far.
    void ShowBreakInTotal();
    // The output a run plays to, as the history names it (the chosen one, or the sound
    // server's default sink).
    outputs::Output RunOutput() const;
    // The level buttons' hints: the peak each gives.
    void ApplyLevelHints();
    std::unique_ptr<history::RunRecorder> runLog_;
    bool runLogOpen_ = false;
    std::string runOutputName_;
    QString historyNotice_;

    // Hidden, the window comes back only through the tray icon: while it is hidden
    // there, it watches for the tray going away (its host ended) and then shows itself.
    void HideToTray();
    void ShowFromTray();
    QTimer* trayWatch_ = nullptr;
    // The tray icon shows after the window's first frame (paintEvent), or at the first
    // click on minimize if that comes sooner; firstFrameShown comes before it either way.
    void ShowTrayIcon();
    void FirstFrameShown();
    bool trayIconDue_ = true;
    bool firstFrameDue_ = true;

    // Window drag that follows the mouse, where the window system cannot move it.
    bool dragging_ = false;
    QPoint dragOffset_;
};
