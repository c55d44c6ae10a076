// Which tones and sweeps warn at which rate, and in which words: the one decision the
// command-line tool and the window both show.
#include <gtest/gtest.h>

#include <string>

#include "frequency_warning.h"
#include "kalvren.h"

namespace {

using corvane::FrequencyTrouble;

// These are plain ints, like Case::wave, so a row can also pass a number that stands for no known
// wave, as the "an unknown wave" row does with 6.
constexpr int kSine = KALVREN_WAVE_SINE;
constexpr int kSquare = KALVREN_WAVE_SQUARE;
constexpr int kTriangle = KALVREN_WAVE_TRIANGLE;

// One row of the table: the arguments of one WarnOfFrequency call, in the order it takes them,
// then the answer expected. Rows are filled by position, so swapping two fields of the same type
// would still compile and quietly change what each row tests.
struct Case {
    const char* what;
    int wave;
    // In Hz. Half of it is the limit, and the words give that half rounded down: 11025 shows as
    // 5512, while the heard frequency folds about the whole rate, 11025 - 6000 = 5025. A rate of 0
    // counts as unknown and expects no warning, even for a 30000 Hz tone.
    long long rate;
    // Picks which of the next fields count: start and end when true, frequency when false. Some
    // rows put a troublesome value in the unused fields, such as an end of 90000 on a 1000 Hz
    // tone, to show that it is ignored.
    bool sweep;
    // In Hz, and frequency may be negative: a sine at -30000 folds like 30000, to 48000 - 30000 =
    // 18000. Either end of a sweep can be the one that goes too high, as in the row falling from
    // 40000 to 20.
    long long frequency, start, end;
    std::optional<FrequencyTrouble> trouble;
    const char* words;  // "" with no trouble
};

// The rows sit tightly around the limit: at 48000 Hz a sine of 23999 expects nothing, 24000
// expects silence, and 24001 expects aliasing heard at 48000 - 24001 = 23999.
TEST(FrequencyWarning, SilentAndAliasedTonesAndSweeps) {
    const Case cases[] = {
        {"a tone well inside", kSine, 48000, false, 1000, 20, 20000, std::nullopt, ""},
        {"just below half the rate", kSine, 48000, false, 23999, 0, 0, std::nullopt, ""},
        {"a sine at half of 48 kHz", kSine, 48000, false, 24000, 0, 0, FrequencyTrouble::kSilent,
         "is exactly half the sample rate (24000 Hz at 48000 Hz); a sine there plays silent, "
         "every sample on a zero crossing"},
        {"a sine at half of 44.1 kHz", kSine, 44100, false, 22050, 0, 0, FrequencyTrouble::kSilent,
         "is exactly half the sample rate (22050 Hz at 44100 Hz); a sine there plays silent, "
         "every sample on a zero crossing"},
        // Sampled at their peaks there, a square and a triangle alternate and play.
        {"a square at half the rate", kSquare, 48000, false, 24000, 0, 0, std::nullopt, ""},
        {"a triangle at half the rate", kTriangle, 48000, false, 24000, 0, 0, std::nullopt, ""},
        {"one hertz above half the rate", kSine, 48000, false, 24001, 0, 0,
         FrequencyTrouble::kAliased,
         "is above half the sample rate (24000 Hz at 48000 Hz); it plays aliased, heard at "
         "23999 Hz"},
        {"30 kHz at 48 kHz", kSine, 48000, false, 30000, 0, 0, FrequencyTrouble::kAliased,
         "is above half the sample rate (24000 Hz at 48000 Hz); it plays aliased, heard at "
         "18000 Hz"},
        {"folded about the next multiple of the rate", kSquare, 44100, false, 50000, 0, 0,
         FrequencyTrouble::kAliased,
         "is above half the sample rate (22050 Hz at 44100 Hz); it plays aliased, heard at "
         "5900 Hz"},
        {"an odd rate's half rounds down", kSine, 11025, false, 6000, 0, 0,
         FrequencyTrouble::kAliased,
         "is above half the sample rate (5512 Hz at 11025 Hz); it plays aliased, heard at "
         "5025 Hz"},
        {"a triangle has no one aliased frequency", kTriangle, 48000, false, 30000, 0, 0,
         FrequencyTrouble::kAliased,
         "is above half the sample rate (24000 Hz at 48000 Hz); it plays aliased"},
        {"a sine at 0 Hz", kSine, 48000, false, 0, 20, 20000, FrequencyTrouble::kSilent,
         "is no tone; a sine there plays silent, a flat line"},
        {"a square at 0 Hz", kSquare, 48000, false, 0, 20, 20000, FrequencyTrouble::kSilent,
         "is no tone; a square there plays silent, a constant offset"},
        {"a triangle at 0 Hz", kTriangle, 48000, false, 0, 20, 20000, FrequencyTrouble::kSilent,
         "is no tone; a triangle there plays silent"},
        {"a triangle below 0 Hz", kTriangle, 48000, false, -100, 0, 0, FrequencyTrouble::kSilent,
         "is no tone; a triangle there plays silent"},
        // A negative sine or square is its positive twin turned over.
        {"a negative sine", kSine, 48000, false, -1000, 0, 0, std::nullopt, ""},
        {"a negative sine above half the rate", kSine, 48000, false, -30000, 0, 0,
         FrequencyTrouble::kAliased,
         "is above half the sample rate (24000 Hz at 48000 Hz); it plays aliased, heard at "
         "18000 Hz"},
        {"a sweep reaching half the rate", kSine, 48000, true, 0, 20, 24000, std::nullopt, ""},
        {"a sweep going above", kSine, 48000, true, 1000, 20, 30000, FrequencyTrouble::kAliased,
         "goes above half the sample rate (24000 Hz at 48000 Hz); that part plays aliased"},
        {"a falling sweep from above", kTriangle, 22050, true, 1000, 40000, 20,
         FrequencyTrouble::kAliased,
         "goes above half the sample rate (11025 Hz at 22050 Hz); that part plays aliased"},
        {"a sweep's leftover tone is not read", kSine, 48000, true, 0, 20, 20000, std::nullopt, ""},
        {"a tone's leftover sweep is not read", kSine, 48000, false, 1000, 20, 90000, std::nullopt,
         ""},
        {"noise has no frequency", KALVREN_WAVE_PINK_NOISE, 48000, false, 0, 0, 0, std::nullopt,
         ""},
        {"an unknown wave", 6, 48000, false, 0, 0, 0, std::nullopt, ""},
        {"an unknown rate", kSine, 0, false, 30000, 0, 0, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // All rows share the assertions below, so a failure needs this name to show which row it
        // came from.
        SCOPED_TRACE(c.what);
        const auto warning =
            corvane::WarnOfFrequency(c.wave, c.rate, c.sweep, c.frequency, c.start, c.end);
        // This has to be an ASSERT: the lines below dereference both optionals, and a mismatch
        // would leave one of them empty. It also ends the test, so later rows do not run.
        ASSERT_EQ(c.trouble.has_value(), warning.has_value());
        if (!warning)
            continue;
        EXPECT_EQ(*c.trouble, warning->trouble);
        EXPECT_EQ(c.words, warning->words);
    }
}

}  // namespace
