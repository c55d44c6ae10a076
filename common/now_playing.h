// The one line that tells what the engine plays, for the program's bottom strip: the
// signal, where a sweep stands, the peak in dBFS, looping or the time left; or that the
// output is lost. Plain functions of values, so that the window only reads the engine and
// shows the result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "breakin_signal.h"
#include "kalvren.h"

namespace corvane {

// A signal as the line describes it, in the named API's terms (kalvren.h).
struct PlayingSignal {
    int wave = KALVREN_WAVE_SINE;
    int sweep = KALVREN_SWEEP_NONE;
    double frequency = 1000;
    double startFrequency = 20;
    double endFrequency = 20000;
    int rate = 48000;
    int bits = 16;
    bool oppositePhase = false;
    bool loop = false;
    double level = 0.25;
    double seconds = 2;

    bool operator==(const PlayingSignal&) const = default;
};

// The signal that fnKalvrenCreateAndPlay's arguments make: nSweepMode 0 a fixed tone, 1 a
// linear sweep, any other value an exponential one; nChannelCount 0 two channels in
// opposite phase. Nothing for arguments the engine refuses (a wave or rate it does not
// have, a negative length).
std::optional<PlayingSignal> SignalOfStartCall(const StartArguments& call);

// The signal's length in frames, as the engine makes it.
int64_t SignalFrames(const PlayingSignal& signal);

// Where the play stands in the signal, in frames, from the frames the output has played
// (kalvren_played_frames): a loop starts again at its end; a signal played once stays at
// its end.
int64_t PositionInSignal(const PlayingSignal& signal, int64_t playedFrames);

// The frequency a sweep plays at `position` (a frame of the signal); the tone's own
// frequency for a fixed tone, 0 for noise.
double FrequencyAt(const PlayingSignal& signal, int64_t position);

// The line shown while the output is lost.
inline constexpr const char* kWaitingForOutputText =
    "No sound output: waiting for the sound device\u2026";

// The line for the engine's state: `outputState` a KALVREN_OUTPUT_ code, `playedFrames`
// what kalvren_played_frames answers (-1 when nothing plays), `signal` what was last
// started (nothing when unknown), `runLeftMs` a break-in run's time left by its
// countdown. Empty when nothing plays.
//   "Sine 1 kHz \u00b7 \u221212.0 dBFS \u00b7 looping"
//   "Sweep 20 Hz \u2192 20 kHz \u00b7 now 1.24 kHz \u00b7 14 s of 20 s \u00b7 \u221212.0 dBFS
//   \u00b7 once" "pink noise, opposite phase \u00b7 \u221212.0 dBFS \u00b7 2:31:10 left"
std::string NowPlayingText(const std::optional<PlayingSignal>& signal, int outputState,
                           int64_t playedFrames, std::optional<int64_t> runLeftMs = {});

// The hint of a level button: the peak its factor gives at `bits`, "Peak level
// \u221212.0 dBFS".
std::string LevelHint(double factor, int bits);

}  // namespace corvane
