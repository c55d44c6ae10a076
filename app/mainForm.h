// The program's one window: a frameless, skinned window with a title strip, a tab row,
// three content panels (break-in wizard, signal generator, about) and a bottom strip.
//
// TForm_Main keeps the frame, the title strip, the tab row, the bottom strip with its
// now-playing line, the tray icon and its menu, and the switching among the panels. Its
// code sits in several files by concern: mainForm.cpp (creation, window buttons, tray,
// drag by the title, links), mainForm_controls.cpp (creating the frame's controls and
// the panels), mainForm_layout.cpp (Resize), mainForm_navigation.cpp (panel switches),
// mainForm_output.cpp (the sound output) and mainForm_playing.cpp (the now-playing line
// and the tray menu's entries).
//
// Each panel is a widget of its own that owns its controls, its state and its handlers:
// AboutPanel (aboutPanel.h), GeneratorPanel (generatorPanel.h) and WizardPanel
// (wizardPanel.h). What the window needs of a panel (whether something plays, stopping
// it, the run's time left) goes through the panel's public functions. make_controls.h
// creates the controls of every part; layout.h holds their designed bounds and places
// them.
//
// Event handlers take the control that raised the event (or null when called directly)
// and do not use it; one handler often serves several controls.
//
// Every control is a public member of the part that owns it, named as the window names
// it, with the same QObject::objectName, so that tests can reach it either way.
// Positions are absolute: Resize places the controls from the window's size, no Qt
// layout is involved.
#pragma once

#include <QWidget>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "TabLabel.h"
#include "app_title.h"
#include "now_playing.h"
#include "outputs.h"
#include "settings_file.h"

class AboutPanel;
class GeneratorPanel;
class QEvent;
class QLabel;
class QMenu;
class QAction;
class QSettings;
class QSystemTrayIcon;
class QTimer;
class TImage;
class WizardPanel;
class TQHint;
class TXImage;
class TXImageButton;
namespace layout {
enum class Id;
}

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
        // whose first frame then waits only for what it shows. Until then the two panels
        // are null; whatever would show a panel creates them first.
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
    // The about panel, there from the start.
    AboutPanel* Panel_About() const { return about_; }
    // The generator and wizard panels; null until the hidden panels are made.
    GeneratorPanel* Panel_Generator() const { return generator_; }
    WizardPanel* Panel_Bralo() const { return wizard_; }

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
    // The generator and wizard panels have just been made (HiddenPanels), before either
    // has played anything.
    void hiddenPanelsCreated();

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
    // The generator and wizard panels.
    void CreateHiddenPanels();
    // After the window's creation (HiddenPanels::kAfterFirstFrame): the hidden panels,
    // placed, and the wizard at its first step, as creating the window whole leaves them.
    // Does nothing once they exist.
    void AddHiddenPanels();
    void CreateFrame();
    void CreateTitleStrip();
    void CreateTabRow();
    void CreateContentArea();
    void CreateBottomStrip();
    void CreateServices();
    // Tab follows the controls as the eye reads them: down the window, left to right.
    void FocusInScreenOrder();
    void ConnectHandlers();
    AboutPanel* about_ = nullptr;
    GeneratorPanel* generator_ = nullptr;
    WizardPanel* wizard_ = nullptr;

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
    // playing, starts again on it.
    void RestartOnNewOutput();
    std::unique_ptr<QSettings> settings_;
    bool settingsRefused_ = false;
    QString currentOutput_;  // the output in use, empty for the default
    QString outputNotice_;   // the tooltip while the saved output is missing

    // Every switch of panel silences the program first: the engine's signal stops, and a
    // break-in run ends with its countdown.
    void Silence();

    // mainForm_playing.cpp: the line with the bottom strip; its timer and the tray menu's
    // entries beside "Sound output" with the services.
    void CreateNowPlayingLine();
    void CreatePlayingControls();
    void CreateTrayActions();
    void UpdateTrayActions();
    // The now-playing line placed in the bottom strip (Resize).
    void PlaceNowPlaying();
    std::optional<corvane::PlayingSignal> playing_;
    bool playingRun_ = false;
    // The tray icon's tooltip: the run's lost output, else the saved output's notice and
    // the break-in history's; set when it changes.
    void ShowTrayToolTip();
    // The output a run plays to, as the history names it (the chosen one, or the sound
    // server's default sink).
    outputs::Output RunOutput() const;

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
