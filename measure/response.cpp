/*
 * Turns a windowed impulse response into level and phase on a logarithmic frequency grid.
 * Constructing a Spectrum transforms the window and sums the bin powers; OnGrid then visits each
 * grid frequency. Smoothed level comes from those sums wherever a band is wide enough, while phase
 * reads the bins themselves, so the two agree only while the sums match the bins.
 */
#include "response.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "deconvolution.h"

namespace measure {
namespace {

// At 48 kHz this spaces the bins about 1.46 Hz apart or closer, however short the window.
constexpr size_t kLeastTransform = size_t{1} << 15;

double HalfHann(double x) {
    return 0.5 - 0.5 * std::cos(std::numbers::pi * std::clamp(x, 0.0, 1.0));
}

// The floor turns zero power into -300 dB instead of minus infinity.
double Decibels(double power) {
    return 10.0 * std::log10(std::max(power, 1e-30));
}

double Degrees(std::complex<double> value) {
    return std::arg(value) * (180.0 / std::numbers::pi);
}

}  // namespace

std::vector<double> LogGrid(double f0, double f1) {
    std::vector<double> grid;
    for (int i = 0;; ++i) {
        const double hz = f0 * std::exp2(static_cast<double>(i) / kGridPointsPerOctave);
        // The margin keeps f1 when rounding lands a hair above it: 20 to 20480 Hz is ten octaves,
        // 961 points. f0 must be above zero, or hz never passes f1.
        if (hz > f1 * (1.0 + 1e-12))
            break;
        grid.push_back(hz);
    }
    return grid;
}

std::vector<double> WindowShape(int64_t before, int64_t after) {
    std::vector<double> shape(static_cast<size_t>(before + after + 1), 1.0);
    for (int64_t i = 0; i < before; ++i)
        shape[static_cast<size_t>(i)] =
            HalfHann(static_cast<double>(i) / static_cast<double>(before));
    const auto fall =
        static_cast<int64_t>(std::llround(kWindowFallFraction * static_cast<double>(after)));
    // Runs backward from the last frame: with after = 10 the fall is 2 frames, weighted 0.75 and
    // then 0.25.
    for (int64_t i = 0; i < fall; ++i) {
        // 1 at the fall's start, reaching 0 one frame past the window's end.
        shape[static_cast<size_t>(before + after - i)] =
            HalfHann(static_cast<double>(i + 1) / static_cast<double>(fall + 1));
    }
    return shape;
}

Spectrum::Spectrum(std::span<const double> windowed, int64_t before, double rate) {
    size_t size = kLeastTransform;
    while (size < 2 * windowed.size())
        size *= 2;
    // The peak at time 0: what comes before it wraps round to the transform's end.
    const auto ahead = static_cast<std::ptrdiff_t>(before);
    transform_ = RealSpectrum(size, [&](double* samples) {
        std::copy(windowed.begin() + ahead, windowed.end(), samples);
        std::copy(windowed.begin(), windowed.begin() + ahead,
                  samples + size - static_cast<size_t>(ahead));
    });
    // A view into transform_, so edits made through bins() show here without another assignment.
    bins_ = transform_.spectrum();
    binHz_ = rate / static_cast<double>(size);
    Prepare();
}

void Spectrum::Prepare() {
    sumPower_.assign(bins_.size() + 1, 0.0);
    for (size_t i = 0; i < bins_.size(); ++i)
        sumPower_[i + 1] = sumPower_[i] + std::norm(bins_[i]);
}

std::complex<double> Spectrum::At(double hz) const {
    if (bins_.empty())
        return 0.0;
    const double position = std::clamp(hz / binHz_, 0.0, static_cast<double>(bins_.size() - 1));
    // Stops one short of the last bin so that i + 1 exists; at the last bin x is then 1.
    const auto i = std::min(static_cast<size_t>(position), bins_.size() - 2);
    const double x = position - static_cast<double>(i);
    return bins_[i] * (1.0 - x) + bins_[i + 1] * x;
}

bool Spectrum::Band(double hz, int n, size_t* first, size_t* last) const {
    const double half = 0.5 / static_cast<double>(n);
    // Rounding inward keeps only bins inside the band: 1000 Hz at 1/3 octave with 1.4648 Hz bins
    // gives 609 to 766.
    const double low = std::ceil(hz * std::exp2(-half) / binHz_);
    const double high =
        std::min(std::floor(hz * std::exp2(half) / binHz_), static_cast<double>(bins_.size() - 1));
    // Compared as doubles, since high can fall below low, as for a band past the last bin.
    if (high - low < 1.0)
        return false;
    *first = static_cast<size_t>(low);
    *last = static_cast<size_t>(high);
    return true;
}

double Spectrum::BandPower(double hz, int n) const {
    size_t first, last;
    if (!Band(hz, n, &first, &last))
        return std::norm(At(hz));
    return (sumPower_[last + 1] - sumPower_[first]) / static_cast<double>(last + 1 - first);
}

std::complex<double> Spectrum::BandMean(double hz, int n) const {
    size_t first, last;
    if (!Band(hz, n, &first, &last))
        return At(hz);
    // Summed here rather than kept as running sums: only the response's phase asks for it,
    // and a second table the spectrum's size costs more in fresh memory than the sums.
    std::complex<double> sum = 0.0;
    for (size_t i = first; i <= last; ++i)
        sum += bins_[i];
    return sum / static_cast<double>(last + 1 - first);
}

Response Spectrum::OnGrid(const std::vector<double>& grid, int n) const {
    Response response;
    response.frequency = grid;
    response.db.reserve(grid.size());
    response.phaseDeg.reserve(grid.size());
    for (double hz : grid) {
        if (n == 0) {
            const std::complex<double> h = At(hz);
            response.db.push_back(Decibels(std::norm(h)));
            response.phaseDeg.push_back(Degrees(h));
        } else {
            response.db.push_back(Decibels(BandPower(hz, n)));
            // Level averages power but phase averages H, so bins of opposite phase cancel here and
            // not in the level.
            response.phaseDeg.push_back(Degrees(BandMean(hz, n)));
        }
    }
    return response;
}

}  // namespace measure
