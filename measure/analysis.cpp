#include "analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "deconvolution.h"
#include "numbers.h"

namespace measure {
namespace {

int64_t Frames(double seconds, double rate) {
    return static_cast<int64_t>(std::llround(seconds * rate));
}

double Db(double amplitude) {
    return 20.0 * std::log10(std::max(amplitude, 1e-15));
}

// The frame of largest |d| in [first, last].
int64_t PeakIn(const Deconvolved& d, int64_t first, int64_t last) {
    int64_t best = first;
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

Polarity PeakPolarity(const Deconvolved& d, int64_t peak, int64_t span) {
    const double value = d.at(peak);
    double opposite = 0.0;
    for (int64_t n = peak - span; n <= peak + span; ++n) {
        const double v = d.at(n);
        if ((v > 0.0) != (value > 0.0))
            opposite = std::max(opposite, std::abs(v));
    }
    if (value == 0.0 || opposite >= kPolarityDominance * std::abs(value))
        return Polarity::kUnknown;
    return value > 0.0 ? Polarity::kNormal : Polarity::kInverted;
}

// True when the right's direct sound is the left's turned over, false when it is the same;
// nothing when the two do not resemble each other enough to tell.
std::optional<bool> OppositeByCorrelation(const Deconvolved& d, int64_t leftPeak, int64_t rightPeak,
                                          double rate) {
    const int64_t before = Frames(kCorrelationBeforeSeconds, rate);
    const int64_t length = before + Frames(kCorrelationAfterSeconds, rate) + 1;
    const int64_t lags = Frames(kCorrelationLagSeconds, rate);
    const std::vector<double> left = Stretch(d, leftPeak - before, length);
    const std::vector<double> right = Stretch(d, rightPeak - before - lags, length + 2 * lags);
    double leftEnergy = 0.0;
    for (double v : left)
        leftEnergy += v * v;
    double best = 0.0;
    for (int64_t lag = 0; lag <= 2 * lags; ++lag) {
        double product = 0.0;
        double rightEnergy = 0.0;
        for (int64_t i = 0; i < length; ++i) {
            const double r = right[static_cast<size_t>(lag + i)];
            product += left[static_cast<size_t>(i)] * r;
            rightEnergy += r * r;
        }
        const double normalised = product / std::sqrt(std::max(leftEnergy * rightEnergy, 1e-300));
        if (std::abs(normalised) > std::abs(best))
            best = normalised;
    }
    if (std::abs(best) < kCorrelationLeast)
        return std::nullopt;
    return best < 0.0;
}

// The response window of the k-th harmonic (k = 1: the linear response) as frames ahead
// of and past its peak.
struct WindowSpan {
    int64_t before;
    int64_t after;
};

WindowSpan HarmonicWindow(int k, int64_t sweepFrames, const Settings& s) {
    const double rate = s.rate;
    const auto lead = [&](int j) {
        return j <= 1 ? 0.0 : HarmonicLeadFrames(j, sweepFrames, s.startHz, s.endHz);
    };
    double before = kWindowBeforeSeconds * rate;
    double after = kWindowAfterSeconds * rate;
    if (k >= 2) {
        before = std::min(before, 0.2 * (lead(k + 1) - lead(k)));
        after = std::min(after, 0.8 * (lead(k) - lead(k - 1)));
    }
    return {static_cast<int64_t>(before), static_cast<int64_t>(after)};
}

Spectrum WindowedSpectrum(const Deconvolved& d, int64_t peak, WindowSpan span, double rate,
                          const Calibration* calibration, std::vector<float>* raw,
                          std::vector<float>* windowed) {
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

// A figure with its unit: Figure(3.14159, 2, "ms") is "3.14 ms".
std::string Figure(double value, int decimals, const char* unit) {
    return formats::Fixed(value, decimals) + " " + unit;
}

std::string Capitalised(const char* name) {
    std::string text = name;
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
    if (layout.sweeps.empty() || layout.sweepFrames != SweepFrames(settings) ||
        static_cast<int64_t>(sweep.size()) != layout.sweepFrames)
        return fail("the sweep does not match the measurement's settings");
    const double rate = settings.rate;
    const int64_t sweepFrames = layout.sweepFrames;
    const auto captured = static_cast<int64_t>(recording.samples.size());
    std::vector<int64_t> expected;  // each sweep's first frame in the capture at zero latency
    for (const SweepPlacement& placed : layout.sweeps)
        expected.push_back(recording.stimulusStart + placed.offset);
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
    int64_t latency = 0;
    double strongest = -1.0;
    for (int64_t e : expected) {
        const int64_t peak = PeakIn(d, e - searchBefore, std::min(e + searchAfter, captured - 1));
        if (std::abs(d.at(peak)) > strongest) {
            strongest = std::abs(d.at(peak));
            latency = peak - e;
        }
    }
    const int64_t spread = Frames(kMaxSpreadSeconds, rate);
    std::vector<int64_t> peaks;
    for (int64_t e : expected)
        peaks.push_back(PeakIn(d, e + latency - spread, e + latency + spread));

    // The noise floor, from every stretch of d that holds no response.
    const WindowSpan linear = HarmonicWindow(1, sweepFrames, settings);
    const int64_t guard = Frames(kNoiseGuardSeconds, rate);
    double noiseSum = 0.0;
    int64_t noiseFrames = 0;
    for (size_t i = 0; i < peaks.size(); ++i) {
        const int64_t from = peaks[i] + linear.after + guard;
        const int64_t to =
            i + 1 < peaks.size() ? peaks[i + 1] - sweepFrames - guard : captured - sweepFrames;
        for (int64_t n = from; n < to; ++n)
            noiseSum += d.at(n) * d.at(n);
        noiseFrames += std::max<int64_t>(to - from, 0);
    }
    if (noiseFrames < Frames(kLeastNoiseSeconds, rate))
        return fail(
            "the recording ends too soon after the stimulus to measure the noise "
            "floor: it must go on for at least " +
            formats::Fixed(kWindowAfterSeconds + kNoiseGuardSeconds + kLeastNoiseSeconds, 1) +
            " s past the responses");
    const double noise = noiseSum / static_cast<double>(noiseFrames);

    const std::vector<double> grid =
        LogGrid(settings.startHz, std::min(settings.endHz, 0.5 * rate));
    const double clipLevel = std::pow(10.0, kClipDbfs / 20.0);
    for (size_t i = 0; i < peaks.size(); ++i) {
        ChannelResult result;
        result.channel = layout.sweeps[i].channel;
        const int64_t peak = peaks[i];
        const double top = std::abs(d.at(peak));
        result.responsePeakDb = Db(top);
        result.snrDb = 10.0 * std::log10((top * top + 1e-30) / (noise + 1e-30));
        result.heard = result.snrDb >= kHeardSnrDb;
        const double refined = RefinedPeak(d, peak);
        result.arrivalMs = (refined - static_cast<double>(expected[i])) * 1000.0 / rate;
        result.polarity = result.heard ? PeakPolarity(d, peak, Frames(kPolarityWindowSeconds, rate))
                                       : Polarity::kUnknown;

        // The capture's peak while this sweep and its response's first part played.
        const int64_t from = std::clamp<int64_t>(expected[i] + latency, 0, captured);
        const int64_t to = std::clamp<int64_t>(from + sweepFrames + linear.after, 0, captured);
        float most = 0.0f;
        for (int64_t n = from; n < to; ++n)
            most = std::max(most, std::abs(recording.samples[static_cast<size_t>(n)]));
        result.peakDbfs = Db(most);
        result.clipped = most >= clipLevel;

        if (result.heard) {
            const Spectrum h1 = WindowedSpectrum(d, peak, linear, rate, calibration,
                                                 &result.impulse, &result.impulseWindowed);
            result.impulsePeak = linear.before;
            result.response = h1.OnGrid(grid, 0);
            result.smoothed = h1.OnGrid(grid, settings.smoothing);
            result.distortion.frequency = grid;
            for (size_t h = 0; h < std::size(kHarmonics); ++h) {
                const int k = kHarmonics[h];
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
                    if (k * hz * bandTop > settings.endHz) {
                        percent.push_back(std::numeric_limits<double>::quiet_NaN());
                        continue;
                    }
                    const double ratio = hk.BandPower(k * hz, settings.smoothing) /
                                         std::max(h1.BandPower(hz, settings.smoothing), 1e-300);
                    percent.push_back(100.0 * std::sqrt(ratio));
                }
            }
        }
        analysis.channels.push_back(std::move(result));
    }

    const ChannelResult* left = nullptr;
    const ChannelResult* right = nullptr;
    int64_t leftPeak = 0, rightPeak = 0;
    for (size_t i = 0; i < analysis.channels.size(); ++i) {
        if (analysis.channels[i].channel == Channel::kLeft) {
            left = &analysis.channels[i];
            leftPeak = peaks[i];
        } else {
            right = &analysis.channels[i];
            rightPeak = peaks[i];
        }
    }
    if (left && right && left->heard && right->heard) {
        analysis.rightMinusLeftMs = right->arrivalMs - left->arrivalMs;
        analysis.rightPolarityOpposite = OppositeByCorrelation(d, leftPeak, rightPeak, rate);
        if (settings.near != Near::kNone) {
            const bool nearIsLeft = settings.near == Near::kLeft;
            const ChannelResult& near = nearIsLeft ? *left : *right;
            const ChannelResult& far = nearIsLeft ? *right : *left;
            const bool first = near.arrivalMs <= far.arrivalMs;
            const bool louder = near.responsePeakDb >= far.responsePeakDb;
            analysis.near = first && louder     ? NearVerdict::kAsPlaced
                            : !first && !louder ? NearVerdict::kSwapped
                                                : NearVerdict::kUnclear;
        }
    }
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
        if (c.clipped)
            verdict.warnings.push_back(
                name + ": the recording clipped (peak " + Figure(c.peakDbfs, 1, "dBFS") +
                "). Lower the level or the microphone's input gain and measure again; the "
                "result is kept and marked as clipped.");
        if (!c.heard) {
            verdict.warnings.push_back(
                name + ": not heard (signal-to-noise " + snr + ", under " +
                Figure(kHeardSnrDb, 0, "dB") +
                "). Check that the microphone is connected, "
                "not muted and chosen as the input, that its gain is up, and that the " +
                ChannelName(c.channel) + " speaker is connected and switched on.");
            continue;
        }
        if (c.snrDb < kNoisySnrDb)
            verdict.warnings.push_back(name + ": the room is noisy (signal-to-noise " + snr +
                                       ", under " + Figure(kNoisySnrDb, 0, "dB") +
                                       "): the response and the distortion are "
                                       "unreliable. Make the room quieter or raise the level.");
        std::string line = name + ": heard, " + snr + " above the noise; arrives after " +
                           Figure(c.arrivalMs, 2, "ms") + " (the latency included); ";
        switch (c.polarity) {
            case Polarity::kNormal:
                line += "polarity normal.";
                break;
            case Polarity::kInverted:
                line += "polarity inverted.";
                break;
            case Polarity::kUnknown:
                line += "polarity cannot be told from its response.";
                break;
        }
        verdict.lines.push_back(line);
    }
    if (analysis.rightMinusLeftMs) {
        const double ms = *analysis.rightMinusLeftMs;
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
    if (analysis.rightPolarityOpposite) {
        verdict.lines.push_back(
            *analysis.rightPolarityOpposite
                ? "Polarity: the right speaker's polarity is opposite to the left's."
                : "Polarity: the right speaker's polarity is the same as the left's.");
    }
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
