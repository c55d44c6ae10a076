// The WAV writer against libsndfile's reading of every form the programs write, and the
// measurement's float files byte for byte as they have always been written.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "wav.h"

namespace formats {
namespace {

// A file in a private temporary directory, removed with it.
class TempFile {
  public:
    TempFile() {
        char pattern[] = "/tmp/formats-wav-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        path_ = dir_ + "/file.wav";
    }
    ~TempFile() {
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    const std::string& Write(const std::string& bytes) {
        std::ofstream(path_, std::ios::binary) << bytes;
        return path_;
    }

  private:
    std::string dir_;
    std::string path_;
};

// A sample as a 32-bit full-scale integer, stored in `bytes` bytes holding `valid` bits
// as the writer's callers store it: unsigned 8 bits, signed little-endian above, the top
// bytes of the value (a 20- or 24-bit sample in 3 bytes, or in a 32-bit container), float
// for 32 valid bits.
void Store(std::string& out, int32_t full, uint32_t valid, uint32_t bytes) {
    if (valid == 32) {
        const float f = static_cast<float>(full / 2147483648.0);
        out.append(reinterpret_cast<const char*>(&f), 4);
    } else if (bytes == 1) {
        out.push_back(static_cast<char>((full >> 24) + 128));
    } else {
        const auto u = static_cast<uint32_t>(full);
        for (uint32_t i = 4 - bytes; i < 4; ++i)
            out.push_back(static_cast<char>(u >> (8 * i)));
    }
}

struct Form {
    const char* name;
    uint32_t validBits;
    uint32_t sampleBytes;
    uint32_t channels;
    bool plainWhereFull;
    int major;    // SF_FORMAT_WAV or SF_FORMAT_WAVEX, as libsndfile names the record
    int subtype;  // what libsndfile reads the samples as
};

// Every form kalvren render writes (plain where it can, packed 20 and 24 bits, the
// engine's own containers) and the measurement's 32-bit float files.
const Form kForms[] = {
    {"8 bits mono", 8, 1, 1, true, SF_FORMAT_WAV, SF_FORMAT_PCM_U8},
    {"8 bits stereo", 8, 1, 2, true, SF_FORMAT_WAV, SF_FORMAT_PCM_U8},
    {"8 bits 5.1", 8, 1, 6, true, SF_FORMAT_WAVEX, SF_FORMAT_PCM_U8},
    {"16 bits stereo", 16, 2, 2, true, SF_FORMAT_WAV, SF_FORMAT_PCM_16},
    {"16 bits 5.1", 16, 2, 6, true, SF_FORMAT_WAVEX, SF_FORMAT_PCM_16},
    {"16 bits, engine layout", 16, 2, 2, false, SF_FORMAT_WAVEX, SF_FORMAT_PCM_16},
    {"20 bits packed", 20, 3, 2, true, SF_FORMAT_WAVEX, SF_FORMAT_PCM_24},
    {"24 bits packed mono", 24, 3, 1, true, SF_FORMAT_WAVEX, SF_FORMAT_PCM_24},
    {"24 bits packed 5.1", 24, 3, 6, true, SF_FORMAT_WAVEX, SF_FORMAT_PCM_24},
    {"20 bits, engine layout", 20, 4, 2, false, SF_FORMAT_WAVEX, SF_FORMAT_PCM_32},
    {"24 bits, engine layout", 24, 4, 1, false, SF_FORMAT_WAVEX, SF_FORMAT_PCM_32},
    {"32 bits float mono", 32, 4, 1, true, SF_FORMAT_WAVEX, SF_FORMAT_FLOAT},
    {"32 bits float 5.1", 32, 4, 6, true, SF_FORMAT_WAVEX, SF_FORMAT_FLOAT},
};

TEST(WavWriter, LibsndfileReadsEveryFormWritten) {
    // Values every depth holds exactly, an odd count of frames (an 8-bit mono file then
    // needs its pad byte).
    // Halved on the odd channels: still whole multiples of 2^24.
    const std::vector<int32_t> values = {0x40000000, -0x20000000, 0x7E000000, INT32_MIN,
                                         0x02000000, 0,           -0x02000000};
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        for (uint32_t rate : {8000u, 44100u, 192000u}) {
            SCOPED_TRACE(rate);
            const WaveFileFormat format = WaveFormat(form.channels, rate, form.validBits,
                                                     form.sampleBytes, form.plainWhereFull);
            std::string data;
            for (int32_t v : values)
                for (uint32_t c = 0; c < form.channels; ++c)
                    Store(data, c % 2 ? -(v / 2) : v, form.validBits, form.sampleBytes);
            std::string file = WaveHeader(format, data.size()) + data;
            file.append(PadBytes(data.size()), '\0');

            TempFile temp;
            SF_INFO info{};
            SNDFILE* sf = sf_open(temp.Write(file).c_str(), SFM_READ, &info);
            ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
            EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, form.major);
            EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, form.subtype);
            EXPECT_EQ(info.channels, static_cast<int>(form.channels));
            EXPECT_EQ(info.samplerate, static_cast<int>(rate));
            EXPECT_EQ(info.frames, static_cast<sf_count_t>(values.size()));
            // Normalised to ±1, which every depth's values here are exactly.
            std::vector<double> read(values.size() * form.channels);
            EXPECT_EQ(sf_readf_double(sf, read.data(), info.frames), info.frames);
            sf_close(sf);
            for (size_t f = 0; f < values.size(); ++f) {
                for (uint32_t c = 0; c < form.channels; ++c) {
                    const int32_t v = values[f];
                    EXPECT_EQ(read[f * form.channels + c], (c % 2 ? -(v / 2) : v) / 2147483648.0)
                        << "frame " << f << " channel " << c;
                }
            }
        }
    }
}

// The speaker positions in the engine's channel order, the mask its format record holds.
TEST(WavWriter, ChannelMaskFollowsTheEnginesOrder) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {1, 0x1},  {2, 0x3},  {3, 0x13}, {4, 0x33},         {5, 0x37},
        {6, 0x3F}, {7, 0x7F}, {8, 0xFF}, {32, 0xFFFFFFFFu}, {40, 0xFFFFFFFFu},
    };
    for (const auto& [channels, mask] : cases) {
        EXPECT_EQ(ChannelMask(channels), mask) << channels << " channels";
        EXPECT_EQ(WaveFormat(channels, 48000, 32, 4, true).channelMask, mask);
    }
}

std::string Hex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// A measurement's files as the programs have written them from the start: the extensible
// record, a fact chunk, the data.
TEST(WavWriter, FloatFilesKeepTheirBytes) {
    const float mono[] = {0.5f, -0.25f};
    EXPECT_EQ(Hex(FloatWav(mono, 1, 48000)),
              "524946465000000057415645666d742028000000feff010080bb000000ee02000400200016002000"
              "010000000300000000001000800000aa00389b716661637404000000020000006461746108000000"
              "0000003f000080be");
    const float stereo[] = {1.0f, 0.0f, -1.0f, 0.125f};
    EXPECT_EQ(Hex(FloatWav(stereo, 2, 44100)),
              "524946465800000057415645666d742028000000feff020044ac0000206205000800200016002000"
              "030000000300000000001000800000aa00389b716661637404000000020000006461746110000000"
              "0000803f00000000000080bf0000003e");
}

// A file past 4 GiB is RF64: its header alone says so, with the 64-bit sizes in ds64.
TEST(WavWriter, HeaderOfAFilePastFourGigabytesIsRf64) {
    const WaveFileFormat format = WaveFormat(2, 48000, 16, 2, true);
    const uint64_t dataBytes = (uint64_t{1} << 32) + 4;
    const std::string header = WaveHeader(format, dataBytes);
    EXPECT_EQ(header.substr(0, 4), "RF64");
    EXPECT_EQ(header.substr(12, 4), "ds64");
    uint64_t ds64Data = 0, ds64Frames = 0;
    std::memcpy(&ds64Data, header.data() + 28, 8);
    std::memcpy(&ds64Frames, header.data() + 36, 8);
    EXPECT_EQ(ds64Data, dataBytes);
    EXPECT_EQ(ds64Frames, dataBytes / 4);
    EXPECT_EQ(header.substr(header.size() - 8), std::string("data\xFF\xFF\xFF\xFF", 8));
}

}  // namespace
}  // namespace formats
