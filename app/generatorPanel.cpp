/*
 * Builds the generator panel and turns its clicks into engine calls. Handlers keep no copy of the
 * settings: ReadSettings takes them from the controls each time, DecideStart judges them, and an
 * accepted start goes through LoadFreqLib::Calls() to the engine and then to showPlaying_. The
 * choice handlers update the controls and the warning, then restart the sound if running_ is set.
 * That flag is the state they share: a start sets it, and Stop or a rejected start clears it.
 */
#include "generatorPanel.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>

#include <tuple>
#include <utility>

#include "Announce.h"
#include "LoadFreqLib.h"
#include "app_title.h"
#include "breakin_signal.h"
#include "generator.h"
#include "layout.h"
#include "levels.h"
#include "make_controls.h"
#include "xComponent.h"

namespace Generator {

void ShowMessageBox(QWidget* parent, MessageKind kind, const QString& text) {
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok, parent);
    box.exec();
}

MessageFn& MessageShower() {
    static MessageFn shower = &ShowMessageBox;
    return shower;
}

}  // namespace Generator

namespace {

// The last value of each chain is the fallback: with none of the tested buttons checked, the wave
// is the sine and the level -6 dB. The texts are taken as typed, from hidden fields too, because
// DecideStart converts all three.
Generator::Settings ReadSettings(const GeneratorPanel& p) {
    Generator::Settings s;
    s.wave = p.RadioButton_WaveType02->isChecked()   ? Generator::Wave::Triangle
             : p.RadioButton_WaveType03->isChecked() ? Generator::Wave::Square
                                                     : Generator::Wave::Sine;
    s.scanning = p.RadioButton_TestType02->isChecked();
    s.exponential = p.RadioButton_Scan02->isChecked();
    s.level = p.RadioButton_dB01->isChecked()   ? Generator::Level::dB0
              : p.RadioButton_dB02->isChecked() ? Generator::Level::dB3
              : p.RadioButton_dB04->isChecked() ? Generator::Level::dB12
                                                : Generator::Level::dB6;
    s.loop = p.RadioButton_RepeatYes->isChecked();
    s.freq = p.Edit_Freq->text();
    s.freqFrom = p.Edit_FreqFrom->text();
    s.freqTo = p.Edit_FreqTo->text();
    return s;
}

}  // namespace

GeneratorPanel::GeneratorPanel(QWidget* parent, ShowPlayingFn showPlaying)
    : QWidget(parent), showPlaying_(std::move(showPlaying)) {
    setObjectName(QString::fromLatin1(layout::Name(layout::Id::Panel_Generator)));
    setGeometry(layout::Designed(layout::Id::Panel_Generator));
    // Comes first: the two calls after it use the controls through the pointers it sets.
    CreateControls();
    ApplyLevelHints();
    ConnectHandlers();
}

void GeneratorPanel::CreateControls() {
    using namespace make_controls;
    // Radio buttons with the same parent exclude each other in Qt, so each choice needs a group of
    // its own. Placed side by side in one parent, picking a level would uncheck the wave type.
    GroupBox1 = Group(this, "GroupBox1", QStringLiteral("Wave Type"), QRect(22, 12, 550, 43));
    RadioButton_WaveType01 =
        Radio(GroupBox1, "RadioButton_WaveType01", QStringLiteral("Sine Wave"), 9, 18, 76, true);
    RadioButton_WaveType02 =
        Radio(GroupBox1, "RadioButton_WaveType02", QStringLiteral("Triangle Wave"), 108, 18, 106);
    RadioButton_WaveType03 =
        Radio(GroupBox1, "RadioButton_WaveType03", QStringLiteral("Square Wave"), 228, 18, 109);

    GroupBox2 = Group(this, "GroupBox2", QStringLiteral("Form of signal"), QRect(22, 57, 272, 43));
    RadioButton_TestType01 = Radio(GroupBox2, "RadioButton_TestType01",
                                   QStringLiteral("Single Frequency"), 9, 18, 124, true);
    RadioButton_TestType02 =
        Radio(GroupBox2, "RadioButton_TestType02", QStringLiteral("Scanning signal"), 141, 18, 121);

    GroupBox_Scan =
        Group(this, "GroupBox_Scan", QStringLiteral("Scan mode"), QRect(300, 57, 272, 43));
    RadioButton_Scan01 =
        Radio(GroupBox_Scan, "RadioButton_Scan01", QStringLiteral("Linear Scan"), 9, 18, 85, true);
    RadioButton_Scan02 = Radio(GroupBox_Scan, "RadioButton_Scan02",
                               QStringLiteral("Exponential scan"), 114, 18, 118);
    // Hidden to match Single Frequency, which starts checked; RadioButton_TestType02Click shows it
    // for a scan.
    GroupBox_Scan->setVisible(false);

    GroupBox3 =
        Group(this, "GroupBox3", QStringLiteral("Set up Frequency"), QRect(22, 102, 550, 43));
    Panel_FreqOne = Panel(GroupBox3, "Panel_FreqOne", QRect(9, 15, 295, 22));
    Label11 = Label(Panel_FreqOne, "Label11", QStringLiteral("Single Frequency"), {0, 1});
    Edit_Freq = Edit(Panel_FreqOne, "Edit_Freq", QStringLiteral("1000"), {105, 0, 76, 21});
    Edit_Freq->setAccessibleName(tr("Single frequency in Hz"));
    Label13 = Label(Panel_FreqOne, "Label13", QStringLiteral("Hz"), {192, 3});
    Panel_FreqScan = Panel(GroupBox3, "Panel_FreqScan", QRect(0, 15, 379, 22));
    Label12 = Label(Panel_FreqScan, "Label12", QStringLiteral("Scanning signal: From"), {9, 1});
    Edit_FreqFrom = Edit(Panel_FreqScan, "Edit_FreqFrom", QStringLiteral("20"), {132, 0, 76, 21});
    Edit_FreqFrom->setAccessibleName(tr("Scan from, in Hz"));
    Label14 = Label(Panel_FreqScan, "Label14", QStringLiteral("Hz to"), {213, 3});
    Edit_FreqTo = Edit(Panel_FreqScan, "Edit_FreqTo", QStringLiteral("20000"), {243, 0, 76, 21});
    Edit_FreqTo->setAccessibleName(tr("Scan to, in Hz"));
    Label15 = Label(Panel_FreqScan, "Label15", QStringLiteral("Hz"), {321, 3});
    // Both frequency panels start 15 pixels down in GroupBox3, and this one spans x = 0 to 379
    // over the other's 9 to 304, so one of them must be hidden.
    Panel_FreqScan->setVisible(false);

    GroupBox5 =
        Group(this, "GroupBox5", QStringLiteral("Signal intensity"), QRect(22, 147, 550, 43));
    RadioButton_dB01 = Radio(GroupBox5, "RadioButton_dB01", QStringLiteral("0dB"), 9, 18, 67);
    RadioButton_dB02 = Radio(GroupBox5, "RadioButton_dB02", QStringLiteral("-3dB"), 90, 18, 67);
    // No wave handler runs during construction, so this caption and the checked button must equal
    // what EffectOfWaveChoice(true) gives for the sine.
    RadioButton_dB03 =
        Radio(GroupBox5, "RadioButton_dB03", QStringLiteral("-6dB(Prefered)"), 174, 18, 112, true);
    RadioButton_dB04 = Radio(GroupBox5, "RadioButton_dB04", QStringLiteral("-12dB"), 306, 18, 167);

    GroupBox4 = Group(this, "GroupBox4", QStringLiteral("Playing is a loop"),
                      layout::Designed(layout::Id::GroupBox4));
    RadioButton_RepeatYes =
        Radio(GroupBox4, "RadioButton_RepeatYes", QStringLiteral("Yes"), 9, 18, 67, true);
    RadioButton_RepeatNo =
        Radio(GroupBox4, "RadioButton_RepeatNo", QStringLiteral("No"), 90, 18, 67);

    ImageButton_Freq = Button(this, "ImageButton_Freq", "freq", true, tr("Start"));
    ImageButton_Over = Button(this, "ImageButton_Over", "over", true, tr("Stop"));
    // Placed and filled by ShowFrequencyWarning; the one red line of the panel.
    Label_FreqWarning = Label(this, "Label_FreqWarning", QString(), {31, 240});
    QFont warningFont = Label_FreqWarning->font();
    warningFont.setPixelSize(11);
    Label_FreqWarning->setFont(warningFont);
    Label_FreqWarning->setWordWrap(true);
    Label_FreqWarning->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // WindowText is the role a label draws its text in; the changed copy has to be set back to
    // take effect.
    QPalette warningPalette = Label_FreqWarning->palette();
    warningPalette.setColor(QPalette::WindowText, kRed);
    Label_FreqWarning->setPalette(warningPalette);
    Label_FreqWarning->setVisible(false);
}

void GeneratorPanel::ConnectHandlers() {
    using make_controls::OnChosen;
    // A radio button's handler runs for the user's new choice (mouse or keyboard) only;
    // checking one from code does not run the handlers again.
    connect(ImageButton_Freq, &TImage::clicked, this,
            [this] { ImageButton_FreqClick(ImageButton_Freq); });
    connect(ImageButton_Over, &TImage::clicked, this,
            [this] { ImageButton_OverClick(ImageButton_Over); });
    for (QRadioButton* radio : {RadioButton_WaveType01, RadioButton_Scan01, RadioButton_Scan02})
        OnChosen(radio, this, [this, radio] { RadioButton_WaveType01Click(radio); });
    for (QLineEdit* edit : {Edit_Freq, Edit_FreqFrom, Edit_FreqTo}) {
        connect(edit, &QLineEdit::textChanged, this,
                [this, edit] { RadioButton_WaveType01Click(edit); });
    }
    for (QRadioButton* radio : {RadioButton_WaveType02, RadioButton_WaveType03})
        OnChosen(radio, this, [this, radio] { RadioButton_WaveType02Click(radio); });
    // These choices leave the preferred level and the loop buttons alone, so they share the
    // handler that does not call ApplyWaveChoice.
    for (QRadioButton* radio : {RadioButton_TestType01, RadioButton_TestType02,
                                RadioButton_RepeatYes, RadioButton_RepeatNo, RadioButton_dB01,
                                RadioButton_dB02, RadioButton_dB03, RadioButton_dB04})
        OnChosen(radio, this, [this, radio] { RadioButton_TestType02Click(radio); });
}

void GeneratorPanel::ApplyLevelHints() {
    const struct {
        QRadioButton* button;
        Generator::Level level;
    } levels[] = {
        {RadioButton_dB01, Generator::Level::dB0},
        {RadioButton_dB02, Generator::Level::dB3},
        {RadioButton_dB03, Generator::Level::dB6},
        {RadioButton_dB04, Generator::Level::dB12},
    };
    // The generator plays 16-bit samples.
    constexpr int kBits = 16;
    // LevelFactor also supplies dLevel in DecideStart, so a hint describes the factor the engine
    // is sent.
    for (const auto& l : levels) {
        l.button->setToolTip(
            QString::fromStdString(corvane::LevelHint(Generator::LevelFactor(l.level), kBits)));
    }
}

// Starts the sound for the settings now shown; the choice handlers call it too, so it has to cope
// with a sound already playing.
void GeneratorPanel::ImageButton_FreqClick(QObject* Sender) {
    Q_UNUSED(Sender);
    // Stopping before the settings are judged means that a rejected start leaves silence, with
    // running_ false, so later changes do not retry it.
    LoadFreqLib::Calls().PlayStop();
    running_ = false;

    const Generator::StartDecision d = Generator::DecideStart(ReadSettings(*this));
    // The call already has bLoop at 0; this makes the buttons agree with it, even when the start
    // is then rejected.
    if (d.forceLoopOff) {
        RadioButton_RepeatYes->setChecked(false);
        RadioButton_RepeatNo->setChecked(true);
    }
    switch (d.outcome) {
        case Generator::StartDecision::Outcome::InvalidSetting:
            Generator::MessageShower()(window(), Generator::MessageKind::Plain, d.message);
            return;
        case Generator::StartDecision::Outcome::ConversionError:
            Generator::MessageShower()(window(), Generator::MessageKind::Error, d.message);
            return;
        case Generator::StartDecision::Outcome::Play:
            break;
    }

    running_ = true;
    const Generator::EngineCall& c = d.call;
    // std::apply hands these over by position, so the order must be that of CreateAndPlayFn. Most
    // of them are int, and two exchanged ones would still compile.
    const corvane::StartArguments call{
        c.nWaveType, c.nSeconds,   c.nRateIndex, c.nBitsPerSample,  c.nChannelCount, c.bLoop,
        c.dLevel,    c.nSweepMode, c.nFrequency, c.nStartFrequency, c.nEndFrequency, c.pfnProgress};
    // Zero counts as started. The display gets its signal from the same arguments, so it shows
    // what was sent.
    if (std::apply(LoadFreqLib::Calls().fnKalvrenCreateAndPlay, call) == 0)
        showPlaying_(corvane::SignalOfStartCall(call));
}

void GeneratorPanel::ImageButton_OverClick(QObject* Sender) {
    Q_UNUSED(Sender);
    // Without this the next changed setting would start the sound again.
    running_ = false;
    LoadFreqLib::Calls().PlayStop();
}

void GeneratorPanel::ShowFrequencyWarning() {
    const QString text = Generator::FrequencyWarningText(ReadSettings(*this));
    // Left of Start, below the loop group, wherever the layout has put them.
    const QRect loop = GroupBox4->geometry();
    // With the loop group at x = 22 the text starts at 31; a Start button at x = 300 then leaves
    // 300 - 8 - 31 = 261 pixels of width.
    const int left = loop.left() + 9;
    const int width = ImageButton_Freq->x() - 8 - left;
    SetAnnouncedText(Label_FreqWarning, text);
    // QRect::bottom() is the last row inside the group, hence the + 1 before the gap of 5: a group
    // 43 high at y = 192 ends at 234, and the text starts at 240. The height depends on the
    // wrapped text, so the text is set first.
    Label_FreqWarning->setGeometry(left, loop.bottom() + 1 + 5, width,
                                   Label_FreqWarning->heightForWidth(width));
    Label_FreqWarning->setVisible(!text.isEmpty());
}

void GeneratorPanel::RadioButton_TestType02Click(QObject* Sender) {
    ShowFrequencyWarning();
    const bool scanning = RadioButton_TestType02->isChecked();
    Panel_FreqScan->setVisible(scanning);
    Panel_FreqOne->setVisible(RadioButton_TestType01->isChecked());
    GroupBox_Scan->setVisible(scanning);
    if (running_)
        ImageButton_FreqClick(Sender);
}

void GeneratorPanel::ApplyWaveChoice(bool sine) {
    const Generator::WaveChoiceEffect e = Generator::EffectOfWaveChoice(sine);
    (e.checkLevel == Generator::Level::dB6 ? RadioButton_dB03 : RadioButton_dB04)->setChecked(true);
    RadioButton_dB03->setText(e.dB03Caption);
    RadioButton_dB04->setText(e.dB04Caption);
    if (e.checkRepeatNo)
        RadioButton_RepeatNo->setChecked(true);
    // Going back to the sine enables Yes without checking it, so a loop switched off by another
    // wave stays off.
    RadioButton_RepeatYes->setEnabled(e.repeatYesEnabled);
}

// ApplyWaveChoice goes first because the restart reads the level and loop buttons afresh.
void GeneratorPanel::RadioButton_WaveType01Click(QObject* Sender) {
    ApplyWaveChoice(true);
    ShowFrequencyWarning();
    if (running_)
        ImageButton_FreqClick(Sender);
}

// Shared by triangle and square; ReadSettings tells them apart by the checked button.
void GeneratorPanel::RadioButton_WaveType02Click(QObject* Sender) {
    ApplyWaveChoice(false);
    ShowFrequencyWarning();
    if (running_)
        ImageButton_FreqClick(Sender);
}
