// What one kalvren command line asks for, as plain values: the parser turns argv into a
// Request (or a one-line error) without touching the engine, the sound device or a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codes.h"
#include "engine_state.h"

namespace cli {

enum class Command { kPlay, kBreakin, kRender, kDevices };

// What a break-in run does once its time is up.
enum class EndAction { kNothing, kShutdown };

struct Request {
    Command command = Command::kPlay;
    // The start call's arguments, exactly as the engine receives them.
    kalvren::StartRequest call;
    // render: the WAV file to write, and whether it keeps the engine's buffer layout (20
    // and 24 bits in 32-bit containers) instead of packing the samples.
    std::string output;
    bool engineLayout = false;
    // play, breakin: the output to play on (a sink's or an ALSA PCM's name); empty for
    // the default.
    std::string device;
    // breakin: the run's length in whole hours and what follows it.
    int hours = 3;
    EndAction then = EndAction::kNothing;
    // breakin: how many seconds of the run's clock pass per real second (tests only).
    double clockScale = 1.0;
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
// (the help text with 0, or a one-line error naming the option with kExitUsage).
struct Parsed {
    std::optional<Request> request;
    int exitStatus = 0;
    std::string text;
};

Parsed ParseCommandLine(const std::vector<std::string>& args);

// Values as the options accept them; each returns nothing for text it does not accept.

// A whole number of hertz, written plainly ("1000") or in kilohertz ("1k", "2.5k").
std::optional<int> ParseFrequency(std::string_view text);
// The index of a rate the engine has (11025 ... 192000 Hz).
std::optional<int> RateIndexOf(int hertz);
// The program's four level steps in dB (0, -3, -6, -12, "dB" optional) as the engine's
// linear factors (1, 0.5, 0.25, 0.125).
std::optional<double> LevelFactorOfDb(std::string_view text);
// The wave type of a wave name.
std::optional<kalvren::WaveType> WaveTypeOf(std::string_view name);
// The name of an nWaveType code, "unknown" for a code the engine does not have.
const char* WaveName(int waveType);

// The audio format another extension names ("mp3" for "song.MP3"), for an output name
// render refuses; nothing for a name that may hold WAV data.
std::optional<std::string> OtherAudioExtension(std::string_view name);

// The break-in signal the program plays: two seconds of opposite-phase pink noise at
// 44100 Hz and 16 bits, looping, at the given level factor.
kalvren::StartRequest BreakinCall(double level);

// One line that says what a start call plays, for the user.
std::string Describe(const kalvren::StartRequest& call);

}  // namespace cli
