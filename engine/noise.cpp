#include "noise.h"

#include <bit>
#include <ctime>
#include <memory>

#include "frame_writer.h"
#include "synth.h"

namespace kalvren {

float NoiseGenerator::NextPink() {
    // Row k is the counter's trailing zeros modulo 16: 1 -> 0, 2 -> 1, 3 -> 0, 4 -> 2, ...
    const int k = std::countr_zero(m_nPinkCounter) % kPinkRows;
    const float fOld = m_afPinkRows[k];
    for (;;) {
        // Both draws of an accepted value come straight from the current seed, so the two
        // multiplications do not wait for each other; a rejected candidate uses one draw.
        const uint32_t nSeed1 = Step(m_nSeed);
        const uint32_t nSeed2 = m_nSeed * kMultiplier2 + kIncrement2;
        const float w = UniformOf(nSeed1);
        const float fSum = m_fPinkSum + (w - fOld);
        m_afPinkRows[k] = w;
        if (fSum >= -4.0f && fSum <= 4.0f) {
            m_fPinkSum = fSum;
            ++m_nPinkCounter;
            m_nSeed = nSeed2;
            return (UniformOf(nSeed2) + m_fPinkSum) * 0.125f;
        }
        m_nSeed = nSeed1;
    }
}

float NoiseGenerator::NextBrown() {
    float fSum;
    do {
        fSum = m_fBrownSum + NextRandom();
    } while (!(fSum >= -8.0f && fSum <= 8.0f));
    m_fBrownSum = fSum;
    return m_fBrownSum * 0.0625f;
}

namespace {

// Every value depends on the one before it, so the noise is written in one serial pass,
// one loop per kind so that the generator's step is inlined into it. Without a progress
// callback the frame number stays in a register instead of the writer's position. Its
// callers flatten it into themselves with a generator of their own: the samples are
// stored as bytes, which as far as the compiler knows may alias any generator whose
// address it has seen leave into a call, and its state would be read back from memory
// after every store.
void StoreNoise(FrameWriter& writer, NoiseGenerator& generator, WaveType wave, double level) {
    auto fill = [&writer, level](auto next) {
        if (writer.HasProgress()) {
            while (!writer.Done()) {
                writer.WriteFrame(next(), level);
            }
            return;
        }
        writer.WithDepth([&writer, &next, level](auto store) {
            const uint32_t nFrames = writer.FramesToWrite();
            for (uint32_t t = 0; t < nFrames; ++t) {
                store(t, next(), level);
            }
        });
    };
    switch (wave) {
        case WaveType::kWhiteNoise:
            fill([&generator] { return generator.NextWhite(); });
            break;
        case WaveType::kPinkNoise:
            fill([&generator] { return generator.NextPink(); });
            break;
        case WaveType::kBrownNoise:
            fill([&generator] { return generator.NextBrown(); });
            break;
        default:
            fill([] { return 0.0f; });
            break;
    }
}

// The generator goes on from one stretch to the next: its seed, pink rows and brown sum.
class NoiseStretches final : public SignalStretches {
  public:
    NoiseStretches(uint32_t nSeed, uint32_t nChannels, uint32_t nBits, WaveType wave, double dLevel)
        : m_generator(nSeed),
          m_nChannels(nChannels),
          m_nBits(nBits),
          m_wave(wave),
          m_dLevel(dLevel) {}

    [[gnu::flatten]] void Next(uint8_t* buffer, uint32_t nFrames) override {
        const uint32_t nFrameBytes = (m_nChannels == 0 ? 2 : m_nChannels) * ContainerBytes(m_nBits);
        FrameWriter writer;
        if (writer.Prepare(buffer, nFrames * nFrameBytes, m_nChannels, m_nBits, nullptr,
                           StoreOrder::kForward)) {
            NoiseGenerator generator = m_generator;
            StoreNoise(writer, generator, m_wave, m_dLevel);
            m_generator = generator;
        }
    }

  private:
    NoiseGenerator m_generator;
    const uint32_t m_nChannels;
    const uint32_t m_nBits;
    const WaveType m_wave;
    const double m_dLevel;
};

}  // namespace

[[gnu::flatten]] int CreateNoiseSeeded(uint32_t nSeed, uint8_t* buffer, uint32_t length,
                                       uint32_t channels, uint32_t bits, WaveType wave,
                                       double level, KalvrenProgressFn progress) {
    NoiseGenerator generator(nSeed);
    FrameWriter writer;
    if (!writer.Prepare(buffer, length, channels, bits, progress, StoreOrder::kForward)) {
        return 0;
    }
    StoreNoise(writer, generator, wave, level);
    return 1;
}

std::unique_ptr<SignalStretches> MakeNoiseStretches(uint32_t nSeed, uint32_t channels,
                                                    uint32_t bits, WaveType wave, double level) {
    return std::make_unique<NoiseStretches>(nSeed, channels, bits, wave, level);
}

int CreateNoise(uint8_t* buffer, uint32_t length, uint32_t /*rate*/, uint32_t channels,
                uint32_t bits, WaveType wave, double level, KalvrenProgressFn progress) {
    // The seed changes once a second: two signals started within one second are the same.
    return CreateNoiseSeeded(static_cast<uint32_t>(std::time(nullptr)), buffer, length, channels,
                             bits, wave, level, progress);
}

}  // namespace kalvren
