// WAV files of a measurement: the recording and the impulse responses are written as
// 32-bit float, the layout kalvren render uses for 32 bits (the extensible format record,
// then a "fact" chunk with the frame count, then "data"); a recording given back for
// reanalysis may come from elsewhere, so the reader takes the common PCM forms.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace measure {

struct WavAudio {
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::vector<float> samples;  // interleaved, full scale ±1
};

// The largest data chunk read: an hour of 8 channels of 32-bit at 192 kHz is far more
// than a measurement of seconds, and the reader holds it all in memory.
inline constexpr uint64_t kMostWavDataBytes = uint64_t{1} << 30;

// A whole WAV file in memory: plain PCM (format tag 1) of 16, 24 or 32 bits, IEEE float
// (tag 3) of 32 bits, or either as WAVE_FORMAT_EXTENSIBLE. False with a reason for any
// other form (8-bit, 64-bit float, compressed, RF64, a file cut short).
bool ParseWav(std::span<const uint8_t> bytes, WavAudio* out, std::string* error);
bool ReadWav(const std::string& path, WavAudio* out, std::string* error);

// The bytes of a 32-bit float file of `samples` (interleaved, `channels` a frame).
std::string FloatWav(std::span<const float> samples, uint16_t channels, uint32_t rate);

// Channel 0 of an interleaved capture: the microphone.
std::vector<float> FirstChannel(const WavAudio& audio);

}  // namespace measure
