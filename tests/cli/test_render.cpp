// kalvren render: the file holds the engine's buffer byte for byte behind a header that
// describes it, readers agree, and a render that fails leaves nothing behind.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli_support.h"
#include "noise.h"
#include "synth.h"
#include "wave_format.h"

namespace {

using clitest::RunKalvren;
using clitest::RunOnTerminal;
using testfx::ReadFile;
using testfx::TempDir;

uint32_t U32(const std::string& s, size_t at) {
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

std::string Bytes(const void* data, size_t n) {
    return std::string(static_cast<const char*>(data), n);
}

// The engine's own buffer for a tone, through its synthesizer (channels 0: opposite phase).
std::string EngineTone(uint32_t rate, uint32_t channels, uint32_t bits, double freq, double level,
                       uint32_t seconds) {
    const uint32_t frame = (channels == 0 ? 2 : channels) * kalvren::BytesPerSample(bits);
    std::vector<uint8_t> buffer(frame * rate * seconds + 2);
    kalvren::CreateTone(buffer.data(), frame * rate * seconds, rate, channels, bits, 0, freq, level,
                        nullptr);
    return Bytes(buffer.data(), frame * rate * seconds);
}

// Checks the header around `data` and returns the data chunk.
std::string CheckedData(const std::string& file, uint32_t channels, uint32_t rate, uint32_t bits) {
    const kalvren::WaveFormatExtensible wfx = kalvren::BuildWaveFormat(channels, rate, bits);
    EXPECT_EQ("RIFF", file.substr(0, 4));
    EXPECT_EQ(file.size() - 8, U32(file, 4));
    EXPECT_EQ("WAVE", file.substr(8, 4));
    EXPECT_EQ("fmt ", file.substr(12, 4));
    EXPECT_EQ(40u, U32(file, 16));
    EXPECT_EQ(Bytes(&wfx, sizeof wfx), file.substr(20, 40));
    EXPECT_EQ("fact", file.substr(60, 4));
    EXPECT_EQ("data", file.substr(72, 4));
    const uint32_t dataBytes = U32(file, 76);
    EXPECT_EQ(dataBytes / wfx.nBlockAlign, U32(file, 68));
    // An odd data chunk is padded to an even length.
    EXPECT_EQ(80 + dataBytes + (dataBytes & 1), file.size());
    return file.substr(80, dataBytes);
}

struct Layout {
    uint32_t bits;
    uint32_t channels;  // 0: two in opposite phase
    const char* args;
};

const Layout kLayouts[] = {
    {8, 1, "--bits 8 --channels 1"},       {8, 2, "--bits 8"},
    {8, 0, "--bits 8 --opposite-phase"},   {8, 6, "--bits 8 --channels 6"},
    {16, 1, "--bits 16 --channels 1"},     {16, 2, "--bits 16"},
    {16, 0, "--bits 16 --opposite-phase"}, {16, 6, "--bits 16 --channels 6"},
    {20, 1, "--bits 20 --channels 1"},     {20, 2, "--bits 20"},
    {20, 0, "--bits 20 --opposite-phase"}, {20, 6, "--bits 20 --channels 6"},
    {24, 1, "--bits 24 --channels 1"},     {24, 2, "--bits 24"},
    {24, 0, "--bits 24 --opposite-phase"}, {24, 6, "--bits 24 --channels 6"},
    {32, 1, "--bits 32 --channels 1"},     {32, 2, "--bits 32"},
    {32, 0, "--bits 32 --opposite-phase"}, {32, 6, "--bits 32 --channels 6"},
};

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

// An odd number of 8-bit mono samples (11025 a second) exercises the pad byte.
TEST(Render, EveryDepthAndLayoutIsTheEnginesBufferByteForByte) {
    TempDir dir;
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.args);
        const std::string out = dir / "tone.wav";
        auto args = Words(std::string("render ") + out + " --rate 11025 --freq 997 --step 0 " +
                          "--seconds 1 " + l.args);
        const auto outcome = RunKalvren(args);
        ASSERT_EQ(0, outcome.status) << outcome.output;
        const uint32_t channels = l.channels == 0 ? 2 : l.channels;
        const std::string data = CheckedData(ReadFile(out), channels, 11025, l.bits);
        EXPECT_TRUE(data == EngineTone(11025, l.channels, l.bits, 997, 1.0, 1));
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
        const uint32_t bytes = 22050 * 4 * 2;
        std::vector<uint8_t> want(bytes + 2);
        if (c.scan == Scan::kExp) {
            kalvren::CreateExpSweep(want.data(), bytes, 22050, 2, 16, 0, c.f0, c.f1, 0.5, nullptr);
        } else if (c.scan == Scan::kLinear) {
            kalvren::CreateLinearSweep(want.data(), bytes, 22050, 2, 16, 0, c.f0, c.f1, 0.5,
                                       nullptr);
        } else {
            kalvren::CreateLogSweep(want.data(), bytes, 22050, 2, 16, kalvren::WaveType::kSine,
                                    c.f0, c.f1, 0.5, nullptr);
        }
        EXPECT_TRUE(CheckedData(ReadFile(out), 2, 22050, 16) == Bytes(want.data(), bytes));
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
        const std::string data = CheckedData(ReadFile(out), 2, 22050, 24);
        bool found = false;
        for (uint32_t seed = before; seed <= after && !found; ++seed) {
            std::vector<uint8_t> want(data.size() + 2);
            kalvren::CreateNoiseSeeded(seed, want.data(), static_cast<uint32_t>(data.size()), 0, 24,
                                       wave, 0.25, nullptr);
            found = data == Bytes(want.data(), data.size());
        }
        EXPECT_TRUE(found);
    }
}

struct ReadBack {
    const char* args;
    int channels;
    int rate;
    sf_count_t frames;
    int sndfileSubtype;
    const char* soxEncoding;  // nullptr: sox does not read this layout
    const char* soxPrecision;
};

// sox refuses 20 and 24 valid bits in 32-bit containers ("padded samples"), so it reads
// back only the full-container depths; libsndfile reads them all.
const ReadBack kReadBacks[] = {
    {"--bits 8 --channels 1 --rate 11025 --seconds 3", 1, 11025, 33075, SF_FORMAT_PCM_U8,
     "Unsigned Integer PCM", "8"},
    {"--bits 16 --channels 2 --rate 48000 --seconds 1", 2, 48000, 48000, SF_FORMAT_PCM_16,
     "Signed Integer PCM", "16"},
    {"--bits 20 --channels 2 --rate 44100 --seconds 1", 2, 44100, 44100, SF_FORMAT_PCM_32, nullptr,
     nullptr},
    {"--bits 24 --opposite-phase --rate 96000 --seconds 1", 2, 96000, 96000, SF_FORMAT_PCM_32,
     nullptr, nullptr},
    {"--bits 32 --channels 6 --rate 32000 --seconds 2", 6, 32000, 64000, SF_FORMAT_FLOAT,
     "Floating Point PCM", "25"},
};

std::string Soxi(const std::string& flag, const std::string& file) {
    TempDir dir;
    testfx::RunCommand({"sh", "-c", "soxi " + flag + " \"$0\" 2>/dev/null", file}, {}, dir / "out");
    std::string text = ReadFile(dir / "out");
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

TEST(Render, ReadersAgreeOnFormatRateChannelsAndLength) {
    TempDir dir;
    for (const ReadBack& r : kReadBacks) {
        SCOPED_TRACE(r.args);
        const std::string out = dir / "read.wav";
        auto args = Words(std::string("render ") + out + " " + r.args);
        const auto outcome = RunKalvren(args);
        ASSERT_EQ(0, outcome.status) << outcome.output;

        SF_INFO info{};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(nullptr, file) << sf_strerror(nullptr);
        EXPECT_EQ(SF_FORMAT_WAVEX | r.sndfileSubtype, info.format);
        EXPECT_EQ(r.channels, info.channels);
        EXPECT_EQ(r.rate, info.samplerate);
        EXPECT_EQ(r.frames, info.frames);
        // Every frame can be read: the header does not promise more than the file holds.
        std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
        EXPECT_EQ(info.frames, sf_readf_float(file, samples.data(), info.frames));
        sf_close(file);

        if (!r.soxEncoding)
            continue;
        EXPECT_EQ("wav", Soxi("-t", out));
        EXPECT_EQ(std::to_string(r.rate), Soxi("-r", out));
        EXPECT_EQ(std::to_string(r.channels), Soxi("-c", out));
        EXPECT_EQ(std::to_string(r.frames), Soxi("-s", out));
        EXPECT_EQ(r.soxEncoding, Soxi("-e", out));
        EXPECT_EQ(r.soxPrecision, Soxi("-p", out));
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
        {{"--seconds", "-1"}, "kalvren: --seconds: '-1' is not a whole number"},
        {{"--seconds", "1000", "--rate", "192000", "--bits", "32", "--channels", "8"},
         "kalvren: --seconds: 1000 s of 8 channels at 192000 Hz and 32 bits is over the "
         "engine's 2 GiB signal limit"},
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
        {"/proc/kalvren-out.wav", "cannot write /proc/kalvren-out.wav"},
    };
    for (const PathCase& p : paths) {
        SCOPED_TRACE(p.path);
        const auto outcome = RunKalvren({"render", p.path, "--seconds", "1"});
        EXPECT_EQ(2, outcome.status);
        EXPECT_EQ(0u, outcome.output.rfind("kalvren: render: cannot write " + p.path, 0))
            << outcome.output;
        EXPECT_NE(std::string::npos, outcome.output.find(p.message)) << outcome.output;
        EXPECT_EQ(outcome.output.size() - 1, outcome.output.find('\n')) << outcome.output;
    }
    auto names = Listing(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"plain", "sub"}), names);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "sub"));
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
        EXPECT_EQ(80u + 48000 * 4, ReadFile(dir / name).size());
    }
    TempDir dir;
    const std::string tooLong = dir / (std::string(252, 'a') + ".wav");
    const auto outcome = RunKalvren({"render", tooLong, "--seconds", "1"});
    EXPECT_EQ(2, outcome.status);
    EXPECT_EQ("kalvren: render: cannot write " + tooLong + ": File name too long\n",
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
         "kalvren: render: cannot write " + std::string(dir / "out.wav") + ": File too large"},
        {{KALVREN_CLI_PATH, "render", "/dev/full"},
         "kalvren: render: cannot write /dev/full: No space left on device"},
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

// A render stopped by a signal while it synthesizes removes its temporary file.
TEST(Render, StoppedRenderLeavesNoFile) {
    TempDir dir, logDir;
    const std::string out = dir / "long.wav";
    testfx::Process render(
        {KALVREN_CLI_PATH, "render", out, "--rate", "192000", "--bits", "32", "--seconds", "300"},
        {}, logDir / "output");
    ASSERT_TRUE(testfx::WaitFor([&] { return !Listing(dir).empty(); }, std::chrono::seconds(10)));
    render.Signal(SIGTERM);
    const int status = render.Wait(std::chrono::seconds(20));
    ASSERT_NE(-1, status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(128 + SIGTERM, WEXITSTATUS(status));
    EXPECT_TRUE(Listing(dir).empty());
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
// one is done before a bar would show, and only says what it wrote.
TEST(Render, OnATerminalOnlyALongRenderShowsItsProgress) {
    TempDir dir;
    const auto [longText, longStatus] = RunOnTerminal(
        {KALVREN_CLI_PATH, "render", dir / "long.wav", "--sweep", "20:20000", "--scan", "exp",
         "--rate", "192000", "--bits", "32", "--channels", "1", "--seconds", "60"});
    EXPECT_EQ(0, longStatus) << longText;
    EXPECT_NE(std::string::npos, longText.find("% synthesizing")) << longText;
    EXPECT_NE(std::string::npos, longText.find("\r[##############################] 100% done"))
        << longText;
    EXPECT_NE(std::string::npos, longText.find("Wrote " + std::string(dir / "long.wav")));
    EXPECT_EQ(80u + 192000u * 4 * 60, std::filesystem::file_size(dir.path() / "long.wav"));

    const auto [shortText, shortStatus] =
        RunOnTerminal({KALVREN_CLI_PATH, "render", dir / "short.wav", "--seconds", "2"});
    EXPECT_EQ(0, shortStatus) << shortText;
    EXPECT_EQ(0u, shortText.rfind("Wrote " + std::string(dir / "short.wav"), 0)) << shortText;
    EXPECT_EQ(std::string::npos, shortText.find('%')) << shortText;
}

// An existing file behind a symbolic link is replaced and the link kept; a target that is
// no regular file is written as a stream instead of being replaced.
TEST(Render, LinksAreFollowedAndStreamsWrittenInPlace) {
    TempDir dir;
    testfx::WriteFile(dir / "real.wav", "old");
    std::filesystem::create_symlink("real.wav", dir.path() / "link.wav");
    ASSERT_EQ(0, RunKalvren({"render", dir / "link.wav", "--seconds", "1"}).status);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.wav"));
    EXPECT_EQ(80u + 48000 * 4, ReadFile(dir / "real.wav").size());

    ASSERT_EQ(0, testfx::RunCommand({"mkfifo", dir / "fifo"}));
    testfx::Process reader({"sh", "-c", "cat \"$0\" > \"$1\"", dir / "fifo", dir / "fromfifo"});
    ASSERT_EQ(0, RunKalvren({"render", dir / "fifo", "--seconds", "1"}).status);
    reader.Wait(std::chrono::seconds(10));
    EXPECT_TRUE(ReadFile(dir / "fromfifo") == ReadFile(dir / "real.wav"));
    EXPECT_FALSE(std::filesystem::is_regular_file(dir.path() / "fifo"));
}

}  // namespace
