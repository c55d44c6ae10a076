// The generator's start decision and text-to-integer rule, without a window.
#include <gtest/gtest.h>

#include <optional>

#include "generator.h"
#include "test_generator_calls.h"

namespace {

using Generator::DecideStart;
using Generator::EngineCall;
using Generator::Level;
using Generator::Settings;
using Generator::StartDecision;
using Generator::Wave;
using Outcome = StartDecision::Outcome;

// The three texts are compared whole with the decision's message, so a test that gets the right
// outcome but names the wrong field still fails.
const QString kSingleMessage =
    QStringLiteral("Set up error for the single frequency, it should be an integer");
const QString kStartMessage =
    QStringLiteral("The start frequency setting up error, it should be an integer");
const QString kEndMessage =
    QStringLiteral("The ending frequency setting up error, it should be an integer");

using gentest::Call;

// Everything but the two scan flags keeps its default. Scanning alone raises the expected length
// from 2 to 20 seconds and sets the sweep mode: 1 for linear, 2 for exponential.
Settings Scanning(bool exponential) {
    Settings s;
    s.scanning = true;
    s.exponential = exponential;
    return s;
}

// Leaves the loop at its default, which is on: the sine rows expect loop 1. A loop of 0 in a
// triangle or square row therefore comes from the decision, not from the input. The level reaches
// the call as a factor: 0dB gives 1.0, -3dB gives 0.5 and -12dB gives 0.125.
Settings WithWave(Wave w, Level l) {
    Settings s;
    s.wave = w;
    s.level = l;
    return s;
}

// The loop is switched off by the settings here, so the call carries loop 0 while forceLoopOff
// stays false. That flag reports only a loop the waveform rules out.
Settings NoLoop() {
    Settings s;
    s.loop = false;
    return s;
}

// The texts go in exactly as typed, with spaces, signs or letters, because trimming and conversion
// are part of what is tested. Their order is single, start, end, the same as the last three
// arguments of Call.
Settings WithFreqs(const QString& f, const QString& from, const QString& to) {
    Settings s;
    s.freq = f;
    s.freqFrom = from;
    s.freqTo = to;
    return s;
}

// One accepted setting with the full call it must produce. forceLoopOff is kept apart from the
// call's own loop value, since a loop of 0 may also be the user's choice.
struct PlayCase {
    const char* name;
    Settings settings;
    EngineCall expected;
    bool forceLoopOff;
};

// Each row pins the whole call, including values the chosen form does not use: a single tone still
// carries 20 and 20000 as its scan limits, and a scan still carries 1000. All three texts must
// therefore convert before anything plays.
TEST(GeneratorDecision, AcceptedSettingsGiveTheEngineCall) {
    const PlayCase cases[] = {
        {"initial settings", Settings{}, Call(0, 2, 1, 0.25, 0, 1000, 20, 20000), false},
        {"linear scan", Scanning(false), Call(0, 20, 1, 0.25, 1, 1000, 20, 20000), false},
        {"exponential scan", Scanning(true), Call(0, 20, 1, 0.25, 2, 1000, 20, 20000), false},
        {"exponential chosen but single frequency",
         [] {
             // Exponential without scanning must change nothing: the call keeps sweep mode 0 and 2
             // seconds, just like the initial settings.
             Settings s;
             s.exponential = true;
             return s;
         }(),
         Call(0, 2, 1, 0.25, 0, 1000, 20, 20000), false},
        {"sine without loop", NoLoop(), Call(0, 2, 0, 0.25, 0, 1000, 20, 20000), false},
        {"triangle at its preferred level", WithWave(Wave::Triangle, Level::dB12),
         Call(2, 2, 0, 0.125, 0, 1000, 20, 20000), true},
        {"square at 0dB", WithWave(Wave::Square, Level::dB0),
         Call(1, 2, 0, 1.0, 0, 1000, 20, 20000), true},
        {"sine at -3dB", WithWave(Wave::Sine, Level::dB3), Call(0, 2, 1, 0.5, 0, 1000, 20, 20000),
         false},
        {"sine at -12dB", WithWave(Wave::Sine, Level::dB12),
         Call(0, 2, 1, 0.125, 0, 1000, 20, 20000), false},
        {"no range check on the frequencies", WithFreqs("0", "-5", "+96000"),
         Call(0, 2, 1, 0.25, 0, 0, -5, 96000), false},
        {"surrounding spaces are ignored", WithFreqs(" 440 ", "\t30", "15000 "),
         Call(0, 2, 1, 0.25, 0, 440, 30, 15000), false},
    };
    for (const PlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StartDecision d = DecideStart(c.settings);
        // On an unexpected refusal the decision's message is printed, which tells which text was
        // turned down. EXPECT rather than ASSERT lets the remaining checks and rows run.
        EXPECT_EQ(d.outcome, Outcome::Play) << d.message.toStdString();
        EXPECT_EQ(d.call, c.expected);
        EXPECT_EQ(d.forceLoopOff, c.forceLoopOff);
    }
}

// InvalidSetting goes with a bad text in the chosen form and has a fixed message per field.
// ConversionError goes with a bad text in the form not chosen and quotes that text.
struct RejectCase {
    const char* name;
    Settings settings;
    Outcome outcome;
    QString message;
};

// The rows fix the order of checks. The chosen form's texts come first, start before end, and the
// first bad one ends the decision. Only then do the leftover texts count: with a good single
// frequency, "abc" and "def" give the error for 'abc' alone.
TEST(GeneratorDecision, RejectedSettingsGiveOneMessage) {
    auto single = [](QString f, QString from, QString to) {
        Settings s = WithFreqs(f, from, to);
        return s;
    };
    // Takes the same three texts as the helper above but turns scanning on, so the same bad text
    // moves between the two kinds of refusal: "1k" as the single frequency is InvalidSetting there
    // and ConversionError here.
    auto scan = [](QString f, QString from, QString to) {
        Settings s = WithFreqs(f, from, to);
        s.scanning = true;
        return s;
    };
    const RejectCase cases[] = {
        {"single frequency '1k'", single("1k", "20", "20000"), Outcome::InvalidSetting,
         kSingleMessage},
        {"single frequency emptied", single("", "20", "20000"), Outcome::InvalidSetting,
         kSingleMessage},
        {"single frequency wrong, scan texts wrong too", single("x", "y", "z"),
         Outcome::InvalidSetting, kSingleMessage},
        {"both scan texts wrong: only the start message", scan("1000", "a", "b"),
         Outcome::InvalidSetting, kStartMessage},
        {"scan end wrong", scan("1000", "20", "20k"), Outcome::InvalidSetting, kEndMessage},
        {"scan texts wrong, single frequency chosen and fine: conversion error of the first",
         single("1000", "abc", "def"), Outcome::ConversionError,
         "'abc' is not a valid integer value"},
        {"scan end left wrong", single("1000", "20", "2e4"), Outcome::ConversionError,
         "'2e4' is not a valid integer value"},
        {"single text left wrong while scanning", scan("1k", "20", "20000"),
         Outcome::ConversionError, "'1k' is not a valid integer value"},
        {"the error names the text as typed", single("1000", " 0x10 ", "20000"),
         Outcome::ConversionError, "' 0x10 ' is not a valid integer value"},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StartDecision d = DecideStart(c.settings);
        EXPECT_EQ(d.outcome, c.outcome);
        // The comparison covers the quoted text too: ' 0x10 ' must keep its outer spaces, although
        // conversion ignores them.
        EXPECT_EQ(d.message, c.message);
    }
}

TEST(GeneratorDecision, TriangleAndSquareForceNoLoopEvenWhenRejected) {
    for (Wave w : {Wave::Triangle, Wave::Square}) {
        SCOPED_TRACE(static_cast<int>(w));
        Settings s = WithWave(w, Level::dB12);
        // The bad single frequency forces a refusal, which shows that forceLoopOff is set whether
        // or not a tone will play. A caller may thus act on the flag before looking at the
        // outcome.
        s.freq = "1k";
        const StartDecision d = DecideStart(s);
        EXPECT_EQ(d.outcome, Outcome::InvalidSetting);
        EXPECT_TRUE(d.forceLoopOff);
    }
}

// Every text a user may leave in the single-frequency field, and in the end field of a
// scan: it converts to a defined value or is refused with the field's message.
TEST(GeneratorDecision, BadInputIsRefusedOrConvertedByTheDefinedRule) {
    // Far too many digits for an int; the text must be refused, not cut short or wrapped.
    const QString longText(300, u'7');
    struct Input {
        const char* name;
        QString text;
        // Empty means the text is refused. Otherwise this is the exact number that must reach the
        // engine call, negative values and both ends of the int range included.
        std::optional<int> value;
    };
    const Input inputs[] = {
        {"empty", "", std::nullopt},
        {"spaces only", "   ", std::nullopt},
        {"unit suffix", "1k", std::nullopt},
        {"letters", "abc", std::nullopt},
        {"negative", "-5", -5},
        {"beyond 32 bits", "99999999999", std::nullopt},
        {"explicit plus", "+12", 12},
        {"hexadecimal", "0x10", std::nullopt},
        {"300 digits", longText, std::nullopt},
        {"300 letters", QString(300, u'a'), std::nullopt},
        {"decimal point", "1.5", std::nullopt},
        {"inner space", "1 000", std::nullopt},
        {"sign alone", "-", std::nullopt},
        {"two signs", "--5", std::nullopt},
        {"sign after space", " -7", -7},
        {"leading zeros", "007", 7},
        {"largest", "2147483647", 2147483647},
        {"one past largest", "2147483648", std::nullopt},
        {"smallest", "-2147483648", -2147483647 - 1},
        {"one past smallest", "-2147483649", std::nullopt},
        {"full-width digits", QString::fromUtf8("\xEF\xBC\x91\xEF\xBC\x92"), std::nullopt},
        {"Arabic-Indic digits", QString::fromUtf8("\xD9\xA1\xD9\xA2"), std::nullopt},
        {"embedded NUL", QString("12") + QChar(0) + "3", std::nullopt},
    };
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        // The rule is checked by itself first, then through both forms below, so a failure shows
        // whether the conversion or the decision is at fault.
        EXPECT_EQ(Generator::ToInt(in.text), in.value);

        Settings single;
        single.freq = in.text;
        const StartDecision d1 = DecideStart(single);
        Settings scan;
        scan.scanning = true;
        // Only the end text is replaced. The start keeps its valid default, so a refusal can only
        // carry the end field's message.
        scan.freqTo = in.text;
        const StartDecision d2 = DecideStart(scan);
        if (in.value) {
            EXPECT_EQ(d1.outcome, Outcome::Play);
            EXPECT_EQ(d1.call.nFrequency, *in.value);
            EXPECT_EQ(d2.outcome, Outcome::Play);
            EXPECT_EQ(d2.call.nEndFrequency, *in.value);
        } else {
            EXPECT_EQ(d1.outcome, Outcome::InvalidSetting);
            EXPECT_EQ(d1.message, kSingleMessage);
            EXPECT_EQ(d2.outcome, Outcome::InvalidSetting);
            EXPECT_EQ(d2.message, kEndMessage);
        }
    }
}

// The line beside the frequency fields: the generator's 48 kHz makes 24000 Hz its half
// rate. Only the chosen form's texts count, and a text that is no number yet says
// nothing (the start's own message tells of it). A warned setting still plays.
TEST(GeneratorDecision, FrequencyWarningsAtTheGeneratorsRate) {
    struct Case {
        Wave wave;
        bool scanning;
        const char* freq;
        const char* from;
        const char* to;
        // Compared in full, numbers included. The heard frequency of an aliased tone is its
        // distance from the sample rate: for 30000 Hz, 48000 - 30000 = 18000 Hz.
        const char* line;  // "" for none
    } const cases[] = {
        {Wave::Sine, false, "1000", "20", "20000", ""},
        {Wave::Sine, false, "24000", "20", "20000",
         "24000 Hz is exactly half the sample rate (24000 Hz at 48000 Hz); a sine there plays "
         "silent, every sample on a zero crossing."},
        {Wave::Square, false, "24000", "20", "20000", ""},
        {Wave::Sine, false, " 30000 ", "20", "20000",
         "30000 Hz is above half the sample rate (24000 Hz at 48000 Hz); it plays aliased, heard "
         "at 18000 Hz."},
        {Wave::Sine, false, "0", "20", "20000",
         "0 Hz is no tone; a sine there plays silent, a flat line."},
        {Wave::Square, false, "+0", "20", "20000",
         "0 Hz is no tone; a square there plays silent, a constant offset."},
        {Wave::Triangle, false, "-5", "20", "20000",
         "-5 Hz is no tone; a triangle there plays silent."},
        {Wave::Sine, false, "1k", "20", "20000", ""},
        // The other form's leftover text is not read.
        {Wave::Sine, false, "1000", "20", "90000", ""},
        {Wave::Sine, true, "0", "20", "20000", ""},
        {Wave::Sine, true, "1000", "20", "30000",
         "The scan from 20 to 30000 Hz goes above half the sample rate (24000 Hz at 48000 Hz); "
         "that part plays aliased."},
        {Wave::Triangle, true, "1000", "30000", "", ""},
    };
    for (const Case& c : cases) {
        Settings s;
        s.wave = c.wave;
        s.scanning = c.scanning;
        s.freq = QString::fromUtf8(c.freq);
        s.freqFrom = QString::fromUtf8(c.from);
        s.freqTo = QString::fromUtf8(c.to);
        SCOPED_TRACE(s.freq.toStdString() + " " + s.freqFrom.toStdString() + ":" +
                     s.freqTo.toStdString());
        EXPECT_EQ(QString::fromUtf8(c.line), Generator::FrequencyWarningText(s));
        // Only warned rows must play. Rows without a line prove nothing about the start: "1k" and
        // the empty scan end get no warning, yet the decision refuses them.
        if (*c.line != '\0') {
            EXPECT_EQ(Outcome::Play, DecideStart(s).outcome);
        }
    }
}

// The argument is true for a sine and false for the other waveforms. The preferred mark moves
// between the two captions together with the level to check, so both captions are tested in each
// state.
TEST(GeneratorDecision, PreferredLevelMovesWithTheWaveform) {
    const Generator::WaveChoiceEffect sine = Generator::EffectOfWaveChoice(true);
    EXPECT_EQ(sine.checkLevel, Level::dB6);
    EXPECT_EQ(sine.dB03Caption, "-6dB(Prefered)");
    EXPECT_EQ(sine.dB04Caption, "-12dB");
    EXPECT_TRUE(sine.repeatYesEnabled);
    EXPECT_FALSE(sine.checkRepeatNo);

    const Generator::WaveChoiceEffect other = Generator::EffectOfWaveChoice(false);
    EXPECT_EQ(other.checkLevel, Level::dB12);
    EXPECT_EQ(other.dB03Caption, "-6dB");
    EXPECT_EQ(other.dB04Caption, "-12dB(Prefered)");
    // Repeat is disabled and its No choice checked for the waveforms whose loop DecideStart forces
    // off, so the panel and the engine call agree.
    EXPECT_FALSE(other.repeatYesEnabled);
    EXPECT_TRUE(other.checkRepeatNo);
}

}  // namespace
