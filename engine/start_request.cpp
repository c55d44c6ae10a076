#include "start_request.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "frame_writer.h"
#include "signal_format.h"

namespace kalvren {

SweepMode SweepModeOf(const StartRequest& r) {
    const SweepMode mode = SweepModeFromCode(r.nSweepMode);
    return mode == SweepMode::kExponential && r.bLogSweep ? SweepMode::kLogarithmic : mode;
}

namespace {

// Step 8 for a request whose every channel carries the signal.
void SynthesizeOnEveryChannel(const StartRequest& r, uint8_t* buffer, uint32_t length,
                              uint32_t rate) {
    const auto channels = static_cast<uint32_t>(r.nChannelCount);
    const auto bits = static_cast<uint32_t>(r.nBitsPerSample);
    const std::optional<WaveType> wave = WaveTypeFromCode(r.nWaveType);
    if (!wave) {
        // Step 7 refuses such a request before synthesis; a caller that did not gets what
        // every synthesizer makes of a wave it does not have.
        CreateZeroFrames(buffer, length, channels, bits, r.dLevel, r.pfnProgress,
                         StoreOrder::kForward);
        return;
    }
    if (IsNoise(*wave)) {
        CreateNoise(buffer, length, rate, channels, bits, *wave, r.dLevel, r.pfnProgress);
        return;
    }
    switch (SweepModeOf(r)) {
        case SweepMode::kFixed:
            CreateTone(buffer, length, rate, channels, bits, *wave, FrequencyOf(r), r.dLevel,
                       r.pfnProgress);
            break;
        case SweepMode::kLinear:
            CreateLinearSweep(buffer, length, rate, channels, bits, *wave, StartFrequencyOf(r),
                              EndFrequencyOf(r), r.dLevel, r.pfnProgress);
            break;
        case SweepMode::kExponential:
            CreateExpSweep(buffer, length, rate, channels, bits, *wave, StartFrequencyOf(r),
                           EndFrequencyOf(r), r.dLevel, r.pfnProgress);
            break;
        case SweepMode::kLogarithmic:
            CreateLogSweep(buffer, length, rate, channels, bits, *wave, StartFrequencyOf(r),
                           EndFrequencyOf(r), r.dLevel, r.pfnProgress);
            break;
    }
}

// A sole-channel request's signal as one channel of its own, which it is made as.
StartRequest AsOneChannel(const StartRequest& r) {
    StartRequest one = r;
    one.nChannelCount = 1;
    one.nSoleChannel = 0;
    return one;
}

// The stretches of a signal on one channel alone: each stretch is made as that channel and
// its samples then moved to their place in frames of silence, as Synthesize does.
class SoleChannelStretches final : public SignalStretches {
  public:
    SoleChannelStretches(std::unique_ptr<SignalStretches> one, uint32_t nChannels, uint32_t nBits,
                         uint32_t nChannel)
        : m_one(std::move(one)), m_nChannels(nChannels), m_nBits(nBits), m_nChannel(nChannel) {}

    void Next(uint8_t* buffer, uint32_t nFrames) override {
        m_one->Next(buffer, nFrames);
        MoveToChannel(buffer, nFrames, m_nChannels, m_nBits, m_nChannel);
    }

  private:
    const std::unique_ptr<SignalStretches> m_one;
    const uint32_t m_nChannels;
    const uint32_t m_nBits;
    const uint32_t m_nChannel;
};

std::unique_ptr<SignalStretches> MakeStretchesOnEveryChannel(const StartRequest& r,
                                                             FrameIndex nFrames,
                                                             uint32_t nStretchFrames,
                                                             uint32_t nNoiseSeed) {
    const uint32_t rate = RateFromIndex(r.nRateIndex);
    const std::optional<WaveType> wave = WaveTypeFromCode(r.nWaveType);
    if (rate == 0 || BytesPerSample(r.nBitsPerSample) == 0 || r.nChannelCount < 0 || !wave ||
        nStretchFrames == 0) {
        return nullptr;
    }
    // The choice SynthesizeOnEveryChannel makes, for the same request.
    const auto channels = static_cast<uint32_t>(r.nChannelCount);
    const auto bits = static_cast<uint32_t>(r.nBitsPerSample);
    if (IsNoise(*wave)) {
        return MakeNoiseStretches(nNoiseSeed, channels, bits, *wave, r.dLevel);
    }
    const SweepMode mode = SweepModeOf(r);
    if (mode == SweepMode::kFixed) {
        return MakeToneStretches(rate, channels, bits, *wave, FrequencyOf(r), r.dLevel);
    }
    return MakeSweepStretches(rate, channels, bits, *wave, mode, StartFrequencyOf(r),
                              EndFrequencyOf(r), r.dLevel, nFrames, nStretchFrames);
}

}  // namespace

void Synthesize(const StartRequest& r, uint8_t* buffer, uint32_t length, uint32_t rate) {
    if (r.nSoleChannel == 0 || r.nChannelCount < 1) {
        SynthesizeOnEveryChannel(r, buffer, length, rate);
        return;
    }
    // The signal is made once, as one channel, and each of its samples then moved to its
    // place in a frame of silence: the same samples as on every channel, one synthesizer.
    const auto channels = static_cast<uint32_t>(r.nChannelCount);
    const auto bits = static_cast<uint32_t>(r.nBitsPerSample);
    const uint32_t sampleBytes = ContainerBytes(bits);
    const uint32_t frames = sampleBytes == 0 ? 0 : length / sampleBytes / channels;
    SynthesizeOnEveryChannel(AsOneChannel(r), buffer, frames * sampleBytes, rate);
    MoveToChannel(buffer, frames, channels, bits, static_cast<uint32_t>(r.nSoleChannel - 1));
    const size_t whole = size_t{frames} * sampleBytes * channels;
    std::memset(buffer + whole, SilenceByte(bits), length - whole);
}

std::unique_ptr<SignalStretches> MakeSignalStretches(const StartRequest& r, FrameIndex nFrames,
                                                     uint32_t nStretchFrames, uint32_t nNoiseSeed) {
    if (r.nSoleChannel == 0 || r.nChannelCount < 1) {
        return MakeStretchesOnEveryChannel(r, nFrames, nStretchFrames, nNoiseSeed);
    }
    if (r.nSoleChannel < 0 || r.nSoleChannel > r.nChannelCount) {
        return nullptr;
    }
    // As Synthesize: the signal made as one channel, each stretch moved to its channel.
    auto stretches =
        MakeStretchesOnEveryChannel(AsOneChannel(r), nFrames, nStretchFrames, nNoiseSeed);
    if (!stretches) {
        return nullptr;
    }
    return std::make_unique<SoleChannelStretches>(
        std::move(stretches), static_cast<uint32_t>(r.nChannelCount),
        static_cast<uint32_t>(r.nBitsPerSample), static_cast<uint32_t>(r.nSoleChannel - 1));
}

double FrequencyOf(const StartRequest& r) {
    return r.dFrequency >= 0.0 ? r.dFrequency : static_cast<double>(r.nFrequency);
}

double StartFrequencyOf(const StartRequest& r) {
    return r.dStartFrequency >= 0.0 ? r.dStartFrequency : static_cast<double>(r.nStartFrequency);
}

double EndFrequencyOf(const StartRequest& r) {
    return r.dEndFrequency >= 0.0 ? r.dEndFrequency : static_cast<double>(r.nEndFrequency);
}

int64_t FramesOf(const StartRequest& r) {
    const uint32_t rate = RateFromIndex(r.nRateIndex);
    if (rate == 0)
        return -1;
    if (r.nFrames >= 0)
        return r.nFrames;
    if (r.nSeconds < 0)
        return -1;
    return int64_t{rate} * r.nSeconds;  // below 2^31 x 192000: no overflow
}

int64_t SignalBytes(const StartRequest& r) {
    const int64_t channels = r.nChannelCount == 0 ? 2 : r.nChannelCount;
    const uint32_t bytesPerSample = BytesPerSample(r.nBitsPerSample);
    const int64_t frames = FramesOf(r);
    if (frames < 0 || bytesPerSample == 0 || channels < 0)
        return -1;
    if (r.nSoleChannel != 0 && (r.nSoleChannel < 0 || r.nSoleChannel > r.nChannelCount))
        return -1;
    // Each factor is held against the limit before it is multiplied in, so that no
    // request, however large, overflows on its way to being refused.
    const int64_t blockAlign = channels * bytesPerSample;  // both below 2^32: no overflow
    if (blockAlign > KALVREN_MAX_FRAME_BYTES)
        return -1;
    if (frames == 0 || blockAlign == 0)
        return 0;
    if (frames > KALVREN_MAX_SIGNAL_BYTES / blockAlign)
        return -1;
    return blockAlign * frames;
}

}  // namespace kalvren
