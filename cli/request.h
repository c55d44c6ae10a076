// What one kalvren command line asks for, as plain values: the parser (options.cpp) turns
// argv into a Request (or a one-line error) without touching the sound device or a file;
// of the engine it only asks what it can make. Each command has a request of its own, and
// a Request is one of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kalvren.h"
#include "stimulus.h"

namespace cli {

// What a break-in run does once its time is up.
enum class EndAction { kNothing, kShutdown, kReboot, kLogoff };

// The signal of a command that plays or writes one, exactly as kalvren_play and
// kalvren_synth_open receive it. Its length is the whole number of frames nearest to
// `seconds`; its output is left null, since the output is chosen for the whole process
// (OutputChoice).
struct SignalRequest {
    KalvrenSignal signal = {};
    // The signal's length as asked, in seconds.
    double seconds = 0;
};

// The output a command plays on: a sink's or an ALSA PCM's name; empty for the default.
// It is set for the whole process before the command runs.
struct OutputChoice {
    std::string device;
};

struct PlayRequest : SignalRequest, OutputChoice {};

struct RenderRequest : SignalRequest {
    // The WAV file to write ("-" for the standard output), and whether it keeps the
    // engine's buffer layout (20 and 24 bits in 32-bit containers) instead of packing the
    // samples.
    std::string output;
    bool engineLayout = false;
};

struct CheckRequest : SignalRequest, OutputChoice {
    // How many times the channel walk runs; 0 until stopped.
    int rounds = 0;
};

struct BreakinRequest : SignalRequest, OutputChoice {
    // The run's length in hours (fractions too) and what follows it.
    double hours = 3;
    EndAction then = EndAction::kNothing;
    // How many seconds of the run's clock pass per real second (tests only).
    double clockScale = 1.0;
};

struct DevicesRequest {
    // The inputs instead of the outputs.
    bool inputs = false;
};

struct HistoryRequest {
    // JSON instead of lines for the user.
    bool json = false;
};

struct MeasureRequest : OutputChoice {
    measure::Settings settings;
    std::string out;        // the directory the measurement is written to
    std::string input;      // empty: ALSA's default input
    std::string micCal;     // the calibration file; empty: none
    std::string reanalyze;  // the directory analysed again, without playing; empty: none
};

using Request = std::variant<PlayRequest, BreakinRequest, RenderRequest, CheckRequest,
                             DevicesRequest, HistoryRequest, MeasureRequest>;

// The clock scales breakin accepts. Its tick lasts 1000 / scale ms, which must fit a poll
// timeout; the run's clock is the real time since the start times the scale, in 64-bit
// milliseconds, which must hold even after a machine has slept for years.
inline constexpr double kMinClockScale = 0.001;
inline constexpr double kMaxClockScale = 1000000.0;

// The exit statuses: 2 for a command line that asks for something impossible, 1 for a
// failure while carrying out a sound request.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailure = 1;

struct Command;

// The outcome of parsing: either a request and the command that runs it, or text to print
// and a status to exit with (the help text with 0, or a one-line error naming the option
// with kExitUsage). With `usage`, the text is the usage summary, printed as it is on
// stderr.
struct Parsed {
    std::optional<Request> request;
    const Command* command = nullptr;
    int exitStatus = 0;
    std::string text;
    bool usage = false;
};

Parsed ParseCommandLine(const std::vector<std::string>& args);

}  // namespace cli
