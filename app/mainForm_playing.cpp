// What plays and what it adds up to: the now-playing line in the bottom strip, the
// break-in history of the wizard's runs (history.h) with the output's total on steps 1
// and 5, and the tray menu's entries around "Sound output". The texts come from
// now_playing.h and playing_words.h; this file only reads the engine and the controls.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include "LoadFreqLib.h"
#include "breakin_signal.h"
#include "layout.h"
#include "levels.h"
#include "mainForm.h"
#include "playing_words.h"
#include "signal_words.h"
#include "wizard.h"
#include "xComponent.h"

namespace {

// Ten readings a second at the least, with room for a timer that fires a little late.
constexpr int kNowPlayingIntervalMs = 80;
// The totals are read while the window waits: a history another program holds busy is
// left for the next look rather than waited for.
constexpr std::chrono::milliseconds kTotalReadTimeout{250};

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
    const int state = LoadFreqLib::fnKalvrenGetOutputState();
    const int64_t played = LoadFreqLib::fnKalvrenPlayedFrames();
    std::optional<int64_t> runLeftMs;
    if (playingRun_ && Timer->isActive()) {
        runLeftMs = std::max<int64_t>(
            0, qint64{BreakInHours} * 3'600'000 - (ElapsedClock() - runClock_.startMs));
    }
    const QString text =
        QString::fromStdString(corvane::NowPlayingText(playing_, state, played, runLeftMs));
    if (state == KALVREN_OUTPUT_IDLE)
        NowPlayingTimer->stop();
    const QString shown =
        Label_NowPlaying->fontMetrics().elidedText(text, Qt::ElideRight, Label_NowPlaying->width());
    if (Label_NowPlaying->text() != shown)
        Label_NowPlaying->setText(shown);
}

void TForm_Main::PlaceNowPlaying() {
    if (!Label_NowPlaying)
        return;
    Label_NowPlaying->setGeometry(layout::NowPlayingLine(
        ImageButton_URL->geometry(), ImageButton_Speaker->geometry(), Shape_Line01->geometry(),
        Panel_win->height(), Label_NowPlaying->fontMetrics().height()));
}

void TForm_Main::ApplyLevelHints() {
    const struct {
        QRadioButton* button;
        double factor;
    } levels[] = {
        {RadioButton_dB01, Generator::LevelFactor(Generator::Level::dB0)},
        {RadioButton_dB02, Generator::LevelFactor(Generator::Level::dB3)},
        {RadioButton_dB03, Generator::LevelFactor(Generator::Level::dB6)},
        {RadioButton_dB04, Generator::LevelFactor(Generator::Level::dB12)},
        {RadioButton1, wizard::LevelFactor(0)},
        {RadioButton2, wizard::LevelFactor(1)},
        {RadioButton3, wizard::LevelFactor(2)},
        {RadioButton4, wizard::LevelFactor(3)},
    };
    // Both panels play 16-bit samples.
    constexpr int kBits = 16;
    for (const auto& level : levels)
        level.button->setToolTip(QString::fromStdString(corvane::LevelHint(level.factor, kBits)));
}

// --- the break-in history ---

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

void TForm_Main::BeginRunLog() {
    runLog_ = std::make_unique<history::RunRecorder>(HistoryPath);
    runLogOpen_ = true;
    const outputs::Output output = RunOutput();
    runOutputName_ = output.name;
    const history::Instant now = history::Instant::Now();
    const auto length = std::chrono::hours(BreakInHours);
    runLog_->BeginRun(
        {output.name, output.description, "bralo", now.wall,
         now.wall + std::chrono::duration_cast<history::WallTime::duration>(length),
         corvane::DbfsOf(BreakInLevel, std::get<3>(corvane::BreakinArguments(BreakInLevel, true)))},
        now);
    TakeHistoryNotice();
}

void TForm_Main::EndRunLog(history::RunEnd how) {
    if (!runLogOpen_)
        return;
    runLogOpen_ = false;
    runLog_->End(how, history::Instant::Now());
    TakeHistoryNotice();
    ShowBreakInTotal();
}

void TForm_Main::TakeHistoryNotice() {
    if (!runLog_)
        return;
    if (const auto notice = runLog_->TakeNotice()) {
        historyNotice_ = QString::fromStdString(*notice);
        ShowOutputWatch(outputWatch_);
    }
}

QString TForm_Main::TrayToolTip() const {
    return playing::TrayToolTip(outputWatch_.warn, outputNotice_, historyNotice_);
}

void TForm_Main::ShowBreakInTotal() {
    if (!Label_BraloTotal01)
        return;
    history::Options options;
    options.busyTimeout = kTotalReadTimeout;
    const history::Contents contents = history::Read(HistoryPath, options);
    // A run's own output, listed when it began, else the one a run would play to now.
    const long long seconds =
        playing::OutputTotalSeconds(contents, runLogOpen_ ? runOutputName_ : RunOutput().name);
    const QString text = playing::BreakInTotalText(seconds);
    // A history that could not be read says nothing of the speakers' break-in.
    const bool known = contents.status.access != history::Access::kNotKept;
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
    StopAction->setVisible(Timer->isActive() ||
                           LoadFreqLib::fnKalvrenGetOutputState() != KALVREN_OUTPUT_IDLE);
}

void TForm_Main::StopPlaying() {
    if (Timer->isActive())
        ImageButton_BraloStopClick(StopAction);
    else if (GeneratorRunning)
        ImageButton_OverClick(StopAction);
    else
        LoadFreqLib::PlayStop();
    NowPlayingTimerTimer(StopAction);
}

// --- creation ---

void TForm_Main::CreateNowPlayingLine() {
    // In the bottom strip's free space; Resize places it.
    Label_NowPlaying = new QLabel(Panel_win);
    Label_NowPlaying->setObjectName(QStringLiteral("Label_NowPlaying"));
    Label_NowPlaying->setTextFormat(Qt::PlainText);
    Label_NowPlaying->setAccessibleName(tr("Now playing"));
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

void TForm_Main::CreateBreakInTotals() {
    const auto make = [](QWidget* page, const char* name, QPoint pos) {
        auto* label = new QLabel(page);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setGeometry(pos.x(), pos.y(), 390, 0);
        return label;
    };
    // Step 1 below its text, step 5 beside its buttons (ShowBreakInTotal).
    Label_BraloTotal01 = make(Panel_Step01, "Label_BraloTotal01",
                              {Label2->x(), Label2->geometry().bottom() + 1 + 16});
    Label_BraloTotal05 = make(Panel_Step05, "Label_BraloTotal05", {Label10->x(), 0});
    ApplyLevelHints();
}
