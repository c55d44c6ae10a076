// The signal generator's handlers: each reads the panel's controls, asks generator.h
// what to do and applies the answer.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>

#include <tuple>

#include "Announce.h"
#include "LoadFreqLib.h"
#include "breakin_signal.h"
#include "generator.h"
#include "mainForm.h"
#include "xComponent.h"

namespace Generator {

void ShowMessageBox(QWidget* parent, MessageKind kind, const QString& text) {
    // Only errors carry an icon; every other kind is shown without one. exec() holds the caller
    // here until the box is closed.
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok, parent);
    box.exec();
}

// Messages go out through this pointer, so pointing it at another function replaces the modal box
// without touching the handlers.
MessageFn ShowMessage = &ShowMessageBox;

}  // namespace Generator

namespace {

// A group's last alternative is also its fallback: with neither WaveType02 nor WaveType03 checked
// the wave is Sine, and with none of dB01, dB02 and dB04 checked the level is dB6. The frequencies
// stay text as typed; DecideStart judges them.
Generator::Settings ReadSettings(const TForm_Main& f) {
    Generator::Settings s;
    s.wave = f.RadioButton_WaveType02->isChecked()   ? Generator::Wave::Triangle
             : f.RadioButton_WaveType03->isChecked() ? Generator::Wave::Square
                                                     : Generator::Wave::Sine;
    s.scanning = f.RadioButton_TestType02->isChecked();
    s.exponential = f.RadioButton_Scan02->isChecked();
    s.level = f.RadioButton_dB01->isChecked()   ? Generator::Level::dB0
              : f.RadioButton_dB02->isChecked() ? Generator::Level::dB3
              : f.RadioButton_dB04->isChecked() ? Generator::Level::dB12
                                                : Generator::Level::dB6;
    s.loop = f.RadioButton_RepeatYes->isChecked();
    s.freq = f.Edit_Freq->text();
    s.freqFrom = f.Edit_FreqFrom->text();
    s.freqTo = f.Edit_FreqTo->text();
    return s;
}

}  // namespace

void TForm_Main::ImageButton_FreqClick(QObject* Sender) {
    Q_UNUSED(Sender);
    // The old signal stops before the new settings are judged, so a rejected setting leaves
    // silence and GeneratorRunning false.
    LoadFreqLib::PlayStop();
    GeneratorRunning = false;

    const Generator::StartDecision d = Generator::DecideStart(ReadSettings(*this));
    // Applied before the outcome is looked at, so the loop buttons change even when the start is
    // then refused.
    if (d.forceLoopOff) {
        RadioButton_RepeatYes->setChecked(false);
        RadioButton_RepeatNo->setChecked(true);
    }
    switch (d.outcome) {
        case Generator::StartDecision::Outcome::InvalidSetting:
            Generator::ShowMessage(this, Generator::MessageKind::Plain, d.message);
            return;
        case Generator::StartDecision::Outcome::ConversionError:
            Generator::ShowMessage(this, Generator::MessageKind::Error, d.message);
            return;
        case Generator::StartDecision::Outcome::Play:
            break;
    }

    // While this is set, a click on a wave or test type runs this handler again with the new
    // settings.
    GeneratorRunning = true;
    const Generator::EngineCall& c = d.call;
    // std::apply hands these to the engine by position, so their order must match its parameters.
    const corvane::StartArguments call{
        c.nWaveType, c.nSeconds,   c.nRateIndex, c.nBitsPerSample,  c.nChannelCount, c.bLoop,
        c.dLevel,    c.nSweepMode, c.nFrequency, c.nStartFrequency, c.nEndFrequency, c.pfnProgress};
    if (std::apply(LoadFreqLib::fnKalvrenCreateAndPlay, call) == 0)
        ShowPlaying(corvane::SignalOfStartCall(call));
}

void TForm_Main::ImageButton_OverClick(QObject* Sender) {
    Q_UNUSED(Sender);
    GeneratorRunning = false;
    LoadFreqLib::PlayStop();
}

void TForm_Main::ShowFrequencyWarning() {
    const QString text = Generator::FrequencyWarningText(ReadSettings(*this));
    // Left of Start, below the loop group, wherever the layout has put them.
    const QRect loop = GroupBox4->geometry();
    // With the loop group's left at 10 and Start at x = 300, the label begins at 19 and is 300 - 8
    // - 19 = 273 wide.
    const int left = loop.left() + 9;
    const int width = ImageButton_Freq->x() - 8 - left;
    SetAnnouncedText(Label_FreqWarning, text);
    // QRect's bottom() is the last row inside: a group at y = 100, 50 high, gives 149, so the
    // label starts at 155. The height depends on the text, which must be set first.
    Label_FreqWarning->setGeometry(left, loop.bottom() + 1 + 5, width,
                                   Label_FreqWarning->heightForWidth(width));
    Label_FreqWarning->setVisible(!text.isEmpty());
}

void TForm_Main::RadioButton_TestType02Click(QObject* Sender) {
    ShowFrequencyWarning();
    const bool scanning = RadioButton_TestType02->isChecked();
    Panel_FreqScan->setVisible(scanning);
    Panel_FreqOne->setVisible(RadioButton_TestType01->isChecked());
    GroupBox_Scan->setVisible(scanning);
    if (GeneratorRunning)
        ImageButton_FreqClick(Sender);
}

namespace {

void ApplyWaveChoice(TForm_Main& f, bool sine) {
    const Generator::WaveChoiceEffect e = Generator::EffectOfWaveChoice(sine);
    (e.checkLevel == Generator::Level::dB6 ? f.RadioButton_dB03 : f.RadioButton_dB04)
        ->setChecked(true);
    f.RadioButton_dB03->setText(e.dB03Caption);
    f.RadioButton_dB04->setText(e.dB04Caption);
    // ReadSettings takes a checked button even when it is disabled, so disabling RepeatYes alone
    // would not end the loop.
    if (e.checkRepeatNo)
        f.RadioButton_RepeatNo->setChecked(true);
    f.RadioButton_RepeatYes->setEnabled(e.repeatYesEnabled);
}

}  // namespace

void TForm_Main::RadioButton_WaveType01Click(QObject* Sender) {
    // The level and loop buttons change first, because the warning and the restart both read them
    // back.
    ApplyWaveChoice(*this, true);
    ShowFrequencyWarning();
    if (GeneratorRunning)
        ImageButton_FreqClick(Sender);
}

void TForm_Main::RadioButton_WaveType02Click(QObject* Sender) {
    // Only "not sine" matters here; ReadSettings tells triangle from square by the buttons.
    ApplyWaveChoice(*this, false);
    ShowFrequencyWarning();
    if (GeneratorRunning)
        ImageButton_FreqClick(Sender);
}
