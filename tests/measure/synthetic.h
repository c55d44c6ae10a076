// Synthetic captures for the analysis tests: the engine's logarithmic sweep, made here
// with the same frequency law and per-frame phase, passed through known paths (a delay,
// a gain, a biquad, a memoryless nonlinearity) into a capture with noise and clipping.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include <fftw3.h>

#include "stimulus.h"

namespace measure::test {

// f0·(f1/f0)^(t/D) at frame t, the phase summed frame by frame, sin of it at `amplitude`.
inline std::vector<float> LogSweep(const Settings& s, double amplitude) {
    const int64_t frames = SweepFrames(s);
    std::vector<float> sweep(static_cast<size_t>(frames));
    const double ratio = s.endHz / s.startHz;
    double phase = 0.0;
    for (int64_t t = 0; t < frames; ++t) {
        const double hz =
            s.startHz * std::pow(ratio, static_cast<double>(t) / static_cast<double>(frames));
        phase += hz * 2.0 * std::numbers::pi / s.rate;
        sweep[static_cast<size_t>(t)] = static_cast<float>(amplitude * std::sin(phase));
    }
    return sweep;
}

// A biquad in direct form I; the identity by default.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    // The cookbook peaking equaliser: `gainDb` at `hz`, bandwidth by `q`.
    static Biquad Peaking(double hz, double gainDb, double q, double rate) {
        const double a = std::pow(10.0, gainDb / 40.0);
        const double w = 2.0 * std::numbers::pi * hz / rate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha / a;
        return {(1.0 + alpha * a) / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha * a) / a0,
                -2.0 * std::cos(w) / a0, (1.0 - alpha / a) / a0};
    }

    std::complex<double> At(double hz, double rate) const {
        const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
        return (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
    }

    std::vector<double> Run(const std::vector<double>& x) const {
        std::vector<double> y(x.size());
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            y[i] = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x[i];
            y2 = y1;
            y1 = y[i];
        }
        return y;
    }
};

// What stands between the output and the microphone for one channel.
struct Path {
    double gain = 1.0;  // negative: inverted
    int64_t delay = 0;  // frames past the stimulus's place
    Biquad filter;
    double square = 0.0;  // y = x + square·x² + cube·x³, before the filter
    double cube = 0.0;
    bool silent = false;  // the speaker is off
    // A measured impulse response the path goes through after the filter (empty: none),
    // and reflections: copies of the path's output, each `frames` later at `gain`.
    std::vector<double> impulse;
    std::vector<std::pair<int64_t, double>> reflections;
};

// `x` convolved with `h`, as long as x plus h's tail (FFTW, both real).
inline std::vector<double> Convolved(const std::vector<double>& x, const std::vector<double>& h) {
    const size_t length = x.size() + h.size() - 1;
    size_t size = 1;
    while (size < length)
        size *= 2;
    std::vector<double> a(size, 0.0), b(size, 0.0), y(size);
    std::copy(x.begin(), x.end(), a.begin());
    std::copy(h.begin(), h.end(), b.begin());
    std::vector<fftw_complex> fa(size / 2 + 1), fb(size / 2 + 1);
    fftw_plan pa = fftw_plan_dft_r2c_1d(static_cast<int>(size), a.data(), fa.data(), FFTW_ESTIMATE);
    fftw_plan pb = fftw_plan_dft_r2c_1d(static_cast<int>(size), b.data(), fb.data(), FFTW_ESTIMATE);
    fftw_execute(pa);
    fftw_execute(pb);
    for (size_t i = 0; i < fa.size(); ++i) {
        const std::complex<double> product = std::complex<double>(fa[i][0], fa[i][1]) *
                                             std::complex<double>(fb[i][0], fb[i][1]) /
                                             static_cast<double>(size);
        fa[i][0] = product.real();
        fa[i][1] = product.imag();
    }
    fftw_plan back =
        fftw_plan_dft_c2r_1d(static_cast<int>(size), fa.data(), y.data(), FFTW_ESTIMATE);
    fftw_execute(back);
    fftw_destroy_plan(pa);
    fftw_destroy_plan(pb);
    fftw_destroy_plan(back);
    y.resize(length);
    return y;
}

struct CaptureSpec {
    int64_t stimulusStart = 0;  // frames of capture before the stimulus's first frame
    Path left, right;
    double noise = 0.0;   // RMS of white noise added everywhere
    double clipAt = 0.0;  // > 0: the capture clips at ±clipAt
    uint32_t seed = 1;
};

inline std::vector<float> Capture(const std::vector<float>& sweep, const StimulusLayout& layout,
                                  const CaptureSpec& spec) {
    const auto length = static_cast<size_t>(spec.stimulusStart + layout.totalFrames);
    std::vector<double> capture(length, 0.0);
    for (const SweepPlacement& placed : layout.sweeps) {
        const Path& path = placed.channel == Channel::kLeft ? spec.left : spec.right;
        if (path.silent)
            continue;
        std::vector<double> x(sweep.begin(), sweep.end());
        for (double& v : x)
            v = v + path.square * v * v + path.cube * v * v * v;
        x.resize(x.size() + static_cast<size_t>(layout.gapFrames / 2), 0.0);  // the filter's tail
        std::vector<double> y = path.filter.Run(x);
        if (!path.impulse.empty())
            y = Convolved(y, path.impulse);
        if (!path.reflections.empty()) {
            const std::vector<double> direct = y;
            for (const auto& [frames, gain] : path.reflections) {
                y.resize(std::max(y.size(), direct.size() + static_cast<size_t>(frames)), 0.0);
                for (size_t i = 0; i < direct.size(); ++i)
                    y[i + static_cast<size_t>(frames)] += gain * direct[i];
            }
        }
        const int64_t at = spec.stimulusStart + placed.offset + path.delay;
        for (size_t i = 0;
             i < y.size() && at + static_cast<int64_t>(i) < static_cast<int64_t>(length); ++i)
            capture[static_cast<size_t>(at) + i] += path.gain * y[i];
    }
    std::mt19937 random(spec.seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<float> out(length);
    for (size_t i = 0; i < length; ++i) {
        double v = capture[i] + (spec.noise > 0 ? spec.noise * gauss(random) : 0.0);
        if (spec.clipAt > 0)
            v = std::clamp(v, -spec.clipAt, spec.clipAt);
        out[i] = static_cast<float>(v);
    }
    return out;
}

}  // namespace measure::test
