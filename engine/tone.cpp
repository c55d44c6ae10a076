#include <cmath>

#include "frame_writer.h"
#include "parallel.h"
#include "synth.h"

namespace kalvren {

namespace {

// The tone keeps no running phase: every frame's value is a function of its index alone,
// so frames can be computed in any order and on any thread.
struct ToneShape {
    WaveType wave;
    double dRate;
    double dFrequency;
    double dStep;  // phase advance per frame, w = (f x 2 pi) / rate

    double Value(uint32_t t) const {
        switch (wave) {
            case WaveType::kSine:
                //   +1 |  .-.       |
                //    0 |-'---'---.-'|   sin(w t): starts at 0, rises first
                //   -1 |      '-'   |
                return std::sin(dStep * static_cast<double>(t));
            case WaveType::kSquare: {
                //   +1 |--.    .---.|
                //   -1 |  '----'    |   sign of cos(w t): a quarter period high first
                const double c = std::cos(dStep * static_cast<double>(t));
                if (c > 0) {
                    return 1.0;
                }
                return c < 0 ? -1.0 : 0.0;
            }
            case WaveType::kTriangle:
                return TriangleValue(dRate, dFrequency, t);
            default:
                return 0.0;
        }
    }
};

}  // namespace

void CreateTone(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels, uint32_t bits,
                WaveType wave, double frequency, double level, KalvrenProgressFn progress) {
    FrameWriter writer;
    if (!writer.Prepare(buffer, length, channels, bits, progress, StoreOrder::kForward) ||
        writer.SampleCount() == 0) {
        return;
    }
    const double dRate = static_cast<double>(rate);
    const ToneShape shape{wave, dRate, frequency, (frequency * kTwoPi) / dRate};

    if (writer.HasProgress()) {
        // The callback sees the frames in order, on this thread.
        for (uint32_t t = 0; !writer.Done(); ++t) {
            writer.WriteFrame(shape.Value(t), level);
        }
        return;
    }
    StoreFramesInParallel(writer, level, [&shape](uint32_t t) { return shape.Value(t); });
}

}  // namespace kalvren
