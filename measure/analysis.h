// The analysis of one measurement: from the capture of the stimulus (stimulus.h) to each
// channel's impulse response, frequency response, distortion and plain verdicts. Plain
// functions of arrays: no device, no files, no exceptions.
//
// Time. The caller says where the stimulus's first frame sits in the capture at zero
// latency (Recording::stimulusStart: frames captured before that frame was handed to the
// output). A channel's arrival is its direct sound's distance from its sweep's place at
// zero latency, in ms: it includes the output's and the input's latency, the same for
// both channels of one capture, so the difference between the channels is the acoustic
// one.
//
// Finding the responses. In the deconvolved signal d (deconvolution.h), each channel's
// response is searched from kSearchBeforeSeconds ahead of its zero-latency place to
// kMaxLatencySeconds past it; the strongest peak of all the channels gives the latency,
// and every channel's strongest arrival is then the largest |d| within kMaxSpreadSeconds
// of that latency (so a channel that was not heard is looked for where it would have
// been).
//
// The direct sound, not the loudest arrival. A reflection (a floor bounce, a corner, a
// cluster of them adding in phase) can reach the microphone louder than the direct sound.
// The direct sound is the first arrival, found by walking back from the strongest: the
// first frame (at most kDirectSearchSeconds ahead of the strongest) where |d| comes
// within kDirectBelowStrongestDb of the arrival found last and stands kDirectAboveNoiseDb
// above the noise floor's RMS (noise alone reaches that about once in 30,000 such
// searches), then the largest |d| within kDirectLobeSeconds of it (the lobe that frame
// begins: the band limit's ringing around a sharp arrival starts a few tens of
// microseconds ahead of it); again from there until no earlier arrival qualifies, so an
// onset that builds up over several arrivals (a hall's) is followed to its start however
// loud a later reflection is. Its position is refined
// to a fraction of a frame by a parabola through |d| at it and its neighbours. The
// arrival, the difference between the channels and every window below are the direct
// sound's; when the strongest arrival comes more than kReflectionNoteMs later, the
// verdict says so.
//
// Window of the linear response: kWindowBeforeSeconds (50 ms) ahead of the direct sound,
// kWindowAfterSeconds (500 ms) past it, taper as in response.h (a half Hann rise over the
// 50 ms, flat, a half Hann fall over the last 100 ms). 50 ms ahead keeps the pre-ringing
// of the band's lower edge that the deconvolution leaves (it lasts tens of ms at 20 Hz);
// 500 ms past gives 2 Hz resolution and holds a living room's decay. The impulse
// response handed out and written to *.ir.wav is d over the same span, unwindowed.
//
// Harmonic distortion. The k-th harmonic's response lies HarmonicLeadFrames(k) ahead of
// the main peak; its window has the same shape, the part ahead of it shortened to a
// fifth of the distance to harmonic k+1 and the part past it to four fifths of the
// distance to harmonic k-1 (the linear response for k = 2), each at most the linear
// window's. Distortion at f is |H_k(k·f)| / |H_1(f)| in %, both smoothed alike (1/N
// octave, power), for f where the band around k·f lies inside the sweep. Where the
// harmonic is weaker than the room's noise, the figure is the noise's.
//
// Signal-to-noise ratio, in dB: 10·log10(d[peak]² / mean d²) with the mean taken over the
// noise floor, every stretch of d that holds no response: between one channel's window
// end (plus kNoiseGuardSeconds) and the earliest place the next sweep's harmonic
// responses can land (one sweep length ahead of its peak, less the guard), and from the
// last channel's window end to one sweep length before the capture's end (past that, the
// deconvolved noise draws on the transform's padding and the capture's start). This is
// the response's peak
// above the noise floor's RMS, the usual figure for impulse responses; noise alone scores
// about 14 dB with it (the largest of tens of thousands of noise samples, picked by the
// search, stands that far above their RMS).
//
// Thresholds:
// - kHeardSnrDb (18 dB): above what noise alone reaches in the search (14 dB, spread about
//   a dB), with room to spare; a response 18 dB above the floor is plainly there.
// - kNoisySnrDb (20 dB): below it the room's noise fills the response's quieter bands,
//   so the frequency response and the distortion are not to be trusted; a warning.
// - kClipDbfs (-0.1 dBFS): a capture whose peak reaches it has met the converter's or the
//   format's full scale (an integer capture stops at -0.0003 dBFS): marked clipped.
// - kReliableSnrDb (10 dB): the noise floor. The stretches of d that hold no response are
//   windowed as the responses are and their spectra averaged (calibrated alike), so the
//   floor stands on the response's scale and smoothing; a 1/3-octave band whose response
//   stands less than 10 dB above it is unreliable (the noise can move its level by up to
//   3 dB), and the verdict names such bands.
// - A speaker's own polarity: its step response in the woofer's band (d from
//   kStepAheadSeconds ahead of the direct sound, through a causal band pass of
//   kWooferLowHz to kWooferHighHz, summed) over kStepSpanSeconds: the sign of its first
//   lobe (the first extreme past half its largest swing), "unknown" unless the largest
//   swing of the other sign before it (noise, or a reversed pre-echo; the swing after it
//   is the band pass's own undershoot) stays under kStepDominance of it. Its confidence is 1 less
//   that share. A single peak's sign is no evidence: a tweeter's ringing or a crossover
//   turns it over under moderate noise.
// - Polarity between the channels: the sign of the normalised correlation of the two
//   direct sounds, each from kCorrelationBeforeSeconds ahead of it to
//   kCorrelationAfterSeconds past it (before the room's reflections differ), or to
//   kReflectionGuardMs before a louder reflection of either, tapered, then band-limited
//   to kPairLowHz..kPairHighHz where both speakers of a pair play (zero phase), at its
//   largest magnitude over lags within kCorrelationLagSeconds; its magnitude is the
//   confidence, and no verdict is given under kCorrelationLeast (0.6: on the real
//   responses of the tests, wrong verdicts came at up to 0.35, and right ones above 0.8).
// - --near: the named speaker must arrive first and have the larger peak; when both say
//   the other speaker, "left and right look swapped"; when they disagree, no verdict.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "calibration.h"
#include "response.h"
#include "stimulus.h"

namespace measure {

inline constexpr double kSearchBeforeSeconds = 0.005;
inline constexpr double kMaxLatencySeconds = 1.5;
inline constexpr double kMaxSpreadSeconds = 0.1;
inline constexpr double kWindowBeforeSeconds = 0.05;
inline constexpr double kWindowAfterSeconds = 0.5;
inline constexpr double kNoiseGuardSeconds = 0.05;
// Less response-free signal than this makes no noise floor worth the name.
inline constexpr double kLeastNoiseSeconds = 0.1;
inline constexpr double kHeardSnrDb = 18.0;
// A 1/3-octave band whose response stands less than this above the noise floor is
// unreliable: within 10 dB the noise moves the level by up to 3 dB.
inline constexpr double kReliableSnrDb = 10.0;
inline constexpr double kNoisySnrDb = 20.0;
inline constexpr double kClipDbfs = -0.1;
// A capture whose peak stays under this heard nothing at all: a microphone unplugged,
// muted or turned down (a quiet room still reads some 20 dB above it).
inline constexpr double kSilentInputDbfs = -80.0;
inline constexpr double kDirectSearchSeconds = 0.03;
inline constexpr double kDirectLobeSeconds = 0.001;
inline constexpr double kDirectBelowStrongestDb = 20.0;
inline constexpr double kDirectAboveNoiseDb = 15.0;
inline constexpr double kReflectionNoteMs = 1.0;
// How far ahead of a louder reflection the direct sound's correlation window ends.
inline constexpr double kReflectionGuardMs = 0.3;
inline constexpr double kWooferLowHz = 60.0;
inline constexpr double kWooferHighHz = 400.0;
inline constexpr double kStepAheadSeconds = 0.001;
inline constexpr double kStepSpanSeconds = 0.003;
inline constexpr double kStepDominance = 0.5;
inline constexpr double kPairLowHz = 200.0;
inline constexpr double kPairHighHz = 2000.0;
inline constexpr double kPairSettleSeconds = 0.02;
inline constexpr double kCorrelationBeforeSeconds = 0.001;
inline constexpr double kCorrelationAfterSeconds = 0.005;
inline constexpr double kCorrelationLagSeconds = 0.002;
inline constexpr double kCorrelationLeast = 0.6;
// Speed of sound in air at 20 °C, m/s: 331.3 x sqrt(1 + 20 / 273.15).
inline constexpr double kSpeedOfSound = 343.2;
// The harmonics reported.
inline constexpr int kHarmonics[] = {2, 3};

enum class Polarity { kNormal, kInverted, kUnknown };
const char* PolarityName(Polarity polarity);  // "normal", "inverted", "unknown"

enum class NearVerdict { kNone, kAsPlaced, kSwapped, kUnclear };

// The capture as analysed: one channel (the microphone), its rate, and where the
// stimulus's first frame sits in it at zero latency.
struct Recording {
    std::span<const float> samples;
    uint32_t rate = 0;
    int64_t stimulusStart = 0;
};

struct Distortion {
    std::vector<double> frequency;  // the fundamental's, Hz
    // Per harmonic of kHarmonics, % of the fundamental; NaN where the smoothing band
    // around k·f reaches beyond the sweep.
    std::vector<double> percent[std::size(kHarmonics)];
};

struct ChannelResult {
    Channel channel = Channel::kLeft;
    bool heard = false;
    double snrDb = 0.0;
    double arrivalMs = 0.0;  // the direct sound's
    // The strongest arrival: how long after the direct sound, and how much louder.
    double strongestAfterMs = 0.0;
    double strongestOverDirectDb = 0.0;
    Polarity polarity = Polarity::kUnknown;
    double peakDbfs = -300.0;  // the capture's peak while this channel's sweep played
    bool clipped = false;
    double responsePeakDb = -300.0;  // 20·log10 |d| at the main peak
    // Below: filled only when heard.
    std::vector<float> impulse;  // d around the peak, unwindowed
    std::vector<float> impulseWindowed;
    int64_t impulsePeak = 0;    // index of the main peak (the strongest arrival) in both
    int64_t impulseDirect = 0;  // index of the direct sound (the first arrival) in both
    Response response;          // raw, on the grid
    Response smoothed;          // 1/N octave
    Distortion distortion;      // smoothed alike
    // The noise floor on the response's scale (dB on the same grid, smoothed alike): what
    // the room's noise alone makes of the deconvolution. Empty when it could not be had.
    Response noise;
    // Stretches of the grid, [low Hz, high Hz], where the response stands less than
    // kReliableSnrDb above the noise floor in 1/3-octave bands.
    std::vector<std::pair<double, double>> unreliableBands;
    // How far the polarity verdict can be trusted, 0 to 1 (see docs/measurement.md).
    double polarityConfidence = 0.0;
};

struct Analysis {
    bool ok = false;
    std::string error;  // why there is no analysis, when !ok
    // Per measured channel, in the order they played.
    std::vector<ChannelResult> channels;
    // Both channels measured and heard:
    std::optional<double> rightMinusLeftMs;
    std::optional<bool> rightPolarityOpposite;
    // The evidence behind rightPolarityOpposite: the magnitude of the normalised
    // correlation of the two direct sounds, 0 to 1 (also when too weak for a verdict).
    double pairPolarityConfidence = 0.0;
    // The gate after the direct sound, when one was set: the response is trustworthy above
    // 1000 / gateMs Hz only.
    std::optional<double> gateMs;
    NearVerdict near = NearVerdict::kNone;
};

// Analyses `recording`. `sweep` is the mono sweep exactly as the stimulus played it (its
// level included: the responses are in dB of the capture relative to it); `layout` is the
// stimulus's, from BuildLayout(settings); `calibration` may be null. An Analysis with
// ok == false and a reason for input it cannot analyse (a rate other than the settings',
// a sweep of the wrong length, a capture that ends before the last sweep has been played
// or holds too little besides the responses).
Analysis Analyze(const Settings& settings, std::span<const float> sweep,
                 const StimulusLayout& layout, const Recording& recording,
                 const Calibration* calibration);

// Path difference in cm for a time difference in ms.
double PathCm(double ms);

struct Verdict {
    std::vector<std::string> lines;     // what was found, one line each
    std::vector<std::string> warnings;  // clipping, a noisy room, a channel not heard
};

// The verdict in plain words: the lines kalvren measure prints last and the measurement
// window shows. Warnings name the figure and what to do.
Verdict Verdicts(const Settings& settings, const Analysis& analysis);

}  // namespace measure
