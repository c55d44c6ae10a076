#include "wav.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace measure {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT share these 14 bytes after their first two.
constexpr uint8_t kSubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

bool Fail(std::string* error, std::string reason) {
    *error = std::move(reason);
    return false;
}

// Speaker positions of the first channels, as the engine's format record has them.
uint32_t ChannelMask(uint16_t channels) {
    return channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1;
}

}  // namespace

bool ParseWav(std::span<const uint8_t> bytes, WavAudio* out, std::string* error) {
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RF64", 4) == 0)
        return Fail(error, "it is an RF64 file; a measurement's recording is a plain WAV file");
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return Fail(error, "it is not a WAV file");
    size_t at = 12;
    uint16_t tag = 0, channels = 0, bits = 0, blockAlign = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    while (at + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + at;
        const uint32_t size = Get32(chunk + 4);
        const size_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || body + size > bytes.size())
                return Fail(error, "its format chunk is cut short");
            const uint8_t* f = bytes.data() + body;
            tag = Get16(f);
            channels = Get16(f + 2);
            rate = Get32(f + 4);
            blockAlign = Get16(f + 12);
            bits = Get16(f + 14);
            if (tag == kFormatExtensible) {
                if (size < 40)
                    return Fail(error, "its extensible format record is cut short");
                if (std::memcmp(f + 26, kSubtypeTail, sizeof kSubtypeTail) != 0 ||
                    Get16(f + 24) == 0)
                    return Fail(error, "its sub-format is neither PCM nor IEEE float");
                tag = Get16(f + 24);
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return Fail(error, "its data comes before its format");
            if (tag != kFormatPcm && tag != kFormatFloat)
                return Fail(error, "its samples are in format " + std::to_string(tag) +
                                       ", not PCM or IEEE float");
            const bool pcm = tag == kFormatPcm;
            if (pcm ? (bits != 16 && bits != 24 && bits != 32) : bits != 32)
                return Fail(error, std::to_string(bits) + "-bit " + (pcm ? "PCM" : "float") +
                                       " samples are not read; the recording must be 16, "
                                       "24 or 32-bit PCM or 32-bit float");
            if (channels == 0 || rate == 0 || blockAlign != channels * (bits / 8))
                return Fail(error, "its format record is inconsistent");
            if (size > kMostWavDataBytes)
                return Fail(error, "it is too large for a measurement's recording");
            if (body + size > bytes.size())
                return Fail(error, "it is cut short: its data chunk holds " + std::to_string(size) +
                                       " bytes, the file " + std::to_string(bytes.size() - body) +
                                       " after the header");
            const size_t count = size / blockAlign * channels;
            const uint8_t* p = bytes.data() + body;
            WavAudio audio;
            audio.rate = rate;
            audio.channels = channels;
            audio.samples.resize(count);
            for (size_t i = 0; i < count; ++i) {
                float v;
                if (!pcm) {
                    std::memcpy(&v, p + 4 * i, 4);
                } else if (bits == 16) {
                    v = static_cast<float>(static_cast<int16_t>(Get16(p + 2 * i)) / 32768.0);
                } else if (bits == 24) {
                    const uint8_t* s = p + 3 * i;
                    const auto raw = static_cast<int32_t>(static_cast<uint32_t>(s[0]) << 8 |
                                                          static_cast<uint32_t>(s[1]) << 16 |
                                                          static_cast<uint32_t>(s[2]) << 24);
                    v = static_cast<float>(raw / 2147483648.0);
                } else {
                    v = static_cast<float>(static_cast<int32_t>(Get32(p + 4 * i)) / 2147483648.0);
                }
                audio.samples[i] = v;
            }
            *out = std::move(audio);
            return true;
        }
        // Chunks of odd length are followed by a pad byte.
        at = body + size + (size & 1u);
    }
    return Fail(error, haveFormat ? "it holds no data chunk" : "it holds no format chunk");
}

bool ReadWav(const std::string& path, WavAudio* out, std::string* error) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return Fail(error, "cannot read " + path + ": " + std::strerror(errno));
    const std::streamoff length = in.tellg();
    if (length < 0 || static_cast<uint64_t>(length) > kMostWavDataBytes + 4096)
        return Fail(error,
                    "cannot read " + path + ": it is too large for a measurement's recording");
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), length))
        return Fail(error, "cannot read " + path + ": " + std::strerror(errno));
    std::string reason;
    if (!ParseWav(bytes, out, &reason))
        return Fail(error, "cannot read " + path + ": " + reason);
    return true;
}

std::string FloatWav(std::span<const float> samples, uint16_t channels, uint32_t rate) {
    const auto dataBytes = static_cast<uint32_t>(samples.size() * sizeof(float));
    const uint32_t frames = channels ? dataBytes / (4u * channels) : 0;
    constexpr uint32_t kFormatBytes = 40;
    std::string out;
    out.reserve(80 + dataBytes);
    out += "RIFF";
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

std::vector<float> FirstChannel(const WavAudio& audio) {
    if (audio.channels <= 1)
        return audio.samples;
    std::vector<float> mono(audio.samples.size() / audio.channels);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = audio.samples[i * audio.channels];
    return mono;
}

}  // namespace measure
