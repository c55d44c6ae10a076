// WAV files: written here, byte for byte, by kalvren render (streamed, any size) and by a
// measurement (its recording and impulse responses, 32-bit float); read through
// libsndfile, which takes every common form (PCM of 8 to 32 bits, float, extensible,
// RF64, ...), whatever program wrote the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace formats {

#pragma pack(push, 1)
// A format's sub-format GUID, as the file stores it.
struct WaveFileGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// The "fmt " chunk's record: the extensible format (WAVEFORMATEXTENSIBLE), field for
// field and byte for byte, little-endian as on every machine the programs run on; plain
// PCM stores its first 16 bytes alone.
struct WaveFileFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraBytes;  // the bytes that follow: 22
    uint16_t validBitsPerSample;
    uint32_t channelMask;
    WaveFileGuid subFormat;
};
#pragma pack(pop)
static_assert(sizeof(WaveFileFormat) == 40);

// The plain PCM format tag: a "fmt " chunk of its first 16 bytes alone.
inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
// The sub-formats: integer PCM, and IEEE float for 32 bits.
inline constexpr WaveFileGuid kSubtypePcm = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr WaveFileGuid kSubtypeIeeeFloat = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// The speaker positions of the first `channels` channels in the engine's channel order:
// front left and right, then the back pair, the centre and the low-frequency channel,
// then the positions in the record's own order; bit 31 is the last a mask can name. The
// engine's format record holds this mask, so every file the programs write carries it:
// a file says what the engine played, whichever program wrote it. (A measurement's files
// once took the mask's own first positions, 0x7 for three channels; they only ever held
// one channel, where the two rules agree.)
uint32_t ChannelMask(uint32_t channels);

// The format record of `channels` samples of `validBits` bits, each in `sampleBytes`
// bytes, at `rate` Hz: IEEE float for 32 valid bits, integer PCM otherwise. Plain PCM
// when `plainWhereFull` and plain PCM describes the samples fully (8 or 16 bits filling
// their bytes, one or two channels); otherwise the extensible record.
WaveFileFormat WaveFormat(uint32_t channels, uint32_t rate, uint32_t validBits,
                          uint32_t sampleBytes, bool plainWhereFull);

// The largest data chunk a file may hold: the 64-bit sizes of RF64 and the signed file
// offsets of the system, with room for the header.
inline constexpr uint64_t kMostDataBytes = (uint64_t{1} << 63) - 4096;

// Everything of the file before the samples: the RIFF header, the "fmt " chunk holding
// `format` (16 bytes for plain PCM, 40 for the extensible record, which a "fact" chunk
// with the frame count follows), and the "data" chunk's header for `dataBytes` bytes. A
// data chunk of odd length is followed by one pad byte (PadBytes) that the RIFF length
// counts. A file whose RIFF length passes 32 bits is RF64: "RF64" in place of "RIFF", a
// "ds64" chunk before "fmt " with the 64-bit RIFF and data lengths and the frame count,
// and 0xFFFFFFFF in every 32-bit length that cannot hold its value.
std::string WaveHeader(const WaveFileFormat& format, uint64_t dataBytes);
inline uint64_t PadBytes(uint64_t dataBytes) {
    return dataBytes & 1U;
}

// The bytes of a whole 32-bit float file of `samples` (interleaved, `channels` a frame),
// for files small enough to be made in memory.
std::string FloatWav(std::span<const float> samples, uint16_t channels, uint32_t rate);

// Samples a read holds at once: 256 KiB of floats whatever the file's channels.
inline constexpr int64_t kWavReadChunkSamples = 65536;

// Channel 0 of a sound file (the microphone, in a capture), as far as it was read.
struct FirstChannel {
    uint32_t rate = 0;
    uint16_t channels = 0;       // the file's
    int64_t fileFrames = 0;      // the file's, all of them
    std::vector<float> samples;  // full scale ±1
};

// Reads channel 0 of the first `mostFrames` frames of the file at `path` (all of them
// when it holds fewer). Memory: the samples returned, reserved once (at most
// `mostFrames` floats), and one chunk of kWavReadChunkSamples samples of every channel,
// however long the file. False with a reason naming the file when libsndfile cannot
// read it.
bool ReadFirstChannel(const std::string& path, int64_t mostFrames, FirstChannel* out,
                      std::string* error);

}  // namespace formats
