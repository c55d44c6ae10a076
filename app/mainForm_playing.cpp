// What plays: the now-playing line in the bottom strip, the tray menu's entries around
// "Sound output" and the tray icon's tooltip. The texts come from now_playing.h and
// playing_words.h; this file only reads the engine, the panels and the controls.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>

#include "LoadFreqLib.h"
#include "generatorPanel.h"
#include "layout.h"
#include "mainForm.h"
#include "playing_words.h"
#include "wizardPanel.h"
#include "xComponent.h"

namespace {

// Ten readings a second at the least, with room for a timer that fires a little late.
constexpr int kNowPlayingIntervalMs = 80;

bool AskWithMessageBox(QWidget* window, const QString& question) {
    // The window may be hidden in the tray: the box then stands on its own, and closing
    // it must not end the program.
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), question,
                    QMessageBox::Yes | QMessageBox::No, window->isVisible() ? window : nullptr);
    box.setDefaultButton(QMessageBox::No);
    box.setAttribute(Qt::WA_QuitOnClose, false);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

void TForm_Main::ShowPlaying(std::optional<corvane::PlayingSignal> signal, bool run) {
    playing_ = signal;
    playingRun_ = run;
    NowPlayingTimerTimer(NowPlayingTimer);
    NowPlayingTimer->start();
}

void TForm_Main::NowPlayingTimerTimer(QObject* Sender) {
    Q_UNUSED(Sender);
    const int state = LoadFreqLib::Calls().fnKalvrenGetOutputState();
    const int64_t played = LoadFreqLib::Calls().fnKalvrenPlayedFrames();
    std::optional<int64_t> runLeftMs;
    if (playingRun_ && wizard_ && wizard_->Running())
        runLeftMs = std::max<int64_t>(0, wizard_->RunLeftMs());
    const QString text =
        QString::fromStdString(corvane::NowPlayingText(playing_, state, played, runLeftMs));
    if (state == KALVREN_OUTPUT_IDLE)
        NowPlayingTimer->stop();
    const QString shown =
        Label_NowPlaying->fontMetrics().elidedText(text, Qt::ElideRight, Label_NowPlaying->width());
    if (Label_NowPlaying->text() != shown)
        Label_NowPlaying->setText(shown);
    // A screen reader reads the line itself as the label's name, whole where the strip
    // cuts it short, and is told when it changes; its description says what the line is.
    const QString name = text.isEmpty() ? tr("Nothing is playing") : text;
    if (Label_NowPlaying->accessibleName() != name) {
        Label_NowPlaying->setAccessibleName(name);
        QAccessibleEvent event(Label_NowPlaying, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void TForm_Main::PlaceNowPlaying() {
    if (!Label_NowPlaying)
        return;
    Label_NowPlaying->setGeometry(layout::NowPlayingLine(
        ImageButton_URL->geometry(), ImageButton_Speaker->geometry(), Shape_Line01->geometry(),
        Panel_win->height(), Label_NowPlaying->fontMetrics().height()));
}

outputs::Output TForm_Main::RunOutput() const {
    // The engine opens the chosen output, else the one the environment names, else ALSA's
    // default, which a desktop's sound server sends to its default sink.
    std::string target = currentOutput_.toStdString();
    const bool chosen = !target.empty();
    if (!chosen)
        target = qEnvironmentVariable("KALVREN_ALSA_DEVICE").toStdString();
    if (target.empty())
        target = "default";
    return outputs::RunOutput(target, chosen, outputs::List());
}

void TForm_Main::ShowTrayToolTip() {
    const QString tip = wizard_ ? playing::TrayToolTip(wizard_->OutputLost(), outputNotice_,
                                                       wizard_->HistoryNotice())
                                : playing::TrayToolTip(false, outputNotice_, QString());
    if (CoolTrayIcon->toolTip() != tip)
        CoolTrayIcon->setToolTip(tip);
}

// --- the tray menu ---

void TForm_Main::CreateTrayActions() {
    ShowAction = new QAction(playing::ShowHideText(false), this);
    ShowAction->setObjectName(QStringLiteral("ShowAction"));
    StopAction = new QAction(tr("Stop"), this);
    StopAction->setObjectName(QStringLiteral("StopAction"));
    MeasureAction = new QAction(tr("Measure speakers\u2026"), this);
    MeasureAction->setObjectName(QStringLiteral("MeasureAction"));
    QuitAction = new QAction(tr("Quit"), this);
    QuitAction->setObjectName(QStringLiteral("QuitAction"));

    QAction* const output = OutputMenu->menuAction();
    TrayMenu->insertAction(output, ShowAction);
    TrayMenu->insertAction(output, StopAction);
    TrayMenu->addAction(MeasureAction);
    TrayMenu->addSeparator();
    TrayMenu->addAction(QuitAction);

    connect(TrayMenu, &QMenu::aboutToShow, this, [this] { UpdateTrayActions(); });
    connect(ShowAction, &QAction::triggered, this, [this] { CoolTrayIconClick(ShowAction); });
    connect(StopAction, &QAction::triggered, this, [this] { StopPlaying(); });
    connect(MeasureAction, &QAction::triggered, this, &TForm_Main::measureRequested);
    connect(QuitAction, &QAction::triggered, this, [this] { close(); });
    UpdateTrayActions();
}

void TForm_Main::UpdateTrayActions() {
    ShowAction->setText(playing::ShowHideText(isVisible() && !isMinimized()));
    StopAction->setVisible((wizard_ && wizard_->Running()) ||
                           LoadFreqLib::Calls().fnKalvrenGetOutputState() != KALVREN_OUTPUT_IDLE);
}

void TForm_Main::StopPlaying() {
    if (wizard_ && wizard_->Running())
        wizard_->ImageButton_BraloStopClick(StopAction);
    else if (generator_ && generator_->Running())
        generator_->ImageButton_OverClick(StopAction);
    else
        LoadFreqLib::Calls().PlayStop();
    NowPlayingTimerTimer(StopAction);
}

// --- creation ---

void TForm_Main::CreateNowPlayingLine() {
    // In the bottom strip's free space; Resize places it.
    Label_NowPlaying = new QLabel(Panel_win);
    Label_NowPlaying->setObjectName(QStringLiteral("Label_NowPlaying"));
    Label_NowPlaying->setTextFormat(Qt::PlainText);
    Label_NowPlaying->setAccessibleName(tr("Nothing is playing"));
    Label_NowPlaying->setAccessibleDescription(tr("Now playing"));
    // The size of the strip's site link, a step below the panels' text.
    QFont font = Label_NowPlaying->font();
    font.setPixelSize(11);
    Label_NowPlaying->setFont(font);
    QPalette palette = Label_NowPlaying->palette();
    palette.setColor(QPalette::WindowText, QColor(85, 85, 85));
    Label_NowPlaying->setPalette(palette);
}

void TForm_Main::CreatePlayingControls() {
    NowPlayingTimer = new QTimer(this);
    NowPlayingTimer->setObjectName(QStringLiteral("NowPlayingTimer"));
    NowPlayingTimer->setInterval(kNowPlayingIntervalMs);
    connect(NowPlayingTimer, &QTimer::timeout, this,
            [this] { NowPlayingTimerTimer(NowPlayingTimer); });
    AskToEndRun = [this](const QString& question) { return AskWithMessageBox(this, question); };
    CreateTrayActions();
}
