// The choice of sound output: the "Sound output" menu of the tray icon (and of a right
// click on the bottom strip's speaker icon), the saved choice and the notice when it is
// gone. The decisions come from sound_output.h, the outputs from outputs.h.
#include <QActionGroup>
#include <QMenu>
#include <QSettings>
#include <QSystemTrayIcon>

#include <cstdio>

#include "LoadFreqLib.h"
#include "generatorPanel.h"
#include "mainForm.h"
#include "make_controls.h"
#include "settings_file.h"
#include "sound_output.h"
#include "wizardPanel.h"
#include "xComponent.h"

namespace {

constexpr const char* kOutputKey = "output/name";
constexpr const char* kOutputDescriptionKey = "output/description";

}  // namespace

QSettings* TForm_Main::Settings() {
    // Made when first needed. QSettings reads its file as it is made, and with a scope
    // rather than a path it would also read the organization's and the system's files,
    // which nothing here checks.
    if (!settings_ && !settingsRefused_) {
        const QString path = settings_file::Path();
        const settings_file::State state = settings_file::Check(path);
        if (settings_file::Usable(state)) {
            settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
        } else {
            settingsRefused_ = true;
            std::fprintf(stderr, "bralo: %s\n",
                         settings_file::Problem(path, state).toLocal8Bit().constData());
        }
    }
    return settings_.get();
}

void TForm_Main::CreateOutputMenu() {
    OutputMenu = new QMenu(tr("Sound output"), this);
    OutputMenu->setObjectName(QStringLiteral("OutputMenu"));
    connect(OutputMenu, &QMenu::aboutToShow, this, [this] { FillOutputMenu(); });
    TrayMenu = new QMenu(this);
    TrayMenu->setObjectName(QStringLiteral("TrayMenu"));
    TrayMenu->addMenu(OutputMenu);
    CoolTrayIcon->setContextMenu(TrayMenu);
    // Without a tray, the same menu from the bottom strip's speaker icon.
    ImageButton_Speaker->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(
        ImageButton_Speaker, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& pos) { OutputMenu->popup(ImageButton_Speaker->mapToGlobal(pos)); });
}

void TForm_Main::ApplySavedOutput() {
    QSettings* const settings = Settings();
    if (!settings)
        return;
    const SoundOutput::Saved saved{settings->value(kOutputKey).toString(),
                                   settings->value(kOutputDescriptionKey).toString()};
    if (saved.name.isEmpty())
        return;
    // Chosen at once, so that a start made before the check below plays there; checked
    // once the window's first frame is on screen, as listing asks the sound server,
    // which may take as long as its limit. The engine refuses a name that is no sound
    // output (a hand-edited settings file may name ALSA's file plugin): the default then
    // plays and the tray says why.
    if (LoadFreqLib::Calls().fnKalvrenSetOutputDevice(saved.name.toUtf8().constData()) != 0) {
        outputNotice_ = SoundOutput::RefusedText(saved, QString::fromUtf8(kalvren_last_error()));
        connect(this, &TForm_Main::firstFrameShown, this, [this] { ShowTrayToolTip(); });
        return;
    }
    currentOutput_ = saved.name;
    connect(this, &TForm_Main::firstFrameShown, this, [this, saved] {
        const SoundOutput::StartChoice choice = SoundOutput::ChooseAtStart(saved, outputs::List());
        if (!choice.missing)
            return;
        LoadFreqLib::Calls().fnKalvrenSetOutputDevice(nullptr);
        currentOutput_.clear();
        outputNotice_ = SoundOutput::MissingText(saved);
        ShowTrayToolTip();
    });
}

void TForm_Main::FillOutputMenu() {
    OutputMenu->clear();
    auto* group = new QActionGroup(OutputMenu);
    group->setExclusive(true);
    for (const SoundOutput::MenuEntry& entry :
         SoundOutput::MenuEntries(outputs::List(), currentOutput_)) {
        // A menu takes "&" for a shortcut mark.
        QAction* action = OutputMenu->addAction(
            QString(entry.text).replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setCheckable(true);
        action->setChecked(entry.checked);
        action->setData(entry.name);
        action->setToolTip(make_controls::PlainToolTip(entry.name));
        group->addAction(action);
        const QString name = entry.name;
        const QString description = entry.description;
        connect(action, &QAction::triggered, this,
                [this, name, description] { ChooseOutput(name, description); });
    }
}

void TForm_Main::ChooseOutput(const QString& name, const QString& description) {
    if (LoadFreqLib::Calls().fnKalvrenSetOutputDevice(name.toUtf8().constData()) != 0)
        return;
    currentOutput_ = name;
    // Saving reads the file again when it has changed since: it must still be one that
    // may be read.
    QSettings* const settings = Settings();
    if (settings && settings_file::Usable(settings_file::Check(settings->fileName()))) {
        settings->setValue(kOutputKey, name);
        settings->setValue(kOutputDescriptionKey, description);
        settings->sync();
    }
    if (!outputNotice_.isEmpty()) {
        outputNotice_.clear();
        ShowTrayToolTip();
    }
    RestartOnNewOutput();
}

void TForm_Main::RestartOnNewOutput() {
    if (wizard_ && wizard_->Running()) {
        wizard_->RestartRun();
    } else if (generator_ && generator_->Running() &&
               LoadFreqLib::Calls().fnKalvrenGetOutputState() != KALVREN_OUTPUT_IDLE) {
        generator_->ImageButton_FreqClick(nullptr);
    }
}
