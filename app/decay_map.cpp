/*
 * Turns an impulse response into a time by frequency map of levels. CumulativeDecay lays out both
 * axes and fills the map with NaN, then cuts the response at each row's moment, fades the cut in,
 * transforms what remains and stores one row. Finally it shifts the levels so that the first row's
 * peak reads 0 dB.
 */
#include "decay_map.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "response.h"

namespace decay {

Map CumulativeDecay(const measure::ChannelResult& channel, uint32_t rate, int smoothing) {
    Map map;
    const std::vector<float>& h = channel.impulseWindowed;
    if (!channel.heard || h.empty() || rate == 0)
        return map;
    const double hzLow = 20.0, hzHigh = 20000.0;
    // log2(1000) is about 9.97 octaves, times 24 gives 239 steps, so the loop below makes 240
    // columns with both ends included.
    const int columns = static_cast<int>(std::round(std::log2(hzHigh / hzLow) * kColumnsPerOctave));
    for (int i = 0; i <= columns; ++i)
        map.hz.push_back(hzLow * std::pow(hzHigh / hzLow, static_cast<double>(i) / columns));
    const int rows = static_cast<int>(std::round(kDecayMs / kStepMs));
    for (int i = 0; i <= rows; ++i)
        map.ms.push_back(i * kStepMs);
    map.db.assign(map.hz.size() * map.ms.size(), NAN);

    // Index 0 is an analysis that has not placed the direct sound: the strongest stands in.
    const int64_t placed = channel.impulseDirect > 0 ? channel.impulseDirect : channel.impulsePeak;
    const int64_t direct = std::clamp<int64_t>(placed, 0, static_cast<int64_t>(h.size()) - 1);
    // At 48000 Hz this is 24 samples; the floor of 1 keeps the division by rise valid at low
    // rates.
    const int64_t rise = std::max<int64_t>(1, std::llround(kRiseMs * rate / 1000.0));
    double reference = -INFINITY;
    std::vector<double> slice;
    for (size_t row = 0; row < map.ms.size(); ++row) {
        // Starts only grow from row to row, so the first one too near the end stops the loop and
        // later rows stay NaN.
        const int64_t start = direct + std::llround(map.ms[row] * rate / 1000.0);
        // Less than a few periods of the lowest frequency left: nothing to say.
        if (start + rise * 4 >= static_cast<int64_t>(h.size()))
            break;
        slice.assign(h.begin() + start, h.end());
        for (int64_t i = 0; i < rise; ++i) {
            const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / rise);
            slice[static_cast<size_t>(i)] *= w;
        }
        const measure::Spectrum spectrum(slice, 0, rate);
        const measure::Response response = spectrum.OnGrid(map.hz, smoothing);
        for (size_t column = 0; column < map.hz.size() && column < response.db.size(); ++column) {
            const double db = response.db[column];
            map.db[row * map.hz.size() + column] = static_cast<float>(db);
            if (row == 0 && std::isfinite(db))
                reference = std::max(reference, db);
        }
    }
    if (std::isfinite(reference)) {
        // NaN less a number is still NaN, so cells without a level stay marked.
        for (float& v : map.db)
            v = static_cast<float>(v - reference);
    }
    return map;
}

}  // namespace decay
