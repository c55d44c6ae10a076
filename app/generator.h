// The signal generator's decisions as plain functions of the panel's settings, so that
// what a click sends to the engine can be checked without a window. GeneratorPanel's
// handlers (generatorPanel.cpp) only read the controls, call these and apply the result.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

#include "kalvren.h"
#include "levels.h"

class QWidget;

namespace Generator {

// The three wave buttons, in the panel's order.
enum class Wave { Sine, Triangle, Square };

// What the panel shows when Start is clicked.
struct Settings {
    Wave wave = Wave::Sine;
    bool scanning = false;     // "Scanning signal" rather than "Single Frequency"
    bool exponential = false;  // "Exponential scan" rather than "Linear Scan"
    Level level = Level::dB6;
    bool loop = true;  // "Yes" of "Playing is a loop"
    QString freq = QStringLiteral("1000");
    QString freqFrom = QStringLiteral("20");
    QString freqTo = QStringLiteral("20000");
};

// The twelve arguments of fnKalvrenCreateAndPlay, in their order.
struct EngineCall {
    int nWaveType = 0;
    int nSeconds = 0;
    int nRateIndex = 0;
    int nBitsPerSample = 0;
    int nChannelCount = 0;
    int bLoop = 0;
    double dLevel = 0.0;
    int nSweepMode = 0;
    int nFrequency = 0;
    int nStartFrequency = 0;
    int nEndFrequency = 0;
    KalvrenProgressFn pfnProgress = nullptr;

    bool operator==(const EngineCall&) const = default;
};

// The outcome of a Start click.
struct StartDecision {
    enum class Outcome {
        Play,             // call the engine with `call`
        InvalidSetting,   // show `message` in a plain box; nothing plays
        ConversionError,  // show `message` as an error report; nothing plays
    };
    Outcome outcome = Outcome::Play;
    QString message;
    EngineCall call;
    // Triangle and square never loop: the panel checks "No" before anything is validated,
    // so this holds whatever the outcome.
    bool forceLoopOff = false;
};

// Wave-type code sent to the engine. The engine synthesizes a square for code 1 and a
// triangle for code 2, so each button sends the code of the shape its caption names.
int WaveTypeCode(Wave wave);

// Strict text-to-integer rule of the frequency fields: surrounding white space is
// ignored, then an optional '+' or '-' and one or more ASCII decimal digits, with a value
// that fits in a signed 32-bit integer. Anything else (empty text, "1k", "0x10", "1.5",
// "1 000") does not convert.
std::optional<int> ToInt(QStringView text);

// The error report of a text that does not convert: "'abc' is not a valid integer value".
QString ConversionErrorText(const QString& text);

// The decision of the Start button for the given settings.
StartDecision DecideStart(const Settings& settings);

// The line beside the frequency fields for the settings shown: what the frequency of the
// chosen form of signal plays like at the generator's rate when not as asked (silent,
// aliased), in the command-line tool's words; empty when it plays as asked or its text
// is not a number yet. It warns and never refuses: the start plays what it always did.
QString FrequencyWarningText(const Settings& settings);

// What choosing a waveform does to the level and loop buttons: the preferred level moves
// with the waveform (-6 dB for the sine wave, -12 dB for triangle and square).
struct WaveChoiceEffect {
    Level checkLevel;
    QString dB03Caption;
    QString dB04Caption;
    bool repeatYesEnabled;
    bool checkRepeatNo;
};
WaveChoiceEffect EffectOfWaveChoice(bool sine);

// How the handlers show a message: ShowMessageBox, a QMessageBox (generatorPanel.cpp),
// unless a test has put in its own, which records the text instead of blocking in a
// modal box.
enum class MessageKind { Plain, Error };
using MessageFn = void (*)(QWidget* parent, MessageKind kind, const QString& text);
MessageFn& MessageShower();
void ShowMessageBox(QWidget* parent, MessageKind kind, const QString& text);

}  // namespace Generator
