// kalvren's commands' options (CLI11), and the request their values make: each value is
// parsed by values.h and checked against what the engine makes and holds, with a message
// that names the option when it is refused. The commands themselves, and the order they
// come in, are the table's (commands.cpp).
#include "options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>

#include "check_steps.h"
#include "corvane_config.h"
#include "generator_defaults.h"
#include "kalvren.h"
#include "values.h"
#include "wav_file.h"
#include "words.h"

namespace cli {
namespace {

// The text of every signal option exactly as given; empty when it was not given.
struct SignalOptions {
    std::string wave = "sine";
    // Stays empty instead of holding the default, so that SignalCall can refuse a typed --freq
    // with a noise wave and still accept noise on its own.
    std::string freq;
    std::string sweep;
    std::string scan;
    std::string seconds;
    std::string rate = std::to_string(corvane::kDefaultRate);
    std::string bits = std::to_string(corvane::kDefaultBits);
    std::string channels;
    bool opposite = false;
    std::string channel;
    std::string level;
    std::string step;
    std::string factor;
    bool loop = false;
};

// The break-in's texts. There is no factor because breakin does not offer --factor; clockScale
// left empty keeps the request's own value.
struct BreakinOptions {
    std::string hours = "3";
    std::string level;
    std::string step;
    std::string then = "nothing";
    std::string clockScale;
};

struct CheckOptions {
    std::string rounds;
    std::string rate = std::to_string(corvane::kDefaultRate);
    std::string bits = std::to_string(corvane::kDefaultBits);
    std::string level;
    std::string step;
    std::string factor;
};

// The default level of every command: the window's suggested step.
using corvane::kDefaultLevel;

// A word of a fixed set an option takes, and the value it stands for.
template <class T>
struct Choice {
    // A view, so the text must outlive the table; the tables below point at string literals.
    std::string_view word;
    T value;
};

constexpr Choice<int> kScans[] = {
    {"linear", KALVREN_SWEEP_LINEAR}, {"exp", KALVREN_SWEEP_EXP}, {"log", KALVREN_SWEEP_LOG}};
// The default text in BreakinOptions is not run through the validator and must stay a word of this
// table: ValueOf answers an unknown word with the first entry, here the shutdown.
constexpr Choice<EndAction> kEndActions[] = {{"shutdown", EndAction::kShutdown},
                                             {"reboot", EndAction::kReboot},
                                             {"logoff", EndAction::kLogoff},
                                             {"nothing", EndAction::kNothing}};
constexpr Choice<measure::ChannelChoice> kMeasuredChannels[] = {
    {"left", measure::ChannelChoice::kLeft},
    {"right", measure::ChannelChoice::kRight},
    {"both", measure::ChannelChoice::kBoth}};
constexpr Choice<measure::Near> kNearSides[] = {{"left", measure::Near::kLeft},
                                                {"right", measure::Near::kRight}};

template <class T, size_t N>
std::vector<std::string> WordsOf(const Choice<T> (&choices)[N]) {
    std::vector<std::string> words;
    for (const Choice<T>& choice : choices)
        words.emplace_back(choice.word);
    return words;
}

// The value a word of `choices` stands for; the option's validator has let no other word
// through.
template <class T, size_t N>
T ValueOf(const Choice<T> (&choices)[N], const std::string& word) {
    for (const Choice<T>& choice : choices) {
        if (choice.word == word)
            return choice.value;
    }
    return choices[0].value;
}

std::vector<std::string> WaveWords() {
    std::vector<std::string> words;
    // Relies on the wave constants being consecutive from sine to brown noise. A wave added
    // outside that range would be missing from what --wave accepts.
    for (int wave = KALVREN_WAVE_SINE; wave <= KALVREN_WAVE_BROWN_NOISE; ++wave)
        words.emplace_back(WaveName(wave));
    return words;
}

// "a, b or c".
std::string Alternatives(const std::vector<std::string>& words) {
    std::string text;
    // The words linear, exp and log become "linear, exp or log"; a single word stands alone, and
    // no words give an empty text.
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}

// The validator of an option that takes one of `words`: any other value is refused as
// "--option: " + refusal(the value, quoted) + "; use a, b or c". Its message quotes what
// it echoes, as every UsageError does.
CLI::Validator OneOf(std::vector<std::string> words,
                     std::string (*refusal)(const std::string& quoted)) {
    // CLI11 calls this while parsing, after the function defining the option has returned, so the
    // lambda owns its words. An empty result means accepted; other text is the error. The empty
    // second argument keeps a description out of the help.
    return CLI::Validator(
        [words = std::move(words), refusal](std::string& value) -> std::string {
            if (std::find(words.begin(), words.end(), value) != words.end())
                return "";
            return refusal(Quoted(value)) + "; use " + Alternatives(words);
        },
        "");
}

int FrequencyOrThrow(const std::string& text) {
    // ParseFrequency judges the range as well as the suffix, so no check of the number is needed
    // here; 2.5k comes back as 2500.
    const auto hertz = ParseFrequency(text);
    if (!hertz) {
        throw UsageError{"--freq: " + Quoted(text) +
                         " is not a whole number of Hz from 1 to 1000000; write it as 1000, 1k, "
                         "2.5k or 1kHz"};
    }
    return *hertz;
}

std::pair<int, int> SweepOrThrow(const std::string& text) {
    // Splits at the first colon: 20:20k gives 20 and 20k. Without a colon both halves stay empty
    // and end in the same refusal as a bad number. The order of the two is not checked here, so
    // 20k:20 passes as well.
    const auto colon = text.find(':');
    std::optional<int> from, to;
    if (colon != std::string::npos) {
        from = ParseFrequency(std::string_view(text).substr(0, colon));
        to = ParseFrequency(std::string_view(text).substr(colon + 1));
    }
    if (!from || !to) {
        throw UsageError{"--sweep: " + Quoted(text) +
                         " is not START:END in whole Hz from 1 to 1000000; write it as "
                         "20:20000 or 20:20k"};
    }
    return {*from, *to};
}

// The rate in Hz.
int RateOrThrow(const std::string& text) {
    const auto hertz = ParseFrequency(text);
    // 44.1k parses to 44100 and is then looked up among the engine's rates; a valid frequency such
    // as 1000 is refused here.
    if (!hertz || !IsEngineRate(*hertz)) {
        throw UsageError{"--rate: " + Quoted(text) +
                         " is not a rate the engine has; use 11025, 22050, 32000, 44100, "
                         "48000, 96000 or 192000 (or 44.1k, 48k, ...)"};
    }
    return *hertz;
}

int BitsOrThrow(const std::string& text) {
    const auto bits = ParseWhole(text);
    // The size is compared first because ParseWhole can return more than an int holds, and the
    // cast needs a small number. EngineSampleBytes gives 0 for a depth the engine lacks, so 12
    // ends here.
    if (!bits || *bits > 32 || EngineSampleBytes(static_cast<int>(*bits)) == 0) {
        throw UsageError{"--bits: " + Quoted(text) +
                         " is not a depth the engine has; use 8, 16, 20, 24 or 32"};
    }
    return static_cast<int>(*bits);
}

// The level options as the engine's factor at `bits`: --level in dBFS, --step one of the
// window's steps, --factor a plain factor, at most one of them (the parser makes sure);
// the window's suggested step when none is given.
double LevelOrThrow(const std::string& level, const std::string& step, const std::string& factor,
                    int bits) {
    // The same number means different things: --level -6 is a factor of about 0.501, --step -6 is
    // 0.25. The first text that is not empty decides.
    if (!level.empty()) {
        // The conversion takes the bit depth, so callers settle --bits before the level.
        const auto value = FactorOfDbfs(level, bits);
        if (!value) {
            throw UsageError{"--level: " + Quoted(level) +
                             " is not a level in dBFS from 0 down; write it as -6 or -6dB (or "
                             "use --step for the window's steps)"};
        }
        return *value;
    }
    if (!step.empty()) {
        const auto value = StepFactorOf(step);
        if (!value) {
            throw UsageError{"--step: " + Quoted(step) +
                             " is not one of the window's four steps; use 0, -3, -6 or -12"};
        }
        return *value;
    }
    if (!factor.empty()) {
        const auto value = ParseDecimal(factor);
        if (!value || *value > 1.0) {
            throw UsageError{"--factor: " + Quoted(factor) +
                             " is not a linear level factor from 0 to 1"};
        }
        return *value;
    }
    return kDefaultLevel;
}

// "1.5 s", "400 s": a length in a usage error, as the numbers the user wrote.
std::string SecondsText(double seconds) {
    std::ostringstream out;
    // Fifteen digits without forced decimals: 400 prints as 400 and 1.5 as 1.5, where
    // std::to_string would write 400.000000.
    out.precision(15);
    out << seconds << " s";
    return out.str();
}

// A length, checked against what holds the signal: for play, the engine's limit on one
// signal (KALVREN_MAX_SIGNAL_BYTES) for the frames it is given; for render, the largest
// file (kMostDataBytes) with the samples as the file lays them out, for the frames it
// writes. The bound is found by division, factor by factor: the product itself overflows
// 64 bits for the largest frames, rates and lengths.
double LengthOrThrow(const std::string& text, double defaultSeconds, const KalvrenSignal& signal,
                     std::optional<bool> renderEngineLayout) {
    // The default length takes the same check below as a typed one, since many channels at a high
    // rate can push even that over the limit.
    double seconds = defaultSeconds;
    if (!text.empty()) {
        const auto value = ParseLength(text);
        if (!value) {
            throw UsageError{"--seconds: " + Quoted(text) +
                             " is not a length of 0 s or more; write it as 2, 1.5, 90s, 1m30s "
                             "or 2h"};
        }
        seconds = *value;
    }
    const auto channels = static_cast<uint64_t>(signal.channels);
    const auto rate = static_cast<uint64_t>(signal.rate);
    const auto bits = static_cast<uint32_t>(signal.bits);
    // The test asks whether the optional holds a value, not what the value is: a render with the
    // plain file layout passes false and must still get the file's sample size and limit.
    const uint64_t sampleBytes = renderEngineLayout ? FileSampleBytes(bits, *renderEngineLayout)
                                                    : EngineSampleBytes(signal.bits);
    const uint64_t limit = renderEngineLayout ? formats::kMostDataBytes : KALVREN_MAX_SIGNAL_BYTES;
    // The divisions count on BitsOrThrow having refused depths without a sample size and on at
    // least one channel. With a limit of 2147483648 bytes, 16 bits and two channels this gives
    // 536870912 frames, which at 44100 Hz the message reports as at most 12173 s.
    const uint64_t mostFrames = limit / sampleBytes / channels;
    // Kept as a double for the comparison, because a huge length would not fit an integer type. A
    // length that lands exactly on the limit passes.
    const double frames = std::round(seconds * static_cast<double>(rate));
    if (frames > static_cast<double>(mostFrames)) {
        throw UsageError{"--seconds: " + SecondsText(seconds) + " of " + std::to_string(channels) +
                         " channels at " + std::to_string(rate) + " Hz and " +
                         std::to_string(signal.bits) + " bits is over " +
                         (renderEngineLayout ? "the largest file a system can hold (8 EiB)"
                                             : "the engine's 2 GiB signal limit") +
                         "; at most " + std::to_string(mostFrames / rate) + " s"};
    }
    return seconds;
}

// renderEngineLayout: a render's choice of layout; nothing for play. `seconds` gets the
// signal's length as asked.
KalvrenSignal SignalCall(const SignalOptions& o, double* seconds,
                         std::optional<bool> renderEngineLayout = std::nullopt) {
    KalvrenSignal signal;
    kalvren_signal_init(&signal);
    signal.wave = WaveTypeOf(o.wave).value_or(KALVREN_WAVE_SINE);
    // Depth must be known before the channel limit and the level, and rate, depth and channels
    // before the length check.
    signal.rate = RateOrThrow(o.rate);
    signal.bits = BitsOrThrow(o.bits);

    // Tests the typed texts, because the frequency fields below get defaults for noise too. The
    // parser makes --freq and --sweep exclude each other, so the message has one option to name.
    if (corvane::IsNoiseWave(signal.wave) && (!o.freq.empty() || !o.sweep.empty())) {
        throw UsageError{std::string(o.freq.empty() ? "--sweep" : "--freq") + ": " +
                         WaveName(signal.wave) +
                         " noise has no frequency; leave out --freq and --sweep"};
    }
    signal.frequency = corvane::kDefaultFrequency;
    signal.start_frequency = corvane::kDefaultSweepStart;
    signal.end_frequency = corvane::kDefaultSweepEnd;
    signal.sweep = KALVREN_SWEEP_NONE;
    if (!o.freq.empty())
        signal.frequency = FrequencyOrThrow(o.freq);
    if (!o.sweep.empty()) {
        const auto [from, to] = SweepOrThrow(o.sweep);
        signal.start_frequency = from;
        signal.end_frequency = to;
        signal.sweep = o.scan.empty() ? KALVREN_SWEEP_LINEAR : ValueOf(kScans, o.scan);
    }

    signal.channels = corvane::kDefaultChannels;
    signal.opposite_phase = 0;
    // Opposite phase fixes the count at two. Nothing typed is lost, since the parser refuses
    // --channels next to this flag.
    if (o.opposite) {
        signal.channels = 2;
        signal.opposite_phase = 1;
    } else if (!o.channels.empty()) {
        // The frame must stay within the engine's largest.
        const long long most = KALVREN_MAX_FRAME_BYTES / EngineSampleBytes(signal.bits);
        // The limit shrinks as samples grow: the same frame size holds half as many 4-byte samples
        // as 2-byte ones. The range is checked on the wide number, before the cast to int.
        const auto channels = ParseWhole(o.channels);
        if (!channels || *channels < 1 || *channels > most) {
            throw UsageError{"--channels: " + Quoted(o.channels) +
                             " is not a channel count from 1 to " + std::to_string(most) + " at " +
                             std::to_string(signal.bits) + " bits"};
        }
        signal.channels = static_cast<int>(*channels);
    }
    signal.channel = -1;
    if (!o.channel.empty()) {
        const auto channel = ChannelOf(o.channel);
        // ChannelOf counts from 1 and the engine's field from 0: --channel 2 of two becomes 1,
        // while --channel 2 with one channel is refused.
        if (!channel || *channel > signal.channels) {
            throw UsageError{"--channel: " + Quoted(o.channel) + " is not one of the " +
                             std::to_string(signal.channels) +
                             " channels; use left, right or a number from 1 to " +
                             std::to_string(signal.channels) +
                             " (--channels sets how many there are)"};
        }
        signal.channel = *channel - 1;
    }

    signal.level = LevelOrThrow(o.level, o.step, o.factor, signal.bits);

    // A sweep has its own default length. *seconds keeps the length as asked, while signal.seconds
    // below is brought to whole frames: 1.00001 s at 44100 Hz is 44100.441 frames, so the signal
    // gets 44100 frames, exactly 1 s.
    const bool sweep = signal.sweep != KALVREN_SWEEP_NONE;
    *seconds = LengthOrThrow(o.seconds, sweep ? corvane::kSweepSeconds : corvane::kToneSeconds,
                             signal, renderEngineLayout);
    // The engine plays the length to the nearest frame: the signal's length is that whole
    // number of frames (half a frame rounds up), which the engine's own rounding of its
    // seconds keeps exactly.
    signal.seconds = static_cast<double>(std::llround(*seconds * signal.rate)) / signal.rate;
    signal.loop = o.loop ? 1 : 0;
    return signal;
}

// --rate and --bits, the sample format of a signal.
void AddFormatOptions(CLI::App* command, std::string& rate, std::string& bits) {
    // default_str sets what the help shows and nothing else; the working default is the text the
    // string already holds. Both come from the same constant so that they agree.
    command
        ->add_option("-r,--rate", rate,
                     "Sample rate in Hz: 11025 22050 32000 44100 48000 96000 192000 (or 44.1k)")
        ->type_name("HZ")
        ->default_str(std::to_string(corvane::kDefaultRate));
    command->add_option("-b,--bits", bits, "Bits per sample: 8 16 20 24 32 (32 is float)")
        ->type_name("BITS")
        ->default_str(std::to_string(corvane::kDefaultBits));
}

// --level, --step and --factor, of which a command line gives at most one.
void AddLevelOptions(CLI::App* command, std::string& level, std::string& step,
                     std::string* factor) {
    // CLI11 keeps a reference to the strings and writes them while parsing, so they must live
    // until then.
    auto* dbfs =
        command
            ->add_option("-l,--level", level,
                         "True peak level in dBFS, 0 or below (-6 is about half of full scale)")
            ->type_name("DB");
    // The -6 is help text. With no level option given, LevelOrThrow returns kDefaultLevel, so a
    // change to that constant needs a change here.
    auto* steps = command
                      ->add_option("--step", step,
                                   "The window's level steps 0, -3, -6, -12 (factors 1, 0.5, "
                                   "0.25, 0.125)")
                      ->type_name("STEP")
                      ->default_str("-6");
    // One call is enough for a pair, as excludes works in both directions.
    dbfs->excludes(steps);
    // Breakin passes null and so has no --factor. Where it exists, it excludes the other two,
    // which leaves LevelOrThrow at most one text that is not empty.
    if (factor != nullptr) {
        auto* plain =
            command->add_option("--factor", *factor, "Linear level factor from 0 to 1 instead")
                ->type_name("F");
        plain->excludes(dbfs)->excludes(steps);
    }
}

// Shared by play and render, which differ in --loop. The texts are just collected here, apart from
// the word checks on --wave and --scan; numbers are judged later in SignalCall, where one value's
// limits can depend on another.
void AddSignalOptions(CLI::App* command, SignalOptions& o, bool withLoop) {
    command->add_option("-w,--wave", o.wave, "sine, square, triangle, white, pink or brown")
        ->type_name("WAVE")
        ->default_str("sine")
        ->check(
            OneOf(WaveWords(), [](const std::string& quoted) { return "unknown wave " + quoted; }));
    auto* freq = command->add_option("-f,--freq", o.freq, "Tone frequency in Hz: 1000, 1k, 2.5k")
                     ->type_name("HZ")
                     ->default_str(std::to_string(corvane::kDefaultFrequency));
    auto* sweep =
        command->add_option("--sweep", o.sweep, "Sweep from START to END Hz instead of a tone")
            ->type_name("START:END");
    freq->excludes(sweep);
    // The needs call makes --scan without --sweep an error instead of a setting without effect.
    command
        ->add_option("--scan", o.scan,
                     "How a sweep moves: linear, exp (the engine's) or log (f0 x (f1/f0)^(t/T))")
        ->type_name("SCAN")
        ->default_str("linear")
        ->check(OneOf(WordsOf(kScans),
                      [](const std::string& quoted) { return quoted + " is not a scan"; }))
        ->needs(sweep);
    command
        ->add_option("-s,--seconds", o.seconds,
                     "Length: 2, 1.5, 90s, 1m30s or 2h; a plain number is seconds (20 for a "
                     "sweep)")
        ->type_name("S")
        ->default_str(std::to_string(corvane::kToneSeconds));
    AddFormatOptions(command, o.rate, o.bits);
    auto* channels = command->add_option("-c,--channels", o.channels, "Channels, all alike")
                         ->type_name("N")
                         ->default_str(std::to_string(corvane::kDefaultChannels));
    auto* opposite =
        command->add_flag("--opposite-phase", o.opposite, "Two channels, the second one inverted");
    channels->excludes(opposite);
    auto* channel =
        command
            ->add_option("--channel", o.channel,
                         "Only this channel plays, the others are silent: left, right or 1 to N")
            ->type_name("CH");
    channel->excludes(opposite);
    AddLevelOptions(command, o.level, o.step, &o.factor);
    if (withLoop)
        command->add_flag("--loop", o.loop, "Play again from the start until stopped");
}

// The long option names of a command, "--wave" and so on, without the hidden ones.
std::vector<std::string> OptionNames(const CLI::App* command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command->get_options()) {
        // An option with an empty group is hidden from the help. Skipping it keeps suggestions
        // from naming breakin's --clock-scale.
        if (option->get_group().empty())
            continue;
        for (const std::string& name : option->get_lnames())
            names.push_back("--" + name);
    }
    return names;
}

// Long spellings people guess, and the option each one means where a command has it; the
// first that the command has is the one meant.
constexpr std::pair<std::string_view, std::string_view> kGuessedNames[] = {
    {"frequency", "--freq"},
    {"hz", "--freq"},
    {"tone", "--freq"},
    {"volume", "--level"},
    {"vol", "--level"},
    {"gain", "--level"},
    {"amplitude", "--level"},
    {"db", "--level"},
    {"duration", "--seconds"},
    {"length", "--seconds"},
    {"time", "--seconds"},
    {"secs", "--seconds"},
    {"duration", "--hours"},
    {"length", "--hours"},
    {"time", "--hours"},
    {"samplerate", "--rate"},
    {"sample-rate", "--rate"},
    {"sampling-rate", "--rate"},
    {"srate", "--rate"},
    {"depth", "--bits"},
    {"bit-depth", "--bits"},
    {"bitdepth", "--bits"},
    {"waveform", "--wave"},
    {"type", "--wave"},
    {"output", "--device"},
    {"sink", "--device"},
    {"repeat", "--loop"},
    {"invert", "--opposite-phase"},
    {"phase", "--opposite-phase"},
};

// An option's name without its dashes, in lower case.
std::string BareName(std::string_view option) {
    // Takes off leading dashes alone: --Sample-Rate becomes sample-rate, with its inner dash kept.
    while (option.starts_with('-'))
        option.remove_prefix(1);
    std::string lower(option);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower;
}

// The option of `command` that a user meant by a spelling people guess, or "".
std::string GuessedOption(const CLI::App* command, std::string_view option) {
    const std::vector<std::string> names = OptionNames(command);
    const std::string bare = BareName(option);
    // The table lists some guesses twice, and the command's own options decide: --duration means
    // --seconds for play, but --hours for breakin, which has no --seconds.
    for (const auto& [guess, meant] : kGuessedNames) {
        if (guess == bare && std::find(names.begin(), names.end(), meant) != names.end())
            return std::string(meant);
    }
    return "";
}

// The option of `command` that a user most likely meant by `option` (with one dash or
// two): a spelling people guess, else the nearest name; "" for none.
std::string MeantOption(const CLI::App* command, std::string_view option) {
    const std::string guessed = GuessedOption(command, option);
    // A known guess wins over the nearest spelling, since a word such as --volume does not look
    // like --level.
    return guessed.empty() ? NearestName(option, OptionNames(command)) : guessed;
}

// The usage error for what a command did not take: an option it does not have, or a word
// where it takes none.
UsageError UnexpectedArgument(const CLI::App* command, const std::string& argument) {
    const std::string path = "kalvren " + command->get_name();
    // The size test comes first, so front is not called on an empty argument. A lone dash counts
    // as a word here, not as an option.
    if (argument.size() < 2 || argument.front() != '-') {
        return UsageError{Quoted(argument) + ": " + path + " takes no such argument; see " + path +
                          " --help"};
    }
    // Cuts off a value joined by =, so that --frq=440 is looked up and quoted as --frq.
    const std::string option = argument.substr(0, argument.find('='));
    const std::string meant = MeantOption(command, option);
    return UsageError{
        Quoted(option) + ": no such option of " + path +
        (meant.empty() ? "; see " + path + " --help" : "; did you mean " + meant + "?")};
}

// A long option written with one dash ("-freq"), which would otherwise be read as its
// first letter's short option with the rest as its value ("-f" "req").
std::optional<UsageError> OneDashLongOption(const CLI::App* command, const std::string& argument) {
    // Leaves plain words, two-dash options and two-character ones such as -f or -6 to the parser.
    if (argument.size() < 3 || argument[0] != '-' || argument[1] == '-')
        return std::nullopt;
    const std::string option = argument.substr(0, argument.find('='));
    std::string meant = GuessedOption(command, option);
    if (meant.empty()) {
        const std::vector<std::string> names = OptionNames(command);
        // With one more dash -freq becomes --freq, which is a name the command has, so it is
        // refused. For -f1000 or -12dB there is no such name, and the argument goes on to the
        // parser as it is.
        if (std::find(names.begin(), names.end(), "-" + option) == names.end())
            return std::nullopt;
        meant = "-" + option;
    }
    return UsageError{Quoted(option) + ": no such option of kalvren " + command->get_name() +
                      "; did you mean " + meant + "?"};
}

void AddDeviceOption(CLI::App* command, std::string& device) {
    command
        ->add_option("-D,--device", device,
                     "Output to play on: a sink or ALSA PCM name from `kalvren devices`")
        ->type_name("NAME");
}

std::string DeviceOrThrow(const std::string& name) {
    // Also runs on the empty text left when --device is not given. The name is checked while
    // parsing; ChooseOutput selects it later, just before the command runs.
    if (kalvren_check_output_name(name.c_str()) != 0) {
        throw UsageError{"--device: " + Quoted(name) +
                         " is not an output name; `kalvren devices` lists them"};
    }
    return name;
}

// The text of measure's options exactly as given; empty when not given.
struct MeasureOptions {
    // No defaults here: MeasureOrThrow overwrites a setting when its text is given and otherwise
    // leaves the value measure::Settings starts with.
    std::string out, input, level, seconds, rate, channel, near, micCal, smoothing, reanalyze, gate;
};

// The defaults in these help texts are plain words, apart from the values themselves, which live
// in measure::Settings; a change to one calls for a change to the other.
void AddMeasureOptions(CLI::App* command, MeasureOptions& o) {
    command->add_option("--out", o.out, "Directory to write the measurement to")->type_name("DIR");
    command
        ->add_option("--input", o.input,
                     "Input to record from, as `kalvren devices --inputs` lists them (default: the "
                     "default input)")
        ->type_name("IN");
    command->add_option("-l,--level", o.level, "Sweep's peak in dBFS, 0 at most (default -18)")
        ->type_name("DB");
    command->add_option("-s,--seconds", o.seconds, "One sweep's length, 1 to 60 s (default 6)")
        ->type_name("S");
    command->add_option("-r,--rate", o.rate, "Sample rate (default 48k)")->type_name("HZ");
    command->add_option("--channel", o.channel, "left, right or both (default both)")
        ->type_name("CH")
        ->check(OneOf(WordsOf(kMeasuredChannels), [](const std::string& quoted) {
            return quoted + " is not a channel to measure";
        }));
    command
        ->add_option("--near", o.near,
                     "The speaker the microphone stands in front of: left or right")
        ->type_name("SIDE")
        ->check(OneOf(WordsOf(kNearSides),
                      [](const std::string& quoted) { return quoted + " is not a side"; }));
    command->add_option("--mic-cal", o.micCal, "A measurement microphone's calibration file")
        ->type_name("FILE");
    command
        ->add_option("--smoothing", o.smoothing,
                     "Fractional-octave smoothing, 1/1 to 1/48 (default 1/6)")
        ->type_name("1/N");
    command
        ->add_option("--gate", o.gate,
                     "A gate after the direct sound, 1 to 500 ms, for a response without the "
                     "room's reflections, trustworthy above 1000/MS Hz (default: none)")
        ->type_name("MS");
    command
        ->add_option("--reanalyze", o.reanalyze,
                     "Analyse a measurement's recording again, without playing")
        ->type_name("DIR");
}

MeasureRequest MeasureOrThrow(const MeasureOptions& o) {
    MeasureRequest m;
    // Equal means neither was given or both were: exactly one of the two directories must be
    // there.
    if (o.out.empty() == o.reanalyze.empty())
        throw UsageError{"measure: give --out DIR for a new measurement, or --reanalyze DIR"};
    m.out = o.out;
    m.reanalyze = o.reanalyze;
    m.input = o.input;
    m.micCal = o.micCal;
    measure::Settings& s = m.settings;
    if (!o.level.empty()) {
        // The level as play takes it ("-18", "-18dB", "-18dBFS"), from 0 down.
        const auto factor = FactorOfDbfs(o.level, 16);
        // Turns the factor back into decibels, so -18 becomes about 0.126 and then -18 again. The
        // 1.0 for a failed parse goes nowhere, because the next test throws.
        const double db = factor ? 20.0 * std::log10(*factor) : 1.0;
        // A factor of 0 gives minus infinity and is refused here; written as a negation, the test
        // refuses NaN too.
        if (!factor || !(db >= -60.0))
            throw UsageError{"--level: " + Quoted(o.level) +
                             " is not a level in dBFS from -60 to 0"};
        s.levelDb = db;
    }
    if (!o.seconds.empty()) {
        const auto seconds = ParseLength(o.seconds);
        if (!seconds || *seconds < measure::kMinSeconds || *seconds > measure::kMaxSeconds)
            throw UsageError{"--seconds: " + Quoted(o.seconds) +
                             " is not a sweep length from 1 to 60 seconds"};
        s.seconds = *seconds;
    }
    if (!o.rate.empty())
        s.rate = static_cast<uint32_t>(RateOrThrow(o.rate));
    if (!o.channel.empty())
        s.channels = ValueOf(kMeasuredChannels, o.channel);
    if (!o.near.empty())
        s.near = ValueOf(kNearSides, o.near);
    if (!o.smoothing.empty()) {
        std::string error;
        if (!measure::ParseSmoothing(o.smoothing, &s.smoothing, &error))
            throw UsageError{"--smoothing: " + Quoted(o.smoothing) + ": " + error};
    }
    if (!o.gate.empty()) {
        // "5", "5ms" or "5 ms".
        std::string_view text = o.gate;
        // "5 ms" loses its unit here and its space below, leaving 5. A bare "ms" is too short for
        // this and fails as a number.
        if (text.size() > 2 && text.substr(text.size() - 2) == "ms")
            text.remove_suffix(2);
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        double ms = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
        // The parse must reach the end of the text, so 5x is refused though its 5 parses.
        // from_chars also accepts nan, which the negated comparisons turn away.
        if (ec != std::errc() || end != text.data() + text.size() || !(ms >= measure::kMinGateMs) ||
            !(ms <= measure::kMaxGateMs))
            throw UsageError{"--gate: " + Quoted(o.gate) +
                             " is not a gate from 1 to 500 ms after the direct sound"};
        s.gateMs = ms;
    }
    s.calibrationFile = o.micCal;
    // Comes last because it judges the settings as a whole, after the values given have replaced
    // the defaults.
    if (const std::string problem = measure::CheckSettings(s); !problem.empty())
        throw UsageError{"measure: " + problem};
    return m;
}

// A command's options held for as long as its builder lives, with the output it plays on
// where it takes --device.
template <class Options>
struct WithDevice {
    Options options;
    std::string device;
};

}  // namespace

// The builders below share this pattern: CLI11 writes the options' texts while parsing, after this
// function has returned, so they live in a shared object that the returned builder holds. The
// builder must therefore be kept until parsing is over. It runs afterwards and turns the texts
// into a request.
RequestBuilder DefinePlay(CLI::App& command) {
    auto o = std::make_shared<WithDevice<SignalOptions>>();
    AddSignalOptions(&command, o->options, true);
    AddDeviceOption(&command, o->device);
    return [o]() -> Request {
        PlayRequest request;
        request.device = DeviceOrThrow(o->device);
        request.signal = SignalCall(o->options, &request.seconds);
        return request;
    };
}

RequestBuilder DefineBreakin(CLI::App& command) {
    auto o = std::make_shared<WithDevice<BreakinOptions>>();
    BreakinOptions& breakin = o->options;
    command
        .add_option("--hours", breakin.hours,
                    "Length of the run, up to 6 hours: 3, 1.5, 90m or 2h30m; a plain number is "
                    "hours")
        ->type_name("H")
        ->default_str("3");
    AddLevelOptions(&command, breakin.level, breakin.step, nullptr);
    command
        .add_option("--then", breakin.then,
                    "At the end: shutdown (power off), reboot, logoff or nothing")
        ->type_name("ACTION")
        ->default_str("nothing")
        ->check(OneOf(WordsOf(kEndActions),
                      [](const std::string& quoted) { return quoted + " is not an end action"; }));
    AddDeviceOption(&command, o->device);
    // Runs the run's clock faster, so tests see a whole run end in a moment.
    command
        .add_option("--clock-scale", breakin.clockScale,
                    "Seconds of the run's clock per real second, 0.001 to 1000000")
        ->group("");
    return [o]() -> Request {
        const BreakinOptions& given = o->options;
        BreakinRequest request;
        request.device = DeviceOrThrow(o->device);
        // Up to the window's longest run; a whole second at least, as the countdown counts.
        const auto seconds = ParseLength(given.hours, 3600.0);
        // The 3600 makes a plain number hours: 1.5 and 90m both come to 5400 s and so to 1.5
        // hours. A run under one second, such as 0.0001 hours or 0.36 s, is refused.
        if (!seconds || *seconds < 1 || *seconds > 6 * 3600.0) {
            throw UsageError{"--hours: " + Quoted(given.hours) +
                             " is not a length from 1 second to 6 hours; write it as 3, 1.5, 90m "
                             "or 2h30m"};
        }
        request.hours = *seconds / 3600.0;
        request.signal = BreakinCall(kDefaultLevel);
        // The length of the looping signal, two seconds; the length of the run is in
        // request.hours.
        request.seconds = request.signal.seconds;
        // Replaces the default level set above, once the signal's own depth is known to convert
        // --level with.
        request.signal.level = LevelOrThrow(given.level, given.step, "", request.signal.bits);
        request.then = ValueOf(kEndActions, given.then);
        if (!given.clockScale.empty()) {
            const auto scale = ParseDecimal(given.clockScale);
            if (!scale || !(*scale >= kMinClockScale && *scale <= kMaxClockScale)) {
                throw UsageError{"--clock-scale: " + Quoted(given.clockScale) +
                                 " is not a number from 0.001 to 1000000"};
            }
            request.clockScale = *scale;
        }
        return request;
    };
}

RequestBuilder DefineRender(CLI::App& command) {
    struct Options {
        SignalOptions signal;
        std::string output;
        bool engineLayout = false;
    };
    auto o = std::make_shared<Options>();
    command.add_option("OUT", o->output, "The WAV file to write")->type_name("OUT.wav")->required();
    AddSignalOptions(&command, o->signal, false);
    command.add_flag(
        "--engine-layout", o->engineLayout,
        "The engine's buffer byte for byte: 20 and 24 bits in 32-bit containers (sox refuses)");
    return [o]() -> Request {
        // Looked at before the signal's options, so a wrong kind of file name is reported ahead of
        // a bad value.
        if (const auto other = OtherAudioExtension(o->output)) {
            throw UsageError{"OUT: " + Quoted(o->output) + " names a ." + *other +
                             " file, but render writes WAV only; use a .wav name and "
                             "convert it with sox or ffmpeg"};
        }
        RenderRequest request;
        // Passing the flag, even when it is false, gives the optional a value, and that is how
        // LengthOrThrow knows to apply the file's limit.
        request.signal = SignalCall(o->signal, &request.seconds, o->engineLayout);
        request.output = o->output;
        request.engineLayout = o->engineLayout;
        return request;
    };
}

RequestBuilder DefineCheck(CLI::App& command) {
    auto o = std::make_shared<WithDevice<CheckOptions>>();
    CheckOptions& check = o->options;
    command
        .add_option("--rounds", check.rounds,
                    "How many times to walk the pair (default: until "
                    "stopped)")
        ->type_name("N");
    AddFormatOptions(&command, check.rate, check.bits);
    AddLevelOptions(&command, check.level, check.step, &check.factor);
    AddDeviceOption(&command, o->device);
    return [o]() -> Request {
        const CheckOptions& given = o->options;
        CheckRequest request;
        request.device = DeviceOrThrow(o->device);
        // Carries over rate, depth and level; CheckSteps sets the wave, the length and the
        // channels itself.
        KalvrenSignal like;
        kalvren_signal_init(&like);
        like.rate = RateOrThrow(given.rate);
        like.bits = BitsOrThrow(given.bits);
        like.level = LevelOrThrow(given.level, given.step, given.factor, like.bits);
        // The list has four steps, so front exists. The request keeps the first one, the left
        // speaker's two seconds of noise.
        request.signal = CheckSteps(like).front().signal;
        request.seconds = request.signal.seconds;
        if (!given.rounds.empty()) {
            const auto rounds = ParseWhole(given.rounds);
            // Checked against int's range while still wide, so the cast below keeps the number.
            if (!rounds || *rounds < 1 || *rounds > std::numeric_limits<int>::max()) {
                throw UsageError{"--rounds: " + Quoted(given.rounds) +
                                 " is not a whole number of rounds from 1 up"};
            }
            request.rounds = static_cast<int>(*rounds);
        }
        return request;
    };
}

RequestBuilder DefineDevices(CLI::App& command) {
    // A flag needs no parsing or check, so CLI11 writes straight into the request and the builder
    // returns a copy.
    auto request = std::make_shared<DevicesRequest>();
    command.add_flag("--inputs", request->inputs,
                     "The inputs instead, which measure's --input takes: microphones, "
                     "and monitors that record what a sink plays");
    return [request]() -> Request { return *request; };
}

RequestBuilder DefineHistory(CLI::App& command) {
    auto request = std::make_shared<HistoryRequest>();
    command.add_flag("--json", request->json, "As JSON, for scripts");
    return [request]() -> Request { return *request; };
}

RequestBuilder DefineMeasure(CLI::App& command) {
    auto o = std::make_shared<WithDevice<MeasureOptions>>();
    AddMeasureOptions(&command, o->options);
    AddDeviceOption(&command, o->device);
    return [o]() -> Request {
        // Checked first, so a bad --device is reported ahead of measure's own options.
        const std::string device = DeviceOrThrow(o->device);
        MeasureRequest request = MeasureOrThrow(o->options);
        request.device = device;
        return request;
    };
}

// Registers the commands of the table with CLI11, parses, and has the chosen command's builder
// make the request. Wrong input does not leave as an exception: CLI11's errors and UsageError
// become text and an exit status, with request left empty, which is what main tests.
Parsed ParseCommandLine(const std::vector<std::string>& args) {
    CLI::App app{
        "Plays, breaks in with, renders and checks with the Kalvren engine's test "
        "signals.",
        "kalvren"};
    app.require_subcommand(1);
    // -v as well as -V here, as the program takes it.
    app.set_version_flag("-V,-v,--version", "kalvren " CORVANE_VERSION);
    // What a command does not know stays with that command instead of being tried on the program's
    // own options.
    app.fallthrough(false);
    struct Defined {
        // Points into the table, which outlives the parser and the result.
        const Command* command;
        CLI::App* app;
        RequestBuilder build;
    };
    std::vector<Defined> commands;
    std::vector<std::string> names;
    for (const Command& command : Commands()) {
        CLI::App* sub = app.add_subcommand(command.name, command.summary);
        sub->footer(command.footer);
        // Unknown options and stray words are collected instead of refused, so that the
        // message can name them and suggest what was meant.
        sub->allow_extras();
        sub->set_version_flag("-V,--version", "kalvren " CORVANE_VERSION);
        commands.push_back({&command, sub, command.define(*sub)});
        names.emplace_back(command.name);
    }

    Parsed parsed;
    if (args.empty()) {
        parsed.exitStatus = kExitUsage;
        parsed.text = app.help();
        // Tells main that the text is the whole help, to be printed without the program's name in
        // front.
        parsed.usage = true;
        return parsed;
    }
    try {
        const std::string& first = args.front();
        // Unknown commands are caught before CLI11 sees them, so the message can suggest a name. A
        // first argument with a dash, such as --help, is left to CLI11.
        if (!first.empty() && first.front() != '-' &&
            std::find(names.begin(), names.end(), first) == names.end()) {
            const std::string nearest = NearestName(first, names);
            throw UsageError{
                Quoted(first) + ": unknown command; " +
                (nearest.empty() ? "use " + Alternatives(names) : "did you mean " + nearest + "?")};
        }
        for (const Defined& command : commands) {
            if (command.app->get_name() != first)
                continue;
            // The command's name is scanned too and passes, having no dash. The scan stops at --,
            // after which arguments are plain words.
            for (const std::string& argument : args) {
                if (argument == "--")
                    break;
                if (const auto error = OneDashLongOption(command.app, argument))
                    throw *error;
            }
        }
        // CLI11's parse takes a vector in reverse order, last argument first.
        app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
        for (const Defined& command : commands) {
            if (!*command.app)
                continue;
            // Comes before the build, so an unknown option is reported ahead of a bad value.
            if (!command.app->remaining().empty())
                throw UnexpectedArgument(command.app, command.app->remaining().front());
            // A refused value throws here, and then neither request nor command is set.
            parsed.request = command.build();
            parsed.command = command.command;
        }
    } catch (const CLI::CallForVersion& e) {
        parsed.text = std::string(e.what()) + "\n";
    } catch (const CLI::CallForHelp&) {
        // From the top, so that a command's usage line names the program too.
        parsed.text = app.help();
    } catch (const CLI::ValidationError& e) {
        // The validators here quote what they echo (OneOf).
        parsed.exitStatus = kExitUsage;
        // ValidationError derives from ParseError, so this handler must stay ahead of the next
        // one, which would escape the quoted text a second time.
        parsed.text = e.what();
    } catch (const CLI::ParseError& e) {
        parsed.exitStatus = kExitUsage;
        // The parser's own messages may hold what was typed.
        parsed.text = Escaped(e.what());
        // A missing OUT of render is a RequiredError as well; there the command has been parsed,
        // and CLI11's own message stays.
        if (app.get_subcommands().empty() && dynamic_cast<const CLI::RequiredError*>(&e))
            parsed.text = "a command is required: " + Alternatives(names);
    } catch (const UsageError& e) {
        parsed.exitStatus = kExitUsage;
        parsed.text = e.message;
    }
    return parsed;
}

}  // namespace cli
