/*
 * Turns the recording of a measurement into figures for each speaker, and those into sentences for
 * the user. The whole capture is deconvolved once, and the peaks, noise floor, direct sounds,
 * spectra and distortion are all read from that one signal, while clipping is judged on the raw
 * samples. The order matters: the noise stretches are placed around the peaks, the direct sounds
 * are judged against the noise, and the two speakers are compared only once both direct sounds are
 * known. The wording comes last and works from the finished figures alone.
 */
#include "analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "deconvolution.h"
#include "numbers.h"

namespace measure {

using formats::Fixed;
namespace {

int64_t Frames(double seconds, double rate) {
    // Rounds to the nearest frame, so a product a hair under a whole number does not lose one:
    // 0.0005 s at 44100 Hz is 22.05, which gives 22.
    return static_cast<int64_t>(std::llround(seconds * rate));
}

double Db(double amplitude) {
    // The lower limit makes digital silence -300 dB instead of minus infinity.
    return 20.0 * std::log10(std::max(amplitude, 1e-15));
}

// The frame of largest |d| in [first, last].
int64_t PeakIn(const Deconvolved& d, int64_t first, int64_t last) {
    int64_t best = first;
    // Starts below any magnitude, so a first frame of zero still counts. The comparison is strict,
    // so the earliest of equal peaks wins; an empty range gives back first.
    double most = -1.0;
    for (int64_t n = first; n <= last; ++n) {
        const double v = std::abs(d.at(n));
        if (v > most) {
            most = v;
            best = n;
        }
    }
    return best;
}

// The peak's position refined by a parabola through |d| at it and its neighbours.
double RefinedPeak(const Deconvolved& d, int64_t peak) {
    const double a = std::abs(d.at(peak - 1));
    const double b = std::abs(d.at(peak));
    const double c = std::abs(d.at(peak + 1));
    const double curve = a - 2.0 * b + c;
    // Three points that do not bend downwards have no top to find, so the whole frame stands.
    // Otherwise magnitudes of 0.6, 1.0 and 0.8 give a curve of -0.6 and a shift of 0.5 * -0.2 /
    // -0.6 = 0.17 frames towards the louder neighbour. The clamp matters when the frame given is
    // not a local maximum, as at the edge of a search range, where the parabola's top could lie
    // far away.
    if (!(curve < 0.0))
        return static_cast<double>(peak);
    return static_cast<double>(peak) + std::clamp(0.5 * (a - c) / curve, -0.5, 0.5);
}

std::vector<double> Stretch(const Deconvolved& d, int64_t from, int64_t count) {
    std::vector<double> values(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        values[static_cast<size_t>(i)] = d.at(from + i);
    return values;
}

// A second-order section (RBJ's cookbook), run forward over a signal.
struct Section {
    double b0, b1, b2, a1, a2;

    // Alpha is sin(w) / 2Q with Q = 1/sqrt(2), the Butterworth value. All the coefficients are
    // divided by a0 here, so Run needs no division. The frequency must lie between 0 and half the
    // rate: at either end sin(w) is zero and the filter no longer damps its own ringing.
    static Section Butterworth(double hz, double rate, bool highPass) {
        const double w = 2.0 * std::numbers::pi * hz / rate;
        const double alpha = std::sin(w) / std::numbers::sqrt2;
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        const double k = highPass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
        return {k / a0, (highPass ? -2.0 : 2.0) * k / a0, k / a0, -2.0 * c / a0,
                (1.0 - alpha) / a0};
    }

    // Filters in place, starting from silence at each call. The input must be saved in x1 before v
    // is overwritten with the output, because the next two frames still need it.
    void Run(std::vector<double>& x) const {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : x) {
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
};

// d from `from` for `count` frames through a causal band pass of `low` to `high` Hz (two
// Butterworth sections a side), as a speaker's own band would shape it.
std::vector<double> BandPassed(const Deconvolved& d, int64_t from, int64_t count, double low,
                               double high, double rate) {
    std::vector<double> x = Stretch(d, from, count);
    // Each corner is passed twice, so a tone at the corner drops by 3 dB twice, 6 dB in all, and
    // the slope beyond it is 24 dB an octave.
    const Section sections[] = {
        Section::Butterworth(low, rate, true), Section::Butterworth(low, rate, true),
        Section::Butterworth(high, rate, false), Section::Butterworth(high, rate, false)};
    for (const Section& section : sections)
        section.Run(x);
    return x;
}

// The direct sound of the response whose strongest arrival is at `strongest`: walking
// back from it, each time the largest |d| within kDirectLobeSeconds of the first frame
// (at most kDirectSearchSeconds ahead of the strongest) where |d| comes within
// kDirectBelowStrongestDb of the arrival found last and stands kDirectAboveNoiseDb above
// the noise floor's RMS, until no earlier arrival qualifies. Walking in steps follows an
// onset that builds up over several arrivals (a hall's) to its start, however loud a
// later reflection is.
int64_t DirectSound(const Deconvolved& d, int64_t strongest, double noiseRms, double rate) {
    const double least = noiseRms * std::pow(10.0, kDirectAboveNoiseDb / 20.0);
    const double below = std::pow(10.0, -kDirectBelowStrongestDb / 20.0);
    const int64_t earliest = strongest - Frames(kDirectSearchSeconds, rate);
    const int64_t lobe = Frames(kDirectLobeSeconds, rate);
    int64_t direct = strongest;
    for (;;) {
        // The threshold is measured from the arrival found last, not from the strongest. If the
        // factor were 0.5, a strongest arrival of 1.0 would accept an earlier one of 0.6, and that
        // in turn one of 0.35, which would have failed against 1.0. The noise limit keeps the
        // falling threshold from reaching down into the floor.
        const double threshold = std::max(std::abs(d.at(direct)) * below, least);
        int64_t found = direct;
        for (int64_t n = earliest; n < direct; ++n) {
            if (std::abs(d.at(n)) >= threshold) {
                // The search may run up to the current arrival itself. If that is the loudest
                // frame within the lobe, the frame that qualified was part of its rise, found
                // equals direct, and the walk ends. Otherwise direct moves to an earlier frame but
                // not past the earliest one, so the loop comes to an end.
                found = PeakIn(d, n, std::min(direct, n + lobe));
                break;
            }
        }
        if (found >= direct)
            return direct;
        direct = found;
    }
}

// A speaker's own polarity from its step response in the woofer's band: d from just
// ahead of the direct sound on through a causal band pass (kWooferLowHz to
// kWooferHighHz), summed. Its first lobe (the first extreme past half its largest swing)
// gives the sign, when no swing of the other sign before it comes near it. The
// confidence is 1 less that swing's share of the lobe.
Polarity StepPolarity(const Deconvolved& d, int64_t direct, double rate, double* confidence) {
    *confidence = 0.0;
    const int64_t ahead = Frames(kStepAheadSeconds, rate);
    const int64_t span = Frames(kStepSpanSeconds, rate);
    // The filter starts from silence some way ahead of the direct sound, so index ahead in the
    // result is the direct sound's own frame.
    std::vector<double> step =
        BandPassed(d, direct - ahead, ahead + span, kWooferLowHz, kWooferHighHz, rate);
    double sum = 0.0;
    // The running sum of an impulse response is the step response.
    for (double& v : step) {
        sum += v;
        v = sum;
    }
    double most = 0.0;
    for (size_t i = static_cast<size_t>(ahead); i < step.size(); ++i)
        most = std::max(most, std::abs(step[i]));
    if (!(most > 0.0))
        return Polarity::kUnknown;
    // Moves on until a frame reaches half the largest swing and the next one is no larger. With a
    // largest swing of 0.9, the steps 0.1, 0.4, 0.7, 0.9, 0.8 stop at 0.9: the first two are too
    // small, and 0.7 is still rising. The largest swing itself meets both conditions, so the walk
    // stops there at the latest, and the lobe is at least half of it and not zero.
    size_t lobe = static_cast<size_t>(ahead);
    while (lobe + 1 < step.size() &&
           (std::abs(step[lobe]) < 0.5 * most || std::abs(step[lobe + 1]) > std::abs(step[lobe])))
        ++lobe;
    // The swing of the other sign that follows the lobe is the band pass's own (a step
    // through a high pass falls back and past zero); one that comes before it is not.
    const double value = step[lobe];
    // Counts from the start of the stretch, so a swing ahead of the direct sound weighs as well.
    // An opposite swing of 0.2 before a lobe of 1.0 leaves a confidence of 0.8. The confidence is
    // written before the verdict, so an unknown polarity can still carry one above zero.
    double opposite = 0.0;
    for (size_t i = 0; i < lobe; ++i) {
        if ((step[i] > 0.0) != (value > 0.0))
            opposite = std::max(opposite, std::abs(step[i]));
    }
    *confidence = std::clamp(1.0 - opposite / std::abs(value), 0.0, 1.0);
    if (opposite >= kStepDominance * std::abs(value))
        return Polarity::kUnknown;
    return value > 0.0 ? Polarity::kNormal : Polarity::kInverted;
}

// The normalised correlation of the two direct sounds, band-limited to where both
// speakers play: each response from kCorrelationBeforeSeconds ahead of its direct sound
// to kCorrelationAfterSeconds past it, or to shortly before a louder reflection of either
// when that comes sooner (the same length for both), tapered at both ends, then through
// a zero-phase band pass of kPairLowHz to kPairHighHz with room to ring out; the largest
// magnitude over lags within kCorrelationLagSeconds. Negative when the right is the left
// turned over.
double DirectCorrelation(const Deconvolved& d, int64_t leftDirect, int64_t rightDirect,
                         int64_t gateFrames, double rate) {
    const int64_t before = Frames(kCorrelationBeforeSeconds, rate);
    const int64_t length = before + gateFrames + 1;
    const int64_t lags = Frames(kCorrelationLagSeconds, rate);
    const int64_t pad = Frames(kPairSettleSeconds, rate);
    const std::vector<double> taper = WindowShape(before, gateFrames);
    const auto gated = [&](int64_t direct) {
        // The response is laid between stretches of zeros, pad + lags frames on each side. The
        // filters ring into them, backwards as well as forwards, and without that room the ringing
        // would be cut off at the ends of the buffer.
        std::vector<double> x(static_cast<size_t>(length + 2 * pad + 2 * lags), 0.0);
        for (int64_t i = 0; i < length; ++i) {
            x[static_cast<size_t>(pad + lags + i)] =
                d.at(direct - before + i) * taper[static_cast<size_t>(i)];
        }
        const Section sections[] = {Section::Butterworth(kPairLowHz, rate, true),
                                    Section::Butterworth(kPairHighHz, rate, false)};
        // Each pass filters and then turns the signal round. The second therefore runs backwards
        // in time and cancels the phase shift of the first, and its reversal restores the order.
        // The band's slopes count twice, so a corner of -3 dB becomes -6 dB.
        for (int pass = 0; pass < 2; ++pass) {
            for (const Section& section : sections)
                section.Run(x);
            std::reverse(x.begin(), x.end());
        }
        return x;
    };
    const std::vector<double> left = gated(leftDirect);
    const std::vector<double> right = gated(rightDirect);
    const auto n = static_cast<int64_t>(left.size());
    double leftEnergy = 0.0, rightEnergy = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        leftEnergy += left[static_cast<size_t>(i)] * left[static_cast<size_t>(i)];
        rightEnergy += right[static_cast<size_t>(i)] * right[static_cast<size_t>(i)];
    }
    double best = 0.0;
    // A positive lag compares the left with a later part of the right. The bounds keep both
    // indices inside the buffers: a lag of -3 starts i at 3, and a lag of 3 ends it 3 frames
    // early. Trying lags at all makes up for direct sounds that were placed a little apart on the
    // two sides.
    for (int64_t lag = -lags; lag <= lags; ++lag) {
        double product = 0.0;
        for (int64_t i = std::max<int64_t>(0, -lag); i < std::min(n, n - lag); ++i)
            product += left[static_cast<size_t>(i)] * right[static_cast<size_t>(i + lag)];
        // Dividing by the root of both energies keeps the figure between -1 and 1, however much
        // louder one speaker is. The lower limit turns a silent side into 0 instead of a division
        // by zero.
        const double normalised = product / std::sqrt(std::max(leftEnergy * rightEnergy, 1e-300));
        // Compares magnitudes but stores the signed value, as the sign is what tells opposite
        // polarity.
        if (std::abs(normalised) > std::abs(best))
            best = normalised;
    }
    return best;
}

// The response window of the k-th harmonic (k = 1: the linear response) as frames ahead
// of and past its peak.
struct WindowSpan {
    int64_t before;
    int64_t after;
};

WindowSpan HarmonicWindow(int k, int64_t sweepFrames, const Settings& s) {
    const double rate = s.rate;
    // A harmonic's response stands this many frames ahead of the linear one, and higher harmonics
    // stand further ahead.
    const auto lead = [&](int j) {
        return j <= 1 ? 0.0 : HarmonicLeadFrames(j, sweepFrames, s.startHz, s.endHz);
    };
    double before = kWindowBeforeSeconds * rate;
    // A gate can shorten the part after the peak but not stretch it past kWindowAfterSeconds.
    double after = s.gateMs > 0.0 ? std::min(s.gateMs / 1000.0, kWindowAfterSeconds) * rate
                                  : kWindowAfterSeconds * rate;
    // Ahead of harmonic k lies k + 1, and after it k - 1. With leads of 20000, 31700 and 40000
    // frames for k = 2, 3 and 4, the third harmonic gets at most 0.2 * 8300 = 1660 frames before
    // its peak and 0.8 * 11700 = 9360 after. The two shares of a gap add up to 1, so the windows
    // of neighbouring harmonics do not overlap; raising either share would let one harmonic leak
    // into the next.
    if (k >= 2) {
        before = std::min(before, 0.2 * (lead(k + 1) - lead(k)));
        after = std::min(after, 0.8 * (lead(k) - lead(k - 1)));
    }
    return {static_cast<int64_t>(before), static_cast<int64_t>(after)};
}

Spectrum WindowedSpectrum(const Deconvolved& d, int64_t peak, WindowSpan span, double rate,
                          const Calibration* calibration, std::vector<float>* raw,
                          std::vector<float>* windowed) {
    // The window runs from span.before frames ahead of the peak to span.after past it, both ends
    // included, so the peak is at index span.before. The raw copy is taken before the taper is
    // applied and the windowed one after it.
    std::vector<double> values = Stretch(d, peak - span.before, span.before + span.after + 1);
    if (raw)
        raw->assign(values.begin(), values.end());
    const std::vector<double> shape = WindowShape(span.before, span.after);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] *= shape[i];
    if (windowed)
        windowed->assign(values.begin(), values.end());
    Spectrum spectrum(values, span.before, rate);
    if (calibration) {
        ApplyCalibration(*calibration, spectrum.binHz(), spectrum.bins());
        spectrum.Prepare();
    }
    return spectrum;
}

// The room's noise as the response's window sees it: stretches of d that hold no
// response, cut into pieces as long as the response's window and windowed the same way
// (a stretch shorter than the window gives one piece of the window's shape squeezed to
// its length, its power scaled by the two windows' energies), their band powers
// averaged. Calibrated as the responses are, so that both stand on one scale.
class NoiseFloor {
  public:
    NoiseFloor(const Deconvolved& d, const std::vector<std::pair<int64_t, int64_t>>& stretches,
               WindowSpan span, double rate, const Calibration* calibration) {
        const int64_t length = span.before + span.after + 1;
        const double fullEnergy = Energy(WindowShape(span.before, span.after));
        for (const auto& [from, to] : stretches) {
            const int64_t available = to - from;
            if (available < Frames(kLeastNoiseSeconds, rate))
                continue;
            // A stretch of 2500 frames and a window of 1000 give two pieces, and the last 500
            // frames go unused.
            if (available >= length) {
                for (int64_t at = from; at + length <= to; at += length)
                    Add(d, at + span.before, span, rate, calibration, 1.0);
            } else {
                // Keeps the peak at the same proportion of the window. A window of 100 before and
                // 899 after, 1000 frames in all, squeezed into 500 becomes 50 before and 449
                // after. The shorter shape gathers about half the noise energy, so the ratio of
                // the two energies, about 2, brings its power back to the full window's scale.
                const auto before = static_cast<int64_t>(static_cast<double>(span.before) *
                                                         static_cast<double>(available) /
                                                         static_cast<double>(length));
                const WindowSpan shorter{before, available - before - 1};
                Add(d, from + shorter.before, shorter, rate, calibration,
                    fullEnergy / Energy(WindowShape(shorter.before, shorter.after)));
            }
        }
    }

    bool empty() const { return pieces_.empty(); }

    // Averages powers, not decibels, so a louder piece weighs by its energy. Needs at least one
    // piece, since the sum is divided by their number; callers ask empty() first.
    double BandPower(double hz, int n) const {
        double sum = 0.0;
        for (const auto& [spectrum, scale] : pieces_)
            sum += scale * spectrum.BandPower(hz, n);
        return sum / static_cast<double>(pieces_.size());
    }

    Response OnGrid(const std::vector<double>& grid, int n) const {
        Response floor;
        floor.frequency = grid;
        for (double hz : grid) {
            floor.db.push_back(10.0 * std::log10(std::max(BandPower(hz, n), 1e-300)));
            // Noise has no meaningful phase; the zeros keep this list as long as the frequencies.
            floor.phaseDeg.push_back(0.0);
        }
        return floor;
    }

  private:
    static double Energy(const std::vector<double>& shape) {
        double sum = 0.0;
        for (double w : shape)
            sum += w * w;
        return sum;
    }

    void Add(const Deconvolved& d, int64_t centre, WindowSpan span, double rate,
             const Calibration* calibration, double scale) {
        pieces_.emplace_back(WindowedSpectrum(d, centre, span, rate, calibration, nullptr, nullptr),
                             scale);
    }

    // One entry for each piece of noise: its spectrum and the factor for its power, 1 where the
    // piece had the full window's length.
    std::vector<std::pair<Spectrum, double>> pieces_;
};

// The stretches of the sweep's band, [low Hz, high Hz], whose 1/3-octave bands stand less
// than kReliableSnrDb above the noise floor; neighbouring bands joined.
std::vector<std::pair<double, double>> UnreliableBands(const Spectrum& response,
                                                       const NoiseFloor& floor,
                                                       const Settings& settings, double rate) {
    std::vector<std::pair<double, double>> bands;
    const double top = std::min(settings.endHz, 0.5 * rate);
    const double half = std::exp2(1.0 / 6.0);
    // The first centre lies a sixth of an octave above the sweep's start, so the first band begins
    // exactly there. From 20 Hz the bands run 20 to 25.2, 25.2 to 31.7 and so on, and the last is
    // cut off at the top of the sweep or at half the rate.
    for (double centre = settings.startHz * half; centre / half < top;
         centre *= std::exp2(1.0 / 3.0)) {
        const double low = std::max(centre / half, settings.startHz);
        const double high = std::min(centre * half, top);
        const double snr = 10.0 * std::log10(std::max(response.BandPower(centre, 3), 1e-300) /
                                             std::max(floor.BandPower(centre, 3), 1e-300));
        if (snr >= kReliableSnrDb)
            continue;
        // Neighbouring edges come from repeated multiplication and may differ in the last digits,
        // hence the small tolerance. A reliable band in between leaves a gap of a third of an
        // octave, far more than the tolerance, so a new entry begins.
        if (!bands.empty() && bands.back().second >= low * 0.999)
            bands.back().second = high;
        else
            bands.emplace_back(low, high);
    }
    return bands;
}

// A figure with its unit: Figure(3.14159, 2, "ms") is "3.14 ms".
std::string Figure(double value, int decimals, const char* unit) {
    return formats::Fixed(value, decimals) + " " + unit;
}

// Where a stretch of the band lies, in words: "above 11 kHz", "below 45 Hz",
// "from 2.2 kHz to 3.5 kHz".
std::string HertzRange(double low, double high, const Settings& settings) {
    const auto hz = [](double f) {
        return f >= 1000.0 ? Fixed(f / 1000.0, f >= 10000.0 ? 0 : 1) + " kHz" : Fixed(f, 0) + " Hz";
    };
    // The tolerance of a thousandth takes up rounding in the edges UnreliableBands computed. The
    // upper limit must be the same as there, the sweep's end or half the rate, or a stretch that
    // reaches the top would not be worded as "above".
    const bool fromStart = low <= settings.startHz * 1.001;
    const bool toEnd = high >= std::min(settings.endHz, 0.5 * settings.rate) * 0.999;
    if (fromStart && toEnd)
        return "over the whole band";
    if (toEnd)
        return "above " + hz(low);
    if (fromStart)
        return "below " + hz(high);
    return "from " + hz(low) + " to " + hz(high);
}

std::string Capitalised(const char* name) {
    std::string text = name;
    // Works by ASCII arithmetic, so the name must begin with a lower-case letter: 'l' becomes 'L'.
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

}  // namespace

const char* PolarityName(Polarity polarity) {
    switch (polarity) {
        case Polarity::kNormal:
            return "normal";
        case Polarity::kInverted:
            return "inverted";
        case Polarity::kUnknown:
            break;
    }
    return "unknown";
}

double PathCm(double ms) {
    // Milliseconds times metres a second gives millimetres, and a tenth of that centimetres: at
    // 343 m/s, 1 ms is 34.3 cm.
    return ms * kSpeedOfSound / 10.0;
}

Analysis Analyze(const Settings& settings, std::span<const float> sweep,
                 const StimulusLayout& layout, const Recording& recording,
                 const Calibration* calibration) {
    Analysis analysis;
    auto fail = [&analysis](std::string reason) {
        analysis.error = std::move(reason);
        return analysis;
    };
    if (std::string bad = CheckSettings(settings); !bad.empty())
        return fail(bad);
    if (recording.rate != settings.rate)
        return fail("the recording's rate (" + std::to_string(recording.rate) +
                    " Hz) is not the measurement's (" + std::to_string(settings.rate) + " Hz)");
    // The sweep must be the one these settings describe, because the deconvolution's band and the
    // places of the harmonics are worked out from the settings.
    if (layout.sweeps.empty() || layout.sweepFrames != SweepFrames(settings) ||
        static_cast<int64_t>(sweep.size()) != layout.sweepFrames)
        return fail("the sweep does not match the measurement's settings");
    const double rate = settings.rate;
    const int64_t sweepFrames = layout.sweepFrames;
    const auto captured = static_cast<int64_t>(recording.samples.size());
    std::vector<int64_t> expected;  // each sweep's first frame in the capture at zero latency
    for (const SweepPlacement& placed : layout.sweeps)
        expected.push_back(recording.stimulusStart + placed.offset);
    // Testing the first and last entries covers those between as long as the layout lists the
    // sweeps in playing order. The noise stretches below rely on that order too.
    if (expected.front() < 0)
        return fail("the recording starts after the first sweep");
    if (captured < expected.back() + sweepFrames)
        return fail("the recording ends before the last sweep has been played");

    Deconvolved d;
    std::string error;
    if (!Deconvolve(sweep, recording.samples, rate, settings.startHz, settings.endHz, &d, &error))
        return fail(error);

    // The latency, from the strongest of the channels' peaks.
    const int64_t searchBefore = Frames(kSearchBeforeSeconds, rate);
    const int64_t searchAfter = Frames(kMaxLatencySeconds, rate);
    // One latency serves all the sweeps. Taking it from the strongest peak keeps a speaker that
    // was not heard, whose peak is mere noise, from setting it. A sweep expected at frame 48000
    // with its peak at 48960 gives 960 frames, 20 ms at 48000 Hz.
    int64_t latency = 0;
    double strongest = -1.0;
    for (int64_t e : expected) {
        const int64_t peak = PeakIn(d, e - searchBefore, std::min(e + searchAfter, captured - 1));
        if (std::abs(d.at(peak)) > strongest) {
            strongest = std::abs(d.at(peak));
            latency = peak - e;
        }
    }
    // With the latency known, each channel's peak is looked for again in a narrow range around it.
    // A silent channel then yields the largest noise nearby, which the signal-to-noise test below
    // turns down.
    const int64_t spread = Frames(kMaxSpreadSeconds, rate);
    std::vector<int64_t> peaks;
    for (int64_t e : expected)
        peaks.push_back(PeakIn(d, e + latency - spread, e + latency + spread));

    // The noise floor, from every stretch of d that holds no response.
    const WindowSpan linear = HarmonicWindow(1, sweepFrames, settings);
    const int64_t guard = Frames(kNoiseGuardSeconds, rate);
    double noiseSum = 0.0;
    int64_t noiseFrames = 0;
    std::vector<std::pair<int64_t, int64_t>> noiseStretches;
    for (size_t i = 0; i < peaks.size(); ++i) {
        // A stretch begins once the response's window and a guard have passed, and ends a sweep's
        // length and a guard ahead of the next peak, as that response's harmonics lie ahead of it.
        // With peaks at 50000 and 250000, a sweep of 96000 frames, 24000 after the peak and a
        // guard of 4800, it runs from 78800 to 149200. After the last peak it ends a sweep's
        // length before the end of the capture.
        const int64_t from = peaks[i] + linear.after + guard;
        const int64_t to =
            i + 1 < peaks.size() ? peaks[i + 1] - sweepFrames - guard : captured - sweepFrames;
        for (int64_t n = from; n < to; ++n)
            noiseSum += d.at(n) * d.at(n);
        noiseFrames += std::max<int64_t>(to - from, 0);
        if (to > from)
            noiseStretches.emplace_back(from, to);
    }
    // Tests the sum of all stretches, while NoiseFloor passes over each one that is too short by
    // itself. Several short stretches can therefore pass here and still leave the floor empty,
    // which is why empty() is asked below.
    if (noiseFrames < Frames(kLeastNoiseSeconds, rate))
        return fail(
            "the recording ends too soon after the stimulus to measure the noise "
            "floor: it must go on for at least " +
            formats::Fixed(kWindowAfterSeconds + kNoiseGuardSeconds + kLeastNoiseSeconds, 1) +
            " s past the responses");
    const double noise = noiseSum / static_cast<double>(noiseFrames);

    // The response, noise and distortion curves all share this grid, so their values match index
    // by index.
    const std::vector<double> grid =
        LogGrid(settings.startHz, std::min(settings.endHz, 0.5 * rate));
    const NoiseFloor floor(d, noiseStretches, linear, rate, calibration);
    // One room, one floor: both speakers' responses stand against the same curve.
    const Response noiseOnGrid =
        floor.empty() ? Response{} : floor.OnGrid(grid, settings.smoothing);
    const double clipLevel = std::pow(10.0, kClipDbfs / 20.0);
    std::vector<int64_t> directs;
    for (size_t i = 0; i < peaks.size(); ++i) {
        ChannelResult result;
        result.channel = layout.sweeps[i].channel;
        const int64_t peak = peaks[i];
        const double top = std::abs(d.at(peak));
        result.responsePeakDb = Db(top);
        // Compares the peak's square with the mean square of the noise: a peak of 0.1 over a noise
        // power of 1e-8 is 60 dB. The tiny terms make complete silence 0 dB instead of zero
        // divided by zero.
        result.snrDb = 10.0 * std::log10((top * top + 1e-30) / (noise + 1e-30));
        result.heard = result.snrDb >= kHeardSnrDb;
        // An unheard channel has no onset to follow, so its peak stands in. An entry is still
        // added, because directs must keep the same indices as the channels for the comparison of
        // the pair.
        const int64_t direct = result.heard ? DirectSound(d, peak, std::sqrt(noise), rate) : peak;
        directs.push_back(direct);
        const double refined = RefinedPeak(d, direct);
        // Counted from the sweep's frame at zero latency, so the latency is included: a refined
        // peak at 48960.25 for a sweep expected at 48000 is 20.005 ms at 48000 Hz.
        result.arrivalMs = (refined - static_cast<double>(expected[i])) * 1000.0 / rate;
        result.strongestAfterMs = static_cast<double>(peak - direct) * 1000.0 / rate;
        result.strongestOverDirectDb = Db(top) - Db(std::abs(d.at(direct)));
        result.polarity = result.heard ? StepPolarity(d, direct, rate, &result.polarityConfidence)
                                       : Polarity::kUnknown;

        // The capture's peak while this sweep and its response's first part played.
        const int64_t from = std::clamp<int64_t>(expected[i] + latency, 0, captured);
        // Both ends are held inside the capture, so the loop below cannot read past the samples;
        // an empty range leaves the peak at zero.
        const int64_t to = std::clamp<int64_t>(from + sweepFrames + linear.after, 0, captured);
        float most = 0.0f;
        for (int64_t n = from; n < to; ++n)
            most = std::max(most, std::abs(recording.samples[static_cast<size_t>(n)]));
        result.peakDbfs = Db(most);
        result.clipped = most >= clipLevel;

        if (result.heard) {
            // The window is laid around the direct sound, not the strongest arrival, so a louder
            // reflection later on does not move it.
            const Spectrum h1 = WindowedSpectrum(d, direct, linear, rate, calibration,
                                                 &result.impulse, &result.impulseWindowed);
            result.impulseDirect = linear.before;
            // The strongest arrival as an index into the stored impulse. With 48 frames before and
            // 1000 after, a reflection 200 frames late is at 248; one 1500 frames late lies
            // outside and is held at the last frame, 1048.
            result.impulsePeak =
                std::min<int64_t>(linear.before + (peak - direct), linear.before + linear.after);
            result.response = h1.OnGrid(grid, 0);
            result.smoothed = h1.OnGrid(grid, settings.smoothing);
            if (!floor.empty()) {
                result.noise = noiseOnGrid;
                result.unreliableBands = UnreliableBands(h1, floor, settings, rate);
            }
            result.distortion.frequency = grid;
            for (size_t h = 0; h < std::size(kHarmonics); ++h) {
                const int k = kHarmonics[h];
                // Starts from the refined position and rounds once at the end, so the fraction of
                // a frame is not lost before the lead is taken off.
                const auto at = static_cast<int64_t>(
                    std::llround(refined - HarmonicLeadFrames(k, sweepFrames, settings.startHz,
                                                              settings.endHz)));
                const Spectrum hk =
                    WindowedSpectrum(d, at, HarmonicWindow(k, sweepFrames, settings), rate,
                                     calibration, nullptr, nullptr);
                std::vector<double>& percent = result.distortion.percent[h];
                percent.reserve(grid.size());
                // The harmonic's whole smoothing band inside the sweep: past its end the
                // band holds the deconvolution's regularised edge, not the harmonic.
                const double bandTop = std::exp2(0.5 / settings.smoothing);
                for (double hz : grid) {
                    // With a sweep to 20000 Hz and smoothing of 3, bandTop is 1.122. The third
                    // harmonic of 5900 Hz then reaches up to 19868 Hz and is kept, while that of
                    // 6000 Hz reaches 20204 Hz and is not. NaN holds the place, so the list stays
                    // as long as the grid.
                    if (k * hz * bandTop > settings.endHz) {
                        percent.push_back(std::numeric_limits<double>::quiet_NaN());
                        continue;
                    }
                    // The harmonic's power at k times the frequency is set against the
                    // fundamental's at the frequency itself, so the curve is read at the tone that
                    // was played. These are powers, hence the root: a ratio of 0.0001 is 1
                    // percent.
                    const double ratio = hk.BandPower(k * hz, settings.smoothing) /
                                         std::max(h1.BandPower(hz, settings.smoothing), 1e-300);
                    percent.push_back(100.0 * std::sqrt(ratio));
                }
            }
        }
        analysis.channels.push_back(std::move(result));
    }

    // These point into analysis.channels, so they are taken only after the last channel has been
    // added; a later push_back could move the elements.
    const ChannelResult* left = nullptr;
    const ChannelResult* right = nullptr;
    int64_t leftDirect = 0, rightDirect = 0;
    // If a side has more than one entry, the last one is used, together with its own direct sound.
    for (size_t i = 0; i < analysis.channels.size(); ++i) {
        if (analysis.channels[i].channel == Channel::kLeft) {
            left = &analysis.channels[i];
            leftDirect = directs[i];
        } else {
            right = &analysis.channels[i];
            rightDirect = directs[i];
        }
    }
    if (left && right && left->heard && right->heard) {
        // The latency is the same in both arrivals and cancels out here.
        analysis.rightMinusLeftMs = right->arrivalMs - left->arrivalMs;
        // The direct sounds alone: up to shortly before a louder reflection of either.
        int64_t gate = Frames(kCorrelationAfterSeconds, rate);
        // Both sides get the shorter of the two gates, so that equal lengths are compared. If one
        // side had a reflection at 4 ms and the guard were 0.5 ms, both would end 3.5 ms after
        // their direct sounds.
        for (const ChannelResult* c : {left, right}) {
            if (c->strongestAfterMs > kReflectionNoteMs) {
                gate = std::min(gate,
                                Frames((c->strongestAfterMs - kReflectionGuardMs) / 1000.0, rate));
            }
        }
        const double correlation = DirectCorrelation(d, leftDirect, rightDirect, gate, rate);
        // The confidence is stored even when it is too low for an answer, because Verdicts quotes
        // it. The answer itself then stays unset, which is different from false.
        analysis.pairPolarityConfidence = std::abs(correlation);
        if (std::abs(correlation) >= kCorrelationLeast)
            analysis.rightPolarityOpposite = correlation < 0.0;
        if (settings.near != Near::kNone) {
            const bool nearIsLeft = settings.near == Near::kLeft;
            const ChannelResult& near = nearIsLeft ? *left : *right;
            const ChannelResult& far = nearIsLeft ? *right : *left;
            // Arrival and level must agree. First and louder means as placed, later and quieter
            // means swapped, and one without the other is unclear. Ties count for the near
            // speaker.
            const bool first = near.arrivalMs <= far.arrivalMs;
            const bool louder = near.responsePeakDb >= far.responsePeakDb;
            analysis.near = first && louder     ? NearVerdict::kAsPlaced
                            : !first && !louder ? NearVerdict::kSwapped
                                                : NearVerdict::kUnclear;
        }
    }
    if (settings.gateMs > 0.0)
        analysis.gateMs = settings.gateMs;
    analysis.ok = true;
    return analysis;
}

Verdict Verdicts(const Settings& settings, const Analysis& analysis) {
    Verdict verdict;
    if (!analysis.ok) {
        verdict.warnings.push_back("The measurement could not be analysed: " + analysis.error +
                                   ".");
        return verdict;
    }
    for (const ChannelResult& c : analysis.channels) {
        const std::string name = Capitalised(ChannelName(c.channel));
        const std::string snr = Figure(c.snrDb, 1, "dB");
        // Tested before the channel's audibility, so a clipped channel that was not heard gets
        // both warnings.
        if (c.clipped)
            verdict.warnings.push_back(
                name + ": the recording clipped (peak " + Figure(c.peakDbfs, 1, "dBFS") +
                "). Lower the level or the microphone's input gain and measure again; the "
                "result is kept and marked as clipped.");
        // The raw capture's peak tells two causes apart: an input that stayed silent points to the
        // microphone, one that picked up sound points to the speaker. The loop then moves on,
        // because the timing, polarity and noise sentences would have no response to rest on.
        if (!c.heard) {
            const std::string standing =
                c.snrDb > 0.0 ? "its response stands only " + snr + " above the noise, under " +
                                    Figure(kHeardSnrDb, 0, "dB")
                              : "its response does not rise above the noise";
            if (c.peakDbfs < kSilentInputDbfs) {
                verdict.warnings.push_back(
                    name + ": not heard, and the input was silent (its peak " +
                    Figure(c.peakDbfs, 1, "dBFS") +
                    "). Check that the microphone is connected, not muted and chosen as the "
                    "input, and that its gain is up.");
            } else {
                verdict.warnings.push_back(
                    name + ": not heard (" + standing +
                    "), though the input heard sound (its peak " + Figure(c.peakDbfs, 1, "dBFS") +
                    "). Check that the " + ChannelName(c.channel) +
                    " speaker is connected and switched on; if the room was loud, raise the level "
                    "or measure with more sweeps.");
            }
            continue;
        }
        if (c.snrDb < kNoisySnrDb)
            verdict.warnings.push_back(name + ": the room is noisy (signal-to-noise " + snr +
                                       ", under " + Figure(kNoisySnrDb, 0, "dB") +
                                       "): the response and the distortion are "
                                       "unreliable. Make the room quieter or raise the level.");
        std::string line = name + ": heard, " + snr +
                           " above the noise; its direct sound arrives after " +
                           Figure(c.arrivalMs, 2, "ms") + " (the latency included); ";
        switch (c.polarity) {
            case Polarity::kNormal:
                line += "polarity normal (its step response in the woofer's band).";
                break;
            case Polarity::kInverted:
                line += "polarity inverted (its step response in the woofer's band).";
                break;
            case Polarity::kUnknown:
                line += "polarity cannot be told from its response.";
                break;
        }
        verdict.lines.push_back(line);
        if (c.strongestAfterMs > kReflectionNoteMs)
            verdict.lines.push_back(name + ": a reflection " + Figure(c.strongestAfterMs, 1, "ms") +
                                    " after the direct sound is louder than it (by " +
                                    Figure(c.strongestOverDirectDb, 1, "dB") +
                                    "); the timing is the direct sound's.");
        if (!c.unreliableBands.empty()) {
            std::string bands;
            for (size_t b = 0; b < c.unreliableBands.size(); ++b) {
                const auto& [low, high] = c.unreliableBands[b];
                // Joins the ranges as in speech: of three, the second is preceded by ", " and the
                // third by " and ".
                bands += (b == 0 ? "" : b + 1 == c.unreliableBands.size() ? " and " : ", ");
                bands += HertzRange(low, high, settings);
            }
            verdict.warnings.push_back(
                name + ": " + bands + " the room's noise is within " +
                Figure(kReliableSnrDb, 0, "dB") +
                " of the speaker, so the response there is unreliable: measure again with a "
                "longer sweep, more sweeps or a higher level.");
        }
    }
    if (analysis.rightMinusLeftMs) {
        const double ms = *analysis.rightMinusLeftMs;
        // Anything smaller would be printed as "0.00 ms", so it is worded as the same time. Beyond
        // that the sign chooses the words, later with more path or earlier with less, and the
        // figures are written without it.
        if (std::abs(ms) < 0.005) {
            verdict.lines.push_back(
                "Timing: the right speaker arrives at the same time as the left.");
        } else {
            verdict.lines.push_back(
                "Timing: the right speaker arrives " + Figure(std::abs(ms), 2, "ms") +
                (ms > 0 ? " later than the left (" : " earlier than the left (") +
                Figure(std::abs(PathCm(ms)), 1, "cm") + (ms > 0 ? " more path)." : " less path)."));
        }
    }
    // Asks whether there is an answer, not what it is: a stored false means the same polarity and
    // is reported too. Without an answer, a known time difference shows that both speakers were
    // heard and compared, so the low correlation is given as the reason. Without either, there was
    // no pair and nothing is said.
    if (analysis.rightPolarityOpposite) {
        const std::string evidence =
            " (their direct sounds correlate by " + Fixed(analysis.pairPolarityConfidence, 2) + ")";
        verdict.lines.push_back(
            *analysis.rightPolarityOpposite
                ? "Polarity: the right speaker's polarity is opposite to the left's" + evidence +
                      "."
                : "Polarity: the right speaker's polarity is the same as the left's" + evidence +
                      ".");
    } else if (analysis.rightMinusLeftMs) {
        verdict.lines.push_back(
            "Polarity: whether the right speaker's polarity is the left's cannot be told from "
            "this position (their direct sounds correlate by only " +
            Fixed(analysis.pairPolarityConfidence, 2) + ", under " + Fixed(kCorrelationLeast, 2) +
            ").");
    }
    // The two names matter just for the verdicts that Analyze gives when the settings say which
    // speaker is near.
    const char* nearName = settings.near == Near::kLeft ? "left" : "right";
    const char* farName = settings.near == Near::kLeft ? "right" : "left";
    switch (analysis.near) {
        case NearVerdict::kAsPlaced:
            verdict.lines.push_back(std::string("Placement: the ") + nearName +
                                    " speaker arrives first and loudest, as placed.");
            break;
        case NearVerdict::kSwapped:
            verdict.warnings.push_back(std::string("Placement: left and right look swapped: the "
                                                   "microphone is in front of the ") +
                                       nearName + " speaker, but the " + farName +
                                       " one arrives first and loudest.");
            break;
        case NearVerdict::kUnclear:
            verdict.lines.push_back(
                std::string("Placement: cannot tell whether left and right "
                            "are swapped: of the two speakers, one arrives "
                            "first and the other is louder."));
            break;
        case NearVerdict::kNone:
            break;
    }
    return verdict;
}

}  // namespace measure
