/*
 * Turns the panel's settings into an engine call, a refusal with its message, or a warning line,
 * without touching a control. DecideStart is the main path: it fills the codes and durations
 * first, checks the frequency texts through ToInt and completes the call only when all of them
 * convert. FrequencyWarningText reads the same settings but judges only the form of signal in use.
 * The functions here keep no state between calls.
 */
#include "generator.h"

#include <limits>

#include "frequency_warning.h"
#include "generator_defaults.h"
#include "kalvren.h"

namespace Generator {

int WaveTypeCode(Wave wave) {
    switch (wave) {
        case Wave::Sine:
            return KALVREN_WAVE_SINE;
        case Wave::Square:
            return KALVREN_WAVE_SQUARE;
        case Wave::Triangle:
            return KALVREN_WAVE_TRIANGLE;
    }
    // Reached only by a value outside the enumerators, which then counts as a sine.
    return KALVREN_WAVE_SINE;
}

std::optional<int> ToInt(QStringView text) {
    const QStringView t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    if (i == t.size())
        return std::nullopt;
    // Accumulate as a negative number so that INT_MIN, which has no positive twin, fits.
    constexpr long long kMin = std::numeric_limits<int>::min();
    constexpr long long kMax = std::numeric_limits<int>::max();
    long long value = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // The text "-12" gives -1, then -12. Checking the range after each digit also keeps a long
        // run of digits from overflowing the wider type.
        value = value * 10 - (c - u'0');
        if (value < kMin)
            return std::nullopt;
    }
    // "2147483648" passes the loop as -2147483648 but has no positive int, so only here is it
    // refused.
    if (!negative) {
        if (-value > kMax)
            return std::nullopt;
        value = -value;
    }
    return static_cast<int>(value);
}

QString ConversionErrorText(const QString& text) {
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

StartDecision DecideStart(const Settings& s) {
    StartDecision d;
    EngineCall& c = d.call;
    c.nWaveType = WaveTypeCode(s.wave);
    // The exports' nSweepMode codes are the named API's first three sweeps.
    c.nSweepMode = !s.scanning     ? KALVREN_SWEEP_NONE
                   : s.exponential ? KALVREN_SWEEP_EXP
                                   : KALVREN_SWEEP_LINEAR;
    c.nSeconds = s.scanning ? corvane::kSweepSeconds : corvane::kToneSeconds;
    d.forceLoopOff = s.wave != Wave::Sine;
    c.bLoop = (s.loop && !d.forceLoopOff) ? 1 : 0;

    // Returns a copy of d as filled so far; a caller must not use its call unless the outcome is
    // Play.
    auto reject = [&d](StartDecision::Outcome outcome, QString message) {
        d.outcome = outcome;
        d.message = std::move(message);
        return d;
    };

    // Only the texts of the chosen form are checked here, which gives them a message that names
    // the field.
    if (!s.scanning) {
        if (!ToInt(s.freq)) {
            return reject(
                StartDecision::Outcome::InvalidSetting,
                QStringLiteral("Set up error for the single frequency, it should be an integer"));
        }
    } else {
        if (!ToInt(s.freqFrom)) {
            return reject(
                StartDecision::Outcome::InvalidSetting,
                QStringLiteral("The start frequency setting up error, it should be an integer"));
        }
        if (!ToInt(s.freqTo)) {
            return reject(
                StartDecision::Outcome::InvalidSetting,
                QStringLiteral("The ending frequency setting up error, it should be an integer"));
        }
    }

    c.dLevel = LevelFactor(s.level);

    // All three texts are converted, in panel order, whatever the form of signal: a
    // leftover text of the other form stops the start with the conversion error.
    int* const targets[] = {&c.nFrequency, &c.nStartFrequency, &c.nEndFrequency};
    const QString* const texts[] = {&s.freq, &s.freqFrom, &s.freqTo};
    // With a single tone of "1000" and a leftover "abc" in freqFrom, the check above passes and
    // the second turn returns a ConversionError that quotes 'abc'.
    for (int k = 0; k < 3; ++k) {
        const std::optional<int> v = ToInt(*texts[k]);
        if (!v)
            return reject(StartDecision::Outcome::ConversionError, ConversionErrorText(*texts[k]));
        *targets[k] = *v;
    }

    c.nRateIndex = *corvane::RateIndexOfHertz(corvane::kDefaultRate);
    c.nBitsPerSample = corvane::kDefaultBits;
    c.nChannelCount = corvane::kDefaultChannels;
    c.pfnProgress = nullptr;
    d.outcome = StartDecision::Outcome::Play;
    return d;
}

QString FrequencyWarningText(const Settings& s) {
    // The form not in use gets 0 in place of its text, so a leftover "abc" there does not suppress
    // the warning.
    const std::optional<int> tone = s.scanning ? 0 : ToInt(s.freq);
    const std::optional<int> from = s.scanning ? ToInt(s.freqFrom) : 0;
    const std::optional<int> to = s.scanning ? ToInt(s.freqTo) : 0;
    if (!tone || !from || !to)
        return {};
    const auto warning = corvane::WarnOfFrequency(WaveTypeCode(s.wave), corvane::kDefaultRate,
                                                  s.scanning, *tone, *from, *to);
    if (!warning)
        return {};
    const QString words = QString::fromStdString(warning->words);
    if (s.scanning)
        return QStringLiteral("The scan from %1 to %2 Hz %3.").arg(*from).arg(*to).arg(words);
    return QStringLiteral("%1 Hz %2.").arg(*tone).arg(words);
}

// For a sine checkRepeatNo is false, so the loop choice is left as it stands; the other waves
// check No and disable Yes.
WaveChoiceEffect EffectOfWaveChoice(bool sine) {
    if (sine) {
        return {Level::dB6, QStringLiteral("-6dB(Prefered)"), QStringLiteral("-12dB"), true, false};
    }
    return {Level::dB12, QStringLiteral("-6dB"), QStringLiteral("-12dB(Prefered)"), false, true};
}

}  // namespace Generator
