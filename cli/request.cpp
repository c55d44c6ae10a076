/*
 * Turns the argument list into either a checked request or a text to show with an exit status.
 * ParseCommandLine binds the options to plain strings, lets CLI11 sort the arguments into them,
 * and only then converts each string. The public converters return nothing for text they do not
 * accept, and the OrThrow helpers around them turn that into a UsageError holding the full
 * message, which ParseCommandLine catches. SignalCall builds the signal for play and render in a
 * fixed order, because the limits on channels and seconds depend on fields set before them.
 * Describe goes the other way, from a finished call to words.
 */
#include "request.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <sstream>
#include <tuple>

#include "alsa_device.h"
#include "breakin_signal.h"
#include "codes.h"
#include "corvane_config.h"
#include "levels.h"
#include "wav_file.h"
#include "wave_format.h"

namespace cli {
namespace {

// By wave-type code.
constexpr const char* kWaveNames[] = {"sine", "square", "triangle", "white", "pink", "brown"};
// WaveTypeOf and WaveName use a name's position in the table as its code. This stops the build
// when the table's length and the last code drift apart; it checks the length only, so the order
// has to be kept by hand.
static_assert(std::size(kWaveNames) == kalvren::CodeOf(kalvren::WaveType::kBrownNoise) + 1);
// In Hz, and itself still allowed. The messages for --freq and --sweep spell the number out, so
// they change together with it.
constexpr int kMaxFrequency = 1000000;

// A usage error: the message is the whole line the user sees after "kalvren: ".
struct UsageError {
    std::string message;
};

// The text of every signal option exactly as given; empty when it was not given.
struct SignalOptions {
    // Wave, rate and bits hold their default as text, so a default takes the same conversion as a
    // typed value. For the fields left empty, SignalCall chooses the default, and it can tell an
    // option left out from one typed with the default value.
    std::string wave = "sine";
    std::string freq;
    std::string sweep;
    std::string scan;
    std::string seconds;
    std::string rate = "48000";
    std::string bits = "16";
    std::string channels;
    bool opposite = false;
    std::string level;
    std::string factor;
    bool loop = false;
};

// The breakin options as text, converted in ParseCommandLine after the parse. An empty clockScale
// leaves the request's own value in place.
struct BreakinOptions {
    std::string hours = "3";
    std::string level = "-6";
    std::string then = "nothing";
    std::string clockScale;
};

// Accepts a minus sign, so callers that need a positive number test for it themselves. A plus sign
// or a leading blank is refused.
std::optional<long long> ParseWhole(std::string_view text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it can't use: for "12x" it reads 12 and leaves ptr
    // at the x, so ptr must have reached the end. A number too large for long long comes back as
    // an error in ec.
    if (ec != std::errc() || ptr != end || text.empty())
        return std::nullopt;
    return value;
}

// A plain decimal number without sign, exponent or blanks.
std::optional<double> ParseDecimal(std::string_view text) {
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    // from_chars would also take "1e3", "inf" and "nan"; letting only digits and points through
    // keeps them out. "1.2.3" passes this loop but fails below, where the parse stops at the
    // second point.
    for (char c : text) {
        if ((c < '0' || c > '9') && c != '.')
            return std::nullopt;
    }
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

kalvren::WaveType WaveTypeOrThrow(const std::string& text) {
    const auto wave = WaveTypeOf(text);
    if (!wave) {
        throw UsageError{"--wave: unknown wave " + Quoted(text) +
                         "; use sine, square, triangle, white, pink or brown"};
    }
    return *wave;
}

int FrequencyOrThrow(const std::string& text) {
    const auto hertz = ParseFrequency(text);
    if (!hertz) {
        throw UsageError{"--freq: " + Quoted(text) +
                         " is not a whole number of Hz from 1 to 1000000; write it as 1000, 1k "
                         "or 2.5k"};
    }
    return *hertz;
}

// Splits at the first colon, so "20:20k" gives 20 and 20000, while a second colon ends up in the
// END part and fails there. Text without a colon leaves both ends empty and gets the same message.
// START may be above END.
std::pair<int, int> SweepOrThrow(const std::string& text) {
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

int RateIndexOrThrow(const std::string& text) {
    const auto hertz = ParseWhole(text);
    std::optional<int> index;
    // The range is checked before the cast to int. Without it, 4295015296 would wrap round to
    // 48000 and pass for a rate the engine has.
    if (hertz && *hertz > 0 && *hertz <= std::numeric_limits<int>::max())
        index = RateIndexOf(static_cast<int>(*hertz));
    if (!index) {
        throw UsageError{"--rate: " + Quoted(text) +
                         " Hz is not a rate the engine has; use 11025, 22050, 32000, 44100, "
                         "48000, 96000 or 192000"};
    }
    return *index;
}

int BitsOrThrow(const std::string& text) {
    const auto bits = ParseWhole(text);
    // BytesPerSample answers 0 for a depth the engine lacks. Refusing that here also keeps the
    // division by it in SignalCall from dividing by zero.
    if (!bits || *bits > 32 || kalvren::BytesPerSample(static_cast<int>(*bits)) == 0) {
        throw UsageError{"--bits: " + Quoted(text) +
                         " is not a depth the engine has; use 8, 16, 20, 24 or 32"};
    }
    return static_cast<int>(*bits);
}

double LevelOrThrow(const std::string& text) {
    const auto factor = LevelFactorOfDb(text);
    if (!factor) {
        throw UsageError{"--level: " + Quoted(text) +
                         " dB is not one of the four levels; use 0, -3, -6 or -12"};
    }
    return *factor;
}

// Whole seconds, checked against what holds the signal: for play, the engine's sizing
// rule (the signal's byte length must fit in a signed 32-bit int); for render, the largest
// file (kMostDataBytes) with the samples as the file lays them out. The bound is found by
// division, factor by factor: the product itself overflows 64 bits for the largest frames,
// rates and lengths.
int SecondsOrThrow(const std::string& text, int defaultSeconds, const kalvren::StartRequest& call,
                   std::optional<bool> renderEngineLayout) {
    // The default goes through the same bound as a typed length, so two seconds can be refused too
    // when the channel count and the rate are high enough.
    long long seconds = defaultSeconds;
    if (!text.empty()) {
        const auto value = ParseWhole(text);
        // Zero passes. The upper end is what makes the cast to int in the return lossless.
        if (!value || *value < 0 || *value > std::numeric_limits<int>::max()) {
            throw UsageError{"--seconds: " + Quoted(text) +
                             " is not a whole number of seconds from 0 up"};
        }
        seconds = *value;
    }
    // A channel count of 0 stands for the opposite-phase pair, which takes the room of two
    // channels.
    const uint64_t channels = call.nChannelCount == 0 ? 2 : call.nChannelCount;
    const uint64_t rate = kalvren::RateFromIndex(call.nRateIndex);
    const auto bits = static_cast<uint32_t>(call.nBitsPerSample);
    // The test is whether the optional holds a value, not what the value is: false still means a
    // render, with the packed file layout. Only an empty optional means play.
    const uint64_t sampleBytes = renderEngineLayout ? FileSampleBytes(bits, *renderEngineLayout)
                                                    : kalvren::BytesPerSample(call.nBitsPerSample);
    const uint64_t limit =
        renderEngineLayout ? kMostDataBytes : std::numeric_limits<int32_t>::max();
    // For play at 16 bits, 2 channels and 48000 Hz: 2147483647 / 2 / 2 / 48000 gives 11184
    // seconds. Rounding down at each division gives the same result as one division by the whole
    // product. The call must already have its rate, depth and channels, or a divisor could be
    // wrong or zero.
    const uint64_t most = limit / sampleBytes / channels / rate;
    if (static_cast<uint64_t>(seconds) > most) {
        throw UsageError{"--seconds: " + std::to_string(seconds) + " s of " +
                         std::to_string(channels) + " channels at " + std::to_string(rate) +
                         " Hz and " + std::to_string(call.nBitsPerSample) + " bits is over " +
                         (renderEngineLayout ? "the largest file a system can hold (8 EiB)"
                                             : "the engine's 2 GiB signal limit") +
                         "; at most " + std::to_string(most) + " s"};
    }
    return static_cast<int>(seconds);
}

// renderEngineLayout: a render's choice of layout; nothing for play.
kalvren::StartRequest SignalCall(const SignalOptions& o,
                                 std::optional<bool> renderEngineLayout = std::nullopt) {
    kalvren::StartRequest call;
    const kalvren::WaveType wave = WaveTypeOrThrow(o.wave);
    call.nWaveType = kalvren::CodeOf(wave);
    call.nRateIndex = RateIndexOrThrow(o.rate);
    call.nBitsPerSample = BitsOrThrow(o.bits);

    // Tests the option text, not the frequency, because the call gets 1000 Hz below even when
    // nobody asked for it.
    if (kalvren::IsNoise(wave) && (!o.freq.empty() || !o.sweep.empty())) {
        throw UsageError{std::string(o.freq.empty() ? "--sweep" : "--freq") + ": " +
                         WaveName(call.nWaveType) +
                         " noise has no frequency; leave out --freq and --sweep"};
    }
    // The tone frequency and both sweep ends are filled in for each signal, and nSweepMode decides
    // which of them count. Without --sweep the mode stays as StartRequest sets it.
    call.nFrequency = 1000;
    call.nStartFrequency = 20;
    call.nEndFrequency = 20000;
    if (!o.freq.empty())
        call.nFrequency = FrequencyOrThrow(o.freq);
    if (!o.sweep.empty()) {
        std::tie(call.nStartFrequency, call.nEndFrequency) = SweepOrThrow(o.sweep);
        // An empty scan means linear. A scan given without a sweep never gets here, since
        // AddSignalOptions makes --scan need --sweep.
        if (o.scan.empty() || o.scan == "linear") {
            call.nSweepMode = kalvren::CodeOf(kalvren::SweepMode::kLinear);
        } else if (o.scan == "exp") {
            call.nSweepMode = kalvren::CodeOf(kalvren::SweepMode::kExponential);
        } else {
            throw UsageError{"--scan: " + Quoted(o.scan) + " is not a scan; use linear or exp"};
        }
    }

    call.nChannelCount = 2;
    if (o.opposite) {
        // 0 is the code for two channels with the second inverted, not for silence; SecondsOrThrow
        // and Describe both read it that way.
        call.nChannelCount = 0;
    } else if (!o.channels.empty()) {
        // The frame must fit the format record's 16-bit block size, as the engine requires.
        const long long most = 65535 / kalvren::BytesPerSample(call.nBitsPerSample);
        const auto channels = ParseWhole(o.channels);
        // With 2 bytes a sample the most is 65535 / 2 = 32767 channels. This bound also keeps the
        // cast to int below from losing anything.
        if (!channels || *channels < 1 || *channels > most) {
            throw UsageError{"--channels: " + Quoted(o.channels) +
                             " is not a channel count from 1 to " + std::to_string(most) + " at " +
                             std::to_string(call.nBitsPerSample) + " bits"};
        }
        call.nChannelCount = static_cast<int>(*channels);
    }

    // The level used when neither --level nor --factor is given. The two exclude each other on the
    // command line, so their order here decides nothing.
    call.dLevel = Generator::LevelFactor(Generator::Level::dB6);
    if (!o.level.empty()) {
        call.dLevel = LevelOrThrow(o.level);
    } else if (!o.factor.empty()) {
        const auto factor = ParseDecimal(o.factor);
        // Only the upper end needs a test, as ParseDecimal has already refused a sign. A factor of
        // 0 is accepted.
        if (!factor || *factor > 1.0) {
            throw UsageError{"--factor: " + Quoted(o.factor) +
                             " is not a linear level factor from 0 to 1"};
        }
        call.dLevel = *factor;
    }

    // The program's lengths: two seconds of a tone or noise, twenty of a sweep.
    const bool sweep = kalvren::SweepModeFromCode(call.nSweepMode) != kalvren::SweepMode::kFixed;
    // Has to follow the rate, depth, channels and sweep mode: the first three set the longest
    // length, and the mode picks the default.
    call.nSeconds = SecondsOrThrow(o.seconds, sweep ? 20 : 2, call, renderEngineLayout);
    call.bLoop = o.loop ? 1 : 0;
    return call;
}

// CLI11 keeps references to the fields of o and writes to them during the parse, so o must outlive
// it. default_str only sets what the help shows; the defaults in force are those in SignalOptions
// and SignalCall, and a change has to be made in both places.
void AddSignalOptions(CLI::App* command, SignalOptions& o, bool withLoop) {
    command->add_option("--wave", o.wave, "sine, square, triangle, white, pink or brown")
        ->type_name("WAVE")
        ->default_str("sine");
    auto* freq = command->add_option("--freq", o.freq, "Tone frequency in Hz: 1000, 1k, 2.5k")
                     ->type_name("HZ")
                     ->default_str("1000");
    auto* sweep =
        command->add_option("--sweep", o.sweep, "Sweep from START to END Hz instead of a tone")
            ->type_name("START:END");
    // Giving both is a parse error, so SignalCall never has to choose between a tone and a sweep.
    freq->excludes(sweep);
    command->add_option("--scan", o.scan, "How a sweep moves: linear or exp")
        ->type_name("SCAN")
        ->default_str("linear")
        ->needs(sweep);
    command->add_option("--seconds", o.seconds, "Whole seconds of signal (20 for a sweep)")
        ->type_name("S")
        ->default_str("2");
    command
        ->add_option("--rate", o.rate,
                     "Sample rate in Hz: 11025 22050 32000 44100 48000 96000 192000")
        ->type_name("HZ")
        ->default_str("48000");
    command->add_option("--bits", o.bits, "Bits per sample: 8 16 20 24 32 (32 is float)")
        ->type_name("BITS")
        ->default_str("16");
    auto* channels = command->add_option("--channels", o.channels, "Channels, all alike")
                         ->type_name("N")
                         ->default_str("2");
    auto* opposite =
        command->add_flag("--opposite-phase", o.opposite, "Two channels, the second one inverted");
    channels->excludes(opposite);
    auto* level = command->add_option("--level", o.level, "Level in dB: 0, -3, -6 or -12")
                      ->type_name("DB")
                      ->default_str("-6");
    auto* factor =
        command->add_option("--factor", o.factor, "Linear level factor from 0 to 1 instead")
            ->type_name("F");
    level->excludes(factor);
    // render registers no --loop, so its loop field stays false and a rendered signal is described
    // as played once.
    if (withLoop)
        command->add_flag("--loop", o.loop, "Play again from the start until stopped");
}

void AddDeviceOption(CLI::App* command, std::string& device) {
    command
        ->add_option("--device", device,
                     "Output to play on: a sink or ALSA PCM name from `kalvren devices`")
        ->type_name("NAME");
}

std::string DeviceOrThrow(const std::string& name) {
    if (!kalvren::IsValidOutputName(name)) {
        throw UsageError{"--device: " + Quoted(name) +
                         " is not an output name; `kalvren devices` lists them"};
    }
    return name;
}

}  // namespace

// The extension in lower case when it names one of the listed audio formats; nothing for .wav, for
// an unlisted extension or for a name without a dot, such as "-".
std::optional<std::string> OtherAudioExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    // A slash after the last dot means the dot belongs to a directory: "mix.mp3/out" has no
    // extension of its own.
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos)
        return std::nullopt;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    for (const char* other : {"mp3", "flac", "ogg", "oga", "opus", "aiff", "aif", "m4a", "aac"}) {
        if (extension == other)
            return extension;
    }
    return std::nullopt;
}

// A k or K multiplies by 1000 before the checks, so "2.5k" becomes 2500 and passes, while "2.5" is
// refused as not whole. A lone "k" leaves an empty number and is refused too.
std::optional<int> ParseFrequency(std::string_view text) {
    double scale = 1;
    if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) {
        scale = 1000;
        text.remove_suffix(1);
    }
    const auto value = ParseDecimal(text);
    if (!value)
        return std::nullopt;
    const double hertz = *value * scale;
    // Written as a negated range so that a value which compares false with everything would be
    // refused as well. The range check also makes the cast to int below well defined.
    if (!(hertz >= 1 && hertz <= kMaxFrequency) || hertz != std::floor(hertz))
        return std::nullopt;
    return static_cast<int>(hertz);
}

std::optional<int> RateIndexOf(int hertz) {
    // RateFromIndex answers 0 past its last rate, which ends the loop, so the list of rates is not
    // repeated here.
    for (int index = 0; kalvren::RateFromIndex(index) != 0; ++index) {
        if (kalvren::RateFromIndex(index) == static_cast<uint32_t>(hertz))
            return index;
    }
    return std::nullopt;
}

std::optional<double> LevelFactorOfDb(std::string_view text) {
    // The unit must follow directly: "-6dB" becomes "-6", but "-6 dB" keeps its blank and matches
    // no step. The length test leaves a bare "dB" as it is.
    if (text.size() > 2 && (text.ends_with("dB") || text.ends_with("db")))
        text.remove_suffix(2);
    static constexpr struct {
        std::string_view db;
        Generator::Level level;
    } kSteps[] = {{"0", Generator::Level::dB0},
                  {"-0", Generator::Level::dB0},
                  {"-3", Generator::Level::dB3},
                  {"-6", Generator::Level::dB6},
                  {"-12", Generator::Level::dB12}};
    // Compares text, not numbers, so "-6.0" and "-06" are refused although they mean the same
    // level.
    for (const auto& step : kSteps) {
        if (text == step.db)
            return Generator::LevelFactor(step.level);
    }
    return std::nullopt;
}

std::optional<kalvren::WaveType> WaveTypeOf(std::string_view name) {
    // Compares the characters of the names, case included: "Sine" is not found. The position found
    // is the wave's code.
    const auto named = std::find(std::begin(kWaveNames), std::end(kWaveNames), name);
    if (named == std::end(kWaveNames))
        return std::nullopt;
    return kalvren::WaveTypeFromCode(static_cast<int>(named - std::begin(kWaveNames)));
}

const char* WaveName(int waveType) {
    // The code is checked before it serves as an index, so an unknown one gives a word instead of
    // a read outside the table.
    return kalvren::WaveTypeFromCode(waveType) ? kWaveNames[waveType] : "unknown";
}

// The tuple's elements become the request's arguments by position. If the order on either side
// changes, values of like type would trade places without a build error.
kalvren::StartRequest BreakinCall(double level) {
    // The program's run signal, argument for argument.
    return std::make_from_tuple<kalvren::StartRequest>(corvane::BreakinArguments(level, true));
}

std::string Describe(const kalvren::StartRequest& call) {
    const auto wave = kalvren::WaveTypeFromCode(call.nWaveType);
    const kalvren::SweepMode sweep = kalvren::SweepModeFromCode(call.nSweepMode);
    std::ostringstream out;
    out << WaveName(call.nWaveType);
    // An unknown wave code leaves wave empty, so the text goes on with a frequency or a sweep
    // after the word "unknown".
    if (wave && kalvren::IsNoise(*wave)) {
        out << " noise";
    } else if (sweep == kalvren::SweepMode::kFixed) {
        out << " " << call.nFrequency << " Hz";
    } else {
        out << " sweep " << call.nStartFrequency << "-" << call.nEndFrequency << " Hz ("
            << (sweep == kalvren::SweepMode::kLinear ? "linear" : "exp") << ")";
    }
    out << ", " << call.nSeconds << " s at " << kalvren::RateFromIndex(call.nRateIndex) << " Hz, "
        << call.nBitsPerSample << " bits, ";
    if (call.nChannelCount == 0) {
        out << "2 channels in opposite phase";
    } else {
        out << call.nChannelCount << (call.nChannelCount == 1 ? " channel" : " channels");
    }
    char level[32];
    std::snprintf(level, sizeof level, "%g", call.dLevel);
    out << ", level " << level;
    for (const char* step : {"0", "-3", "-6", "-12"}) {
        // An exact comparison of doubles works because --level stores the very value
        // LevelFactorOfDb returns. A level from --factor gets a dB note only when it parses to
        // that same double; otherwise the number stands alone.
        if (LevelFactorOfDb(step) == call.dLevel)
            out << " (" << step << " dB)";
    }
    out << (call.bLoop ? ", looping" : ", once");
    return out.str();
}

Parsed ParseCommandLine(const std::vector<std::string>& args) {
    CLI::App app{"Plays, breaks in with and renders the Kalvren engine's test signals.", "kalvren"};
    // Exactly one command per call, which is why the last branch after the parse can take breakin
    // for granted.
    app.require_subcommand(1);
    app.set_version_flag("--version", "kalvren " CORVANE_VERSION);
    app.fallthrough(false);

    // Each command has its own set, since both bind options of the same names. The device string
    // below is shared by play and breakin, as only one of them can be given.
    SignalOptions play, render;
    BreakinOptions breakin;
    std::string output;
    std::string device;

    auto* playCommand = app.add_subcommand("play", "Play a test signal on the sound output");
    AddSignalOptions(playCommand, play, true);
    AddDeviceOption(playCommand, device);
    playCommand->footer(
        "Ctrl-C, SIGTERM or a hang-up stops the sound, at any moment.\n"
        "When the sound output is lost (the sound server went away, the card was unplugged)\n"
        "a line says so, and a looping signal waits for the device and plays on once it is\n"
        "back, which another line tells.");

    auto* breakinCommand = app.add_subcommand(
        "breakin", "Break speakers in with opposite-phase pink noise, counting down");
    breakinCommand->add_option("--hours", breakin.hours, "Length of the run: 1 to 6 hours")
        ->type_name("H")
        ->default_str("3");
    breakinCommand->add_option("--level", breakin.level, "Level in dB: 0, -3, -6 or -12")
        ->type_name("DB")
        ->default_str("-6");
    breakinCommand
        ->add_option("--then", breakin.then, "At the end: shutdown (power off) or nothing")
        ->type_name("ACTION")
        ->default_str("nothing");
    AddDeviceOption(breakinCommand, device);
    // Runs the run's clock faster, so tests see a whole run end in a moment.
    breakinCommand
        ->add_option("--clock-scale", breakin.clockScale,
                     "Seconds of the run's clock per real second, 0.001 to 1000000")
        ->group("");
    breakinCommand->footer(
        "Ctrl-C, SIGTERM or a hang-up ends the run at any moment, without the end action.\n"
        "When the sound output is lost (the sound server went away, the card was unplugged)\n"
        "a line says so and the run goes on, waiting for the device; another line tells\n"
        "when it is back.");

    auto* renderCommand =
        app.add_subcommand("render", "Write a test signal to a WAV file instead of playing it");
    renderCommand->add_option("OUT", output, "The WAV file to write")
        ->type_name("OUT.wav")
        ->required();
    AddSignalOptions(renderCommand, render, false);
    bool engineLayout = false;
    renderCommand->add_flag(
        "--engine-layout", engineLayout,
        "The engine's buffer byte for byte: 20 and 24 bits in 32-bit containers (sox refuses)");
    renderCommand->footer(
        "OUT may be - for the standard output (not a terminal). 20 and 24 bits are written as\n"
        "packed 3-byte samples; 8 and 16 bits in one or two channels get a plain PCM header.\n"
        "A file past 4 GiB is RF64. The samples are made and written a stretch at a time, so\n"
        "any length takes little memory. Ctrl-C, SIGTERM or a hang-up stops the render and\n"
        "leaves no file behind.");

    auto* devicesCommand = app.add_subcommand(
        "devices", "List the sound outputs that --device takes, the default marked *");
    devicesCommand->footer(
        "With a sound server (PulseAudio, or PipeWire's PulseAudio service) its sinks, by\n"
        "name with their descriptions; without one ALSA's PCMs, as `aplay -L` lists them.");

    // This overload of CLI11's parse takes its arguments from the back of the vector, so the first
    // one has to stand last.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    Parsed parsed;
    try {
        const std::string first = args.empty() ? "" : args.front();
        // Catches a mistyped command before CLI11 does, to name the valid ones. A leading dash
        // goes through, so --help and --version still work. A new command must be added to this
        // list too, or it is refused here.
        if (!first.empty() && first.front() != '-' && first != "play" && first != "breakin" &&
            first != "render" && first != "devices") {
            throw UsageError{"unknown command " + Quoted(first) +
                             "; use play, breakin, render or devices"};
        }
        app.parse(reversed);
        // Filled in locally and handed to parsed only after the last check, so a failed conversion
        // leaves no half-built request in the result.
        Request request;
        // Runs for devices and render as well, which have no --device; for them, and when the
        // option is left out, the name checked is empty.
        request.device = DeviceOrThrow(device);
        if (*playCommand) {
            request.command = Command::kPlay;
            request.call = SignalCall(play);
        } else if (*devicesCommand) {
            request.command = Command::kDevices;
        } else if (*renderCommand) {
            request.command = Command::kRender;
            // Checked before the signal options, so a name like "out.MP3" is reported first, as a
            // .mp3 file.
            if (const auto other = OtherAudioExtension(output)) {
                throw UsageError{"OUT: " + Quoted(output) + " names a ." + *other +
                                 " file, but render writes WAV only; use a .wav name and "
                                 "convert it with sox or ffmpeg"};
            }
            // Passing the bool fills the optional even when it is false, and that is what makes
            // SecondsOrThrow apply the file limit instead of the engine's.
            request.call = SignalCall(render, engineLayout);
            request.output = output;
            request.engineLayout = engineLayout;
        } else {
            request.command = Command::kBreakin;
            const auto hours = ParseWhole(breakin.hours);
            if (!hours || *hours < 1 || *hours > 6) {
                throw UsageError{"--hours: " + Quoted(breakin.hours) +
                                 " is not a whole number of hours from 1 to 6"};
            }
            request.hours = static_cast<int>(*hours);
            request.call = BreakinCall(LevelOrThrow(breakin.level));
            if (breakin.then == "shutdown") {
                request.then = EndAction::kShutdown;
            } else if (breakin.then != "nothing") {
                // "nothing" matches neither branch and leaves the request's own end action
                // standing.
                throw UsageError{"--then: " + Quoted(breakin.then) +
                                 " is not an end action; use shutdown or nothing"};
            }
            if (!breakin.clockScale.empty()) {
                const auto scale = ParseDecimal(breakin.clockScale);
                if (!scale || !(*scale >= kMinClockScale && *scale <= kMaxClockScale)) {
                    throw UsageError{"--clock-scale: " + Quoted(breakin.clockScale) +
                                     " is not a number from 0.001 to 1000000"};
                }
                request.clockScale = *scale;
            }
        }
        parsed.request = request;
    } catch (const CLI::CallForVersion& e) {
        // Version and help also arrive as exceptions, and both types derive from ParseError. Their
        // handlers must stay ahead of that one, or asking for help would end as a usage error.
        // Neither touches exitStatus.
        parsed.text = std::string(e.what()) + "\n";
    } catch (const CLI::CallForHelp&) {
        // get_subcommands lists the commands seen in this parse, so "play --help" shows play's
        // help and a bare "--help" shows the program's.
        CLI::App* shown = &app;
        for (CLI::App* sub : app.get_subcommands())
            shown = sub;
        parsed.text = shown->help();
    } catch (const CLI::ParseError& e) {
        parsed.exitStatus = kExitUsage;
        parsed.text = e.what();
        // A missing command and a missing OUT raise the same exception type. Only when no command
        // was seen is the text replaced; for render without OUT, CLI11's own message stays.
        if (app.get_subcommands().empty() && dynamic_cast<const CLI::RequiredError*>(&e))
            parsed.text = "a command is required: play, breakin, render or devices";
    } catch (const UsageError& e) {
        parsed.exitStatus = kExitUsage;
        parsed.text = e.message;
    }
    return parsed;
}

}  // namespace cli
