// The signal generator's panel (Panel_Generator): its controls, whether the generator
// runs, and the handlers that read the controls, ask generator.h what to do and apply
// the answer.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "now_playing.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class TXImageButton;

class GeneratorPanel : public QWidget {
    Q_OBJECT

  public:
    // Tells the window what was just started (nothing: unknown), for its now-playing line.
    using ShowPlayingFn = std::function<void(std::optional<corvane::PlayingSignal>)>;

    // Creates the panel's controls, connected, in the content area `parent`.
    GeneratorPanel(QWidget* parent, ShowPlayingFn showPlaying);

    // The generator was started and not stopped since.
    bool Running() const { return running_; }

    void ImageButton_FreqClick(QObject* Sender = nullptr);  // start
    void ImageButton_OverClick(QObject* Sender = nullptr);  // stop
    void RadioButton_WaveType01Click(QObject* Sender = nullptr);
    void RadioButton_WaveType02Click(QObject* Sender = nullptr);
    void RadioButton_TestType02Click(QObject* Sender = nullptr);
    // Shows, or hides, the line that warns of a frequency the settings shown would play
    // silent or aliased, and tells a screen reader when its words change. Placed from
    // Start and the loop group, wherever the layout has put them.
    void ShowFrequencyWarning();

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

  private:
    void CreateControls();
    void ConnectHandlers();
    // The level buttons' hints: the peak each gives.
    void ApplyLevelHints();
    // The wave buttons' effect on the level and loop buttons (sine or not).
    void ApplyWaveChoice(bool sine);

    ShowPlayingFn showPlaying_;
    bool running_ = false;
};
