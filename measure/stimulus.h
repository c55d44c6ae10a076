// The settings of a measurement and the stimulus they give: one buffer that plays the
// logarithmic sweep on the left channel, a gap, then the same sweep on the right (or one
// sweep on one channel), so that a single capture holds every channel's response and
// their relative timing does not depend on the output's latency.
//
// Layout of the stimulus, in frames at the measurement's rate:
//
//   | lead-in | sweep (left) |   gap   | sweep (right) |  tail  |
//     0.25 s     seconds        1 s       seconds        1 s
//
// - Lead-in, kLeadInSeconds: a sound server may ramp a new stream in or lose its first
//   period while it settles; silence there keeps the sweep's start intact.
// - Gap, kGapSeconds: once deconvolved, the right sweep's harmonic responses land up to
//   one sweep length ahead of its linear response, that is up to one gap after the left's
//   linear response. The gap holds the left's response window (kWindowAfterSeconds,
//   0.5 s), a guard on either side and 0.4 s of response-free signal where the noise floor
//   is measured (analysis.h). It also lets the left speaker's room decay die away before
//   the right one starts.
// - Tail, kTailSeconds: the output keeps running while the last response decays, so the
//   stream's end (a drain, a ramp) cannot cut it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace measure {

enum class Channel { kLeft, kRight };
// "left" or "right", as summary.json and the file names spell them.
const char* ChannelName(Channel channel);

// Which channels one measurement plays a sweep on (--channel).
enum class ChannelChoice { kBoth, kLeft, kRight };
const char* ChannelChoiceName(ChannelChoice choice);  // "both", "left", "right"

// The speaker the microphone was put in front of (--near); kNone when not said.
enum class Near { kNone, kLeft, kRight };

inline constexpr double kDefaultStartHz = 20.0;
inline constexpr double kDefaultEndHz = 20000.0;
inline constexpr double kDefaultSeconds = 6.0;
inline constexpr uint32_t kDefaultRate = 48000;
inline constexpr double kDefaultLevelDb = -18.0;
inline constexpr int kDefaultSmoothing = 6;
// 1/1 to 1/48 octave: narrower than 1/48 is finer than the response grid (96 points an
// octave) can show.
inline constexpr int kMinSmoothing = 1;
inline constexpr int kMaxSmoothing = 48;
// A sweep shorter than this holds its 2nd and 3rd harmonic responses too close together
// (T·ln(3/2)/ln(f1/f0), 59 ms at 1 s over 20 Hz to 20 kHz) for a window between them;
// a longer one than this is a capture of minutes the analysis holds in memory four times.
inline constexpr double kMinSeconds = 1.0;
inline constexpr double kMaxSeconds = 60.0;
// A gate shorter than a millisecond holds nothing of a speaker below 1 kHz; one of half a
// second is the long window itself.
inline constexpr double kMinGateMs = 1.0;
inline constexpr double kMaxGateMs = 500.0;

inline constexpr double kLeadInSeconds = 0.25;
inline constexpr double kGapSeconds = 1.0;
inline constexpr double kTailSeconds = 1.0;

struct Settings {
    double startHz = kDefaultStartHz;  // f0
    double endHz = kDefaultEndHz;      // f1
    double seconds = kDefaultSeconds;  // T, one sweep's length
    uint32_t rate = kDefaultRate;      // Hz
    double levelDb = kDefaultLevelDb;  // dBFS of the sweep's peak, never above 0
    ChannelChoice channels = ChannelChoice::kBoth;
    Near near = Near::kNone;
    int smoothing = kDefaultSmoothing;  // N of 1/N octave
    // A gate after the direct sound, ms, for a quasi-anechoic response trustworthy above
    // 1000 / gateMs Hz; 0: none (the long window).
    double gateMs = 0.0;
    // The calibration file's name as the user gave it, for summary.json; empty: none.
    std::string calibrationFile;
};

// Empty when the settings describe a measurement this library can analyse, else the
// reason in words ("the sweep must end below half the rate (24000 Hz)").
std::string CheckSettings(const Settings& settings);

// "1/6" (or "6") into 6; false with a reason for anything outside 1/1..1/48.
bool ParseSmoothing(std::string_view text, int* n, std::string* error);

// Frames of one sweep: seconds x rate, rounded.
int64_t SweepFrames(const Settings& settings);

struct SweepPlacement {
    Channel channel;
    int64_t offset;  // the sweep's first frame inside the stimulus
};

struct StimulusLayout {
    int64_t sweepFrames = 0;
    int64_t gapFrames = 0;
    int64_t totalFrames = 0;  // lead-in, sweeps, gaps and tail
    // The measured channels in the order they play (left before right).
    std::vector<SweepPlacement> sweeps;
};

// The layout drawn above for settings CheckSettings accepts.
StimulusLayout BuildLayout(const Settings& settings);

// The interleaved 2-channel stimulus (left, right, left, ...; totalFrames frames): silence
// with `sweep` laid into its channel at each placement. An empty buffer when the sweep
// does not hold layout.sweepFrames frames.
std::vector<float> LayStimulus(std::span<const float> sweep, const StimulusLayout& layout);

}  // namespace measure
