// Impulse responses measured in real rooms and cabinets, as Debian packages ship them
// (scripts/deps.sh --tests unpacks them into CORVANE_TEST_DATA_DIR, or wherever the
// environment's CORVANE_TEST_DATA names): a hall and loudspeaker cabinets.
#pragma once

#include <sndfile.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace measure::test {

inline std::string TestDataDir() {
    const char* given = std::getenv("CORVANE_TEST_DATA");
    return given && *given ? given : CORVANE_TEST_DATA_DIR;
}

struct MeasuredResponse {
    int rate = 0;
    std::vector<double> samples;  // one channel
};

// Channel `channel` of the WAV file `name` in the test data; empty samples when it is not
// there.
inline MeasuredResponse ReadMeasured(const std::string& name, int channel = 0) {
    MeasuredResponse r;
    SF_INFO info{};
    SNDFILE* file = sf_open((TestDataDir() + "/" + name).c_str(), SFM_READ, &info);
    if (file == nullptr)
        return r;
    std::vector<double> frames(static_cast<size_t>(info.frames * info.channels));
    sf_readf_double(file, frames.data(), info.frames);
    sf_close(file);
    r.rate = info.samplerate;
    for (sf_count_t i = 0; i < info.frames; ++i)
        r.samples.push_back(frames[static_cast<size_t>(i * info.channels + channel)]);
    return r;
}

}  // namespace measure::test
