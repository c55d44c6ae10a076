// The command line parsed into the engine's signal record, without running anything; and the
// plain helpers beside it: the terminal's lines and the temporary file's name.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "check_steps.h"
#include "commands.h"
#include "corvane_config.h"
#include "kalvren.h"
#include "request.h"
#include "signal_texts.h"
#include "terminal.h"
#include "values.h"
#include "wav_file.h"
#include "words.h"

namespace cli {
namespace {

// Cuts at single spaces, with no quoting: "play --freq 1k" gives three words, two spaces in a row
// give an empty word between them, and a trailing space adds nothing, since the loop ends once
// `at` reaches the end. An empty line gives an empty vector. An argument that itself holds a space
// cannot be written this way; a test that needs one passes the vector itself.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = line.find(' ', at);
        words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return words;
}

// The request of the command a line names (std::get fails the test for another).
template <class CommandRequest>
const CommandRequest& As(const Parsed& parsed) {
    // The optional is dereferenced without a test, so callers assert `request.has_value()` first;
    // on an empty one the behaviour is undefined. The reference points into `parsed`, which must
    // outlive it; a temporary will do within one full expression. Asking for the wrong alternative
    // throws std::bad_variant_access, which gtest reports as a failure of the running test.
    return std::get<CommandRequest>(*parsed.request);
}

// The signal of a request that plays or writes one.
const SignalRequest& SignalOf(const Parsed& parsed) {
    // std::visit instantiates the lambda for every alternative of the variant and needs one return
    // type from all of them. The written-out `const SignalRequest&` gives that, and it also keeps
    // the result a reference into `parsed` instead of a sliced copy of the request. Like As, this
    // needs a request to be present.
    return std::visit(
        [](const auto& request) -> const SignalRequest& {
            // std::decay_t strips the const and the reference that decltype leaves on `request`.
            // Without it the trait would be asked about a reference type and be false for each
            // alternative. The test must be `if constexpr`: a request without the base class could
            // not compile the return in the first branch.
            if constexpr (std::is_base_of_v<SignalRequest, std::decay_t<decltype(request)>>) {
                return request;
            } else {
                // The same exception that std::get throws in As, so a line parsed into a command
                // of the wrong kind fails its test in the same way through either helper.
                throw std::bad_variant_access();
            }
        },
        *parsed.request);
}

// The output of a request that plays.
const OutputChoice& OutputOf(const Parsed& parsed) {
    // Works as SignalOf does, for the other base class. A request can have both bases: breakin and
    // check are read through SignalOf in some tests and through this one in another, so each
    // helper asks only about its own base.
    return std::visit(
        [](const auto& request) -> const OutputChoice& {
            if constexpr (std::is_base_of_v<OutputChoice, std::decay_t<decltype(request)>>) {
                // The derived request converts to its OutputChoice part, and the reference stays
                // valid as long as `parsed` does.
                return request;
            } else {
                throw std::bad_variant_access();
            }
        },
        *parsed.request);
}

// The signal in the exports' positional terms, which the table below reads most easily in:
// a rate index, channels 0 for opposite phase, sweep mode 2 with the log flag for the
// logarithmic sweep, sole channel from 1 (0 for all).
KalvrenSignal Call(int wave, int seconds, int rateIndex, int bits, int channels, int loop,
                   double level, int sweepMode, int freq, int from, int to, bool logSweep = false,
                   int soleChannel = 0) {
    // KALVREN_RATES expands to the braced list of the engine's rates, and the index counts into
    // it: the cases below pair 0 with 11025 Hz, 3 with 44100, 4 with 48000 and 6 with 192000. The
    // index is not checked, so a case must stay inside the list. A rate added anywhere but at the
    // end would shift the meaning of the indexes in every table here.
    constexpr int kRates[] = KALVREN_RATES;
    // The braces zero the whole record, so a field that is not set below, such as the output
    // pointer, starts as null or zero instead of as whatever was on the stack.
    KalvrenSignal signal{};
    // The wave numbers follow from the table's lines: 0 sine, 1 square, 2 triangle, 3 white, 4
    // pink and 5 brown noise.
    signal.wave = wave;
    // The flag wins over the mode: the cases for `--scan log` pass 2 and true, and the 2 is then
    // dropped in favour of KALVREN_SWEEP_LOG. Without the flag, 0 is a steady tone, 1 the linear
    // sweep and 2 the exponential one.
    signal.sweep = logSweep ? KALVREN_SWEEP_LOG : sweepMode;
    signal.frequency = freq;
    signal.start_frequency = from;
    signal.end_frequency = to;
    signal.rate = kRates[rateIndex];
    signal.bits = bits;
    // Opposite phase needs a pair, so the 0 that asks for it becomes two channels here and sets
    // the flag on the next line. Any other count passes unchanged with the flag off.
    signal.channels = channels == 0 ? 2 : channels;
    signal.opposite_phase = channels == 0;
    // The cases count channels from 1 and the record from 0, so left, 1, becomes 0 and the sixth
    // channel becomes 5. The default 0 becomes -1, the record's value for all channels.
    signal.channel = soleChannel - 1;
    signal.loop = loop;
    signal.level = level;
    signal.seconds = seconds;
    return signal;
}

// Compares field by field instead of the whole record, so that a failure names the field that
// differs. The checks are EXPECTs, which carry on after a failure: one run shows every wrong field
// of a case. The caller's SCOPED_TRACE tells which command line it was. A field added to
// KalvrenSignal is not covered until it gets a line here.
void ExpectCall(const KalvrenSignal& want, const KalvrenSignal& got) {
    EXPECT_EQ(want.wave, got.wave);
    EXPECT_EQ(want.sweep, got.sweep);
    EXPECT_EQ(want.frequency, got.frequency);
    EXPECT_EQ(want.start_frequency, got.start_frequency);
    EXPECT_EQ(want.end_frequency, got.end_frequency);
    EXPECT_EQ(want.rate, got.rate);
    EXPECT_EQ(want.bits, got.bits);
    EXPECT_EQ(want.channels, got.channels);
    EXPECT_EQ(want.opposite_phase, got.opposite_phase);
    EXPECT_EQ(want.channel, got.channel);
    EXPECT_EQ(want.loop, got.loop);
    // An exact comparison of doubles. A case must therefore give a level that the parser reaches
    // bit for bit, such as 0.25 or the same std::pow expression; where that cannot be promised,
    // the caller first checks the level with a tolerance and then evens it out, as the breakin
    // cases do.
    EXPECT_EQ(want.level, got.level);
    EXPECT_EQ(want.seconds, got.seconds);
    // The output is chosen for the whole process, never by the record.
    EXPECT_EQ(nullptr, got.output);
}

// One command line, without the program's name, and the record it must become. The line is cut by
// Split, so its words stand one space apart.
struct CallCase {
    const char* line;
    KalvrenSignal call;
};

// Defaults are the program generator's: 48000 Hz, 16 bits, two channels, -6 dB, two
// seconds (twenty for a sweep); the frequencies a request does not use keep theirs.
const CallCase kCalls[] = {
    {"play", Call(0, 2, 4, 16, 2, 0, 0.25, 0, 1000, 20, 20000)},
    {"play --freq 2.5k --wave square --loop", Call(1, 2, 4, 16, 2, 1, 0.25, 0, 2500, 20, 20000)},
    {"play --freq 1K --wave triangle", Call(2, 2, 4, 16, 2, 0, 0.25, 0, 1000, 20, 20000)},
    {"play --sweep 20:20k --scan exp", Call(0, 20, 4, 16, 2, 0, 0.25, 2, 1000, 20, 20000)},
    {"play --sweep 20000:50 --seconds 3", Call(0, 3, 4, 16, 2, 0, 0.25, 1, 1000, 20000, 50)},
    // The short options of the common tools.
    {"play -w square -f 2.5k -r 44.1k -b 24 -c 1 -s 3 -l 0",
     Call(1, 3, 3, 24, 1, 0, 1.0, 0, 2500, 20, 20000)},
    {"play -f1k -s1m -l-6 -D hw:0",
     Call(0, 60, 4, 16, 2, 0, std::pow(10.0, -6.0 / 20.0), 0, 1000, 20, 20000)},
    {"render out.wav -s 2h -b 8 -r 11025", Call(0, 7200, 0, 8, 2, 0, 0.25, 0, 1000, 20, 20000)},
    {"play --wave pink --opposite-phase --rate 44100 --step -6",
     Call(4, 2, 3, 16, 0, 0, 0.25, 0, 1000, 20, 20000)},
    {"play --wave white --rate 11025 --bits 8 --channels 1 --level 0",
     Call(3, 2, 0, 8, 1, 0, 1.0, 0, 1000, 20, 20000)},
    {"play --wave brown --rate 192000 --bits 32 --channels 8 --step -12dB",
     Call(5, 2, 6, 32, 8, 0, 0.125, 0, 1000, 20, 20000)},
    {"play --step=-3 --bits 20 --rate 22050", Call(0, 2, 1, 20, 2, 0, 0.5, 0, 1000, 20, 20000)},
    {"play --step 0", Call(0, 2, 4, 16, 2, 0, 1.0, 0, 1000, 20, 20000)},
    // Frequencies and rates in kilohertz, with or without their unit.
    {"play --rate 44.1k --freq 1kHz", Call(0, 2, 3, 16, 2, 0, 0.25, 0, 1000, 20, 20000)},
    {"play --rate 96kHz --freq 2.5k", Call(0, 2, 5, 16, 2, 0, 0.25, 0, 2500, 20, 20000)},
    {"play --rate 11025Hz --freq 997Hz", Call(0, 2, 0, 16, 2, 0, 0.25, 0, 997, 20, 20000)},
    {"play --sweep 20Hz:20kHz", Call(0, 20, 4, 16, 2, 0, 0.25, 1, 1000, 20, 20000)},
    {"play --freq .5k", Call(0, 2, 4, 16, 2, 0, 0.25, 0, 500, 20, 20000)},
    // The logarithmic sweep is the exponential mode with the engine's log flag.
    {"play --sweep 20:20k --scan log", Call(0, 20, 4, 16, 2, 0, 0.25, 2, 1000, 20, 20000, true)},
    {"render out.wav --sweep 2k:200 --scan log --seconds 5",
     Call(0, 5, 4, 16, 2, 0, 0.25, 2, 1000, 2000, 200, true)},
    // One channel alone.
    {"play --channel left", Call(0, 2, 4, 16, 2, 0, 0.25, 0, 1000, 20, 20000, false, 1)},
    {"play --channel right --wave pink",
     Call(4, 2, 4, 16, 2, 0, 0.25, 0, 1000, 20, 20000, false, 2)},
    {"play --channels 6 --channel 6", Call(0, 2, 4, 16, 6, 0, 0.25, 0, 1000, 20, 20000, false, 6)},
    {"render out.wav --channels 1 --channel 1",
     Call(0, 2, 4, 16, 1, 0, 0.25, 0, 1000, 20, 20000, false, 1)},
    {"play --factor 0.7 --bits 24 --rate 96000 --seconds 0",
     Call(0, 0, 5, 24, 2, 0, 0.7, 0, 1000, 20, 20000)},
    {"play --rate 32000 --freq 1", Call(0, 2, 2, 16, 2, 0, 0.25, 0, 1, 20, 20000)},
    {"render out.wav --freq 440 --seconds 7", Call(0, 7, 4, 16, 2, 0, 0.25, 0, 440, 20, 20000)},
    // The largest signal the engine holds: 2^31 - 1 bytes fit, 7 channels of 32 bits at
    // 192000 Hz give 5376000 bytes a second, 399 seconds.
    {"play --rate 192000 --bits 32 --channels 7 --seconds 399",
     Call(0, 399, 6, 32, 7, 0, 0.25, 0, 1000, 20, 20000)},
    // A render is made stretch by stretch, so it is not held to that.
    {"render out.wav --rate 192000 --bits 32 --channels 7 --seconds 400",
     Call(0, 400, 6, 32, 7, 0, 0.25, 0, 1000, 20, 20000)},
    {"render out.wav --rate 192000 --bits 24 --opposite-phase --seconds 2147483647",
     Call(0, 2147483647, 6, 24, 0, 0, 0.25, 0, 1000, 20, 20000)},
};

// Runs each line of kCalls through the parser and compares the record. The lines also go to the
// engine's own frame count, where a negative result would mean that it refuses the record; so the
// table can hold only signals that both the parser and the engine accept.
TEST(Options, CommandLinesBecomeTheSignal) {
    for (const CallCase& c : kCalls) {
        SCOPED_TRACE(c.line);
        const Parsed parsed = ParseCommandLine(Split(c.line));
        // This has to be an ASSERT: the calls below dereference the request, which a refused line
        // does not have. It leaves the whole test, so the cases after a refused one are not tried;
        // the parser's message is printed to say why.
        ASSERT_TRUE(parsed.request.has_value()) << parsed.text;
        ExpectCall(c.call, SignalOf(parsed).signal);
        // A signal the engine makes as it is.
        EXPECT_LE(0, kalvren_signal_frames(&SignalOf(parsed).signal)) << kalvren_last_error();
    }
}

// measure's gate in ms, as a number or with its unit, for a new measurement and a
// reanalysis alike; none by default.
TEST(Options, MeasureTakesAGateInMilliseconds) {
    // The first case pins the default. Since a gate that is given must lie from 1 to 500 ms, as
    // the error table shows, 0.0 cannot be mistaken for one a user typed and can stand for no gate
    // at all.
    const struct {
        const char* line;
        double gateMs;
    } cases[] = {
        {"measure --out m", 0.0},
        {"measure --out m --gate 5", 5.0},
        {"measure --reanalyze m --gate 2.5ms", 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Parsed parsed = ParseCommandLine(Split(c.line));
        ASSERT_TRUE(parsed.request.has_value()) << parsed.text;
        // Exact equality is fair here because 5 and 2.5 have exact binary values and the unit "ms"
        // scales by nothing. A unit of seconds is not taken: "5s" is among the errors further
        // down.
        EXPECT_EQ(As<MeasureRequest>(parsed).settings.gateMs, c.gateMs);
    }
}

TEST(Options, RenderKeepsItsOutputAndBreakinSendsTheProgramsRunSignal) {
    // The file name comes last here, after an option and its value, while most of the table's
    // render lines put it first: either place must do. Its slashes must come through untouched.
    const Parsed render = ParseCommandLine(Split("render --seconds 1 some/dir/out.wav"));
    ASSERT_TRUE(render.request.has_value()) << render.text;
    EXPECT_TRUE(std::holds_alternative<RenderRequest>(*render.request));
    EXPECT_EQ("some/dir/out.wav", As<RenderRequest>(render).output);
    EXPECT_FALSE(As<RenderRequest>(render).engineLayout);
    // A lone dash looks like the start of an option, yet must be taken as the OUT argument and
    // kept as it stands.
    const Parsed engineLayout = ParseCommandLine(Split("render - --bits 24 --engine-layout"));
    ASSERT_TRUE(engineLayout.request.has_value()) << engineLayout.text;
    EXPECT_EQ("-", As<RenderRequest>(engineLayout).output);
    EXPECT_TRUE(As<RenderRequest>(engineLayout).engineLayout);

    // The hours a line asks for, the level factor, what happens at the end and the speed of the
    // test clock. "90m" gives 1.5 and "45s" gives 45/3600, so a bare number counts as hours while
    // a unit overrides that. `-l -12` is a true -12 dB, 10^(-12/20) = 0.2512, but `--step -12` is
    // three halvings, 0.125.
    struct Case {
        const char* line;
        double hours;
        double level;
        EndAction then;
        double scale;
    } const cases[] = {
        {"breakin", 3, 0.25, EndAction::kNothing, 1.0},
        {"breakin --hours 1 --level 0 --then shutdown", 1, 1.0, EndAction::kShutdown, 1.0},
        {"breakin --hours 1.5 --then reboot", 1.5, 0.25, EndAction::kReboot, 1.0},
        {"breakin --hours 90m --then logoff", 1.5, 0.25, EndAction::kLogoff, 1.0},
        {"breakin --hours 2h30m -l -12", 2.5, 0.251188643150958, EndAction::kNothing, 1.0},
        {"breakin --hours 6h", 6, 0.25, EndAction::kNothing, 1.0},
        {"breakin --hours 45s", 45.0 / 3600, 0.25, EndAction::kNothing, 1.0},
        {"breakin --hours 6 --step -12 --then nothing --clock-scale 3600", 6, 0.125,
         EndAction::kNothing, 3600.0},
        {"breakin --level -20", 3, 0.1, EndAction::kNothing, 1.0},
        {"breakin --clock-scale 0.001", 3, 0.25, EndAction::kNothing, 0.001},
        {"breakin --clock-scale 1000000", 3, 0.25, EndAction::kNothing, 1000000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Parsed parsed = ParseCommandLine(Split(c.line));
        ASSERT_TRUE(parsed.request.has_value()) << parsed.text;
        EXPECT_TRUE(std::holds_alternative<BreakinRequest>(*parsed.request));
        // Hours come from a division by 3600 in cases such as "45s", so a few units in the last
        // place are allowed. The scale further down is compared exactly, because it is the typed
        // number itself.
        EXPECT_DOUBLE_EQ(c.hours, As<BreakinRequest>(parsed).hours);
        EXPECT_EQ(c.then, As<BreakinRequest>(parsed).then);
        EXPECT_EQ(c.scale, As<BreakinRequest>(parsed).clockScale);
        // The wizard's run call: pink noise, 2 s, 44100 Hz, 16 bits, opposite phase, loop.
        KalvrenSignal call = SignalOf(parsed).signal;
        // The level is checked here with a small tolerance, because a dB value goes through a
        // power of ten and the last bits may differ from the literal in the table. The next line
        // then writes the table's value into the copy, so that the exact comparison in ExpectCall
        // looks at all the other fields without stumbling over those bits.
        EXPECT_NEAR(c.level, call.level, 1e-12);
        call.level = c.level;
        // The sweep mode 1 and the start of 2 Hz belong to the expected record even though pink
        // noise has no frequency. They differ from the defaults of play, so breakin must fill in
        // its own record and not borrow that one.
        ExpectCall(Call(4, 2, 3, 16, 0, 1, c.level, 1, 1000, 2, 20000), call);
    }
}

// --level is the true peak in dBFS, --step the window's steps that halve, --factor the
// engine's factor as it is; the line that says what plays gives the factor and its peak.
TEST(Options, LevelsAreTrueDbfsOrTheWindowsSteps) {
    // The factor that the record holds, next to the text that shows it. The two scales differ by
    // design: `--level -12` gives 0.251189 and reads as -12.0 dBFS, while `--step -12` gives
    // 0.125, and 20 * log10(0.125) = -18.06 reads as -18.1. The minus in the texts is U+2212, not
    // the hyphen typed on the command line.
    struct Case {
        const char* line;
        double factor;
        const char* level;  // as Describe writes it
    } const cases[] = {
        {"play", 0.25, "level 0.25 (\u221212.0 dBFS)"},
        {"play --level -6", 0.501187, "level 0.501187 (\u22126.0 dBFS)"},
        {"play --level -6dB", 0.501187, "level 0.501187 (\u22126.0 dBFS)"},
        {"play --level=-3dBFS", 0.707946, "level 0.707946 (\u22123.0 dBFS)"},
        {"play --level -12", 0.251189, "level 0.251189 (\u221212.0 dBFS)"},
        {"play --level -20.5", 0.0944061, "level 0.0944061 (\u221220.5 dBFS)"},
        {"play --level 0", 1.0, "level 1 (0.0 dBFS)"},
        {"play --level -0", 1.0, "level 1 (0.0 dBFS)"},
        {"play --level -140", 1e-7, "level 1e-07 (\u2212140.0 dBFS)"},
        {"play --step -3", 0.5, "level 0.5 (\u22126.0 dBFS)"},
        {"play --step -6", 0.25, "level 0.25 (\u221212.0 dBFS)"},
        {"play --step -12", 0.125, "level 0.125 (\u221218.1 dBFS)"},
        {"play --factor 0.3", 0.3, "level 0.3 (\u221210.5 dBFS)"},
        {"play --factor 0.9999", 0.9999, "level 0.9999 (0.0 dBFS)"},
        {"play --factor 0", 0.0, "level 0 (\u2212inf dBFS)"},
        // 32-bit floats peak at half the factor: --level doubles it to reach its peak.
        {"play --bits 32 --level 0", 2.0, "level 2 (0.0 dBFS)"},
        {"play --bits 32 --level -6", 1.002374, "level 1.00237 (\u22126.0 dBFS)"},
        {"play --bits 32 --step 0", 1.0, "level 1 (\u22126.0 dBFS)"},
        {"breakin", 0.25, "level 0.25 (\u221212.0 dBFS)"},
        {"breakin --level -12", 0.251189, "level 0.251189 (\u221212.0 dBFS)"},
        {"check --step -3", 0.5, "level 0.5 (\u22126.0 dBFS)"},
        {"check --bits 32 --level -20", 0.2, "level 0.2 (\u221220.0 dBFS)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Parsed parsed = ParseCommandLine(Split(c.line));
        ASSERT_TRUE(parsed.request.has_value()) << parsed.text;
        const KalvrenSignal& call = SignalOf(parsed).signal;
        // The factors in the table are rounded to about six digits: 10^(-6/20) is 0.50118723
        // against 0.501187, which 5e-7 allows for. For `--level -140` the factor of 1e-7 is
        // smaller than this tolerance, so there it is the text comparison on the next line that
        // tells it from zero.
        EXPECT_NEAR(c.factor, call.level, 5e-7);
        // The depth is passed along because it changes the peak of the same factor: 1.0 reads as
        // 0.0 dBFS at 16 bits but as -6.0 dBFS at 32 bits.
        EXPECT_EQ(c.level, LevelText(call.level, call.bits));
        // The line that says what plays gives the peak.
        const std::string level = c.level;
        const std::string peak =
            level.substr(level.find('(') + 1, level.size() - level.find('(') - 2);
        // The " at " in front ties the match to the sentence itself, so a number in the closing
        // brackets cannot satisfy it. The length of 2 is a filler: for breakin and check as well,
        // only the peak is looked at.
        EXPECT_NE(std::string::npos, Describe(call, 2).find(" at " + peak)) << Describe(call, 2);
    }
}

// check walks the pair with two seconds of pink noise a step, each announced; its
// options set the rate, depth and level of every step, and how many rounds it makes.
TEST(Options, CheckWalksTheStereoPair) {
    // Rate and depth differ from the defaults, 44100 Hz and 24 bits instead of 48000 and 16, so
    // that a step which fell back to a default would show.
    const Parsed parsed = ParseCommandLine(Split("check --rounds 3 --rate 44.1k --bits 24"));
    ASSERT_TRUE(parsed.request.has_value()) << parsed.text;
    EXPECT_TRUE(std::holds_alternative<CheckRequest>(*parsed.request));
    EXPECT_EQ(3, As<CheckRequest>(parsed).rounds);
    // Without the option the count is 0, which stands for no limit. A user cannot type it:
    // `--rounds 0` is refused in the error table. The text after the check is printed by gtest on
    // a failure.
    EXPECT_EQ(0, As<CheckRequest>(ParseCommandLine(Split("check"))).rounds) << "until stopped";
    const std::vector<CheckStep> steps = CheckSteps(SignalOf(parsed).signal);
    // Channels and sole channel are in the terms of Call: 2 and 1 is the left channel of a pair, 2
    // and 0 is both in phase, and 0 and 0 is both in opposite phase. The order is part of the
    // expectation, since the steps are compared by position.
    struct Want {
        const char* announcement;
        int channels, soleChannel;
    } const want[] = {
        {"left", 2, 1},
        {"right", 2, 2},
        {"both, in phase", 2, 0},
        {"both, opposite phase: the bass should nearly vanish when the speakers face each other", 0,
         0},
    };
    // A fatal check, because the loop below uses one index for both lists; a longer list of steps
    // would read past the end of `want`.
    ASSERT_EQ(std::size(want), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(want[i].announcement);
        // STREQ compares the characters. Both sides are C strings, and EXPECT_EQ would compare
        // their addresses.
        EXPECT_STREQ(want[i].announcement, steps[i].announcement);
        ExpectCall(Call(4, 2, 3, 24, want[i].channels, 0, 0.25, 0, 1000, 20, 20000, false,
                        want[i].soleChannel),
                   steps[i].signal);
    }
}

// The line is a std::string, unlike in the other tables, because two of the cases are put together
// at run time with 400 zeros. The message may stop early: the test asks only that the output start
// with it, so most cases leave out the advice that a fuller one has already covered.
struct ErrorCase {
    std::string line;
    const char* message;  // the whole line after "kalvren: ", or its start
};

// The limits follow from bytes a second. Two channels of 32 bits at 192000 Hz take 2 * 4 * 192000
// = 1536000, and 2147483647 / 1536000 = 1398.1, hence "at most 1398 s". With 44753 channels of 8
// bits one second is already 8592576000 bytes, hence "at most 0 s". The depth 4294967312 is 2^32 +
// 16: cut to 32 bits it would pass as 16. The channel limit depends on the depth, so 32768 or more
// can pass at 8 bits and fail on the length alone.
const ErrorCase kErrors[] = {
    {"dance",
     "'dance': unknown command; use play, breakin, render, check, devices, history or measure"},
    {"plya", "'plya': unknown command; did you mean play?"},
    {"chek --rounds 1", "'chek': unknown command; did you mean check?"},
    {"devcies", "'devcies': unknown command; did you mean devices?"},
    {"play --wave saw",
     "--wave: unknown wave 'saw'; use sine, square, triangle, white, pink or "
     "brown"},
    {"play --rate 44",
     "--rate: '44' is not a rate the engine has; use 11025, 22050, 32000, "
     "44100, 48000, 96000 or 192000 (or 44.1k, 48k, ...)"},
    {"play --rate 44.2k", "--rate: '44.2k' is not a rate the engine has"},
    {"check --rate 44.1", "--rate: '44.1' is not a rate the engine has"},
    {"play --bits 12", "--bits: '12' is not a depth the engine has; use 8, 16, 20, 24 or 32"},
    {"play --bits 4294967312", "--bits: '4294967312' is not a depth the engine has"},
    {"play --seconds -1",
     "--seconds: '-1' is not a length of 0 s or more; write it as 2, 1.5, 90s, 1m30s or 2h"},
    {"play --seconds 99999999999", "--seconds: '99999999999' is not a length"},
    {"play --seconds 1.5x", "--seconds: '1.5x' is not a length"},
    {"play --seconds 30s1m", "--seconds: '30s1m' is not a length"},
    {"play --seconds 1m1m", "--seconds: '1m1m' is not a length"},
    {"play --seconds 1m30", "--seconds: '1m30' is not a length"},
    {"play --seconds h", "--seconds: 'h' is not a length"},
    {"play --seconds .s", "--seconds: '.s' is not a length"},
    {"play --seconds 1.2.3", "--seconds: '1.2.3' is not a length"},
    {"play --seconds 1e3", "--seconds: '1e3' is not a length"},
    {"play --seconds 70000000h", "--seconds: '70000000h' is not a length"},
    {"play --rate 192000 --bits 32 --channels 7 --seconds 400",
     "--seconds: 400 s of 7 channels at 192000 Hz and 32 bits is over the engine's 2 GiB "
     "signal limit; at most 399 s"},
    {"play --opposite-phase --rate 192000 --bits 32 --seconds 1500",
     "--seconds: 1500 s of 2 channels at 192000 Hz and 32 bits is over the engine's 2 GiB "
     "signal limit; at most 1398 s"},
    // Lengths whose byte count does not even fit in 64 bits: multiplied out, the first
    // wraps round to 33872384 bytes.
    {"play --bits 8 --channels 44753 --rate 192000 --seconds 2146823499",
     "--seconds: 2146823499 s of 44753 channels at 192000 Hz and 8 bits is over the engine's "
     "2 GiB signal limit; at most 0 s"},
    // A render's file holds at most 2^63 bytes with its header.
    {"render x.wav --bits 8 --channels 44753 --rate 192000 --seconds 2146823499",
     "--seconds: 2146823499 s of 44753 channels at 192000 Hz and 8 bits is over the largest "
     "file a system can hold (8 EiB); at most 1073411749 s"},
    {"render x.wav --bits 32 --channels 16383 --rate 192000 --seconds 2147483647",
     "--seconds: 2147483647 s of 16383 channels at 192000 Hz and 32 bits is over the largest "
     "file a system can hold (8 EiB); at most 733052493 s"},
    {"render song.mp3",
     "OUT: 'song.mp3' names a .mp3 file, but render writes WAV only; use a "
     ".wav name and convert it with sox or ffmpeg"},
    {"render dir/Song.FLAC --seconds 1", "OUT: 'dir/Song.FLAC' names a .flac file"},
    {"play --bits 32 --channels 16383 --rate 192000 --seconds 2147483647",
     "--seconds: 2147483647 s of 16383 channels at 192000 Hz and 32 bits is over the "
     "engine's 2 GiB signal limit; at most 0 s"},
    {"play --opposite-phase --rate 11025 --seconds 2147483647",
     "--seconds: 2147483647 s of 2 channels at 11025 Hz and 16 bits is over the engine's "
     "2 GiB signal limit; at most 48695 s"},
    {"play --freq 0", "--freq: '0' is not a whole number of Hz from 1 to 1000000"},
    {"play --freq 1.2345k", "--freq: '1.2345k' is not a whole number of Hz"},
    {"play --freq 1001k", "--freq: '1001k' is not a whole number of Hz"},
    {"play --freq -5", "--freq: '-5' is not a whole number of Hz"},
    {"play --freq 1e3", "--freq: '1e3' is not a whole number of Hz"},
    {"play --freq 1.5", "--freq: '1.5' is not a whole number of Hz"},
    {"play --freq 1k5", "--freq: '1k5' is not a whole number of Hz"},
    {"play --freq 1.kHz", "--freq: '1.kHz' is not a whole number of Hz"},
    {"play --freq kHz", "--freq: 'kHz' is not a whole number of Hz"},
    {"play --freq 1MHz", "--freq: '1MHz' is not a whole number of Hz"},
    {"play --sweep 20-20000", "--sweep: '20-20000' is not START:END in whole Hz"},
    {"play --sweep 20:", "--sweep: '20:' is not START:END"},
    {"play --sweep 20:20k --scan cubic", "--scan: 'cubic' is not a scan; use linear, exp or log"},
    {"play --scan exp", "--scan requires --sweep"},
    {"play --freq 1k --sweep 1:2", "--freq excludes --sweep"},
    {"play --wave pink --freq 100", "--freq: pink noise has no frequency"},
    {"play --wave white --sweep 20:200", "--sweep: white noise has no frequency"},
    {"play --channels 0", "--channels: '0' is not a channel count from 1 to 32767 at 16 bits"},
    {"play --channels 16384 --bits 24",
     "--channels: '16384' is not a channel count from 1 to "
     "16383 at 24 bits"},
    {"play --channels 3 --opposite-phase", "--channels excludes --opposite-phase"},
    {"play --channel 3",
     "--channel: '3' is not one of the 2 channels; use left, right or a number from 1 to 2 "
     "(--channels sets how many there are)"},
    {"play --channels 1 --channel right", "--channel: 'right' is not one of the 1 channels"},
    {"play --channel 0", "--channel: '0' is not one of the 2 channels"},
    {"play --channel centre", "--channel: 'centre' is not one of the 2 channels"},
    {"play --channel left --opposite-phase", "--opposite-phase excludes --channel"},
    {"play --level 3",
     "--level: '3' is not a level in dBFS from 0 down; write it as -6 or -6dB (or use --step "
     "for the window's steps)"},
    {"play --level 0.5", "--level: '0.5' is not a level in dBFS from 0 down"},
    {"play --level -6x", "--level: '-6x' is not a level in dBFS"},
    {"play --level -1e3", "--level: '-1e3' is not a level in dBFS"},
    {"play --level -inf", "--level: '-inf' is not a level in dBFS"},
    {"play --level --6", "--level: '--6' is not a level in dBFS"},
    {"play --step -4", "--step: '-4' is not one of the window's four steps; use 0, -3, -6 or -12"},
    {"breakin --step -9", "--step: '-9' is not one of the window's four steps"},
    {"play --level -6 --step -6", "--level excludes --step"},
    {"play --step -6 --factor 0.5", "--step excludes --factor"},
    {"play --factor 1.5", "--factor: '1.5' is not a linear level factor from 0 to 1"},
    {"play --factor -0.5", "--factor: '-0.5' is not a linear level factor"},
    {"play --level 0 --factor 0.5", "--level excludes --factor"},
    // An option a command does not have is named first, with the nearest one it has.
    {"render x.wav --loop",
     "'--loop': no such option of kalvren render; see kalvren render --help"},
    {"play --frq 100", "'--frq': no such option of kalvren play; did you mean --freq?"},
    {"play --lvel=-3", "'--lvel': no such option of kalvren play; did you mean --level?"},
    {"play --opposite",
     "'--opposite': no such option of kalvren play; did you mean --opposite-phase?"},
    {"play --chanels 3", "'--chanels': no such option of kalvren play; did you mean --channels?"},
    {"play -freq 100", "'-freq': no such option of kalvren play; did you mean --freq?"},
    {"render x.wav --sweeps 1:2",
     "'--sweeps': no such option of kalvren render; did you mean --sweep?"},
    {"check --round 2", "'--round': no such option of kalvren check; did you mean --rounds?"},
    {"check --freq 1k", "'--freq': no such option of kalvren check; see kalvren check --help"},
    {"breakin --hour 2", "'--hour': no such option of kalvren breakin; did you mean --hours?"},
    {"breakin --factor 0.5",
     "'--factor': no such option of kalvren breakin; see kalvren breakin --help"},
    {"play 1000", "'1000': kalvren play takes no such argument; see kalvren play --help"},
    {"render x.wav y.wav", "'y.wav': kalvren render takes no such argument"},
    {"check --rounds 0", "--rounds: '0' is not a whole number of rounds from 1 up"},
    {"check --rounds many", "--rounds: 'many' is not a whole number of rounds from 1 up"},
    {"render", "OUT is required"},
    {"breakin --hours 0",
     "--hours: '0' is not a length from 1 second to 6 hours; write it as 3, 1.5, 90m or 2h30m"},
    {"breakin --hours 7", "--hours: '7' is not a length from 1 second to 6 hours"},
    {"breakin --hours 6h1s", "--hours: '6h1s' is not a length from 1 second to 6 hours"},
    {"breakin --hours 0.5s", "--hours: '0.5s' is not a length from 1 second to 6 hours"},
    {"breakin --hours 3x", "--hours: '3x' is not a length from 1 second to 6 hours"},
    {"breakin --level 1", "--level: '1' is not a level in dBFS from 0 down"},
    {"breakin --then halt",
     "--then: 'halt' is not an end action; use shutdown, reboot, logoff or nothing"},
    {"measure --out m --channel middle",
     "--channel: 'middle' is not a channel to measure; use left, right or both"},
    {"measure --out m --near up", "--near: 'up' is not a side; use left or right"},
    {"measure --out m --gate 0.5", "--gate: '0.5' is not a gate from 1 to 500 ms"},
    {"measure --out m --gate 5s", "--gate: '5s' is not a gate from 1 to 500 ms"},
    {"breakin --clock-scale 0", "--clock-scale: '0' is not a number from 0.001 to 1000000"},
    {"breakin --clock-scale 0.0009", "--clock-scale: '0.0009' is not a number from 0.001"},
    {"breakin --clock-scale 1000000.5", "--clock-scale: '1000000.5' is not a number from 0.001"},
    {"breakin --clock-scale -1", "--clock-scale: '-1' is not a number from 0.001"},
    {"breakin --clock-scale nan", "--clock-scale: 'nan' is not a number from 0.001"},
    {"breakin --clock-scale inf", "--clock-scale: 'inf' is not a number from 0.001"},
    {"breakin --clock-scale 1e300", "--clock-scale: '1e300' is not a number from 0.001"},
    // Beyond a double's range as digits alone.
    {"breakin --clock-scale 1" + std::string(400, '0'), "--clock-scale: '10000"},
    {"breakin --clock-scale 0." + std::string(400, '0') + "1", "--clock-scale: '0.0000"},
    {"breakin --wave sine",
     "'--wave': no such option of kalvren breakin; see kalvren breakin --help"},
    {"breakin --clock 2",
     "'--clock': no such option of kalvren breakin; see kalvren breakin --help"},
    {"play --device hw:0,0'",
     "--device: 'hw:0,0\\'' is not an output name; `kalvren devices` lists them"},
    {"breakin --device plug:{slave.pcm=null}",
     "--device: 'plug:{slave.pcm=null}' is not an output name"},
    {"check --device hw:1'", "--device: 'hw:1\\'' is not an output name"},
    {"render x.wav --device usb_dac", "'--device': no such option of kalvren render"},
    {"devices --level 0", "'--level': no such option of kalvren devices"},
    // Long spellings people guess name the option they meant.
    {"play --frequency 1k", "'--frequency': no such option of kalvren play; did you mean --freq?"},
    {"play --volume -6", "'--volume': no such option of kalvren play; did you mean --level?"},
    {"render x.wav --duration 3",
     "'--duration': no such option of kalvren render; did you mean --seconds?"},
    {"breakin --duration 2h",
     "'--duration': no such option of kalvren breakin; did you mean --hours?"},
    {"check --Sample-Rate=44100",
     "'--Sample-Rate': no such option of kalvren check; did you mean --rate?"},
    {"breakin --output hw:0",
     "'--output': no such option of kalvren breakin; did you mean --device?"},
    // A long name with one dash is not read as a short option with a value ("-f" "req").
    {"play -frequency 1k", "'-frequency': no such option of kalvren play; did you mean --freq?"},
    {"play -level -6", "'-level': no such option of kalvren play; did you mean --level?"},
    {"breakin -hours 2", "'-hours': no such option of kalvren breakin; did you mean --hours?"},
    {"measure --out m -level -6",
     "'-level': no such option of kalvren measure; did you mean --level?"},
};

// Holds names with dots, colons, commas and equals signs, which must arrive whole:
// "hw:CARD=PCH,DEV=0" may not be split at the comma or taken for an option with a value. OutputOf
// throws for a request that has no output, so these cases also show that play, breakin and check
// have one.
TEST(Options, DeviceNamesTheOutputOfPlayBreakinAndCheck) {
    const struct {
        const char* line;
        const char* device;
    } kCases[] = {
        {"play", ""},
        {"play --device alsa_output.usb-0d8c_USB_Sound-00.analog-stereo",
         "alsa_output.usb-0d8c_USB_Sound-00.analog-stereo"},
        {"breakin --device hw:CARD=PCH,DEV=0", "hw:CARD=PCH,DEV=0"},
        {"check --rounds 1 --device hw:CARD=PCH,DEV=0", "hw:CARD=PCH,DEV=0"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.line);
        const Parsed parsed = ParseCommandLine(Split(c.line));
        ASSERT_TRUE(parsed.request.has_value()) << parsed.text;
        // An empty name is what the record holds when no device was given.
        EXPECT_EQ(OutputOf(parsed).device, c.device);
    }
    // The devices command has a request type of its own and is tested apart from the table, since
    // OutputOf is meant for requests that play.
    const Parsed devices = ParseCommandLine({"devices"});
    ASSERT_TRUE(devices.request.has_value()) << devices.text;
    EXPECT_TRUE(std::holds_alternative<DevicesRequest>(*devices.request));
}

// Both forms must give a HistoryRequest; the flag is the one thing that may differ between them.
TEST(Options, HistoryTakesJsonAlone) {
    struct Case {
        const char* line;
        bool json;
    } const cases[] = {{"history", false}, {"history --json", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Parsed parsed = ParseCommandLine(Split(c.line));
        ASSERT_TRUE(parsed.request.has_value()) << parsed.text;
        EXPECT_TRUE(std::holds_alternative<HistoryRequest>(*parsed.request));
        EXPECT_EQ(c.json, As<HistoryRequest>(parsed).json);
    }
    // `--hours` is a real option, but of breakin. One command must not accept another's option,
    // and the refusal has to name it. The text is searched anywhere, since the exact wording is
    // the business of the error table.
    const Parsed other = ParseCommandLine(Split("history --hours 1"));
    EXPECT_FALSE(other.request.has_value());
    EXPECT_EQ(kExitUsage, other.exitStatus);
    EXPECT_NE(std::string::npos, other.text.find("--hours")) << other.text;
}

// Each line of kErrors must give no request, the usage status and a message without any line feed,
// even at its end. All checks are EXPECTs: nothing here reads the request, so a line that is
// wrongly accepted does not stop the remaining cases.
TEST(Options, BadInputIsOneLineNamingTheOptionWithStatus2) {
    for (const ErrorCase& c : kErrors) {
        SCOPED_TRACE(c.line);
        const std::string line = c.line;
        const Parsed parsed =
            ParseCommandLine(line.empty() ? std::vector<std::string>{} : Split(line));
        EXPECT_FALSE(parsed.request.has_value());
        EXPECT_EQ(kExitUsage, parsed.exitStatus);
        // rfind with position 0 can match at the very start or not at all, which makes it a test
        // for a prefix: 0 when the text starts with the message, npos otherwise. The same form is
        // used for the other messages that are given in part.
        EXPECT_EQ(0u, parsed.text.rfind(c.message, 0)) << parsed.text;
        EXPECT_EQ(std::string::npos, parsed.text.find('\n')) << parsed.text;
    }
}

// Help and version texts come back the same way as errors do, as text without a request; the exit
// status of 0 is what sets them apart. Each mention is looked for anywhere in the text, so neither
// order nor layout is pinned, and "--channel" would also be found inside "--channels".
TEST(Options, HelpAndVersionExitZero) {
    struct Case {
        const char* line;
        std::vector<std::string> mentions;
    } const cases[] = {
        {"--help",
         {"Usage: kalvren [OPTIONS] SUBCOMMAND", "play", "breakin", "render", "check", "devices"}},
        {"play --help",
         {"Usage: kalvren play [OPTIONS]", "--wave", "--freq", "--sweep", "--scan", "log",
          "--seconds", "--rate", "--bits", "--channels", "--opposite-phase", "--channel", "--level",
          "dBFS", "--step", "--factor", "--loop", "--device", "sound output is lost"}},
        {"breakin --help",
         {"Usage: kalvren breakin [OPTIONS]", "--hours", "--level", "--step", "--then", "--device",
          "sound output is lost"}},
        {"render --help",
         {"Usage: kalvren render [OPTIONS] OUT", "--wave", "--sweep", "--bits", "--channel",
          "--opposite-phase", "--engine-layout", "RF64", "hang-up"}},
        {"check --help",
         {"Usage: kalvren check [OPTIONS]", "--rounds", "--rate", "--bits", "--level", "--step",
          "--device", "opposite-phase step"}},
        {"devices --help", {"Usage: kalvren devices", "--device", "aplay -L"}},
        {"history --help", {"Usage: kalvren history", "--json", "history.sqlite3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Parsed parsed = ParseCommandLine(Split(c.line));
        EXPECT_FALSE(parsed.request.has_value());
        EXPECT_EQ(0, parsed.exitStatus);
        for (const std::string& word : c.mentions)
            EXPECT_NE(std::string::npos, parsed.text.find(word)) << word;
    }
    // -h, -V and --version everywhere; -v too before a command, as the program takes it.
    for (const char* line : {"--version", "-V", "-v", "play -V", "render x.wav --version",
                             "breakin -V", "check -V", "devices -V"}) {
        // The bare "-v" stands alone in the list, while "-V" is tried after several commands too.
        // "render x.wav --version" shows that an argument already read does not get in the way.
        SCOPED_TRACE(line);
        const Parsed version = ParseCommandLine(Split(line));
        EXPECT_FALSE(version.request.has_value());
        EXPECT_EQ(0, version.exitStatus);
        // The version macro is joined to the literals around it by the compiler, so it has to be a
        // string literal. Unlike an error message, this text ends with its own line feed.
        EXPECT_EQ("kalvren " CORVANE_VERSION "\n", version.text);
    }
    // The short letter and the long name are looked for as one piece, "-D,--device", so that a
    // letter moved to another option fails even though both names still occur in the help.
    const Parsed shortHelp = ParseCommandLine(Split("play -h"));
    EXPECT_EQ(0, shortHelp.exitStatus);
    for (const char* option : {"-D,--device", "-f,--freq", "-r,--rate", "-c,--channels",
                               "-b,--bits", "-w,--wave", "-s,--seconds", "-l,--level"})
        EXPECT_NE(std::string::npos, shortHelp.text.find(option)) << option;
    // The hidden test clock is not offered to users.
    EXPECT_EQ(std::string::npos, ParseCommandLine(Split("breakin --help")).text.find("clock"));
}

// Alone, kalvren gives its usage summary, as an error.
TEST(Options, NoCommandIsTheUsageWithStatus2) {
    // No words at all, as when the program is started without arguments. The text is the summary
    // of several lines, not the one-line message of other errors, and the request's `usage` flag
    // is set along with the failing status.
    const Parsed parsed = ParseCommandLine({});
    EXPECT_FALSE(parsed.request.has_value());
    EXPECT_EQ(kExitUsage, parsed.exitStatus);
    EXPECT_TRUE(parsed.usage);
    for (const char* word : {"Usage: kalvren", "play", "breakin", "render", "check", "devices"})
        EXPECT_NE(std::string::npos, parsed.text.find(word)) << word;
}

TEST(Options, LengthsTakeFractionsAndUnits) {
    // The bare unit is the number of seconds that a number without a unit stands for: "3" is 3 s
    // with 1 but 10800 s with 3600, while "90m" is 5400 s with either. Units must go from larger
    // to smaller, each once at most, and after a unit no bare number may follow, so "30s1m",
    // "1h1h" and "1m30" are refused. Signs, spaces, capitals and exponents are refused too. The
    // largest length is 2147483647 s.
    struct Case {
        const char* text;
        double bareUnit;
        std::optional<double> seconds;
    } const cases[] = {
        {"2", 1, 2},
        {"1.5", 1, 1.5},
        {".25", 1, 0.25},
        {"0", 1, 0},
        {"90s", 1, 90},
        {"1m30s", 1, 90},
        {"1m", 1, 60},
        {"2h", 1, 7200},
        {"1.5h", 1, 5400},
        {"1h30m", 1, 5400},
        {"1h0m0.5s", 1, 3600.5},
        {"3", 3600, 10800},
        {"1.5", 3600, 5400},
        {"90m", 3600, 5400},
        {"2147483647", 1, 2147483647},
        {"", 1, std::nullopt},
        {"2147483648", 1, std::nullopt},
        {"-1", 1, std::nullopt},
        {"+1", 1, std::nullopt},
        {"1 s", 1, std::nullopt},
        {"1S", 1, std::nullopt},
        {"1ms", 1, std::nullopt},
        {"30s1m", 1, std::nullopt},
        {"1h1h", 1, std::nullopt},
        {"1m30", 1, std::nullopt},
        {"m", 1, std::nullopt},
        {".", 1, std::nullopt},
        {"1..5", 1, std::nullopt},
        {"inf", 1, std::nullopt},
        {"nan", 1, std::nullopt},
        {"1e2", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        // The quotes make the empty text visible in a failure's trace.
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // Compares two optionals: a refusal equals only a refusal, so a length of 0, which is
        // valid, cannot pass for one. The seconds are compared exactly; the fractions in the
        // table, 0.25, 0.5 and 1.5, have exact binary values.
        EXPECT_EQ(c.seconds, ParseLength(c.text, c.bareUnit));
    }
}

// play and render both make the length asked, to the nearest frame, without a warning.
TEST(Options, FractionalLengthsPlayAndRenderToTheFrame) {
    // The expected frames are seconds times rate: 1.5 * 48000 = 72000 and 0.2 * 44100 = 8820. The
    // second is the case for rounding, as 0.2 has no exact binary value and cutting the product
    // off could lose a frame. A length of 0 is a valid signal of no frames.
    struct Case {
        const char* line;
        double seconds;
        int64_t frames;
    } const cases[] = {
        {"play --seconds 1.5", 1.5, 72000},  {"play -s 0.2 -r 44.1k", 0.2, 8820},
        {"play -s 1m30s", 90, 90 * 48000},   {"play -s 0", 0, 0},
        {"render x.wav -s 1.5", 1.5, 72000}, {"render x.wav -s 0.25 -r 44.1k", 0.25, 11025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Parsed parsed = ParseCommandLine(Split(c.line));
        ASSERT_TRUE(parsed.request.has_value()) << parsed.text;
        // The length is read from the request and the frame count, on the next line, from the
        // engine's record. Both have to carry the fraction; if the record kept whole seconds
        // alone, 1.5 s would come out as 48000 frames.
        EXPECT_EQ(c.seconds, SignalOf(parsed).seconds);
        EXPECT_EQ(c.frames, kalvren_signal_frames(&SignalOf(parsed).signal));
        EXPECT_TRUE(Warnings(*parsed.request).empty());
    }
}

// What the user typed comes back in a message quoted, with whatever would reach the
// terminal as a control (a line feed, an escape sequence, a C1 control, a bidirectional
// override) or is not UTF-8 shown as an escape: the message stays one line of plain text.
TEST(Options, EchoedInputIsQuotedAndEscaped) {
    // The words are given as a vector, so nothing comes between the raw bytes and the parser. Some
    // literals are written in two pieces, as "pl\\x1b" and "ay": a hex escape takes in every hex
    // digit that follows, and the "a" would otherwise become part of it. The last case has an
    // empty message, which any text starts with, so it is held to the checks on control bytes
    // alone.
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the start of the line
    } const cases[] = {
        {{"play", "--device", "x\ny"}, "--device: 'x\\ny' is not an output name"},
        {{"play", "-D", "a\x1b[2Jb"}, "--device: 'a\\x1b[2Jb' is not an output name"},
        {{"play", "--wave", "si\rne"}, "--wave: unknown wave 'si\\rne'"},
        {{"play", "--freq", "1k\t"}, "--freq: '1k\\t' is not a whole number of Hz"},
        {{"play", "--seconds", "\x7f"}, "--seconds: '\\x7f' is not a length"},
        {{"play", "--level", "\xff\xfe"}, "--level: '\\xff\\xfe' is not a level in dBFS"},
        // A C1 CSI, a right-to-left override, an overlong slash, a lone surrogate.
        {{"play", "--rate",
          "\xc2\x9b"
          "31m"},
         "--rate: '\\u009b31m' is not a rate"},
        {{"render", "x\xe2\x80\xaeva.wav", "--wave", "saw"}, "--wave: unknown wave 'saw'"},
        {{"render", "song\xe2\x80\xae.mp3"}, "OUT: 'song\\u202e.mp3' names a .mp3 file"},
        {{"play", "--sweep", "\xc0\xaf"}, "--sweep: '\\xc0\\xaf' is not START:END"},
        {{"play", "--scan", "log", "--sweep", "1:2", "--channel", "\xed\xa0\x80"},
         "--channel: '\\xed\\xa0\\x80' is not one of the 2 channels"},
        // Printable UTF-8 passes; a quote and a backslash cannot end the quoting early.
        {{"play", "--wave", "s\u00e4ge"}, "--wave: unknown wave 's\u00e4ge'"},
        {{"play", "--wave", "a'b\\n"}, "--wave: unknown wave 'a\\'b\\\\n'"},
        {{"play", "--fr\neq", "1"}, "'--fr\\neq': no such option of kalvren play"},
        {{"play", "\x1b]0;title\x07"}, "'\\x1b]0;title\\x07': kalvren play takes no such argument"},
        {{"pl\x1b"
          "ay"},
         "'pl\\x1bay': unknown command"},
        {{"breakin", "--then", "\x1b[5n"}, "--then: '\\x1b[5n' is not an end action"},
        {{"check", "--rounds", "\n"}, "--rounds: '\\n' is not a whole number of rounds"},
        {{"play", "--loop=\x1b"}, ""},
    };
    for (const Case& c : cases) {
        // The trace is escaped as well, so that a failing test does not send the very sequences it
        // is about to the terminal of whoever runs it.
        SCOPED_TRACE(Escaped(c.args.front() + " " + c.args.back()));
        const Parsed parsed = ParseCommandLine(c.args);
        EXPECT_FALSE(parsed.request.has_value());
        EXPECT_EQ(kExitUsage, parsed.exitStatus);
        EXPECT_EQ(0u, parsed.text.rfind(c.message, 0)) << parsed.text;
        for (const char ch : parsed.text) {
            // Plain char may be signed. Without the cast, the bytes of UTF-8 from 0x80 up would be
            // negative, count as less than 0x20 and be reported as controls.
            const auto u = static_cast<unsigned char>(ch);
            EXPECT_FALSE(u < 0x20 || u == 0x7f)
                << "control byte " << int{u} << " in " << parsed.text;
        }
        // The loop above knows only single control bytes. What it cannot see, such as a C1
        // control, a bidirectional override or broken UTF-8, is found by escaping the message once
        // more: a clean text comes back unchanged. The backslashes are removed first, because
        // Escaped would double the ones that the message rightly has; '\\x1b[2J' is then compared
        // as 'x1b[2J'.
        std::string bare = parsed.text;
        std::erase(bare, '\\');
        EXPECT_EQ(bare, Escaped(bare)) << "left unescaped";
    }
}

TEST(Words, EscapedShowsControlsAndBrokenUtf8) {
    struct Case {
        std::string text, shown;
    } const cases[] = {
        {"plain name-1.wav", "plain name-1.wav"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {"\x1b[31m\x07\x7f\x01", "\\x1b[31m\\x07\\x7f\\x01"},
        {"back\\slash", "back\\\\slash"},
        {"\u00e4\u20ac\U0001f50a", "\u00e4\u20ac\U0001f50a"},
        {"\xc2\x85\xc2\x9b", "\\u0085\\u009b"},
        {"\xe2\x80\xae\xe2\x81\xa6\xe2\x80\xa8", "\\u202e\\u2066\\u2028"},
        {"\xff", "\\xff"},
        {"\xc3", "\\xc3"},
        {"\xc3(", "\\xc3("},
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(c.shown, Escaped(c.text));
    }
    // A quote within the text gets a backslash, so the closing quote of the message cannot be
    // imitated by the input.
    EXPECT_EQ("'it\\'s'", Quoted("it's"));
}

TEST(Words, LengthsAndFrequenciesAsAPersonSaysThem) {
    // Two ways to write a length. The words leave out parts that are zero and drop the "s" for
    // one: 7261 = 2 * 3600 + 60 + 1 is "2 hours 1 minute 1 second". The clock form stays in plain
    // seconds below a minute, fractions included, and turns to h:mm:ss from 60 s on.
    const struct {
        double seconds;
        const char* words;
        const char* clock;
    } lengths[] = {
        {0, "0 seconds", "0 s"},
        {1, "1 second", "1 s"},
        {1.5, "1.5 seconds", "1.5 s"},
        {0.25, "0.25 seconds", "0.25 s"},
        {20, "20 seconds", "20 s"},
        {60, "1 minute", "0:01:00"},
        {90, "1 minute 30 seconds", "0:01:30"},
        {3600, "1 hour", "1:00:00"},
        {5400, "1 hour 30 minutes", "1:30:00"},
        {10800, "3 hours", "3:00:00"},
        {7261, "2 hours 1 minute 1 second", "2:01:01"},
    };
    for (const auto& c : lengths) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(c.words, LengthWords(c.seconds));
        EXPECT_EQ(c.clock, ClockLength(c.seconds));
    }
    // For frequencies the user gave, nothing is rounded: 11025 stays "11.025 kHz", and trailing
    // zeros are dropped. Kilohertz is the largest unit, so a million is "1000 kHz".
    const struct {
        long long hertz;
        const char* text;
    } given[] = {{1, "1 Hz"},          {997, "997 Hz"},      {1000, "1 kHz"},
                 {2500, "2.5 kHz"},    {22050, "22.05 kHz"}, {11025, "11.025 kHz"},
                 {1000000, "1000 kHz"}};
    for (const auto& c : given)
        EXPECT_EQ(c.text, HertzText(c.hertz));
    // For frequencies that are computed, three significant digits. The unit has to be picked after
    // the rounding: 999.7 rounds to 1000 and must read "1.00 kHz", not "1000 Hz". Zero has no
    // leading digit to count from and is written "0 Hz".
    const struct {
        double hertz;
        const char* text;
    } rounded[] = {{20, "20.0 Hz"},     {161.34, "161 Hz"}, {5.126, "5.13 Hz"},
                   {999.7, "1.00 kHz"}, {1238, "1.24 kHz"}, {20000, "20.0 kHz"},
                   {123456, "123 kHz"}, {0, "0 Hz"}};
    for (const auto& c : rounded)
        EXPECT_EQ(c.text, RoundHertzText(c.hertz));
}

TEST(Options, DescriptionSaysWhatPlays) {
    // The sentence is made of parts that come and go with the signal: the article fits the word
    // after it, a repeated signal says "repeated every" instead of "for", and a sole channel is
    // named left or right in a pair but numbered among six. A factor of 0 has a peak of minus
    // infinity, since that is the logarithm of 0.
    struct Case {
        const char* line;
        const char* description;
    } const cases[] = {
        {"play",
         "a sine tone of 1 kHz at \u221212.0 dBFS for 2 seconds (48 kHz, 16 bits, 2 channels, "
         "level 0.25)"},
        {"play --sweep 20:20k --scan exp --step -3 --loop",
         "an exponential sine sweep from 20 Hz to 20 kHz at \u22126.0 dBFS, repeated every 20 "
         "seconds until stopped (48 kHz, 16 bits, 2 channels, level 0.5)"},
        {"render x.wav --sweep 20:20k --scan log --level -6 -s 1m30s",
         "a logarithmic sine sweep from 20 Hz to 20 kHz at \u22126.0 dBFS for 1 minute 30 "
         "seconds (48 kHz, 16 bits, 2 channels, level 0.501187)"},
        {"play --wave square --sweep 20k:997 -r 44.1k",
         "a linear square-wave sweep from 20 kHz to 997 Hz at \u221212.0 dBFS for 20 seconds "
         "(44.1 kHz, 16 bits, 2 channels, level 0.25)"},
        {"play --wave brown --channels 1 --factor 0.3 --bits 24",
         "brown noise at \u221210.5 dBFS for 2 seconds (48 kHz, 24 bits, 1 channel, level 0.3)"},
        {"play --channel right --wave triangle -f 2.5k",
         "a triangle wave of 2.5 kHz on the right channel alone at \u221212.0 dBFS for 2 "
         "seconds (48 kHz, 16 bits, 2 channels, level 0.25)"},
        {"play --channels 6 --channel 5 --wave pink",
         "pink noise on channel 5 of 6 alone at \u221212.0 dBFS for 2 seconds (48 kHz, 16 "
         "bits, 6 channels, level 0.25)"},
        {"play --opposite-phase -f 50",
         "an opposite-phase sine tone of 50 Hz at \u221212.0 dBFS for 2 seconds (48 kHz, 16 "
         "bits, 2 channels, level 0.25)"},
        {"play --factor 0", "a sine tone of 1 kHz at \u2212inf dBFS for 2 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Parsed parsed = ParseCommandLine(Split(c.line));
        ASSERT_TRUE(parsed.request.has_value()) << parsed.text;
        // Describe takes the length on its own next to the record; the request's value is passed
        // because that one keeps fractions. The comparison is of the start of the text, which lets
        // the last case stop before the brackets.
        EXPECT_EQ(
            0u, Describe(SignalOf(parsed).signal, SignalOf(parsed).seconds).rfind(c.description, 0))
            << Describe(SignalOf(parsed).signal, SignalOf(parsed).seconds);
    }
    // The two parts that other texts are built from, tried on a signal with opposite phase. The
    // step of -12 is a factor of 0.125 and so reads as -18.1 dBFS here as well.
    const Parsed breakin = ParseCommandLine(Split("breakin --step -12"));
    ASSERT_TRUE(breakin.request.has_value());
    EXPECT_EQ("opposite-phase pink noise", SignalWords(SignalOf(breakin).signal));
    EXPECT_EQ("\u221218.1 dBFS", PeakWords(SignalOf(breakin).signal));
}

// The frequency a sweep has at a frame, by the engine's law for each scan: at the middle
// of a 20 s sweep from 20 Hz to 20 kHz the linear one is halfway, the logarithmic one at
// the geometric middle, and the engine's exponential one at 20 + 19980^(1/2) Hz.
TEST(Status, SweepFrequencyFollowsTheEnginesLaw) {
    // The expected values can be worked out by hand: linear 20 + 19980 / 2 = 10010, logarithmic
    // sqrt(20 * 20000) = 632.456, exponential 20 + sqrt(19980) = 161.351. The falling exponential
    // sweep is read at frame 479999, because the mirror of frame i is 959999 - i, and that gives
    // 480000, the frame used for the rising one.
    struct Case {
        const char* line;
        double frame;
        double hertz;
    } const cases[] = {
        {"play --sweep 20:20k", 0, 20},
        {"play --sweep 20:20k", 480000, 10010},
        {"play --sweep 20k:20", 480000, 10010},
        {"play --sweep 20:20k --scan log", 480000, 632.456},
        {"play --sweep 20:20k --scan log", 0, 20},
        {"play --sweep 20:20k --scan exp", 480000, 161.351},
        {"play --sweep 20:20k --scan exp", 960000, 20000},
        // A falling exponential sweep is the rising one played backwards.
        {"play --sweep 20k:20 --scan exp", 0, 20000 - 0.0},
        {"play --sweep 20k:20 --scan exp", 480000 - 1, 161.351},
        {"play -f 997", 123, 997},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " at " + std::to_string(c.frame));
        const Parsed parsed = ParseCommandLine(Split(c.line));
        ASSERT_TRUE(parsed.request.has_value()) << parsed.text;
        // The 960000 frames are 20 s at 48000 Hz, the default length of a sweep. The tolerance is
        // a thousandth of the expected value rather than a fixed number of hertz: it must suit 20
        // Hz as well as 20 kHz, and it covers both the rounded figures in the table and the one
        // frame by which a mirrored sweep starts short of its end.
        EXPECT_NEAR(c.hertz, SweepFrequencyAt(SignalOf(parsed).signal, 960000, c.frame),
                    c.hertz * 1e-3);
    }
}

TEST(Status, TheLineSaysWhatPlaysAndWhatIsLeft) {
    // The figures can be followed by hand. The logarithmic sweep after 14 of 20 s is at 20 *
    // 1000^0.7 = 2518 Hz. The looping one after 45 s is 5 s into its third round, at 20 + 19980 /
    // 4 = 5015 Hz, and shows the whole time as well. A steady tone has no "now" part. The brief
    // form keeps what changes from one moment to the next.
    struct Case {
        const char* line;
        double elapsed;
        const char* text;
        const char* brief;
    } const cases[] = {
        {"play --sweep 20:20k --scan log", 14,
         "Sweep 20 Hz \u2192 20 kHz \u00b7 now 2.52 kHz \u00b7 14 s of 20 s \u00b7 6 s left",
         "now 2.52 kHz \u00b7 6 s left"},
        {"play --sweep 20:20k --loop", 45,
         "Sweep 20 Hz \u2192 20 kHz \u00b7 now 5.02 kHz \u00b7 5 s of 20 s \u00b7 looping, "
         "0:00:45 in all",
         "now 5.02 kHz \u00b7 0:00:45 in all"},
        {"play -s 10", 3, "3 s of 10 s \u00b7 7 s left", "7 s left"},
        {"play -s 2h", 61, "0:01:01 of 2:00:00 \u00b7 1:58:59 left", "1:58:59 left"},
        {"play --wave pink --loop", 75, "Looping every 2 s \u00b7 0:01:15 so far",
         "0:01:15 so far"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Parsed parsed = ParseCommandLine(Split(c.line));
        ASSERT_TRUE(parsed.request.has_value()) << parsed.text;
        // The record's whole seconds serve as the length, which is enough since no case here has a
        // fraction.
        const StatusText status =
            PlayStatus(SignalOf(parsed).signal, SignalOf(parsed).signal.seconds, c.elapsed);
        EXPECT_EQ(c.text, status.text);
        EXPECT_EQ(c.brief, status.brief);
    }
}

TEST(Words, BreakinCountdownInPlainEnglish) {
    // The first two arguments are milliseconds, left and played, and the third is the whole length
    // in seconds.
    EXPECT_EQ("3:00:00 left of 3 hours, 0:00:00 played", CountdownText(10800000, 0, 10800));
    // Both times are cut to whole seconds, not rounded: 5398500 ms is 5398.5 s and shows 1:29:58,
    // and 1500 ms shows 0:00:01. That is why the two shown times may add up to a second less than
    // the whole.
    EXPECT_EQ("1:29:58 left of 1 hour 30 minutes, 0:00:01 played",
              CountdownText(5398500, 1500, 5400));
    // The time played may run past the whole length, here by 2 s, and is shown as it is while the
    // time left stays at zero.
    EXPECT_EQ("0:00:00 left of 1 hour, 1:00:02 played", CountdownText(0, 3602000, 3600));
    EXPECT_EQ("2:59:59 left", BriefCountdownText(10799999));
}

// A tone or sweep above half the sample rate is played, aliased, with a one-line warning;
// a sine at exactly half of it is silent, and warned of too.
TEST(Options, FrequenciesAboveHalfTheRateAreWarnedOf) {
    // Above half the rate a tone folds back: 30000 Hz at 48000 is heard at 48000 - 30000 = 18000,
    // and 50000 Hz at 44100 is heard at 5900. Half of 11025 is 5512.5, so 5500 Hz brings no
    // warning, although the message writes the half as 5512. A sweep is judged by its higher end,
    // whichever end that is, and may reach exactly half the rate without a warning.
    struct Case {
        const char* line;
        const char* warning;  // "" for none
    } const cases[] = {
        {"play --freq 30k",
         "warning: --freq 30000 Hz is above half the sample rate (24000 Hz at 48000 Hz); it "
         "plays aliased, heard at 18000 Hz"},
        {"play --freq 24k",
         "warning: --freq 24000 Hz is exactly half the sample rate (24000 Hz at 48000 Hz); a "
         "sine there plays silent, every sample on a zero crossing"},
        {"play --freq 22050 --rate 44.1k",
         "warning: --freq 22050 Hz is exactly half the sample rate (22050 Hz at 44100 Hz); a "
         "sine there plays silent, every sample on a zero crossing"},
        {"render x.wav --freq 5.5k --rate 11025", ""},
        // A square and a triangle are sampled at their peaks there, and play.
        {"play --wave square --freq 24k", ""},
        {"play --wave triangle --freq 24k", ""},
        {"play --freq 23999", ""},
        {"play --sweep 20:24k", ""},
        {"play --freq 24001",
         "warning: --freq 24001 Hz is above half the sample rate (24000 Hz "
         "at 48000 Hz); it plays aliased, heard at 23999 Hz"},
        {"play --wave square --freq 50k --rate 44.1k",
         "warning: --freq 50000 Hz is above half the sample rate (22050 Hz at 44100 Hz); it "
         "plays aliased, heard at 5900 Hz"},
        {"render x.wav --freq 6k --rate 11025",
         "warning: --freq 6000 Hz is above half the sample rate (5512 Hz at 11025 Hz); it plays "
         "aliased, heard at 5025 Hz"},
        // The engine's triangle keeps whole frames per period: no one frequency is heard.
        {"play --wave triangle --freq 30k",
         "warning: --freq 30000 Hz is above half the sample rate (24000 Hz at 48000 Hz); it "
         "plays aliased"},
        {"play --sweep 20:30k",
         "warning: --sweep 20:30000 goes above half the sample rate (24000 Hz at 48000 Hz); that "
         "part plays aliased"},
        {"play --sweep 40k:20 --scan log --rate 22050",
         "warning: --sweep 40000:20 goes above half the sample rate (11025 Hz at 22050 Hz); "
         "that part plays aliased"},
        {"play --sweep 30k:20 --scan exp --rate 96k", ""},
        {"play --wave pink --rate 11025", ""},
        {"breakin", ""},
        {"check --rate 11025", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Parsed parsed = ParseCommandLine(Split(c.line));
        ASSERT_TRUE(parsed.request.has_value()) << parsed.text;
        // No warning is an empty optional, which becomes the empty string that stands for none in
        // the table.
        EXPECT_EQ(c.warning, AliasWarning(SignalOf(parsed).signal).value_or(""));
    }
}

TEST(Options, NearestNameIsAPrefixOrATypingSlip) {
    // "--chan" begins both "--channels" and "--channel"; the answer is the shorter one although it
    // stands second, so the order of the list does not decide. "--chanel" is one letter from
    // "--channel" and two from "--channels". A bare "--" begins every name and so must match none.
    // "--volume" finds nothing here; that the parser suggests --level for it in the error table
    // does not come from likeness of spelling.
    const std::vector<std::string> names = {"--channels", "--channel", "--level", "--loop",
                                            "--seconds"};
    struct Case {
        const char* word;
        const char* nearest;
    } const cases[] = {
        {"--chan", "--channel"},
        {"--channel", "--channel"},
        {"--chanel", "--channel"},
        {"--lvel", "--level"},
        {"--lop", "--loop"},
        {"--seconds", "--seconds"},
        {"--secnds", "--seconds"},
        {"-level", "--level"},
        {"--volume", ""},
        {"--", ""},
        {"--x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(c.nearest, NearestName(c.word, names));
    }
}

// Hours are not carried over into days: 90061 s is 25 hours, 1 minute and 1 second. A negative
// time is shown as zero, so a countdown that overshoots does not print a minus sign.
TEST(Terminal, DurationIsHoursMinutesSeconds) {
    struct Case {
        long long seconds;
        const char* text;
    } const cases[] = {
        {0, "0:00:00"},     {59, "0:00:59"},     {61, "0:01:01"}, {3600, "1:00:00"},
        {21599, "5:59:59"}, {90061, "25:01:01"}, {-5, "0:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(c.text, Duration(c.seconds));
    }
}

TEST(Terminal, OutputNoticeTellsOfLossAndReturnOnce) {
    const std::string lost = "Sound output lost: waiting for the sound device\u2026";
    const std::string back = "Sound output is back.";
    // The notice depends on the change between two states, not on the state alone. A caller that
    // asks again and again while the output is away gets the text the first time and then nothing,
    // because waiting to waiting is silent. Starting from idle counts as a loss if the output
    // waits at once, but going from idle to playing is an ordinary start and says nothing.
    struct Case {
        int previous, current;
        std::string notice;  // empty: nothing to print
    } const cases[] = {
        {KALVREN_OUTPUT_PLAYING, KALVREN_OUTPUT_PLAYING, ""},
        {KALVREN_OUTPUT_PLAYING, KALVREN_OUTPUT_WAITING, lost},
        {KALVREN_OUTPUT_IDLE, KALVREN_OUTPUT_WAITING, lost},
        {KALVREN_OUTPUT_WAITING, KALVREN_OUTPUT_WAITING, ""},
        {KALVREN_OUTPUT_WAITING, KALVREN_OUTPUT_PLAYING, back},
        // Stopped or ended while waiting: the output never came back.
        {KALVREN_OUTPUT_WAITING, KALVREN_OUTPUT_IDLE, ""},
        {KALVREN_OUTPUT_PLAYING, KALVREN_OUTPUT_IDLE, ""},
        {KALVREN_OUTPUT_IDLE, KALVREN_OUTPUT_PLAYING, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.previous) + " to " + std::to_string(c.current));
        // Nothing to print comes back as a null pointer. A std::string must not be made from or
        // compared with null, so it is turned into the empty string first.
        const char* notice = OutputNotice(c.previous, c.current);
        EXPECT_EQ(c.notice, notice ? notice : "");
    }
}

// A line announced under the status line goes on a line of its own and the status shows
// again below it; after Finish, nothing is shown again.
TEST(Terminal, AnnouncedLinesLeaveTheStatusShowing) {
    char* text = nullptr;
    size_t size = 0;
    // The stream writes into memory that it allocates itself. `text` and `size` are valid only
    // after a flush or a close, and the buffer belongs to the caller, who releases it with free.
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(nullptr, out);
    {
        // The inner scope ends the StatusLine before the stream is closed, since its destructor
        // may still write. The 80 is the width of the terminal it is to assume.
        StatusLine line(out, 80);
        line.Announce("before");
        line.Show("Elapsed 0:00:10");
        // A status is showing, so it is first ended with a line feed; then comes the announced
        // line, and then the same status is drawn again without another call to Show.
        line.Announce("lost");
        line.Show("Elapsed 0:00:11");
        // The new text is shorter than the 15 characters on the screen. It is filled up with ten
        // spaces, because a carriage return moves the cursor but erases nothing.
        line.Show("short");
        // Ends the line on the screen and forgets the status, so the announcement after it is
        // written plainly, with nothing redrawn below.
        line.Finish();
        line.Announce("after");
    }
    // Closing has to come before the comparison: it brings the last output into the buffer and
    // settles the pointer and the size.
    std::fclose(out);
    EXPECT_EQ(std::string("before\n"
                          "\rElapsed 0:00:10\n"
                          "lost\n"
                          "\rElapsed 0:00:10"
                          "\rElapsed 0:00:11"
                          "\rshort          \n"
                          "after\n"),
              std::string(text, size));
    std::free(text);
}

// Anywhere but on a terminal (a file, a pipe, the journal) the status is written as
// plain lines: the first one, then one a minute of its clock, the last one at the end.
TEST(Terminal, ElsewhereTheStatusIsOneLineAMinute) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(nullptr, out);
    {
        // A width of -1 says that the output is not a terminal. That differs from 0 in the width
        // cases, which is a terminal of unknown width.
        StatusLine line(out, -1);
        line.Show("at 0", 0);
        // The second argument is the status's own clock in seconds; no real time passes here. At
        // 30 and 59 less than a minute has gone by since the line at 0, so these are held back,
        // and each is replaced by the status after it.
        line.Show("at 30", 30);
        line.Show("at 59", 59);
        // A brief text is given, but it is for narrow terminals. Elsewhere the full text is
        // written.
        line.Show("at 60", 60, "brief");
        // Written at once, and the status is not repeated after it, as there is no line on a
        // screen to restore.
        line.Announce("lost");
        line.Show("at 61", 61);
        // More than a minute after the line at 60, so it is written, and the one held back at 61
        // is gone for good.
        line.Show("at 185", 185);
        line.Show("at 190", 190);
        // The status at 190 came too soon to be written, but it is the last one, so Finish writes
        // it. A log then ends with the final state and not with one up to a minute old.
        line.Finish();
        line.Announce("after");
        // After Finish the count begins anew: this is a first line again and is written although
        // only 10 s of the clock have passed since the last.
        line.Show("again", 200);
    }
    std::fclose(out);
    EXPECT_EQ(std::string("at 0\nat 60\nlost\nat 185\nat 190\nafter\nagain\n"),
              std::string(text, size));
    std::free(text);
}

// On a narrow terminal the status stays one line: its brief form, or cut.
TEST(Terminal, ANarrowTerminalStillHasOneLine) {
    // The ellipsis is three bytes but takes one column, which is why the widths have to be counted
    // in characters.
    const std::string dots = "\u2026";
    struct Case {
        std::string text, brief;
        int columns;
        std::string line;
    } const cases[] = {
        {"abcdef", "", 0, "abcdef"},  // width unknown
        {"abcdef", "", 7, "abcdef"},  // the last column stays free
        {"abcdef", "", 6, "abcd" + dots},
        {"abcdef", "abc", 6, "abc"},
        {"abcdef", "abc", 3, "a" + dots},
        {"abcdef", "abcdefgh", 4, "ab" + dots},
        {"abcdef", "", 1, ""},
        {"lost" + dots + " waiting", "", 9, "lost" + dots + " w" + dots},
        {"\u00e4\u00f6\u00fc\u00e4\u00f6", "", 5, "\u00e4\u00f6\u00fc" + dots},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.columns));
        EXPECT_EQ(c.line, FitToWidth(c.text, c.brief, c.columns));
    }

    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(nullptr, out);
    {
        StatusLine line(out, 20);
        // The text is too long for the 19 columns in use, so the brief form of 12 characters is
        // shown. That shorter form is also what the next text is padded against: "short" gets
        // seven spaces.
        line.Show("There is 2:59:59 left to the end of breaking in", 1, "2:59:59 left");
        line.Show("short", 2);
        // No brief form this time, and 21 characters for 19 columns: 18 of them stay and the
        // ellipsis takes the last place. Finish is not called, so the line feed at the end of the
        // expected text comes from the destructor.
        line.Show("There is 2:59:57 left", 3);
    }
    std::fclose(out);
    EXPECT_EQ(std::string("\r2:59:59 left"
                          "\rshort       "
                          "\rThere is 2:59:57 l" +
                          dots + "\n"),
              std::string(text, size));
    std::free(text);
}

TEST(Files, TemporaryNameFitsBesideTheTarget) {
    const std::string u = "\xc3\xbc";  // one two-byte character
    struct Case {
        std::string target;
        size_t nameMax;
        std::string name;
    } const cases[] = {
        {"tone.wav", 255, ".tone.wav.XXXXXX"},
        {std::string(247, 'a'), 255, "." + std::string(247, 'a') + ".XXXXXX"},
        {std::string(248, 'a'), 255, "." + std::string(247, 'a') + ".XXXXXX"},
        {std::string(251, 'a') + ".wav", 255, "." + std::string(247, 'a') + ".XXXXXX"},
        // The cut falls inside a character: the whole character goes.
        {"a" + u + u + "b", 12, ".a" + u + ".XXXXXX"},
        {std::string(246, 'a') + u + "b", 255, "." + std::string(246, 'a') + ".XXXXXX"},
        {u + u + u + "b", 10, "." + u + ".XXXXXX"},
        {u + "b", 8, "..XXXXXX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " in " + std::to_string(c.nameMax));
        const std::string name = TemporaryName(c.target, c.nameMax);
        EXPECT_EQ(c.name, name);
        // The fixed parts alone take 8 bytes, as the last case shows, where nothing of the target
        // is left. A limit below 8 could not be kept, so the bound does not go under that.
        EXPECT_LE(name.size(), std::max<size_t>(c.nameMax, 8));
    }
}

// The manual and the bash completion are written by hand; the table of commands is what
// the parser takes. Both must name every command of the table and no other, and the
// completion must offer each command's options exactly as the parser takes them.
std::set<std::string> CommandNames() {
    // A set, so that the comparisons in the tests below do not depend on the order of the table,
    // the manual or the completion.
    std::set<std::string> names;
    for (const Command& command : Commands())
        names.insert(command.name);
    return names;
}

// The words the bash completion offers for `words` (none holding a quote), the last one
// being completed.
std::set<std::string> Completions(const std::vector<std::string>& words) {
    // popen hands the line to a shell, which starts bash with the script in single quotes. With
    // -c, the first argument after the script becomes $0, here the path of the completion file,
    // and the words become $@. The script plays the part of bash on a press of Tab: it fills
    // COMP_WORDS, points COMP_CWORD at the last word, calls the completion function and prints
    // each entry of COMPREPLY on a line of its own.
    std::string line =
        "bash --norc -c 'source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _kalvren; "
        "printf \"%s\\n\" \"${COMPREPLY[@]}\"' '" KALVREN_COMPLETION_PATH "'";
    // The single quotes keep an empty word as an argument of its own, which is how "nothing typed
    // yet" is expressed. A quote within a word would end the quoting early, hence the
    // precondition.
    for (const std::string& word : words)
        line += " '" + word + "'";
    std::set<std::string> offered;
    FILE* out = ::popen(line.c_str(), "r");
    if (out == nullptr) {
        // The function returns a value, where gtest's ASSERT macros cannot be used, so the failure
        // is recorded by hand and an empty set goes back to the caller.
        ADD_FAILURE() << "cannot run bash";
        return offered;
    }
    char text[4096];
    while (std::fgets(text, sizeof text, out) != nullptr) {
        std::string word = text;
        // fgets keeps the line feed, which has to go before the words are compared; the last line
        // of a stream may lack one.
        if (word.ends_with('\n'))
            word.pop_back();
        // With no entries in COMPREPLY, printf still runs its format once and prints an empty
        // line, which must not count as an offered word.
        if (!word.empty())
            offered.insert(word);
    }
    // A stream from popen is closed with pclose, not fclose: it waits for the shell and returns
    // its status, so a bash that could not be started shows up here.
    EXPECT_EQ(0, ::pclose(out));
    return offered;
}

// A command's options as the parser takes them, long and short, without the hidden ones;
// every command takes -V and --version besides.
std::set<std::string> OptionsOf(const Command& command) {
    CLI::App app;
    // Registers the command's options on the fresh app, which is all that is needed here; the
    // builder it returns is not called, and nothing is parsed. So the names come from the same
    // definition that the parser uses.
    const RequestBuilder build = command.define(app);
    // Written in by hand because the app here gets only what the command defines. -h and --help
    // need no such line: CLI::App adds its help flag on construction, and it is listed with the
    // others.
    std::set<std::string> options = {"-V", "--version"};
    for (const CLI::Option* option : app.get_options()) {
        // CLI11 hides an option whose group is empty, as with breakin's test clock. One without a
        // long name is a positional argument such as OUT, which the completion does not offer as
        // an option.
        if (option->get_group().empty() || option->get_lnames().empty())
            continue;
        // CLI11 stores the names without their dashes, so they are put back to match what the
        // completion prints.
        for (const std::string& name : option->get_lnames())
            options.insert("--" + name);
        for (const std::string& name : option->get_snames())
            options.insert("-" + name);
    }
    return options;
}

TEST(CommandTable, TheManualHasEveryCommandAndNoOther) {
    std::ifstream manual(KALVREN_MANUAL_PATH);
    // Without this check a wrong path would read as an empty manual and look as if every command
    // were missing from it.
    ASSERT_TRUE(manual) << KALVREN_MANUAL_PATH;
    std::set<std::string> synopsis, sections;
    std::string line;
    bool inSynopsis = false;
    while (std::getline(manual, line)) {
        // Every section heading sets the flag anew, so it turns on at SYNOPSIS and off again at
        // the next heading, while the lines in between leave it alone.
        if (line.starts_with(".SH "))
            inSynopsis = line == ".SH SYNOPSIS";
        // Splits the line at white space. A word that is not there leaves its string empty, which
        // the conditions below rely on: ".B kalvren play" gives play as the second word, and ".B
        // kalvren" alone gives none and is passed over.
        std::istringstream words(line);
        std::string macro, first, second;
        words >> macro >> first >> second;
        if (inSynopsis && macro == ".B" && first == "kalvren" && !second.empty())
            synopsis.insert(second);
        // A command's own section: one word in lower case (not "Short options").
        if (macro == ".SS" && second.empty() && !first.empty() && std::islower(first[0]))
            sections.insert(first);
    }
    // Equal sets check both directions at once: a command missing from the manual fails, and so
    // does one the manual still has after it left the table. The two places are compared apart, so
    // the failure says which of them to mend.
    EXPECT_EQ(CommandNames(), synopsis) << "SYNOPSIS";
    EXPECT_EQ(CommandNames(), sections) << "the commands' sections";
}

TEST(CommandTable, TheCompletionOffersEveryCommandAndItsOptions) {
    std::set<std::string> commands;
    // The empty word at the end asks what may come first on the line. Options are offered there
    // too, and are left out by their dash.
    for (const std::string& word : Completions({"kalvren", ""})) {
        if (!word.starts_with("-"))
            commands.insert(word);
    }
    EXPECT_EQ(CommandNames(), commands);
    for (const Command& command : Commands()) {
        SCOPED_TRACE(command.name);
        // A single dash is being completed, so short and long options are both offered. Since the
        // sets must be equal, an option that is added to a command fails here until the completion
        // file has it, and a hidden option fails if the completion gives it away.
        EXPECT_EQ(OptionsOf(command), Completions({"kalvren", command.name, "-"}));
    }
}

// Only a signal the user describes can warn of its tone: the commands without signal
// options say nothing of a frequency (their request holds none).
TEST(Options, CommandsWithoutASignalWarnOfNoTone) {
    // breakin and check do hold a signal, as SignalOf shows elsewhere, but not one the user
    // described, so having a signal is not enough to bring a warning. `check` runs with its
    // default rate here; the low one is among the alias cases above.
    for (const char* line : {"history", "history --json", "devices", "devices --inputs",
                             "breakin --hours 1", "check", "measure --out m"}) {
        SCOPED_TRACE(line);
        const Parsed parsed = ParseCommandLine(Split(line));
        ASSERT_TRUE(parsed.request.has_value()) << parsed.text;
        EXPECT_TRUE(Warnings(*parsed.request).empty());
    }
}

}  // namespace
}  // namespace cli
