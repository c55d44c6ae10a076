/*
 * Builds the bytes that stand before a WAV file's samples, and whole float files in memory. The
 * format record is made first, and its tag then steers the header: a plain PCM tag shortens the
 * "fmt " chunk and drops the "fact" chunk. The total length, worked out before anything is
 * written, decides between RIFF and RF64.
 */
#include "wav.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace formats {
namespace {

void Append(std::string& out, const void* data, size_t length) {
    out.append(static_cast<const char*>(data), length);
}

void AppendTag(std::string& out, const char (&tag)[5]) {
    out.append(tag, 4);
}

// RIFF sizes are little-endian, as is the host (the engine stores its samples in host
// order on the same assumption).
void Append32(std::string& out, uint32_t value) {
    Append(out, &value, 4);
}

}  // namespace

uint32_t ChannelMask(uint32_t channels) {
    uint32_t mask = 0;
    for (uint32_t position = 0; position < channels && position < 32; ++position) {
        // The engine's third to sixth channels are the back pair, the centre and the
        // low-frequency channel, which the mask names in another order.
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

WaveFileFormat WaveFormat(uint32_t channels, uint32_t rate, uint32_t validBits,
                          uint32_t sampleBytes, bool plainWhereFull) {
    WaveFileFormat format{};
    format.formatTag = kWaveFormatExtensible;
    format.channels = static_cast<uint16_t>(channels);
    format.samplesPerSec = rate;
    format.blockAlign = static_cast<uint16_t>(channels * sampleBytes);
    format.avgBytesPerSec = rate * format.blockAlign;
    format.bitsPerSample = static_cast<uint16_t>(8 * sampleBytes);
    // 18 is the size of the record up to and including extraBytes itself, so 40 - 18 = 22 bytes
    // follow.
    format.extraBytes = sizeof format - 18;
    format.validBitsPerSample = static_cast<uint16_t>(validBits);
    format.channelMask = ChannelMask(channels);
    format.subFormat = validBits == 32 ? kSubtypeIeeeFloat : kSubtypePcm;
    // Just the tag changes; the extended fields stay filled in, and WaveHeader leaves them out of
    // the file. 16 valid bits in 4-byte samples fail the third test and stay extensible, because a
    // plain record has no field for valid bits. Float samples, with 32 valid bits, stay extensible
    // too.
    if (plainWhereFull && (validBits == 8 || validBits == 16) && validBits == 8 * sampleBytes &&
        channels <= 2)
        format.formatTag = kWaveFormatPcm;
    return format;
}

std::string WaveHeader(const WaveFileFormat& format, uint64_t dataBytes) {
    const bool plain = format.formatTag == kWaveFormatPcm;
    const uint32_t formatBytes = plain ? 16 : sizeof format;
    const uint64_t frames = format.blockAlign ? dataBytes / format.blockAlign : 0;
    constexpr uint32_t kDs64Bytes = 28;
    // Counts everything after the 8 bytes of the RIFF tag and length: "WAVE", the "fmt " chunk,
    // the "fact" chunk if there is one, the "data" header, the samples and their pad byte. For 100
    // mono floats that is 4 + 48 + 12 + 8 + 400 = 472, in a file of 480 bytes.
    const uint64_t riffBytes =
        4 + (8 + formatBytes) + (plain ? 0 : 8 + 4) + 8 + dataBytes + PadBytes(dataBytes);
    const bool rf64 = riffBytes > UINT32_MAX;
    auto size32 = [](uint64_t value) {
        return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
    };
    std::string header;
    if (rf64) {
        AppendTag(header, "RF64");
        Append32(header, UINT32_MAX);
        AppendTag(header, "WAVE");
        AppendTag(header, "ds64");
        Append32(header, kDs64Bytes);
        // The "ds64" chunk lengthens the file by its own 8-byte header and 28 bytes of content,
        // which riffBytes did not count. The three 64-bit values take 24 of the 28 bytes and the
        // table length below the other 4.
        const uint64_t sizes[] = {riffBytes + 8 + kDs64Bytes, dataBytes, frames};
        Append(header, sizes, sizeof sizes);
        Append32(header, 0);  // no table of other chunks' sizes
    } else {
        AppendTag(header, "RIFF");
        Append32(header, static_cast<uint32_t>(riffBytes));
        AppendTag(header, "WAVE");
    }
    AppendTag(header, "fmt ");
    Append32(header, formatBytes);
    // The record is packed, so its first 16 bytes are exactly the fields up to bitsPerSample.
    Append(header, &format, formatBytes);
    if (!plain) {
        // Readers expect a frame count beside every format other than plain PCM.
        AppendTag(header, "fact");
        Append32(header, 4);
        Append32(header, size32(frames));
    }
    AppendTag(header, "data");
    // The cast loses nothing in a RIFF file: riffBytes fits 32 bits there, and dataBytes is
    // smaller.
    Append32(header, rf64 ? UINT32_MAX : static_cast<uint32_t>(dataBytes));
    return header;
}

std::string FloatWav(std::span<const float> samples, uint16_t channels, uint32_t rate) {
    const uint64_t dataBytes = samples.size() * sizeof(float);
    // The data is a multiple of 4 bytes long, so no pad byte has to follow it.
    const std::string header = WaveHeader(WaveFormat(channels, rate, 32, 4, true), dataBytes);
    std::string out;
    out.reserve(header.size() + dataBytes);
    out += header;
    // Little-endian floats, as the host stores them.
    out.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
    return out;
}

}  // namespace formats
