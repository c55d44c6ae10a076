/*
 * Runs the measurement window: a sweep or a repeated analysis goes to a worker thread, and its
 * outcome returns to the GUI thread as one Done value. StartMeasure and Reanalyse read the
 * widgets, RunOnWorker starts the thread, and Apply joins it, updates shown_ and redraws the
 * plots. In shown_ the current measurement has an empty name and stands first; named entries are
 * overlays. A second thread reads the history for the compare list. The threads touch no widget
 * themselves: they post calls to the GUI thread, and stop_ is the one member the sweep reads while
 * it runs.
 */
#include "measure_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSizeGrip>
#include <QStandardPaths>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "Announce.h"
#include "SkinPicture.h"
#include "history.h"
#include "kalvren.h"
#include "keep.h"
#include "make_controls.h"
#include "measure_export.h"
#include "outputs.h"
#include "plot_canvas.h"
#include "plot_paint.h"
#include "sound_output.h"
#include "xComponent.h"

namespace {

// The skin's colours (resources/skin/generate_skin.cpp) and its caption strip's height.
const QColor kAccent(14, 122, 132);
const QColor kInk(36, 47, 54);
const QColor kLineGrey(128, 128, 128);
// Shared by the layout's top margin, CaptionRect, paintEvent and resizeEvent, so that the drawn
// strip, the area that drags the window and the close button's place agree.
constexpr int kCaptionHeight = 36;

// The files a user takes from a measurement: its summary and its text curves.
bool IsTextFile(const QString& name) {
    // The match is on the name alone and is case-sensitive: "left.txt" passes, "LEFT.TXT" does
    // not.
    return name == QLatin1String("summary.json") || name.endsWith(QLatin1String(".txt"));
}

// The desktop's folder for pictures or documents, made when missing (as the desktop's
// own tools make it): an export is offered there, never loose in the home folder.
QString ExportFolder(QStandardPaths::StandardLocation location) {
    const QString folder = QStandardPaths::writableLocation(location);
    if (!folder.isEmpty() && (QFileInfo(folder).isDir() || QDir().mkpath(folder)))
        return folder;
    // The last resort, when the desktop names no such folder or it cannot be made.
    return QDir::homePath();
}

QLabel* MakeLabel(QWidget* parent, const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, parent);
    // The buddy takes the focus when the label's & shortcut is pressed.
    label->setBuddy(buddy);
    return label;
}

template <typename T>
QComboBox* MakeChoices(QWidget* parent, const char* name, const QString& accessibleName,
                       const std::vector<measure_view::Choice<T>>& choices, T initial) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAccessibleName(accessibleName);
    for (const auto& choice : choices)
        box->addItem(choice.text, QVariant::fromValue(choice.value));
    box->setCurrentIndex(measure_view::IndexOf(choices, initial));
    return box;
}

// A view's page: its own choices above the canvas, when it has any.
QWidget* MakePage(QWidget* parent, TPlotCanvas* canvas, QComboBox* choice, const QString& label) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(4);
    if (choice) {
        auto* row = new QHBoxLayout;
        auto* caption = new QLabel(label, page);
        caption->setBuddy(choice);
        row->addWidget(caption);
        row->addWidget(choice);
        row->addStretch(1);
        column->addLayout(row);
    }
    // The canvas was made with another parent and moves to the page, which owns it from here on.
    // Its stretch of 1 gives it all the height that the row of choices leaves.
    canvas->setParent(page);
    column->addWidget(canvas, 1);
    return page;
}

// These boxes carry no data: RedrawViews tells the choices apart by index, so the order of `texts`
// matters. Index 1 must stay group delay, percent and the right speaker.
QComboBox* MakeModeChoice(QWidget* parent, const char* name, const QString& accessibleName,
                          const QStringList& texts) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAccessibleName(accessibleName);
    box->addItems(texts);
    return box;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // remove() changes the string it is called on, hence the copy. "&Measure" is announced as
    // "Measure".
    button->setAccessibleName(QString(text).remove(QLatin1Char('&')));
    return button;
}

}  // namespace

// Builds the widgets first, then the layout, and connects the signals last. The close button and
// the size grip stay outside the layout; resizeEvent places them. The device boxes and the compare
// list are still empty afterwards, as Refresh fills them when the window is shown.
TMeasureWindow::TMeasureWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("MeasureWindow"));
    setWindowTitle(tr("Measure speakers"));
    setAccessibleName(tr("Measure speakers"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, kInk);
    palette.setColor(QPalette::Highlight, kAccent);
    setPalette(palette);
    setAutoFillBackground(true);
    setMinimumSize(640, 420);
    // The window is still hidden, so Qt holds the resize event back until it is shown. By then
    // CloseButton and grip_ exist, which resizeEvent uses without a check.
    resize(820, 560);

    CloseButton = new TXImageButton(this);
    CloseButton->setObjectName(QStringLiteral("MeasureClose"));
    CloseButton->setPictureMouseLeave(LoadSkinPicture(QStringLiteral(":/skin/close_leave.png")));
    CloseButton->setPictureFileByIndex(TXImageButton::piMouseMove,
                                       QStringLiteral(":/skin/close_move.png"));
    CloseButton->setPictureFileByIndex(TXImageButton::piMouseDown,
                                       QStringLiteral(":/skin/close_down.png"));
    CloseButton->setPictureFileByIndex(TXImageButton::piMask,
                                       QStringLiteral(":/skin/close_mask.png"));
    CloseButton->setAccessibleName(tr("Close"));
    CloseButton->resize(CloseButton->MaskSize());
    connect(CloseButton, &TImage::clicked, this, &QWidget::close);

    Output = new QComboBox(this);
    Output->setObjectName(QStringLiteral("MeasureOutput"));
    Output->setAccessibleName(tr("Output"));
    Input = new QComboBox(this);
    Input->setObjectName(QStringLiteral("MeasureInput"));
    Input->setAccessibleName(tr("Input (microphone)"));
    Level = MakeChoices(this, "MeasureLevel", tr("Sweep level"), measure_view::LevelChoices(),
                        measure::kDefaultLevelDb);
    Length = MakeChoices(this, "MeasureLength", tr("Sweep length"), measure_view::LengthChoices(),
                         measure::kDefaultSeconds);
    Measure = MakeButton(this, "MeasureStart", tr("&Measure"));
    Stop = MakeButton(this, "MeasureStop", tr("&Stop"));
    Stop->setEnabled(false);
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("MeasureProgress"));
    Progress->setAccessibleName(tr("Measurement progress"));
    Progress->setTextVisible(false);
    // Counted in thousandths of the sweep, so the range need not follow the chosen length.
    Progress->setRange(0, 1000);
    Progress->setValue(0);
    Progress->setMaximumHeight(8);
    // The status and verdict lines have no fixed accessible name: a screen reader reads
    // their text, and hears it change (SetAnnouncedText).
    Status = new QLabel(this);
    Status->setObjectName(QStringLiteral("MeasureStatus"));
    // Paths, device names and error texts end up here. As plain text, a "<" in them is shown
    // rather than read as markup.
    Status->setTextFormat(Qt::PlainText);
    Status->setWordWrap(true);
    Status->setText(tr("Place the microphone in front of the speakers, then press Measure."));
    Verdict = new QLabel(this);
    Verdict->setObjectName(QStringLiteral("MeasureVerdict"));
    Verdict->setTextFormat(Qt::PlainText);
    Verdict->setWordWrap(true);
    Verdict->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Has to follow setTextInteractionFlags, which sets a focus policy itself: for text selectable
    // by keyboard that is ClickFocus, and Tab would then skip the label.
    Verdict->setFocusPolicy(Qt::TabFocus);
    QFont verdictFont = Verdict->font();
    verdictFont.setBold(true);
    Verdict->setFont(verdictFont);
    Verdict->hide();

    Views = new QTabWidget(this);
    Views->setObjectName(QStringLiteral("MeasureViews"));
    Views->setAccessibleName(tr("Views"));
    Views->setDocumentMode(true);
    ResponsePlot = new TPlotCanvas(Views, tr("Frequency response"));
    PhasePlot = new TPlotCanvas(Views, tr("Phase"));
    ImpulsePlot = new TPlotCanvas(Views, tr("Impulse response"));
    DistortionPlot = new TPlotCanvas(Views, tr("Harmonic distortion"));
    DecayPlot = new TPlotCanvas(Views, tr("Cumulative spectral decay"));
    PhaseMode = MakeModeChoice(Views, "MeasurePhaseMode", tr("Phase or group delay"),
                               {tr("Phase (°)"), tr("Group delay (ms)")});
    DistortionUnit = MakeModeChoice(Views, "MeasureDistortionUnit", tr("Distortion unit"),
                                    {tr("dB against the fundamental"), tr("%")});
    DecaySpeaker =
        MakeModeChoice(Views, "MeasureDecaySpeaker", tr("Speaker"), {tr("Left"), tr("Right")});
    // A sixth tab, the break-in run's, takes its place after these.
    Views->addTab(MakePage(Views, ResponsePlot, nullptr, {}), tr("&Response"));
    Views->addTab(MakePage(Views, PhasePlot, PhaseMode, tr("S&how:")), tr("P&hase"));
    Views->addTab(MakePage(Views, ImpulsePlot, nullptr, {}), tr("&Impulse"));
    Views->addTab(MakePage(Views, DistortionPlot, DistortionUnit, tr("&Unit:")), tr("&Distortion"));
    Views->addTab(MakePage(Views, DecayPlot, DecaySpeaker, tr("Spea&ker:")), tr("Deca&y"));
    Smoothing = MakeChoices(this, "MeasureSmoothing", tr("Smoothing"),
                            measure_view::SmoothingChoices(), measure::kDefaultSmoothing);
    Earlier = new QListWidget(this);
    Earlier->setObjectName(QStringLiteral("MeasureEarlier"));
    Earlier->setAccessibleName(tr("Earlier measurements to compare"));
    Earlier->setFixedWidth(230);
    Earlier->setWordWrap(true);
    ExportPicture = MakeButton(this, "MeasureExportPng", tr("Export &picture…"));
    ExportFiles = MakeButton(this, "MeasureExportFiles", tr("Export &text files…"));
    ExportPicture->setEnabled(false);
    ExportFiles->setEnabled(false);
    grip_ = new QSizeGrip(this);
    grip_->setAccessibleName(tr("Resize"));

    // Below the caption strip, which paintEvent draws.
    auto* root = new QVBoxLayout(this);
    // The layout starts 44 pixels down: 36 for the caption strip and 8 of air.
    root->setContentsMargins(12, kCaptionHeight + 8, 12, 8);
    root->setSpacing(6);
    auto* devices = new QHBoxLayout;
    devices->addWidget(MakeLabel(this, tr("&Output:"), Output));
    devices->addWidget(Output, 3);
    devices->addSpacing(8);
    devices->addWidget(MakeLabel(this, tr("&Input:"), Input));
    devices->addWidget(Input, 3);
    root->addLayout(devices);
    auto* run = new QHBoxLayout;
    run->addWidget(MakeLabel(this, tr("&Level:"), Level));
    run->addWidget(Level);
    run->addSpacing(8);
    run->addWidget(MakeLabel(this, tr("S&weep:"), Length));
    run->addWidget(Length);
    run->addStretch(1);
    run->addWidget(Measure);
    run->addWidget(Stop);
    root->addLayout(run);
    root->addWidget(Progress);
    root->addWidget(Status);
    root->addWidget(Verdict);
    auto* middle = new QHBoxLayout;
    middle->addWidget(Views, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(MakeLabel(this, tr("Co&mpare with:"), Earlier));
    side->addWidget(Earlier, 1);
    middle->addLayout(side);
    root->addLayout(middle, 1);
    auto* view = new QHBoxLayout;
    view->addWidget(MakeLabel(this, tr("Smoo&thing:"), Smoothing));
    view->addWidget(Smoothing);
    view->addStretch(1);
    view->addWidget(ExportPicture);
    view->addWidget(ExportFiles);
    // Keeps the export buttons clear of the size grip, which lies over the bottom right corner.
    view->addSpacing(14);
    root->addLayout(view);

    // The close button stands first on screen but last for Tab: the choices come first.
    setTabOrder(ExportFiles, CloseButton);

    // Connected only now that the boxes have their first values, so that filling them did not
    // start an analysis.
    connect(Measure, &QPushButton::clicked, this, &TMeasureWindow::StartMeasure);
    connect(Stop, &QPushButton::clicked, this, &TMeasureWindow::StopMeasure);
    connect(Smoothing, &QComboBox::currentIndexChanged, this, &TMeasureWindow::Reanalyse);
    connect(Earlier, &QListWidget::itemChanged, this, &TMeasureWindow::Reanalyse);
    for (QComboBox* mode : {PhaseMode, DistortionUnit, DecaySpeaker})
        connect(mode, &QComboBox::currentIndexChanged, this, &TMeasureWindow::RedrawViews);
    connect(ExportPicture, &QPushButton::clicked, this, &TMeasureWindow::SaveImage);
    connect(ExportFiles, &QPushButton::clicked, this, &TMeasureWindow::SaveFiles);
    // Gives each canvas its view of no measurement, so that none is painted before it has one.
    RedrawViews();
}

// Both threads hold `this`, and a std::thread destroyed while joinable ends the program, so both
// are joined here. stop_ is set first, or the join would last as long as the rest of the sweep.
// Calls they have posted but that have not run are dropped by Qt with the object.
TMeasureWindow::~TMeasureWindow() {
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
    if (earlierReader_.joinable())
        earlierReader_.join();
}

// Lists the outputs and inputs afresh and starts a new read of the history. The chosen names are
// taken before the boxes are cleared and selected again afterwards. A device that has gone is not
// found, and the box stays on its first entry.
void TMeasureWindow::Refresh() {
    const QString output = Output->currentData().toString();
    const QString input = Input->currentData().toString();
    Output->clear();
    for (const SoundOutput::MenuEntry& entry :
         SoundOutput::MenuEntries(outputs::List(std::chrono::milliseconds(1000)), QString())) {
        Output->addItem(entry.text, entry.name);
        Output->setItemData(Output->count() - 1, make_controls::PlainToolTip(entry.name),
                            Qt::ToolTipRole);
    }
    Input->clear();
    // The empty name stands for the default input. StartMeasure passes it on as it is and skips
    // the check that the input exists.
    Input->addItem(tr("Default input"), QString());
    const outputs::Listing inputs =
        outputs::List(std::chrono::milliseconds(1000), outputs::Direction::kInputs);
    for (const outputs::Output& in : inputs.outputs) {
        // A device without a description is listed by its name, so no entry is blank. The data is
        // the name in either case, since that is what a session is given.
        QString text = QString::fromStdString(in.description.empty() ? in.name : in.description);
        if (in.isMonitor)
            text += tr(" (monitor)");
        Input->addItem(text, QString::fromStdString(in.name));
        Input->setItemData(Input->count() - 1,
                           make_controls::PlainToolTip(QString::fromStdString(in.name)),
                           Qt::ToolTipRole);
    }
    SelectOutput(output);
    SelectInput(input);

    ListEarlier();
}

// Starts the thread that reads the history, at most one at a time. A call during a read only sets
// earlierDue_, and ShowEarlier then reads once more, so a row written after the running read began
// is still found. However many calls come meanwhile, one further read serves them all.
void TMeasureWindow::ListEarlier() {
    if (readingEarlier_) {
        earlierDue_ = true;
        return;
    }
    readingEarlier_ = true;
    earlierDue_ = false;
    // Assigning to a std::thread that is still joinable would end the program. readingEarlier_
    // prevents it, as ShowEarlier clears it only after the join. The path and the locale are taken
    // here, on the GUI thread, and copied into the thread.
    earlierReader_ = std::thread([this, path = history::DefaultPath(), locale = QLocale::system()] {
        std::vector<measure_view::Earlier> earlier = measure_view::EarlierMeasurements(
            history::Read(path).measurements, locale, measure_view::kEarlierListed);
        QMetaObject::invokeMethod(
            this,
            [this, earlier = std::move(earlier)]() mutable { ShowEarlier(std::move(earlier)); },
            Qt::QueuedConnection);
    });
}

// Runs on the GUI thread with what the reader found. The join is short, because posting this call
// was the thread's last step.
void TMeasureWindow::ShowEarlier(std::vector<measure_view::Earlier> earlier) {
    earlierReader_.join();
    readingEarlier_ = false;
    // Filling the list would otherwise send itemChanged for the items, and each would ask
    // Reanalyse for a new analysis.
    const QSignalBlocker block(Earlier);
    // Ticks are collected now, not when the read began, so one set in the meantime survives. They
    // are matched by directory, because rows can shift and labels need not be unique.
    QStringList checked;
    for (int i = 0; i < Earlier->count(); ++i) {
        if (Earlier->item(i)->checkState() == Qt::Checked)
            checked << Earlier->item(i)->data(Qt::UserRole).toString();
    }
    Earlier->clear();
    for (const measure_view::Earlier& one : earlier) {
        // The current measurement is plotted already and is not offered as its own overlay.
        if (one.directory == currentDir_)
            continue;
        // Constructed with the list as its parent, the item appends itself and belongs to the
        // list; clear() deletes it. UserRole holds the directory and the role after it the legend
        // name, as Reanalyse reads them.
        auto* item = new QListWidgetItem(one.label, Earlier);
        item->setData(Qt::UserRole, one.directory);
        item->setData(Qt::UserRole + 1, one.name);
        item->setToolTip(make_controls::PlainToolTip(one.directory));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(checked.contains(one.directory) ? Qt::Checked : Qt::Unchecked);
    }
    emit earlierListed();
    if (earlierDue_)
        ListEarlier();
}

// Selects the entry whose data is `name`. When there is none, the selection stays as it was and
// the result is false.
bool TMeasureWindow::SelectOutput(const QString& name) {
    const int index = Output->findData(name);
    if (index >= 0)
        Output->setCurrentIndex(index);
    return index >= 0;
}

bool TMeasureWindow::SelectInput(const QString& name) {
    const int index = Input->findData(name);
    if (index >= 0)
        Input->setCurrentIndex(index);
    return index >= 0;
}

void TMeasureWindow::SelectLength(double seconds) {
    // A length that is not offered selects the first: 5.0 gives the 3 s entry, 12.0 its own.
    Length->setCurrentIndex(measure_view::IndexOf(measure_view::LengthChoices(), seconds));
}

// Locks what a sweep depends on. Smoothing and the compare list stay usable: a change there during
// the sweep is noted in reanalyseDue_ and carried out when Apply ends.
void TMeasureWindow::SetBusy(bool busy) {
    Measure->setEnabled(!busy);
    Stop->setEnabled(busy);
    Output->setEnabled(!busy);
    Input->setEnabled(!busy);
    Level->setEnabled(!busy);
    Length->setEnabled(!busy);
    emit measuring(busy);
    // Disabling Measure takes the keyboard focus from it. On Stop, the space bar can end the sweep
    // at once.
    if (busy)
        Stop->setFocus(Qt::OtherFocusReason);
}

// Runs `work` on the worker thread and posts its result to Apply on the GUI thread. `work` must
// not touch widgets and should copy what it needs. The join covers a finished thread not yet
// joined, since assigning over a joinable one would end the program.
void TMeasureWindow::RunOnWorker(std::function<Done()> work) {
    if (worker_.joinable())
        worker_.join();
    // Both flags are set before the thread starts. Cleared inside it, stop_ could wipe out a Stop
    // pressed just after the start.
    finished_ = false;
    stop_ = false;
    worker_ = std::thread([this, work = std::move(work)] {
        Done done = work();
        QMetaObject::invokeMethod(
            this, [this, done = std::move(done)]() mutable { Apply(std::move(done)); },
            Qt::QueuedConnection);
    });
}

// Checks in turn that no work is running, that the engine is idle and that there is a place to
// keep the result. Then it copies the settings out of the widgets and hands the sweep to the
// worker. A refusal comes before SetBusy, so the controls stay as they were.
void TMeasureWindow::StartMeasure() {
    if (Busy())
        return;
    // The engine plays one signal: a generator signal or a break-in run would be cut off.
    if (kalvren_output_state() != KALVREN_OUTPUT_IDLE) {
        SetAnnouncedText(Status,
                         tr("Something is playing: stop the generator or the break-in run first."));
        return;
    }
    const QString root = measure_view::MeasurementsRoot(history::DefaultPath());
    if (root.isEmpty()) {
        SetAnnouncedText(Status, tr("There is no place to keep measurements: HOME is not set."));
        return;
    }
    measure::Settings settings;
    settings.levelDb = Level->currentData().toDouble();
    settings.seconds = Length->currentData().toDouble();
    settings.smoothing = Smoothing->currentData().toInt();
    const std::string output = Output->currentData().toString().toStdString();
    const std::string input = Input->currentData().toString().toStdString();
    const QString dir = measure_view::MeasurementDirectory(root, QDateTime::currentDateTime());
    // Checked before the sweep, which is not played for nothing. A measurements folder
    // not there yet is made only once there is a measurement to keep (and privately, as
    // the history makes its own): a stopped sweep leaves nothing behind.
    const std::string bad =
        QFileInfo(root).isDir() ? measure::CheckTarget(dir.toStdString()) : std::string();
    if (!bad.empty()) {
        SetAnnouncedText(
            Status, tr("The measurement could not be kept: %1.").arg(QString::fromStdString(bad)));
        return;
    }
    Progress->setValue(0);
    SetAnnouncedText(Status, tr("Measuring…"));
    currentOutput_ = Output->currentText();
    currentDate_ = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    SetBusy(true);
    // Everything is captured by value, as the widgets may not be read from the worker. Each early
    // return hands Apply a Done that tells how far it came: a status other than kDone, then
    // keepError, and only with neither of them a directory and a view.
    RunOnWorker([this, settings, output, input, root, dir] {
        Done shown;
        shown.measured = true;
        // Fails with the status of a failed recording, so EndText words it: for an input "mic1",
        // "The input could not record: no input is named mic1. Choose another input."
        if (!input.empty() && !outputs::InputExists(input)) {
            shown.result.status = measure::SessionStatus::kInputFailed;
            shown.result.error = "no input is named " + input;
            return shown;
        }
        shown.result = measure::RunSession(
            {settings, output, input, nullptr}, [this] { return stop_.load(); },
            [this](double played, double total) {
                // Posted, since this runs in the course of the worker's session and widgets belong
                // to the GUI thread. The numbers are copied, as the call outlives this one.
                QMetaObject::invokeMethod(
                    this,
                    [this, played, total] {
                        // 4 of 9 seconds gives 1000 * 4 / 9, so 444 of the bar's 1000. A total of
                        // 0 leaves the bar empty instead of dividing by it.
                        Progress->setValue(total > 0 ? static_cast<int>(1000 * played / total) : 0);
                        Status->setText(measure_view::ProgressText(played, total));
                    },
                    Qt::QueuedConnection);
            });
        if (shown.result.status != measure::SessionStatus::kDone)
            return shown;
        // The history's own directory may be made here first: private, as the history
        // makes it, and not with the umask's mode that mkpath gives.
        if (const auto why = history::MakePrivateDirectories(root.toStdString())) {
            shown.keepError = QString::fromStdString(*why);
            return shown;
        }
        const measure::Kept kept =
            measure::KeepMeasurement(dir.toStdString(), shown.result, input,
                                     {output.empty() ? "default" : output, !output.empty()});
        // The view is made only once the files are written, so a measurement that could not be
        // kept is not plotted either. The empty name marks it as the current one.
        if (!kept.written) {
            shown.keepError = QString::fromStdString(kept.error);
        } else {
            shown.directory = dir;
            shown.views.push_back(measure_figures::MakeMeasured(
                shown.result.analysis, shown.result.setup.settings, QString(), dir));
        }
        // Asked apart from `written`: the files can be in place while the history cannot be
        // written. Apply then adds the notice to the "Kept in" line.
        if (kept.history.access != history::Access::kWritable)
            shown.historyNotice = QString::fromStdString(history::Notice(kept.history));
        return shown;
    });
}

void TMeasureWindow::StopMeasure() {
    // Only asks: RunSession sees the flag through its callback, and the controls are freed when
    // Apply gets the result.
    stop_ = true;
}

// Analyses the current measurement and the ticked ones again from their folders, with the chosen
// smoothing. While work runs it only notes the wish, and Apply calls it again at its end, so
// several changes in between cost one analysis with the last values.
void TMeasureWindow::Reanalyse() {
    if (Busy()) {
        reanalyseDue_ = true;
        return;
    }
    reanalyseDue_ = false;
    const int smoothing = Smoothing->currentData().toInt();
    std::vector<std::pair<QString, QString>> earlier;  // name, directory
    for (int i = 0; i < Earlier->count(); ++i) {
        const QListWidgetItem* item = Earlier->item(i);
        if (item->checkState() == Qt::Checked)
            earlier.emplace_back(item->data(Qt::UserRole + 1).toString(),
                                 item->data(Qt::UserRole).toString());
    }
    const QString current = currentDir_;
    // With nothing to analyse no thread is started; the plots are emptied directly.
    if (current.isEmpty() && earlier.empty()) {
        shown_.clear();
        RedrawViews();
        return;
    }
    SetAnnouncedText(Status, tr("Analysing…"));
    // Takes no `this`, so it cannot reach the window's state while the GUI thread changes it.
    RunOnWorker([current, earlier, smoothing] {
        Done done;
        done.directory = current;
        // The current measurement goes first in `views`. Apply relies on that when it looks at the
        // front entry for an empty name.
        if (!current.isEmpty()) {
            done.result = measure::Reanalyze(current.toStdString(), smoothing, {}, nullptr);
            if (done.result.status == measure::SessionStatus::kDone) {
                done.views.push_back(measure_figures::MakeMeasured(
                    done.result.analysis, done.result.setup.settings, QString(), current));
            }
        }
        for (const auto& [name, dir] : earlier) {
            measure::SessionResult result =
                measure::Reanalyze(dir.toStdString(), smoothing, {}, nullptr);
            if (result.status == measure::SessionStatus::kDone) {
                done.views.push_back(measure_figures::MakeMeasured(
                    result.analysis, result.setup.settings, name, dir));
            }
            // Moved only after MakeMeasured has used it. Failed results are passed on too, because
            // Apply names them in the status line.
            done.earlier.emplace_back(name, std::move(result));
        }
        return done;
    });
}

// Ends both kinds of work, told apart by done.measured. A sweep that failed or was not kept leaves
// currentDir_, shown_ and the verdict alone, so the previous measurement stays on screen. A kept
// one replaces the unnamed entry, and a repeated analysis replaces the whole of shown_.
void TMeasureWindow::Apply(Done done) {
    if (worker_.joinable())
        worker_.join();
    finished_ = true;
    SetBusy(false);
    Progress->setValue(0);
    const measure::SessionResult& result = done.result;
    bool kept = false;
    if (done.measured) {
        if (result.status != measure::SessionStatus::kDone) {
            SetAnnouncedText(Status, measure_view::EndText(result.status, result.error));
        } else if (!done.keepError.isEmpty()) {
            SetAnnouncedText(Status,
                             tr("The measurement could not be kept: %1.").arg(done.keepError));
        } else {
            kept = true;
            currentDir_ = done.directory;
            // The new measurement first; the overlays ticked stay.
            std::vector<measure_figures::Measured> next = std::move(done.views);
            // The previous current measurement is the entry without a name and is dropped here;
            // the named overlays move over behind the new one.
            for (measure_figures::Measured& m : shown_) {
                if (!m.name.isEmpty())
                    next.push_back(std::move(m));
            }
            shown_ = std::move(next);
            SetAnnouncedText(Status, tr("Kept in %1").arg(currentDir_) +
                                         (done.historyNotice.isEmpty()
                                              ? QString()
                                              : QStringLiteral(". ") + done.historyNotice));
            // Set only by a new measurement. The lines are kept because RedrawViews puts them into
            // the plots' summary after each later change too.
            verdictLines_ = measure_view::VerdictLines(result.verdict);
            SetAnnouncedText(Verdict, verdictLines_.join(QLatin1Char('\n')));
            Verdict->setVisible(true);
            // Comes after currentDir_ is set, so that ShowEarlier leaves out the new measurement
            // and can offer the one it replaced.
            Refresh();
        }
    } else {
        std::vector<measure_figures::Measured> next = std::move(done.views);
        // The measurement shown stays when it could not be analysed again.
        const bool currentAgain = !next.empty() && next.front().name.isEmpty();
        // Applies when a current measurement exists but came back without a view. Its old entry
        // goes back to the front: with old entries [current, A] and a new result [A, B], shown_
        // becomes [current, A, B].
        if (!currentDir_.isEmpty() && !currentAgain && !shown_.empty() &&
            shown_.front().name.isEmpty())
            next.insert(next.begin(), std::move(shown_.front()));
        shown_ = std::move(next);
        QStringList problems;
        for (const auto& [name, earlier] : done.earlier) {
            if (earlier.status != measure::SessionStatus::kDone)
                problems << name + QStringLiteral(": ") + QString::fromStdString(earlier.error);
        }
        SetAnnouncedText(
            Status, problems.isEmpty()
                        ? (currentDir_.isEmpty() ? QString() : tr("Kept in %1").arg(currentDir_))
                        : tr("Cannot compare with %1").arg(problems.join(QStringLiteral("; "))));
    }
    ExportPicture->setEnabled(!shown_.empty());
    ExportFiles->setEnabled(!currentDir_.isEmpty());
    RedrawViews();
    if (done.measured)
        emit measurementFinished(kept);
    // Last, because Reanalyse turns back while work is running and would otherwise start from
    // entries not yet updated. It may start the worker again before this call returns.
    if (reanalyseDue_)
        Reanalyse();
}

// Rebuilds all five views from shown_, whichever tab is open, so that changing tabs needs no work.
// The span only looks at shown_, which must not change before the last view is built.
void TMeasureWindow::RedrawViews() {
    using namespace measure_figures;
    const std::span<const Measured> shown(shown_);
    const QString summary = Summary(verdictLines_, shown);
    const auto set = [&](TPlotCanvas* canvas, plot::View view) {
        // Each view comes in by value, gets the common summary and is moved on into its canvas.
        view.summary = summary;
        canvas->SetView(std::move(view));
    };
    set(ResponsePlot, ResponseView(shown));
    set(PhasePlot,
        measure_figures::PhaseView(
            shown, PhaseMode->currentIndex() == 1 ? PhaseMode::kGroupDelay : PhaseMode::kPhase));
    set(ImpulsePlot, ImpulseView(shown));
    set(DistortionPlot, measure_figures::DistortionView(shown, DistortionUnit->currentIndex() == 1
                                                                   ? DistortionUnit::kPercent
                                                                   : DistortionUnit::kDb));
    set(DecayPlot, DecayView(shown, DecaySpeaker->currentIndex() == 1 ? measure::Channel::kRight
                                                                      : measure::Channel::kLeft));
}

TPlotCanvas* TMeasureWindow::CurrentPlot() const {
    // Must stand in the order in which the constructor adds the tabs. A tab beyond these five, or
    // an index of -1 for no tab, falls back to the response plot.
    TPlotCanvas* const all[] = {ResponsePlot, PhasePlot, ImpulsePlot, DistortionPlot, DecayPlot};
    const int index = Views->currentIndex();
    return index >= 0 && index < static_cast<int>(std::size(all)) ? all[index] : ResponsePlot;
}

// Draws the current plot with a title above it into an image with `scale` pixels for each unit on
// screen. The title's height decides the image's, so the text is measured first and the real image
// is made after that.
QImage TMeasureWindow::Picture(qreal scale) const {
    const TPlotCanvas* canvas = CurrentPlot();
    const plot::Fonts fonts = canvas->Fonts();
    QString title;
    if (!shown_.empty()) {
        const measure::Settings& s = shown_.front().settings;
        // An overlay's name already holds its date and output, so the date is passed empty when
        // one stands first.
        const bool current = shown_.front().name.isEmpty();
        title = measure_export::PictureTitle(
            Views->tabText(Views->currentIndex()).remove(QLatin1Char('&')),
            current ? currentOutput_ : shown_.front().name, current ? currentDate_ : QString(),
            s.seconds, s.levelDb, Smoothing->currentData().toInt());
    }
    // The title wraps over the picture's width; the view keeps the size it has on screen.
    const QSize size = canvas->size();
    QImage image(QSize(1, 1), QImage::Format_ARGB32);
    image.setDevicePixelRatio(scale);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    const QRectF titleRect = QFontMetricsF(fonts.title, &image)
                                 .boundingRect(QRectF(8, 8, size.width() - 16, 1e5), flags, title);
    // For a canvas of 560 by 300 and a title ending at 25.4, top is 26 + 8 = 34. The image is then
    // 560 by 334 units, or 1120 by 668 pixels at a scale of 2.
    const int top = static_cast<int>(std::ceil(titleRect.bottom())) + 8;
    image = QImage(QSize(size.width(), size.height() + top) * scale, QImage::Format_ARGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(fonts.title);
    p.setPen(kInk);
    // Uses the same width and flags as the measuring above, or the lines could break elsewhere.
    // The extra unit of height guards the last line against rounding.
    p.drawText(QRectF(8, 8, size.width() - 16, titleRect.height() + 1), flags, title);
    // A margin all round, as on paper.
    plot::PaintView(p, canvas->View(), QRectF(8, top, size.width() - 16, size.height() - 8), fonts);
    return image;
}

// Offers a free name in the pictures folder, built from the measurement's directory and the tab's
// name without its & mark. A cancelled dialog returns an empty path and changes nothing.
void TMeasureWindow::SaveImage() {
    const QString offered = measure_export::DefaultPath(
        ExportFolder(QStandardPaths::PicturesLocation),
        shown_.empty() ? currentDir_ : shown_.front().directory,
        Views->tabText(Views->currentIndex()).remove(QLatin1Char('&')).toLower(),
        QStringLiteral("png"), [](const QString& path) { return QFileInfo::exists(path); });
    const QString path = QFileDialog::getSaveFileName(this, tr("Export the picture"), offered,
                                                      tr("PNG pictures (*.png)"));
    if (path.isEmpty())
        return;
    // Twice the pixels of the view on screen: sharp on a 200 % screen and in print.
    if (!Picture(2.0).save(path, "PNG"))
        SetAnnouncedText(Status, tr("%1 could not be written.").arg(path));
    else
        SetAnnouncedText(Status, tr("The picture is in %1").arg(path));
}

void TMeasureWindow::SaveFiles() {
    const auto exists = [](const QString& path) { return QFileInfo::exists(path); };
    const QString offered =
        measure_export::DefaultPath(ExportFolder(QStandardPaths::DocumentsLocation), currentDir_,
                                    QStringLiteral("text"), QString(), exists);
    // The user names a new folder for the files, never files mixed into or over what an
    // existing folder holds: a name taken already becomes the next free one.
    QString target =
        QFileDialog::getSaveFileName(this, tr("Export the text files as a folder"), offered,
                                     QString(), nullptr, QFileDialog::DontConfirmOverwrite);
    if (target.isEmpty())
        return;
    // The dialog was told not to ask about overwriting, so a taken name is resolved here. mkdir
    // makes just the last folder and fails when its parent is missing.
    target = measure_export::FreeName(target, exists, true);
    if (!QDir().mkdir(target)) {
        SetAnnouncedText(Status, tr("%1 cannot be made.").arg(target));
        return;
    }
    QStringList failed;
    const QDir from(currentDir_);
    for (const QString& name : from.entryList(QDir::Files)) {
        if (!IsTextFile(name))
            continue;
        // QFile::copy does not overwrite and returns false on failure. The loop goes on after one,
        // so the other files are still copied and the status line names those that failed.
        if (!QFile::copy(from.filePath(name), QDir(target).filePath(name)))
            failed << name;
        // A speaker's response is also written as .frd, the name loudspeaker design
        // programs look for; its lines ("* " comments, then frequency, dB, phase) are theirs.
        if (name == QLatin1String("left.txt") || name == QLatin1String("right.txt")) {
            // "left.txt" gives "left.frd", a second copy with the same content beside the first.
            const QString frd = QFileInfo(name).completeBaseName() + QStringLiteral(".frd");
            if (!QFile::copy(from.filePath(name), QDir(target).filePath(frd)))
                failed << frd;
        }
    }
    SetAnnouncedText(Status, failed.isEmpty()
                                 ? tr("The text files are in %1").arg(target)
                                 : tr("Not copied: %1").arg(failed.join(QStringLiteral(", "))));
}

QRect TMeasureWindow::CaptionRect() const {
    return QRect(0, 0, width(), kCaptionHeight);
}

void TMeasureWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The caption strip: the accent mark, the title in the skin's ink, a grey rule.
    p.fillRect(QRect(0, 0, 4, kCaptionHeight), kAccent);
    QFont font = this->font();
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(kInk);
    // The title ends 46 pixels before the right edge, which leaves the close button its place: in
    // a window 820 wide it runs from 14 to 774.
    p.drawText(QRect(14, 0, width() - 60, kCaptionHeight), Qt::AlignVCenter | Qt::AlignLeft,
               windowTitle());
    p.fillRect(QRect(0, kCaptionHeight, width(), 1), kLineGrey);
    // The window's own border, as it has no frame from the window manager.
    p.setPen(kLineGrey);
    p.setBrush(Qt::NoBrush);
    // A pen one pixel wide draws the right and bottom lines one pixel outside the rectangle given,
    // so it is made one smaller to keep them inside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// A press on the caption strip moves the window, as there is no title bar to do it. The window
// system is asked first; where it declines, mouseMoveEvent moves the window itself until the
// button is released.
void TMeasureWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && CaptionRect().contains(event->position().toPoint())) {
        if (windowHandle() && windowHandle()->startSystemMove())
            return;
        dragging_ = true;
        // The pointer's distance from the window's corner, kept for the whole drag: pressed at
        // (500, 310) with the corner at (480, 300) it is (20, 10), and a move to (600, 400) puts
        // the corner at (580, 390).
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TMeasureWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        move(event->globalPosition().toPoint() - dragOffset_);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TMeasureWindow::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

// Places the two widgets outside the layout. The close button keeps 8 pixels from the right edge
// and is centred in the caption strip; the grip fills the bottom right corner and is raised so
// that no other widget covers it.
void TMeasureWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    CloseButton->move(width() - CloseButton->width() - 8,
                      (kCaptionHeight - CloseButton->height()) / 2);
    grip_->move(width() - grip_->sizeHint().width(), height() - grip_->sizeHint().height());
    grip_->resize(grip_->sizeHint());
    grip_->raise();
}

void TMeasureWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, such as after the window was minimised,
    // and needs no new listing. While work runs the boxes are left alone, and a sweep that is kept
    // calls Refresh from Apply.
    if (!event->spontaneous() && !Busy())
        Refresh();
}

void TMeasureWindow::keyPressEvent(QKeyEvent* event) {
    // Escape stops a sweep that plays, else closes the window, as a dialog's would.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (Busy())
            StopMeasure();
        else
            close();
        // The key is used up here; other keys go on to the base class.
        return;
    }
    QWidget::keyPressEvent(event);
}

void TMeasureWindow::closeEvent(QCloseEvent* event) {
    // Closing while the sweep plays stops it: nothing plays on with no window to stop it.
    StopMeasure();
    QWidget::closeEvent(event);
}
