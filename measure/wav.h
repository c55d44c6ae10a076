// WAV files of a measurement. The recording and the impulse responses are written as
// 32-bit float, the layout kalvren render uses for 32 bits (the extensible format record,
// then a "fact" chunk with the frame count, then "data"). A recording analysed again may
// come from elsewhere, so it is read through libsndfile, which takes every common form
// (PCM of 8 to 32 bits, float, extensible, RF64, ...).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace measure {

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

// The bytes of a 32-bit float file of `samples` (interleaved, `channels` a frame).
std::string FloatWav(std::span<const float> samples, uint16_t channels, uint32_t rate);

}  // namespace measure
