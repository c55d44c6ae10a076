// What one kalvren command line asks for, as plain values: the parser (options.cpp) turns
// argv into a Request (or a one-line error) without touching the sound device or a file;
// of the engine it only asks what it can make.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kalvren.h"
#include "stimulus.h"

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
    // The signal, exactly as kalvren_play and kalvren_synth_open receive it. Its length
    // is the whole number of frames nearest to `seconds`; its output is left null, since
    // main chooses the output for every command (measure's too) with
    // fnKalvrenSetOutputDevice.
    KalvrenSignal signal = {};
    // play, render, check: the signal's length as asked, in seconds.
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

}  // namespace cli
