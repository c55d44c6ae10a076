/*
 * Reads the first channel of a sound file through libsndfile and builds a float WAV in memory.
 * Reading goes chunk by chunk, keeping one sample per frame, so memory follows the frames asked
 * for and not the file's length or channel count. Writing lays out the header field by field, with
 * sizes computed before any sample is appended; saving the bytes is left to the caller.
 */
#include "wav.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>

namespace measure {
namespace {

constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT share these 14 bytes after their first two.
constexpr uint8_t kSubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Writes the low byte first, as RIFF requires, whatever the host's byte order.
void Put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Speaker positions of the first channels, as the engine's format record has them.
uint32_t ChannelMask(uint16_t channels) {
    // Sets one bit per channel: 2 channels give 3. Shifting a 32-bit value by 32 is undefined, so
    // 32 channels or more take the full mask directly.
    return channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1;
}

}  // namespace

bool ReadFirstChannel(const std::string& path, int64_t mostFrames, FirstChannel* out,
                      std::string* error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // With no handle to ask, sf_strerror(nullptr) reports why the last open failed.
    if (!file) {
        *error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // The channel count is divided by below and stored in 16 bits, so zero and anything above
    // 65535 must be refused first.
    if (info.channels <= 0 || info.channels > UINT16_MAX || info.samplerate <= 0) {
        sf_close(file);
        *error = "cannot read " + path + ": its format record is inconsistent";
        return false;
    }
    FirstChannel audio;
    audio.rate = static_cast<uint32_t>(info.samplerate);
    audio.channels = static_cast<uint16_t>(info.channels);
    audio.fileFrames = info.frames;
    // A negative `mostFrames` counts as 0, which also keeps the clamp's upper bound from falling
    // below its lower one.
    const int64_t wanted = std::clamp<int64_t>(info.frames, 0, std::max<int64_t>(mostFrames, 0));
    audio.samples.reserve(static_cast<size_t>(wanted));
    // Whole frames only: 3 channels give 65536 / 3 = 21845 frames a chunk.
    const sf_count_t chunkFrames = std::max<sf_count_t>(kWavReadChunkSamples / info.channels, 1);
    std::vector<float> chunk(static_cast<size_t>(chunkFrames * info.channels));
    while (static_cast<int64_t>(audio.samples.size()) < wanted) {
        const sf_count_t asked =
            std::min<sf_count_t>(chunkFrames, wanted - static_cast<int64_t>(audio.samples.size()));
        const sf_count_t got = sf_readf_float(file, chunk.data(), asked);
        for (sf_count_t i = 0; i < got; ++i)
            audio.samples.push_back(chunk[static_cast<size_t>(i * info.channels)]);
        // A short read means the end of the data or an error; sf_error below tells them apart. A
        // file that merely ends early succeeds with fewer samples than `fileFrames` suggests.
        if (got < asked)
            break;
    }
    // The error and its text are taken before sf_close, after which the handle is invalid. `*out`
    // is left untouched on failure.
    const int failed = sf_error(file);
    const std::string why = failed ? sf_strerror(file) : "";
    sf_close(file);
    if (failed) {
        *error = "cannot read " + path + ": " + why;
        return false;
    }
    *out = std::move(audio);
    return true;
}

std::string FloatWav(std::span<const float> samples, uint16_t channels, uint32_t rate) {
    const auto dataBytes = static_cast<uint32_t>(samples.size() * sizeof(float));
    const uint32_t frames = channels ? dataBytes / (4u * channels) : 0;
    constexpr uint32_t kFormatBytes = 40;
    std::string out;
    out.reserve(80 + dataBytes);
    out += "RIFF";
    // Counts everything after this field: "WAVE", the format, fact and data chunks with their
    // 8-byte headers, and the samples, 72 + dataBytes. The whole file is 8 more, which is the size
    // reserved above.
    Put32(out, 4 + (8 + kFormatBytes) + (8 + 4) + 8 + dataBytes);
    out += "WAVEfmt ";
    Put32(out, kFormatBytes);
    Put16(out, kFormatExtensible);
    Put16(out, channels);
    Put32(out, rate);
    Put32(out, rate * 4u * channels);
    Put16(out, static_cast<uint16_t>(4 * channels));
    Put16(out, 32);
    Put16(out, 22);  // the extensible record's extra bytes
    Put16(out, 32);  // valid bits
    Put32(out, ChannelMask(channels));
    // The format code forms the first two bytes of the 16-byte subtype and the tail supplies the
    // other 14; with the valid bits (2) and mask (4) they fill the 22 extra bytes.
    Put16(out, kFormatFloat);
    out.append(reinterpret_cast<const char*>(kSubtypeTail), sizeof kSubtypeTail);
    // Readers expect a frame count beside every format other than plain PCM.
    out += "fact";
    Put32(out, 4);
    Put32(out, frames);
    out += "data";
    Put32(out, dataBytes);
    // Little-endian floats, as the host stores them.
    out.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
    return out;
}

}  // namespace measure
