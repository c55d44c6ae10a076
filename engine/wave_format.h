// The wave format record that describes a signal buffer: the engine's own, whatever
// plays it (the ALSA device translates it in alsa_format.h).
#pragma once

#include <cstdint>

#include "signal_format.h"

namespace kalvren {

#pragma pack(push, 1)
struct Guid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

// WAVEFORMATEXTENSIBLE, field for field and byte for byte (40 bytes, no padding).
struct WaveFormatExtensible {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
    uint16_t wValidBitsPerSample;
    uint32_t dwChannelMask;
    Guid SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatExtensible) == 40);

inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
inline constexpr uint16_t kExtensibleExtraBytes = 22;
// KSDATAFORMAT_SUBTYPE_PCM and KSDATAFORMAT_SUBTYPE_IEEE_FLOAT.
inline constexpr Guid kSubtypePcm = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr Guid kSubtypeIeeeFloat = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

bool SameGuid(const Guid& a, const Guid& b);

// Speaker positions of the first `channels` channels. Positions 2..5 are the back pair,
// the centre and the low-frequency channel, as the wave output orders them; bit 31 is
// the last position a 32-bit mask can name.
uint32_t ChannelMask(uint32_t channels);

// The record for `channels` interleaved channels at `rate` Hz and depth `bits` (one of
// the five depths). 32-bit samples are floats, so the record names the float sub-format
// for them and integer PCM for every other depth.
WaveFormatExtensible BuildWaveFormat(uint32_t channels, uint32_t rate, uint32_t bits);

}  // namespace kalvren
