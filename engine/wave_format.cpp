#include "wave_format.h"

#include <cstring>
#include <iterator>

#include "frame_writer.h"

namespace kalvren {

bool SameGuid(const Guid& a, const Guid& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

uint32_t RateFromIndex(int nRateIndex) {
    static constexpr uint32_t kRates[] = {11025, 22050, 32000, 44100, 48000, 96000, 192000};
    const unsigned index = static_cast<unsigned>(nRateIndex);
    return index < std::size(kRates) ? kRates[index] : 0;
}

uint32_t BytesPerSample(int nBitsPerSample) {
    return nBitsPerSample < 0 ? 0 : ContainerBytes(static_cast<uint32_t>(nBitsPerSample));
}

uint32_t ChannelMask(uint32_t channels) {
    uint32_t mask = 0;
    for (uint32_t position = 0; position < channels && position < 32; ++position) {
        uint32_t bit = position;
        switch (position) {
            case 2:
                bit = 4;
                break;
            case 3:
                bit = 5;
                break;
            case 4:
                bit = 2;
                break;
            case 5:
                bit = 3;
                break;
            default:
                break;
        }
        mask |= 1u << bit;
    }
    return mask;
}

WaveFormatExtensible BuildWaveFormat(uint32_t channels, uint32_t rate, uint32_t bits) {
    const uint32_t bytes = BytesPerSample(static_cast<int>(bits));
    WaveFormatExtensible wfx{};
    wfx.wFormatTag = kWaveFormatExtensible;
    wfx.nChannels = static_cast<uint16_t>(channels);
    wfx.nSamplesPerSec = rate;
    wfx.nBlockAlign = static_cast<uint16_t>(channels * bytes);
    wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
    wfx.wBitsPerSample = static_cast<uint16_t>(8 * bytes);
    wfx.cbSize = kExtensibleExtraBytes;
    wfx.wValidBitsPerSample = static_cast<uint16_t>(bits);
    wfx.dwChannelMask = ChannelMask(channels);
    wfx.SubFormat = bits == 32 ? kSubtypeIeeeFloat : kSubtypePcm;
    return wfx;
}

bool ToAlsaFormat(const WaveFormatExtensible& wfx, AlsaFormat* out) {
    if (wfx.wFormatTag != kWaveFormatExtensible || wfx.nChannels == 0 || wfx.nSamplesPerSec == 0 ||
        wfx.nBlockAlign != wfx.nChannels * (wfx.wBitsPerSample / 8)) {
        return false;
    }
    snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
    if (SameGuid(wfx.SubFormat, kSubtypeIeeeFloat)) {
        if (wfx.wBitsPerSample == 32 && wfx.wValidBitsPerSample == 32) {
            format = SND_PCM_FORMAT_FLOAT_LE;
        }
    } else if (SameGuid(wfx.SubFormat, kSubtypePcm)) {
        if (wfx.wBitsPerSample == 8 && wfx.wValidBitsPerSample == 8) {
            format = SND_PCM_FORMAT_U8;
        } else if (wfx.wBitsPerSample == 16 && wfx.wValidBitsPerSample == 16) {
            format = SND_PCM_FORMAT_S16_LE;
        } else if (wfx.wBitsPerSample == 32 && wfx.wValidBitsPerSample >= 1 &&
                   wfx.wValidBitsPerSample <= 32) {
            // Fewer valid bits sit at the top of the container, so the container is
            // what ALSA plays.
            format = SND_PCM_FORMAT_S32_LE;
        }
    }
    if (format == SND_PCM_FORMAT_UNKNOWN)
        return false;
    out->format = format;
    out->channels = wfx.nChannels;
    out->rate = wfx.nSamplesPerSec;
    out->frameBytes = wfx.nBlockAlign;
    return true;
}

}  // namespace kalvren
