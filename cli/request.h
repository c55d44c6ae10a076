// What one kalvren command line asks for, as plain values: the parser turns argv into a
// Request (or a one-line error) without touching the engine, the sound device or a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codes.h"
#include "engine_calls.h"
#include "stimulus.h"
#include "signal_words.h"

namespace cli {

enum class Command { kPlay, kBreakin, kRender, kCheck, kDevices, kHistory, kMeasure };

// What a break-in run does once its time is up.
enum class EndAction { kNothing, kShutdown, kReboot, kLogoff };

// What `kalvren measure` was asked for.
struct MeasureRequest {
    measure::Settings settings;
    std::string out;        // the directory the measurement is written to
    std::string input;      // empty: ALSA's default input
    std::string micCal;     // the calibration file; empty: none
    std::string reanalyze;  // the directory analysed again, without playing; empty: none
};

struct Request {
    Command command = Command::kPlay;
    // The start call's arguments, exactly as the engine receives them.
    kalvren::StartRequest call;
    // play, render, check: the signal's length as asked, in seconds. The start call's
    // nSeconds is EngineSeconds of it; render makes exactly this length, by frames.
    double seconds = 0;
    // render: the WAV file to write, and whether it keeps the engine's buffer layout (20
    // and 24 bits in 32-bit containers) instead of packing the samples.
    std::string output;
    bool engineLayout = false;
    // play, breakin: the output to play on (a sink's or an ALSA PCM's name); empty for
    // the default.
    std::string device;
    // breakin: the run's length in hours (fractions too) and what follows it.
    double hours = 3;
    EndAction then = EndAction::kNothing;
    // breakin: how many seconds of the run's clock pass per real second (tests only).
    double clockScale = 1.0;
    // check: how many times the channel walk runs; 0 until stopped.
    int rounds = 0;
    // history: JSON instead of lines for the user.
    bool json = false;
    // devices: the inputs instead of the outputs.
    bool inputs = false;
    MeasureRequest measure;
};

// The clock scales breakin accepts. Its tick lasts 1000 / scale ms, which must fit a poll
// timeout; the run's clock is the real time since the start times the scale, in 64-bit
// milliseconds, which must hold even after a machine has slept for years.
inline constexpr double kMinClockScale = 0.001;
inline constexpr double kMaxClockScale = 1000000.0;

// The exit statuses: 2 for a command line that asks for something impossible, 1 for a
// failure while carrying out a sound request.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailure = 1;

// The outcome of parsing: either a request, or text to print and a status to exit with
// (the help text with 0, or a one-line error naming the option with kExitUsage). With
// `usage`, the text is the usage summary, printed as it is on stderr.
struct Parsed {
    std::optional<Request> request;
    int exitStatus = 0;
    std::string text;
    bool usage = false;
};

Parsed ParseCommandLine(const std::vector<std::string>& args);

// Values as the options accept them; each returns nothing for text it does not accept.

// A whole number of hertz, written plainly ("1000") or in kilohertz ("1k", "2.5k",
// "44.1k"), with or without its unit ("1000Hz", "1kHz").
std::optional<int> ParseFrequency(std::string_view text);
// A length of time: a plain number in `bareUnit` seconds ("1.5"), or numbers with units
// from hours down, each once ("90s", "1m30s", "2h", "1.5h", "1h30m"); nothing for text it
// does not accept or a length past a 32-bit count of seconds.
std::optional<double> ParseLength(std::string_view text, double bareUnit = 1.0);
// The whole seconds the engine's start call is given for a signal `seconds` long: the
// nearest whole number, and 1 for any length that would round to nothing. This is the
// only place where a length meets the start call's whole seconds.
int EngineSeconds(double seconds);
// The index of a rate the engine has (11025 ... 192000 Hz).
std::optional<int> RateIndexOf(int hertz);
// The program's four level steps in dB (0, -3, -6, -12, "dB" optional) as the engine's
// linear factors (1, 0.5, 0.25, 0.125): the steps halve, as the window's buttons do.
std::optional<double> StepFactorOf(std::string_view text);
// A true level in dBFS, from 0 down ("-6", "-6.5", "-6dB", "-6dBFS"), as the linear factor
// that makes the signal's peak reach it at `bits`: 10^(dB / 20), twice that at 32 bits,
// whose float samples peak at half the factor.
std::optional<double> FactorOfDbfs(std::string_view text, int bits);
using corvane::DbfsOf;
// "level 0.25 (\u221212.0 dBFS)": the factor as the engine gets it and the peak it makes.
std::string LevelText(double factor, int bits);
// A --channel value ("left", "right" or a channel number from 1) as a channel number.
std::optional<int> ChannelOf(std::string_view text);
// The wave type of a wave name.
std::optional<kalvren::WaveType> WaveTypeOf(std::string_view name);
// The name of an nWaveType code, "unknown" for a code the engine does not have.
const char* WaveName(int waveType);
// Of `names`, the one a user most likely meant by the mistyped `word`: one it begins, or
// the one fewest edits away when that is near enough to be a typing slip; "" for none.
std::string NearestName(std::string_view word, const std::vector<std::string>& names);

// The audio format another extension names ("mp3" for "song.MP3"), for an output name
// render refuses; nothing for a name that may hold WAV data.
std::optional<std::string> OtherAudioExtension(std::string_view name);

// The break-in signal the program plays: two seconds of opposite-phase pink noise at
// 44100 Hz and 16 bits, looping, at the given level factor.
kalvren::StartRequest BreakinCall(double level);

// The steps of `kalvren check` for a stereo pair: what each announces and plays, two
// seconds of pink noise each, at the rate, depth and level factor of `like`.
struct CheckStep {
    const char* announcement;
    kalvren::StartRequest call;
};
std::vector<CheckStep> CheckSteps(const kalvren::StartRequest& like);

// What a signal is, as a person says it: "a sine tone of 1 kHz", "a logarithmic sine
// sweep from 20 Hz to 20 kHz", "opposite-phase pink noise", "... on the right channel
// alone".
std::string SignalWords(const kalvren::StartRequest& call);
// The peak a start call's level makes: "\u221212.0 dBFS".
std::string PeakWords(const kalvren::StartRequest& call);
// One line that says what a start call plays for `seconds`, for the user: the signal, its
// peak and length, then its format: "a sine tone of 1 kHz at \u221212.0 dBFS for 2 seconds
// (48 kHz, 16 bits, 2 channels, level 0.25)".
std::string Describe(const kalvren::StartRequest& call, double seconds);

// The frequency of a sweep at `frame` of its `frames`, by the law the engine makes it
// with (a falling exponential sweep is the rising one stored backwards); the start
// frequency for anything but a sweep.
double SweepFrequencyAt(const kalvren::StartRequest& call, double frames, double frame);

// The status line while a signal `seconds` long plays, `elapsed` seconds after it
// started, and its brief form for a narrow terminal. A sweep tells its frequency now.
struct StatusText {
    std::string text, brief;
};
StatusText PlayStatus(const kalvren::StartRequest& call, double seconds, double elapsed);

// The one-line warning for a tone or sweep that goes above half the sample rate, which
// the engine plays aliased, or a tone exactly at half of it, which it plays silent;
// nothing for any other request.
std::optional<std::string> AliasWarning(const kalvren::StartRequest& call);

// Every warning a request earns before it plays, one line each, "warning: " first: the
// aliasing above, and a length the start call cannot yet play to the fraction.
std::vector<std::string> Warnings(const Request& request);

}  // namespace cli
