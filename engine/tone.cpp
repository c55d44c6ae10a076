#include <cmath>
#include <memory>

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
    // The signal's frame that the buffer's frame 0 holds.
    FrameIndex nFirst = 0;

    // The value of the buffer's frame t, the signal's frame nFirst + t.
    double Value(uint32_t nFrame) const {
        const FrameIndex t = nFirst + nFrame;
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

ToneShape ShapeOf(WaveType wave, uint32_t rate, double frequency) {
    const double dRate = static_cast<double>(rate);
    return ToneShape{wave, dRate, frequency, (frequency * kTwoPi) / dRate};
}

void StoreTone(FrameWriter& writer, const ToneShape& shape, double level) {
    if (writer.HasProgress()) {
        // The callback sees the frames in order, on this thread.
        for (uint32_t t = 0; !writer.Done(); ++t) {
            writer.WriteFrame(shape.Value(t), level);
        }
        return;
    }
    StoreFramesInParallel(writer, level, [&shape](uint32_t t) { return shape.Value(t); });
}

// A tone has no state but the frame number: each stretch starts where the last one ended.
class ToneStretches final : public SignalStretches {
  public:
    ToneStretches(const ToneShape& shape, uint32_t nChannels, uint32_t nBits, double dLevel)
        : m_shape(shape), m_nChannels(nChannels), m_nBits(nBits), m_dLevel(dLevel) {}

    void Next(uint8_t* buffer, uint32_t nFrames) override {
        const uint32_t nFrameBytes = (m_nChannels == 0 ? 2 : m_nChannels) * ContainerBytes(m_nBits);
        FrameWriter writer;
        if (writer.Prepare(buffer, nFrames * nFrameBytes, m_nChannels, m_nBits, nullptr,
                           StoreOrder::kForward)) {
            StoreTone(writer, m_shape, m_dLevel);
        }
        m_shape.nFirst += nFrames;
    }

  private:
    ToneShape m_shape;
    const uint32_t m_nChannels;
    const uint32_t m_nBits;
    const double m_dLevel;
};

}  // namespace

void CreateTone(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels, uint32_t bits,
                WaveType wave, double frequency, double level, KalvrenProgressFn progress) {
    FrameWriter writer;
    if (!writer.Prepare(buffer, length, channels, bits, progress, StoreOrder::kForward) ||
        writer.SampleCount() == 0) {
        return;
    }
    StoreTone(writer, ShapeOf(wave, rate, frequency), level);
}

std::unique_ptr<SignalStretches> MakeToneStretches(uint32_t rate, uint32_t channels, uint32_t bits,
                                                   WaveType wave, double frequency, double level) {
    return std::make_unique<ToneStretches>(ShapeOf(wave, rate, frequency), channels, bits, level);
}

}  // namespace kalvren
