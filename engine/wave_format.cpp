/*
 * Fills in the 40-byte extensible format record for a channel count, rate and depth, and compares
 * sub-format GUIDs field by field. The sample size comes from BytesPerSample, and the frame size,
 * byte rate and stored bit count all follow from it, while the depth asked for is kept apart as
 * the valid bits.
 */
#include "wave_format.h"

#include <cstring>

#include "frame_writer.h"

namespace kalvren {

bool SameGuid(const Guid& a, const Guid& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

uint32_t ChannelMask(uint32_t channels) {
    uint32_t mask = 0;
    for (uint32_t position = 0; position < channels && position < 32; ++position) {
        uint32_t bit = position;
        // Three channels take bits 0, 1 and 4, which gives 0x13; six take bits 0 to 5 in another
        // order, which gives 0x3F.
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
    // Reads nBlockAlign, so that must be set first: 2 channels of 4 bytes make 8 bytes a frame,
    // and 384000 bytes a second at 48000 Hz.
    wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
    wfx.wBitsPerSample = static_cast<uint16_t>(8 * bytes);
    wfx.cbSize = kExtensibleExtraBytes;
    wfx.wValidBitsPerSample = static_cast<uint16_t>(bits);
    wfx.dwChannelMask = ChannelMask(channels);
    wfx.SubFormat = bits == 32 ? kSubtypeIeeeFloat : kSubtypePcm;
    return wfx;
}

}  // namespace kalvren
