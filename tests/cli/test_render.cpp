// kalvren render: the file holds the engine's samples behind a header every reader knows
// (RF64 past 4 GiB), readers agree, and a render that fails or is stopped leaves nothing
// behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli_support.h"
#include "kalvren.h"

namespace {

using clitest::EngineSignal;
using clitest::RunKalvren;
using clitest::RunOnTerminal;
using testfx::ReadFile;
using testfx::TempDir;

uint32_t U32(const std::string& s, size_t at) {
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

uint16_t U16(const std::string& s, size_t at) {
    uint16_t v;
    std::memcpy(&v, s.data() + at, 2);
    return v;
}

uint64_t U64(const std::string& s, size_t at) {
    uint64_t v;
    std::memcpy(&v, s.data() + at, 8);
    return v;
}

std::string Bytes(const void* data, size_t n) {
    return std::string(static_cast<const char*>(data), n);
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    for (size_t at = 0; at < line.size();) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// The signal the render of a tone or sweep is made of (channels 0: opposite phase), at
// the program's defaults elsewhere.
KalvrenSignal Signal(int wave, int rate, int channels, int bits, double level, double seconds) {
    KalvrenSignal signal;
    kalvren_signal_init(&signal);
    signal.wave = wave;
    signal.rate = rate;
    signal.channels = channels == 0 ? 2 : channels;
    signal.opposite_phase = channels == 0;
    signal.bits = bits;
    signal.level = level;
    signal.seconds = seconds;
    return signal;
}

// The engine's own samples of a sine tone.
std::string EngineTone(int rate, int channels, int bits, double freq, double level,
                       double seconds) {
    KalvrenSignal signal = Signal(KALVREN_WAVE_SINE, rate, channels, bits, level, seconds);
    signal.frequency = freq;
    return EngineSignal(signal);
}

// The bytes of one sample in the engine's buffer: 32-bit containers from 20 bits up.
size_t ContainerBytes(uint32_t bits) {
    return bits == 8 ? 1 : bits == 16 ? 2 : 4;
}

// The speaker positions of the channel counts the layouts use: front left and right,
// then the back pair, the centre and the low-frequency channel of 5.1 in the engine's
// order, which the mask spells FL FR FC LFE BL BR.
uint32_t ExpectedChannelMask(uint32_t channels) {
    switch (channels) {
        case 1:
            return 0x1;
        case 2:
            return 0x3;
        case 6:
            return 0x3F;
    }
    ADD_FAILURE() << "no mask known for " << channels << " channels";
    return 0;
}

// 32-bit containers as 3-byte samples: each container's top three bytes.
std::string Packed(const std::string& containers) {
    std::string packed;
    for (size_t at = 0; at + 4 <= containers.size(); at += 4)
        packed.append(containers, at + 1, 3);
    return packed;
}

// What a file's header says, read chunk by chunk as a reader does.
struct WaveFile {
    std::string fmt;
    bool hasFact = false;
    uint32_t factFrames = 0;
    std::string data;
};

// Checks the RIFF frame around the chunks ("RIFF" length the file's, "data" last with its
// pad byte) and returns them.
WaveFile ReadWave(const std::string& file) {
    WaveFile wave;
    EXPECT_EQ("RIFF", file.substr(0, 4));
    EXPECT_EQ(file.size() - 8, U32(file, 4));
    EXPECT_EQ("WAVE", file.substr(8, 4));
    for (size_t at = 12; at + 8 <= file.size();) {
        const std::string tag = file.substr(at, 4);
        const uint32_t size = U32(file, at + 4);
        if (tag == "fmt ") {
            wave.fmt = file.substr(at + 8, size);
        } else if (tag == "fact") {
            wave.hasFact = true;
            wave.factFrames = U32(file, at + 8);
        } else if (tag == "data") {
            EXPECT_FALSE(wave.fmt.empty()) << "data before fmt";
            wave.data = file.substr(at + 8, size);
            EXPECT_EQ(at + 8 + size + (size & 1), file.size());
            break;
        }
        at += 8 + size + (size & 1);
    }
    return wave;
}

struct Layout {
    uint32_t bits;
    uint32_t channels;  // 0: two in opposite phase
    const char* args;
    bool engineLayout = false;
};

const Layout kLayouts[] = {
    {8, 1, "--bits 8 --channels 1"},
    {8, 2, "--bits 8"},
    {8, 0, "--bits 8 --opposite-phase"},
    {8, 6, "--bits 8 --channels 6"},
    {16, 1, "--bits 16 --channels 1"},
    {16, 2, "--bits 16"},
    {16, 0, "--bits 16 --opposite-phase"},
    {16, 6, "--bits 16 --channels 6"},
    {20, 1, "--bits 20 --channels 1"},
    {20, 2, "--bits 20"},
    {20, 0, "--bits 20 --opposite-phase"},
    {20, 6, "--bits 20 --channels 6"},
    {24, 1, "--bits 24 --channels 1"},
    {24, 2, "--bits 24"},
    {24, 0, "--bits 24 --opposite-phase"},
    {24, 6, "--bits 24 --channels 6"},
    {32, 1, "--bits 32 --channels 1"},
    {32, 2, "--bits 32"},
    {32, 0, "--bits 32 --opposite-phase"},
    {32, 6, "--bits 32 --channels 6"},
    {8, 2, "--bits 8 --engine-layout", true},
    {16, 0, "--bits 16 --opposite-phase --engine-layout", true},
    {20, 2, "--bits 20 --engine-layout", true},
    {24, 0, "--bits 24 --opposite-phase --engine-layout", true},
    {32, 1, "--bits 32 --channels 1 --engine-layout", true},
};

// The format record a reader needs for the layout, field by field.
void ExpectFormat(const Layout& l, uint32_t rate, const std::string& fmt) {
    const uint32_t channels = l.channels == 0 ? 2 : l.channels;
    const bool plain = !l.engineLayout && l.bits <= 16 && channels <= 2;
    const uint32_t sampleBytes = l.bits == 8                        ? 1
                                 : l.bits == 16                     ? 2
                                 : (l.bits == 32 || l.engineLayout) ? 4
                                                                    : 3;
    ASSERT_EQ(plain ? 16u : 40u, fmt.size());
    EXPECT_EQ(plain ? 1 : 0xFFFE, U16(fmt, 0));
    EXPECT_EQ(channels, U16(fmt, 2));
    EXPECT_EQ(rate, U32(fmt, 4));
    EXPECT_EQ(rate * channels * sampleBytes, U32(fmt, 8));
    EXPECT_EQ(channels * sampleBytes, U16(fmt, 12));
    EXPECT_EQ(8 * sampleBytes, U16(fmt, 14));
    if (plain)
        return;
    EXPECT_EQ(22, U16(fmt, 16));
    EXPECT_EQ(l.bits, U16(fmt, 18));
    EXPECT_EQ(ExpectedChannelMask(channels), U32(fmt, 20));
    // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT for 32 bits, KSDATAFORMAT_SUBTYPE_PCM for the others.
    const std::string subtype = std::string(1, l.bits == 32 ? '\x03' : '\x01') +
                                std::string("\0\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 15);
    EXPECT_EQ(subtype, fmt.substr(24, 16));
}

// The engine's samples as libsndfile gives integers: scaled to the full 32 bits.
std::vector<int> EngineInts(const std::string& engine, uint32_t bits) {
    std::vector<int> values;
    for (size_t at = 0; at < engine.size(); at += ContainerBytes(bits)) {
        if (bits == 8) {
            values.push_back((static_cast<uint8_t>(engine[at]) - 128) * (1 << 24));
        } else if (bits == 16) {
            values.push_back(static_cast<int16_t>(U16(engine, at)) * (1 << 16));
        } else {
            values.push_back(static_cast<int32_t>(U32(engine, at)));
        }
    }
    return values;
}

std::string Soxi(const std::string& flag, const std::string& file) {
    TempDir dir;
    testfx::RunCommand({"sh", "-c", "soxi " + flag + " \"$0\" 2>/dev/null", file}, {}, dir / "out");
    std::string text = ReadFile(dir / "out");
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// A file as Python's wave module sees it: "channels width rate frames".
std::string PythonWave(const std::string& file) {
    TempDir dir;
    testfx::RunCommand({"python3", "-c",
                        "import sys, wave\n"
                        "w = wave.open(sys.argv[1])\n"
                        "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), "
                        "w.getnframes(), len(w.readframes(w.getnframes())))",
                        file},
                       {}, dir / "out");
    return ReadFile(dir / "out");
}

// Each depth and layout holds the engine's samples, and every reader finds them: the bytes
// (packed to three where the engine uses four), libsndfile's values, sox's description
// and, for plain PCM, Python's wave module. An odd number of 8-bit mono samples (11025 a
// second) exercises the pad byte.
TEST(Render, EveryDepthAndLayoutHoldsTheEnginesSamplesForEveryReader) {
    TempDir dir;
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.args);
        const std::string out = dir / "tone.wav";
        auto args = Words(std::string("render ") + out + " --rate 11025 --freq 997 --step 0 " +
                          "--seconds 1 " + l.args);
        const auto outcome = RunKalvren(args);
        ASSERT_EQ(0, outcome.status) << outcome.output;
        const uint32_t channels = l.channels == 0 ? 2 : l.channels;
        const bool packed = !l.engineLayout && (l.bits == 20 || l.bits == 24);
        const bool plain = !l.engineLayout && l.bits <= 16 && channels <= 2;
        const WaveFile wave = ReadWave(ReadFile(out));
        ExpectFormat(l, 11025, wave.fmt);
        // A frame count beside every format but plain PCM.
        EXPECT_EQ(!plain, wave.hasFact);
        if (wave.hasFact) {
            EXPECT_EQ(11025u, wave.factFrames);
        }
        const std::string engine = EngineTone(11025, l.channels, l.bits, 997, 1.0, 1);
        EXPECT_TRUE(wave.data == (packed ? Packed(engine) : engine));

        SF_INFO info{};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(nullptr, file) << sf_strerror(nullptr);
        const int subtype = l.bits == 8    ? SF_FORMAT_PCM_U8
                            : l.bits == 16 ? SF_FORMAT_PCM_16
                            : l.bits == 32 ? SF_FORMAT_FLOAT
                            : packed       ? SF_FORMAT_PCM_24
                                           : SF_FORMAT_PCM_32;
        EXPECT_EQ((plain ? SF_FORMAT_WAV : SF_FORMAT_WAVEX) | subtype, info.format);
        EXPECT_EQ(static_cast<int>(channels), info.channels);
        EXPECT_EQ(11025, info.samplerate);
        ASSERT_EQ(11025, info.frames);
        if (l.bits == 32) {
            std::vector<float> samples(11025 * channels);
            EXPECT_EQ(11025, sf_readf_float(file, samples.data(), 11025));
            EXPECT_TRUE(Bytes(samples.data(), samples.size() * 4) == engine);
        } else {
            std::vector<int> samples(11025 * channels);
            EXPECT_EQ(11025, sf_readf_int(file, samples.data(), 11025));
            EXPECT_TRUE(samples == EngineInts(engine, l.bits));
        }
        sf_close(file);

        // sox reads no file whose valid bits fall short of its containers ("padded
        // samples"): not 20 bits, packed or not, nor the engine's 24-bit containers.
        if (l.bits != 20 && !(l.engineLayout && l.bits == 24)) {
            EXPECT_EQ("11025", Soxi("-s", out));
            EXPECT_EQ(std::to_string(channels), Soxi("-c", out));
            EXPECT_EQ(std::to_string(l.bits == 32 ? 32 : l.bits), Soxi("-b", out));
        }
        if (plain) {
            EXPECT_EQ(std::to_string(channels) + " " + std::to_string(l.bits / 8) +
                          " 11025 11025 " + std::to_string(11025 * channels * l.bits / 8) + "\n",
                      PythonWave(out));
        }
    }
}

TEST(Render, SweepsAreTheEnginesToo) {
    TempDir dir;
    enum class Scan { kLinear, kExp, kLog };
    struct Case {
        const char* args;
        Scan scan;
        double f0, f1;
    } const cases[] = {
        {"--sweep 20:20k --scan exp", Scan::kExp, 20, 20000},
        {"--sweep 20000:20 --scan exp", Scan::kExp, 20000, 20},
        {"--sweep 50:5000", Scan::kLinear, 50, 5000},
        {"--sweep 20:20k --scan log", Scan::kLog, 20, 20000},
        {"--sweep 8k:40 --scan log", Scan::kLog, 8000, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string out = dir / "sweep.wav";
        auto args =
            Words(std::string("render ") + out + " --rate 22050 --seconds 2 --step -3 " + c.args);
        const auto outcome = RunKalvren(args);
        ASSERT_EQ(0, outcome.status) << outcome.output;
        KalvrenSignal sweep = Signal(KALVREN_WAVE_SINE, 22050, 2, 16, 0.5, 2);
        sweep.sweep = c.scan == Scan::kExp      ? KALVREN_SWEEP_EXP
                      : c.scan == Scan::kLinear ? KALVREN_SWEEP_LINEAR
                                                : KALVREN_SWEEP_LOG;
        sweep.start_frequency = c.f0;
        sweep.end_frequency = c.f1;
        const std::string want = EngineSignal(sweep);
        ASSERT_EQ(want.size(), 22050u * 4 * 2) << kalvren_last_error();
        EXPECT_TRUE(ReadWave(ReadFile(out)).data == want);
    }
}

// A meter reads the level asked for: --level in dBFS is the file's peak at every depth
// (32-bit floats included, whose samples the engine keeps at half the factor), --step the
// window's steps, which halve.
TEST(Render, LevelsAreThePeakAMeterReads) {
    TempDir dir;
    struct Case {
        const char* args;
        double peakDb;
        double tolerance;  // the depth's own step near the peak
    } const cases[] = {
        {"--level -6", -6.0, 0.01},
        {"--level -6 --bits 24", -6.0, 0.01},
        {"--level -6 --bits 32", -6.0, 0.01},
        {"--level 0 --bits 32", 0.0, 0.01},
        {"--level -20 --bits 20", -20.0, 0.01},
        {"--level -6 --bits 8", -6.0, 0.15},
        {"--step -6", -12.04, 0.01},
        {"--step -12 --bits 32", -24.08, 0.01},
        {"--factor 0.5", -6.02, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string out = dir / "tone.wav";
        const auto outcome =
            RunKalvren(Words(std::string("render ") + out + " --freq 1k --seconds 1 " + c.args));
        ASSERT_EQ(0, outcome.status) << outcome.output;
        SF_INFO info{};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(nullptr, file) << sf_strerror(nullptr);
        std::vector<double> samples(static_cast<size_t>(info.frames * info.channels));
        // Integers read as fractions of full scale (32768 for 16 bits), floats as they are.
        sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
        EXPECT_EQ(info.frames, sf_readf_double(file, samples.data(), info.frames));
        sf_close(file);
        double peak = 0;
        for (double v : samples)
            peak = std::max(peak, std::abs(v));
        EXPECT_NEAR(c.peakDb, 20 * std::log10(peak), c.tolerance);
    }
}

// Noise is seeded from the clock in whole seconds: the file is the engine's noise for one
// of the seconds the render ran in.
TEST(Render, NoiseIsTheEnginesForTheSecondItRan) {
    TempDir dir;
    for (uint32_t wave : {3u, 4u, 5u}) {
        const char* name = wave == 3 ? "white" : wave == 4 ? "pink" : "brown";
        SCOPED_TRACE(name);
        const std::string out = dir / "noise.wav";
        const auto before = static_cast<uint32_t>(std::time(nullptr));
        const auto outcome = RunKalvren({"render", out, "--wave", name, "--rate", "22050",
                                         "--opposite-phase", "--bits", "24", "--seconds", "1"});
        const auto after = static_cast<uint32_t>(std::time(nullptr));
        ASSERT_EQ(0, outcome.status) << outcome.output;
        const std::string data = ReadWave(ReadFile(out)).data;
        const KalvrenSignal noise = Signal(static_cast<int>(wave), 22050, 0, 24, 0.25, 1);
        bool found = false;
        for (uint32_t seed = before; seed <= after && !found; ++seed) {
            const std::string want = EngineSignal(noise, seed);
            ASSERT_EQ(want.size(), 22050u * 2 * 4) << kalvren_last_error();
            found = data == Packed(want);
        }
        EXPECT_TRUE(found);
    }
}

std::vector<std::string> Listing(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(Render, RefusedRequestsLeaveNoFile) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    testfx::WriteFile(dir / "plain", "x");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } const cases[] = {
        {{"--wave", "saw"}, "kalvren: --wave: unknown wave 'saw'"},
        {{"--rate", "44"}, "kalvren: --rate: '44' is not a rate the engine has"},
        {{"--bits", "12"}, "kalvren: --bits: '12' is not a depth the engine has"},
        {{"--seconds", "-1"}, "kalvren: --seconds: '-1' is not a length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args{"render", dir / "out.wav"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto outcome = RunKalvren(args);
        EXPECT_EQ(2, outcome.status);
        EXPECT_EQ(0u, outcome.output.rfind(c.message, 0)) << outcome.output;
    }
    struct PathCase {
        std::string path;
        const char* message;
    } const paths[] = {
        {dir / "missing/out.wav", "No such file or directory"},
        {dir / "plain/out.wav", "Not a directory"},
        {dir / "sub", "it names a directory"},
        {"/proc/kalvren-out.wav", "cannot write '/proc/kalvren-out.wav'"},
    };
    for (const PathCase& p : paths) {
        SCOPED_TRACE(p.path);
        const auto outcome = RunKalvren({"render", p.path, "--seconds", "1"});
        EXPECT_EQ(2, outcome.status);
        EXPECT_EQ(0u, outcome.output.rfind("kalvren: render: cannot write '" + p.path + "'", 0))
            << outcome.output;
        EXPECT_NE(std::string::npos, outcome.output.find(p.message)) << outcome.output;
        EXPECT_EQ(outcome.output.size() - 1, outcome.output.find('\n')) << outcome.output;
    }
    // A name another audio format owns would hold WAV data under a false name.
    const std::pair<const char*, const char*> audioNames[] = {
        {"song.mp3", "mp3"},   {"song.FLAC", "flac"}, {"song.ogg", "ogg"},
        {"song.opus", "opus"}, {"song.aiff", "aiff"},
    };
    for (const auto& [name, extension] : audioNames) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        const auto outcome = RunKalvren({"render", path, "--seconds", "1"});
        EXPECT_EQ(2, outcome.status);
        EXPECT_EQ("kalvren: OUT: '" + path + "' names a ." + std::string(extension) +
                      " file, but render writes WAV only; use a .wav name and convert it with "
                      "sox or ffmpeg\n",
                  outcome.output);
    }
    auto names = Listing(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"plain", "sub"}), names);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "sub"));
}

// The exit status and peak resident memory (kB) of `argv`, run to its end with its output
// in `log`.
std::pair<int, long> RunMeasured(const std::vector<std::string>& argv, const std::string& log) {
    std::vector<char*> args = testfx::CStrings(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return {-1, 0};
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

// One render past 4 GiB: an RF64 file whose ds64 chunk holds the 64-bit sizes, which
// libsndfile reads, made in bounded memory. Silence (a triangle with no whole frame in its
// period is 0, and 0 at 32 bits is all zero bytes) is passed over rather than written, so
// the file takes its space on the disk without the disk writing 4 GiB.
TEST(Render, PastFourGiBIsRf64InBoundedMemory) {
    TempDir dir;
    struct statvfs room {};
    ASSERT_EQ(0, ::statvfs(dir.path().c_str(), &room));
    if (uint64_t{room.f_bavail} * room.f_frsize < (uint64_t{6} << 30))
        GTEST_SKIP() << "needs 6 GB free beside " << dir.path();
    const std::string out = dir / "long.wav";
    // 1024 channels (libsndfile's most) of 32 bits at 11025 Hz: 96 s are 4.34 GB.
    const auto [status, peakKb] =
        RunMeasured({KALVREN_CLI_PATH, "render", out, "--wave", "triangle", "--freq", "1000k",
                     "--rate", "11025", "--bits", "32", "--channels", "1024", "--seconds", "96"},
                    dir / "log");
    ASSERT_EQ(0, status) << ReadFile(dir / "log");
    EXPECT_LT(peakKb, 64 * 1024);

    const uint64_t frames = 11025 * 96;
    const uint64_t dataBytes = frames * 1024 * 4;
    ASSERT_GT(dataBytes, uint64_t{1} << 32);
    std::string header(120, '\0');
    std::ifstream(out, std::ios::binary)
        .read(header.data(), static_cast<std::streamsize>(header.size()));
    const size_t headerBytes = 12 + (8 + 28) + (8 + 40) + (8 + 4) + 8;
    EXPECT_EQ(headerBytes + dataBytes, std::filesystem::file_size(out));
    EXPECT_EQ("RF64", header.substr(0, 4));
    EXPECT_EQ(0xFFFFFFFFu, U32(header, 4));
    EXPECT_EQ("WAVE", header.substr(8, 4));
    EXPECT_EQ("ds64", header.substr(12, 4));
    EXPECT_EQ(28u, U32(header, 16));
    EXPECT_EQ(headerBytes + dataBytes - 8, U64(header, 20));
    EXPECT_EQ(dataBytes, U64(header, 28));
    EXPECT_EQ(frames, U64(header, 36));
    EXPECT_EQ(0u, U32(header, 44));
    EXPECT_EQ("fmt ", header.substr(48, 4));
    EXPECT_EQ("fact", header.substr(96, 4));
    EXPECT_EQ(frames, U32(header, 104));
    EXPECT_EQ("data", header.substr(108, 4));
    EXPECT_EQ(0xFFFFFFFFu, U32(header, 112));

    SF_INFO info{};
    SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(nullptr, file) << sf_strerror(nullptr);
    EXPECT_EQ(SF_FORMAT_RF64 | SF_FORMAT_FLOAT, info.format);
    EXPECT_EQ(1024, info.channels);
    EXPECT_EQ(static_cast<sf_count_t>(frames), info.frames);
    // The last frame is there, silent.
    std::vector<float> last(1024, 1.0f);
    EXPECT_EQ(static_cast<sf_count_t>(frames - 1), sf_seek(file, -1, SEEK_END));
    EXPECT_EQ(1, sf_readf_float(file, last.data(), 1));
    EXPECT_EQ(std::vector<float>(1024, 0.0f), last);
    sf_close(file);
}

// A refused request leaves a file already under the name as it was, also when the
// signal's byte count does not fit in 64 bits (multiplied out, this one wraps round to a
// length the engine would take).
TEST(Render, RefusedRequestKeepsTheExistingFile) {
    TempDir dir;
    testfx::WriteFile(dir / "out.wav", "old");
    const auto outcome = RunKalvren({"render", dir / "out.wav", "--bits", "8", "--channels",
                                     "44753", "--rate", "192000", "--seconds", "2146823499"});
    EXPECT_EQ(2, outcome.status);
    EXPECT_EQ(0u, outcome.output.rfind("kalvren: --seconds: 2146823499 s of 44753 channels", 0))
        << outcome.output;
    EXPECT_EQ(outcome.output.size() - 1, outcome.output.find('\n')) << outcome.output;
    EXPECT_EQ("old", ReadFile(dir / "out.wav"));
    EXPECT_EQ(std::vector<std::string>{"out.wav"}, Listing(dir));
}

// A render makes the length asked to the frame, fractions and units included.
TEST(Render, LengthsWithFractionsAndUnitsAreWrittenToTheFrame) {
    struct Case {
        std::vector<std::string> args;
        uint64_t frames;
    } const cases[] = {
        {{"-s", "0.25", "-r", "44.1k"}, 11025},
        {{"--seconds", "1.5"}, 72000},
        {{"-s", "1m0.001s", "-r", "11025"}, 661511},
        {{"-s", "0.00001"}, 0},
        {{"--sweep", "20:20k", "--scan", "log", "-s", "2.5"}, 120000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        TempDir dir;
        std::vector<std::string> args{"render", dir / "out.wav"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto outcome = RunKalvren(args);
        EXPECT_EQ(0, outcome.status) << outcome.output;
        EXPECT_EQ(44u + c.frames * 4, std::filesystem::file_size(dir.path() / "out.wav"));
    }
}

// Any name the directory holds can be written, up to its 255 bytes, the cut for the
// temporary name falling inside a character too; one byte more is refused before
// anything is written.
TEST(Render, NamesUpToTheLongestAreWritten) {
    const std::string u = "\xc3\xbc";  // one two-byte character
    std::string wide;
    while (wide.size() < 250)
        wide += u;
    const std::string names[] = {
        std::string(244, 'a') + ".wav", std::string(245, 'a') + ".wav",
        std::string(251, 'a') + ".wav", wide + "x.wav",
        std::string(255, 'a'),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        TempDir dir;
        const auto outcome = RunKalvren({"render", dir / name, "--seconds", "1"});
        EXPECT_EQ(0, outcome.status) << outcome.output;
        EXPECT_EQ(std::vector<std::string>{name}, Listing(dir));
        EXPECT_EQ(44u + 48000 * 4, ReadFile(dir / name).size());
    }
    TempDir dir;
    const std::string tooLong = dir / (std::string(252, 'a') + ".wav");
    const auto outcome = RunKalvren({"render", tooLong, "--seconds", "1"});
    EXPECT_EQ(2, outcome.status);
    EXPECT_EQ("kalvren: render: cannot write '" + tooLong + "': File name too long\n",
              outcome.output);
    EXPECT_TRUE(Listing(dir).empty());
}

// A FIFO that nobody reads yet is waited on: a reader that comes later gets the file, and
// a stop signal ends the wait with nothing left behind.
TEST(Render, AFifoWithoutReaderWaitsAndStops) {
    using namespace std::chrono_literals;
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TempDir dir, logDir;
        ASSERT_EQ(0, testfx::RunCommand({"mkfifo", dir / "fifo"}));
        testfx::Process render({KALVREN_CLI_PATH, "render", dir / "fifo", "--seconds", "1"}, {},
                               logDir / "output");
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(render.Running()) << ReadFile(logDir / "output");
        const auto sent = std::chrono::steady_clock::now();
        render.Signal(signal);
        const int status = render.Wait(5s);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
        ASSERT_NE(-1, status) << "still waiting for a reader";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(128 + signal, WEXITSTATUS(status));
        EXPECT_EQ("kalvren: render stopped\n", ReadFile(logDir / "output"));
        EXPECT_EQ(std::vector<std::string>{"fifo"}, Listing(dir));
    }

    TempDir dir, logDir;
    ASSERT_EQ(0, testfx::RunCommand({"mkfifo", dir / "fifo"}));
    testfx::Process render({KALVREN_CLI_PATH, "render", dir / "fifo", "--seconds", "1"}, {},
                           logDir / "output");
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(
        0, testfx::RunCommand({"sh", "-c", "cat \"$0\" > \"$1\"", dir / "fifo", dir / "fromfifo"}));
    const int status = render.Wait(10s);
    ASSERT_TRUE(status != -1 && WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << ReadFile(logDir / "output");
    ASSERT_EQ(0, RunKalvren({"render", dir / "plain.wav", "--seconds", "1"}).status);
    EXPECT_TRUE(ReadFile(dir / "fromfifo") == ReadFile(dir / "plain.wav"));
}

// A target that cannot take the whole file fails with one line and status 1, and leaves no
// file: a file size limit stands in for a full disk, and /dev/full is a full stream.
TEST(Render, FullDiskIsOneLineAndLeavesNoFile) {
    TempDir dir;
    struct Case {
        std::vector<std::string> argv;
        std::string message;
    } const cases[] = {
        {{"prlimit", "--fsize=100000", KALVREN_CLI_PATH, "render", dir / "out.wav"},
         "kalvren: render: cannot write '" + std::string(dir / "out.wav") + "': File too large"},
        {{KALVREN_CLI_PATH, "render", "/dev/full"},
         "kalvren: render: cannot write '/dev/full': No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir logDir;
        std::vector<std::string> argv = c.argv;
        argv.insert(argv.end(), {"--seconds", "2"});
        testfx::Process render(argv, {}, logDir / "output");
        const int status = render.Wait(std::chrono::seconds(20));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(1, WEXITSTATUS(status));
        EXPECT_EQ(c.message + "\n", ReadFile(logDir / "output"));
        EXPECT_TRUE(Listing(dir).empty());
    }
}

// A render stopped while it writes removes its temporary file, for a hang-up (the terminal
// closed) as for Ctrl-C and SIGTERM; under nohup a hang-up leaves it running.
TEST(Render, StoppedRenderLeavesNoFile) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempDir dir, logDir;
        const std::string out = dir / "long.wav";
        testfx::Process render({KALVREN_CLI_PATH, "render", out, "--rate", "192000", "--bits", "32",
                                "--seconds", "300"},
                               {}, logDir / "output");
        ASSERT_TRUE(
            testfx::WaitFor([&] { return !Listing(dir).empty(); }, std::chrono::seconds(10)));
        render.Signal(signal);
        const int status = render.Wait(std::chrono::seconds(20));
        ASSERT_NE(-1, status);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(128 + signal, WEXITSTATUS(status));
        EXPECT_EQ("kalvren: render stopped; nothing written\n", ReadFile(logDir / "output"));
        EXPECT_TRUE(Listing(dir).empty());
    }

    TempDir dir, logDir;
    testfx::Process render({"nohup", KALVREN_CLI_PATH, "render", dir / "long.wav", "--rate",
                            "192000", "--bits", "32", "--seconds", "300"},
                           {}, logDir / "output");
    ASSERT_TRUE(testfx::WaitFor([&] { return !Listing(dir).empty(); }, std::chrono::seconds(10)));
    // Held stopped, the render cannot end before both signals are pending, however fast
    // the machine; the lower-numbered hang-up would be taken first if it were not ignored.
    render.Signal(SIGSTOP);
    render.Signal(SIGHUP);
    render.Signal(SIGTERM);
    render.Signal(SIGCONT);
    const int status = render.Wait(std::chrono::seconds(20));
    ASSERT_TRUE(status != -1 && WIFEXITED(status));
    EXPECT_EQ(128 + SIGTERM, WEXITSTATUS(status)) << ReadFile(logDir / "output");
    EXPECT_TRUE(Listing(dir).empty());
}

// Any other signal whose default action ends the process still removes the temporary
// file (its space is set aside up front: a 600 s render at 192 kHz holds 921 MB).
TEST(Render, ASignalThatEndsTheProcessLeavesNoFile) {
    for (int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGQUIT, SIGPIPE, SIGRTMIN + 3}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        testfx::Process render({KALVREN_CLI_PATH, "render", dir / "long.wav", "--rate", "192000",
                                "--bits", "32", "--seconds", "300"});
        ASSERT_TRUE(
            testfx::WaitFor([&] { return !Listing(dir).empty(); }, std::chrono::seconds(10)));
        render.Signal(signal);
        const int status = render.Wait(std::chrono::seconds(20));
        ASSERT_TRUE(status != -1 && WIFSIGNALED(status));
        EXPECT_EQ(signal, WTERMSIG(status));
        EXPECT_TRUE(Listing(dir).empty());
    }
}

// The target a render replaces keeps what a user set on it: its permissions, its other
// hard links and the symbolic link to it; the new file is in place whole.
TEST(Render, AReplacedTargetKeepsItsModeAndLinks) {
    TempDir dir;
    const std::string out = dir / "out.wav";
    struct Case {
        const char* what;
        mode_t mode;
        bool hardLink;
        bool symlink;
    } const cases[] = {
        {"private file", 0600, false, false},
        {"group-readable", 0640, false, false},
        {"hard-linked", 0644, true, false},
        {"through a symbolic link", 0600, false, true},
    };
    const std::string expected = [&] {
        EXPECT_EQ(0, RunKalvren({"render", dir / "reference.wav", "--seconds", "1"}).status);
        return ReadFile(dir / "reference.wav");
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(out);
        std::filesystem::remove(dir / "other-name");
        std::filesystem::remove(dir / "link.wav");
        testfx::WriteFile(out, "old");
        ASSERT_EQ(0, ::chmod(out.c_str(), c.mode));
        if (c.hardLink)
            std::filesystem::create_hard_link(out, dir / "other-name");
        std::string target = out;
        if (c.symlink) {
            std::filesystem::create_symlink(out, dir / "link.wav");
            target = dir / "link.wav";
        }
        EXPECT_EQ(0, RunKalvren({"render", target, "--seconds", "1"}).status);
        struct stat after {};
        ASSERT_EQ(0, ::stat(out.c_str(), &after));
        EXPECT_EQ(c.mode, after.st_mode & 07777);
        EXPECT_EQ(ReadFile(out), expected);
        if (c.hardLink) {
            EXPECT_EQ(2u, after.st_nlink);
            EXPECT_EQ(ReadFile(dir / "other-name"), expected);
        }
        if (c.symlink) {
            EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.wav"));
        }
    }
    const auto names = Listing(dir);
    EXPECT_EQ(names.end(), std::find_if(names.begin(), names.end(),
                                        [](const std::string& n) { return n[0] == '.'; }));
}

// A user who could not write the target cannot have it replaced: a read-only file is
// refused as a shell's redirect refuses it, and stays as it was. Run as another user, as
// root may write any file.
TEST(Render, ATargetTheUserCannotWriteIsRefused) {
    TempDir dir;
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0777));
    const std::string tool = dir / "kalvren";
    std::filesystem::copy_file(KALVREN_CLI_PATH, tool);
    const std::string out = dir / "readonly.wav";
    testfx::WriteFile(out, "keep");
    ASSERT_EQ(0, ::chown(out.c_str(), 65534, 65534));
    ASSERT_EQ(0, ::chmod(out.c_str(), 0444));
    TempDir logDir;
    testfx::Process render({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", tool,
                            "render", out, "--seconds", "1"},
                           {}, logDir / "output");
    const int status = render.Wait(std::chrono::seconds(20));
    ASSERT_TRUE(status != -1 && WIFEXITED(status));
    EXPECT_EQ(2, WEXITSTATUS(status));
    EXPECT_EQ("kalvren: render: cannot write '" + out + "': Permission denied\n",
              ReadFile(logDir / "output"));
    EXPECT_EQ("keep", ReadFile(out));
    EXPECT_EQ(2u, Listing(dir).size());
}

// A stop that comes as a short render starts still ends it before the file is in place.
// The stop is sent with the signal blocked, so it waits from the first instruction on.
TEST(Render, RenderStoppedAsItStartsLeavesNoFile) {
    TempDir dir, logDir;
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(0, pthread_sigmask(SIG_BLOCK, &term, &old));
    testfx::Process render({KALVREN_CLI_PATH, "render", dir / "short.wav", "--seconds", "1"}, {},
                           logDir / "output");
    ::kill(render.pid(), SIGTERM);
    ASSERT_EQ(0, pthread_sigmask(SIG_SETMASK, &old, nullptr));
    const int status = render.Wait(std::chrono::seconds(20));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(128 + SIGTERM, WEXITSTATUS(status));
    EXPECT_EQ("kalvren: render stopped; nothing written\n", ReadFile(logDir / "output"));
    EXPECT_TRUE(Listing(dir).empty());
}

// On a terminal, a render long enough to wait for shows a bar rewritten in place; a short
// one is done before a bar would show, and only says what it wrote. The long one writes
// into a FIFO whose reader takes its first byte only after 1.5 s, so it lasts past the
// bar's quiet time on any machine, however fast; at 38 MB it is past the size below
// which no bar is drawn.
TEST(Render, OnATerminalOnlyALongRenderShowsItsProgress) {
    TempDir dir;
    ASSERT_EQ(0, testfx::RunCommand({"mkfifo", dir / "fifo"}));
    testfx::Process reader(
        {"sh", "-c", "exec 3<\"$0\"; sleep 1.5; cat <&3 > \"$1\"", dir / "fifo", dir / "fromfifo"});
    const auto [longText, longStatus] =
        RunOnTerminal({KALVREN_CLI_PATH, "render", dir / "fifo", "--seconds", "200"});
    EXPECT_EQ(0, longStatus) << longText;
    EXPECT_NE(std::string::npos, longText.find("% rendering")) << longText;
    EXPECT_NE(std::string::npos, longText.find("\r[##############################] 100% done"))
        << longText;
    EXPECT_NE(std::string::npos, longText.find("Wrote '" + std::string(dir / "fifo") + "'"));
    ASSERT_NE(-1, reader.Wait(std::chrono::seconds(10)));
    EXPECT_EQ(44u + 48000u * 4 * 200, std::filesystem::file_size(dir.path() / "fromfifo"));

    const auto [shortText, shortStatus] =
        RunOnTerminal({KALVREN_CLI_PATH, "render", dir / "short.wav", "--seconds", "2"});
    EXPECT_EQ(0, shortStatus) << shortText;
    EXPECT_EQ(0u, shortText.rfind("Wrote '" + std::string(dir / "short.wav") + "'", 0))
        << shortText;
    EXPECT_EQ(std::string::npos, shortText.find('%')) << shortText;
}

// Binary data on a terminal is no use to anyone: `render -` there is refused with a hint.
TEST(Render, StandardOutputOnATerminalIsRefused) {
    const auto [text, status] = RunOnTerminal({KALVREN_CLI_PATH, "render", "-", "--seconds", "1"});
    EXPECT_EQ(2, status);
    EXPECT_EQ(
        "kalvren: render: the standard output is a terminal, where a WAV file is no use; "
        "redirect it, as in: kalvren render - > out.wav\n",
        text);
}

// An existing file behind a symbolic link is replaced and the link kept; a target that is
// no regular file is written as a stream instead of being replaced.
TEST(Render, LinksAreFollowedAndStreamsWrittenInPlace) {
    TempDir dir;
    testfx::WriteFile(dir / "real.wav", "old");
    std::filesystem::create_symlink("real.wav", dir.path() / "link.wav");
    ASSERT_EQ(0, RunKalvren({"render", dir / "link.wav", "--seconds", "1"}).status);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.wav"));
    EXPECT_EQ(44u + 48000 * 4, ReadFile(dir / "real.wav").size());

    ASSERT_EQ(0, testfx::RunCommand({"mkfifo", dir / "fifo"}));
    testfx::Process reader({"sh", "-c", "cat \"$0\" > \"$1\"", dir / "fifo", dir / "fromfifo"});
    ASSERT_EQ(0, RunKalvren({"render", dir / "fifo", "--seconds", "1"}).status);
    reader.Wait(std::chrono::seconds(10));
    EXPECT_TRUE(ReadFile(dir / "fromfifo") == ReadFile(dir / "real.wav"));
    EXPECT_FALSE(std::filesystem::is_regular_file(dir.path() / "fifo"));

    // The standard output, a pipe here, gets the same file as it is made.
    ASSERT_EQ(0, testfx::RunCommand({"sh", "-c", "\"$0\" render - --seconds 1 | cat > \"$1\"",
                                     KALVREN_CLI_PATH, dir / "frompipe"}));
    EXPECT_TRUE(ReadFile(dir / "frompipe") == ReadFile(dir / "real.wav"));
}

}  // namespace
