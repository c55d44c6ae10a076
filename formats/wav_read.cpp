// Reading WAV files, apart from writing them: libsndfile is linked only into what reads
// (a reanalysis), so that render and play, which only write, never map it.
#include <sndfile.h>

#include <algorithm>
#include <vector>

#include "wav.h"

namespace formats {

bool ReadFirstChannel(const std::string& path, int64_t mostFrames, FirstChannel* out,
                      std::string* error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // There is no handle after a failed open, so the reason is asked for with a null one.
    if (!file) {
        *error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // The channel count is a divisor below and is stored in 16 bits, so both limits must hold
    // before going on.
    if (info.channels <= 0 || info.channels > UINT16_MAX || info.samplerate <= 0) {
        sf_close(file);
        *error = "cannot read " + path + ": its format record is inconsistent";
        return false;
    }
    FirstChannel audio;
    audio.rate = static_cast<uint32_t>(info.samplerate);
    audio.channels = static_cast<uint16_t>(info.channels);
    audio.fileFrames = info.frames;
    // A negative limit or frame count becomes 0, and the result is then empty.
    const int64_t wanted = std::clamp<int64_t>(info.frames, 0, std::max<int64_t>(mostFrames, 0));
    audio.samples.reserve(static_cast<size_t>(wanted));
    // Reads go by whole frames: 65536 / 2 = 32768 frames at once for stereo, 1 for 65535 channels.
    const sf_count_t chunkFrames = std::max<sf_count_t>(kWavReadChunkSamples / info.channels, 1);
    std::vector<float> chunk(static_cast<size_t>(chunkFrames * info.channels));
    while (static_cast<int64_t>(audio.samples.size()) < wanted) {
        const sf_count_t asked =
            std::min<sf_count_t>(chunkFrames, wanted - static_cast<int64_t>(audio.samples.size()));
        const sf_count_t got = sf_readf_float(file, chunk.data(), asked);
        for (sf_count_t i = 0; i < got; ++i)
            audio.samples.push_back(chunk[static_cast<size_t>(i * info.channels)]);
        // A short read means the end of the data or an error; sf_error below tells which. A file
        // that merely ends early still succeeds, with the samples it gave.
        if (got < asked)
            break;
    }
    // The text is copied while the handle still exists. The caller's result is assigned only after
    // this check, so a failure leaves it unchanged.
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

}  // namespace formats
