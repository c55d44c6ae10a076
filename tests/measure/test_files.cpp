// The files of a measurement: WAV formats read back, summary.json both ways, and the
// directory written whole or not at all.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis.h"
#include "measurement_files.h"
#include "session.h"
#include "synthetic.h"
#include "wav.h"

namespace measure {
namespace {

namespace fs = std::filesystem;
using formats::FirstChannel;
using formats::FloatWav;
using formats::kWavReadChunkSamples;
using formats::ReadFirstChannel;

// --- WAV ---

void Put(std::string& out, uint32_t value, int bytes) {
    // Lowest byte first, as WAV wants it whatever the host's order: 48000 is 0xBB80 and goes out
    // as 80 BB 00 00. At most 4 bytes may be asked for, since shifting a 32-bit value by 32 is
    // undefined; wider values take two calls.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A WAV file of `frames` given as 32-bit integer full-scale values, in the form asked for.
struct Form {
    const char* name;
    uint16_t tag;      // 1 PCM, 3 float, 0xFFFE extensible
    // Read when the tag is 0xFFFE and left 0 in the other forms.
    uint16_t subtype;  // the extensible record's format
    // A multiple of 8, because the sample's size in bytes is taken as bits / 8.
    uint16_t bits;
    uint16_t channels;
};

// The samples come interleaved, channel after channel within a frame, with 1.0 as full scale. Each
// chunk's content is built in a string first, because its size has to be written ahead of it.
std::string MakeWav(const Form& form, const std::vector<double>& samples, bool junkChunk) {
    const uint16_t format = form.tag == 0xFFFE ? form.subtype : form.tag;
    const uint32_t bytes = form.bits / 8;
    std::string data;
    for (double v : samples) {
        if (format == 3 && bytes == 4) {
            const float f = static_cast<float>(v);
            uint32_t raw;
            std::memcpy(&raw, &f, 4);
            Put(data, raw, 4);
        } else if (format == 3 && bytes == 8) {
            // The double's bit pattern goes out in two halves, low half first, which together make
            // one 64-bit little-endian value.
            uint64_t raw;
            std::memcpy(&raw, &v, 8);
            Put(data, static_cast<uint32_t>(raw), 4);
            Put(data, static_cast<uint32_t>(raw >> 32), 4);
        } else {
            // Full scale is 2^(bits - 1): at 16 bits 0.5 becomes 16384 and -1.0 becomes -32768. A
            // sample of +1.0 would give 32768, one more than 16 bits hold, so callers stay below
            // it.
            const double scale = std::ldexp(1.0, static_cast<int>(form.bits) - 1);
            const auto n = static_cast<int64_t>(std::llround(v * scale));
            // 8-bit samples are unsigned around 128, so -1.0 is stored as 0 and 0.5 as 64 + 128 =
            // 192. Wider ones are two's complement, whose low bytes survive the cast to unsigned:
            // -1.0 at 24 bits goes out as 00 00 80.
            Put(data, static_cast<uint32_t>(form.bits == 8 ? n + 128 : n), static_cast<int>(bytes));
        }
    }
    std::string fmt;
    Put(fmt, form.tag, 2);
    Put(fmt, form.channels, 2);
    Put(fmt, 48000, 4);
    Put(fmt, 48000 * bytes * form.channels, 4);
    Put(fmt, bytes * form.channels, 2);
    Put(fmt, form.bits, 2);
    if (form.tag == 0xFFFE) {
        // The count of bytes that follow in this record: 2 + 4 + 2 + 14 = 22.
        Put(fmt, 22, 2);
        Put(fmt, form.bits, 2);
        Put(fmt, 3, 4);
        Put(fmt, form.subtype, 2);
        // The length is given because the bytes include zeros, at the first of which a plain C
        // string would end.
        fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    std::string body = "WAVE";
    body += "fmt ";
    Put(body, static_cast<uint32_t>(fmt.size()), 4);
    body += fmt;
    if (junkChunk) {
        // An odd-sized chunk before the data, with its pad byte.
        body += "LIST";
        // The size says 3 although 4 bytes follow: the pad byte is not counted, and a reader that
        // does not step over it looks for the next chunk one byte early.
        Put(body, 3, 4);
        body += "abc";
        // Appended as a char; the string literal "\0" would append nothing.
        body += '\0';
    }
    body += "data";
    Put(body, static_cast<uint32_t>(data.size()), 4);
    body += data;
    std::string file = "RIFF";
    // The RIFF size counts from "WAVE" on, 8 bytes less than the whole file.
    Put(file, static_cast<uint32_t>(body.size()), 4);
    return file + body;
}

// `bytes` as a file in a directory of its own, removed with it.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string& bytes) {
        // Not const, since mkdtemp writes the name it chose over the X's in place.
        std::string pattern = (fs::path(::testing::TempDir()) / "measure-wav-XXXXXX").string();
        // An EXPECT, because gtest's fatal assertions return from the function and cannot be used
        // in a constructor.
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // file before anyone opens the path.
        std::ofstream(path(), std::ios::binary) << bytes;
    }
    ~TemporaryFile() { fs::remove_all(dir_); }
    std::string path() const { return dir_ + "/file.wav"; }

  private:
    std::string dir_;
};

// Writes the bytes to a temporary file and reads them back through ReadFirstChannel. A failure is
// recorded but does not stop the caller, who then gets the audio as far as it was filled. The file
// is gone by the time this returns.
FirstChannel Read(const std::string& bytes, int64_t mostFrames = INT64_MAX) {
    const TemporaryFile file(bytes);
    FirstChannel audio;
    std::string error;
    EXPECT_TRUE(ReadFirstChannel(file.path(), mostFrames, &audio, &error)) << error;
    return audio;
}

TEST(Wav, ReadsTheFirstChannelOfEveryCommonForm) {
    // Stereo frames with full scale's extremes and values between, all exact at 8 bits.
    const std::vector<double> samples = {0.0, -1.0, 0.5, -0.25, 0.75, 0.125};
    // As stereo the six samples are three frames, (0, -1), (0.5, -0.25) and (0.75, 0.125). No
    // value on the right occurs on the left, so a wrong stride or channel shows in the result.
    for (const Form& form :
         {Form{"8-bit", 1, 0, 8, 2}, Form{"16-bit", 1, 0, 16, 2}, Form{"24-bit", 1, 0, 24, 2},
          Form{"32-bit", 1, 0, 32, 2}, Form{"float", 3, 0, 32, 2},
          Form{"64-bit float", 3, 0, 64, 2}, Form{"extensible 24-bit", 0xFFFE, 1, 24, 2},
          Form{"extensible float", 0xFFFE, 3, 32, 2}}) {
        for (bool junk : {false, true}) {
            SCOPED_TRACE(std::string(form.name) + (junk ? " with another chunk first" : ""));
            const FirstChannel audio = Read(MakeWav(form, samples, junk));
            EXPECT_EQ(audio.rate, 48000u);
            // The count is the file's, although samples of the first channel alone are returned.
            EXPECT_EQ(audio.channels, 2u);
            EXPECT_EQ(audio.fileFrames, 3);
            EXPECT_EQ(audio.samples, (std::vector<float>{0.0f, 0.5f, 0.75f}));
        }
    }
}

// A long file is read a chunk at a time, and no further than asked: every frame lands in
// its place across the chunks' seams, whatever the channel count.
TEST(Wav, ReadsAsFarAsAskedAcrossChunks) {
    for (uint16_t channels : {uint16_t{1}, uint16_t{3}}) {
        // Two chunks' worth and 7 more, so that there are seams to cross and a remainder shorter
        // than a chunk at the end.
        const int64_t frames = 2 * kWavReadChunkSamples + 7;
        std::vector<float> interleaved(static_cast<size_t>(frames) * channels);
        for (int64_t i = 0; i < frames; ++i) {
            // The first channel is a ramp from 0 to just below 1, which tells a frame's place; the
            // others hold -1, a value the ramp does not take.
            for (uint16_t c = 0; c < channels; ++c)
                interleaved[static_cast<size_t>(i) * channels + c] =
                    c == 0 ? static_cast<float>(i) / static_cast<float>(frames) : -1.0f;
        }
        const std::string bytes = FloatWav(interleaved, channels, 48000);
        // More than the file has, exactly all of it, just past one chunk, and nothing at all.
        for (int64_t most : {frames + 100, frames, kWavReadChunkSamples + 1, int64_t{0}}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, at most " + std::to_string(most));
            const FirstChannel audio = Read(bytes, most);
            // The file's full length is reported even when fewer frames, or none, were asked for.
            EXPECT_EQ(audio.fileFrames, frames);
            ASSERT_EQ(static_cast<int64_t>(audio.samples.size()), std::min(most, frames));
            for (size_t i = 0; i < audio.samples.size(); ++i) {
                // Exact comparison works because the expected value is computed by the same float
                // division that filled the file.
                if (audio.samples[i] != static_cast<float>(i) / static_cast<float>(frames)) {
                    ADD_FAILURE() << "frame " << i << " reads " << audio.samples[i];
                    // One misplaced frame usually shifts all that follow; stopping at the first
                    // keeps the output readable.
                    break;
                }
            }
        }
    }
}

TEST(Wav, RefusesWhatIsNotSoundWithTheFilesName) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The text without a format chunk is built with its length, 12, since the size field holds
    // zeros at which a C string would stop. Its size of 4 covers "WAVE" alone.
    for (const Case& c : {
             Case{"not RIFF", "OggS and so on"},
             Case{"no format chunk", std::string("RIFF\x04\0\0\0WAVE", 12)},
             Case{"empty", ""},
         }) {
        SCOPED_TRACE(c.name);
        const TemporaryFile file(c.bytes);
        FirstChannel audio;
        std::string error;
        EXPECT_FALSE(ReadFirstChannel(file.path(), 10, &audio, &error));
        EXPECT_NE(error.find(file.path()), std::string::npos) << error;
    }
    FirstChannel audio;
    std::string error;
    EXPECT_FALSE(ReadFirstChannel("/nonexistent/recording.wav", 10, &audio, &error));
    EXPECT_NE(error.find("/nonexistent/recording.wav"), std::string::npos) << error;
}

TEST(Wav, FloatFilesReadBackAndCountTheirSizes) {
    // 1.5 lies above full scale and 3e-9 far below a 24-bit step: in the mono pass both must come
    // back neither clipped nor rounded.
    const std::vector<float> samples = {0.0f, -1.0f, 0.25f, 1.5f, -0.0625f, 3e-9f};
    for (uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
        SCOPED_TRACE(channels);
        const std::string file = FloatWav(samples, channels, 44100);
        // RIFF, the 40-byte extensible record, a fact chunk, the data: as kalvren render
        // lays out its 32-bit files.
        ASSERT_EQ(file.size(), 12 + 8 + 40 + 12 + 8 + 4 * samples.size());
        uint32_t riff, frames;
        std::memcpy(&riff, file.data() + 4, 4);
        // The fact chunk starts at 12 + 8 + 40 = 60, behind the RIFF header and the format chunk,
        // and its count follows 8 bytes of chunk header. Copying it straight into an integer
        // assumes a little-endian host.
        std::memcpy(&frames, file.data() + 12 + 48 + 8, 4);
        EXPECT_EQ(riff, file.size() - 8);
        EXPECT_EQ(file.substr(60, 4), "fact");
        // Frames, not samples: the same six values are 6 frames in mono and 3 in stereo.
        EXPECT_EQ(frames, samples.size() / channels);
        const FirstChannel audio = Read(file);
        EXPECT_EQ(audio.rate, 44100u);
        EXPECT_EQ(audio.channels, channels);
        std::vector<float> first;
        for (size_t i = 0; i < samples.size(); i += channels)
            first.push_back(samples[i]);
        EXPECT_EQ(audio.samples, first);
    }
}

// --- summary.json ---

MeasurementSetup SetupWithCalibration(const std::string& calibration) {
    MeasurementSetup setup;
    setup.settings.seconds = 2.0;
    setup.settings.near = Near::kRight;
    setup.settings.smoothing = 12;
    setup.settings.levelDb = -20.5;
    setup.settings.calibrationFile = calibration;
    // The layout is derived from the settings and has to be built after they are set: 2 seconds at
    // 48000 Hz make the 96000 sweep frames that the summary tests look for. The channel choice is
    // left at its default, both.
    setup.layout = BuildLayout(setup.settings);
    setup.stimulusStart = 1234;
    return setup;
}

TEST(Summary, SettingsReadBackAsWritten) {
    // Each name needs something different from the writer: nothing, plain text, escaped quotes and
    // backslashes, escaped control characters, and UTF-8 beyond ASCII.
    for (const std::string name : {"", "mic.txt", "C:\\cal\\\"umik\" 7001234.txt",
                                   "tab\there,\nnewline\x01", "Mikrofon-Kalibrierung äöü €.txt"}) {
        SCOPED_TRACE(name);
        const MeasurementSetup setup = SetupWithCalibration(name);
        Analysis analysis;
        analysis.ok = true;
        const std::string json = SummaryJson(setup, analysis, Verdict{});
        MeasurementSetup back;
        std::string error;
        ASSERT_TRUE(ParseSummary(json, &back, &error)) << error << "\n" << json;
        EXPECT_EQ(back.settings.calibrationFile, name);
        // Plain equality is fair here, as 2.0 and -20.5 are exact both in binary and in a few
        // decimal digits.
        EXPECT_EQ(back.settings.seconds, 2.0);
        EXPECT_EQ(back.settings.levelDb, -20.5);
        EXPECT_EQ(back.settings.smoothing, 12);
        EXPECT_EQ(back.settings.near, Near::kRight);
        EXPECT_EQ(back.settings.channels, ChannelChoice::kBoth);
        EXPECT_EQ(back.stimulusStart, 1234);
        EXPECT_EQ(back.layout.sweepFrames, setup.layout.sweepFrames);
        EXPECT_EQ(back.layout.totalFrames, setup.layout.totalFrames);
        // An ASSERT, since the loop below indexes both sweeps.
        ASSERT_EQ(back.layout.sweeps.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(back.layout.sweeps[i].channel, setup.layout.sweeps[i].channel);
            EXPECT_EQ(back.layout.sweeps[i].offset, setup.layout.sweeps[i].offset);
        }
    }
    // A name that is not UTF-8 still makes valid JSON, its stray byte replaced.
    MeasurementSetup back;
    std::string error;
    ASSERT_TRUE(ParseSummary(
        SummaryJson(SetupWithCalibration("bad\xFFname"), Analysis{}, Verdict{}), &back, &error))
        << error;
    // The replacement is U+FFFD, three bytes in UTF-8, in the place of the single 0xFF.
    EXPECT_EQ(back.settings.calibrationFile, "bad\xEF\xBF\xBDname");
}

TEST(Summary, RefusesWhatCannotBeAnalysedAgain) {
    Analysis analysis;
    analysis.ok = true;
    const std::string good = SummaryJson(SetupWithCalibration(""), analysis, Verdict{});
    // Returns a copy of the good summary with the first occurrence changed. A pattern that is not
    // found fails the test; otherwise a case would be checked against the unaltered text. The
    // patterns therefore depend on the writer's exact spacing and have to change with it.
    auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // A summary of the first version, written before the gate, is still read.
    MeasurementSetup older;
    std::string olderError;
    std::string first = replaced("\"version\": 2", "\"version\": 1");
    // Starts with the comma that ends the member before it, so cutting this piece out leaves valid
    // JSON.
    const std::string gate = ",\n    \"gate_ms\": null";
    ASSERT_NE(first.find(gate), std::string::npos) << first;
    first.erase(first.find(gate), gate.size());
    EXPECT_TRUE(ParseSummary(first, &older, &olderError)) << olderError << first;
    // An absent gate reads as 0, meaning none.
    EXPECT_EQ(older.settings.gateMs, 0.0);
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    // Apart from the truncated text, each case is valid JSON with one value wrong. 96001 sweep
    // frames contradict 2 s at 48000 Hz, which is 96000. An offset of 20000 starts the second
    // sweep while the first, 96000 frames long, is still playing.
    for (const Case& c : {
             Case{"not JSON", good.substr(0, good.size() / 2), "not valid JSON"},
             Case{"a later version", replaced("\"version\": 2", "\"version\": 3"), "version"},
             Case{"gate too short", replaced("\"gate_ms\": null", "\"gate_ms\": 0.5"), "gate"},
             Case{"rate missing", replaced("\"rate\": 48000,", ""), "\"rate\""},
             Case{"rate fractional", replaced("\"rate\": 48000", "\"rate\": 48000.5"), "\"rate\""},
             Case{"smoothing 1/64", replaced("\"smoothing\": 12", "\"smoothing\": 64"), "1/48"},
             Case{"channel unknown", replaced("\"channel\": \"both\"", "\"channel\": \"centre\""),
                  "\"channel\""},
             Case{"sweep length off",
                  replaced("\"sweep_frames\": 96000", "\"sweep_frames\": 96001"),
                  "\"sweep_frames\""},
             Case{"sweeps overlapping",
                  replaced("\"offset_frames\": 156000", "\"offset_frames\": 20000"),
                  "\"offset_frames\""},
         }) {
        SCOPED_TRACE(c.name);
        MeasurementSetup back;
        std::string error;
        EXPECT_FALSE(ParseSummary(c.text, &back, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// --- the text files ---

// A calibration file's name comes from outside: whatever it holds, the header keeps its
// lines, and every line after it is a point.
TEST(ResponseText, ANameCannotBreakTheHeader) {
    ChannelResult channel;
    channel.heard = true;
    channel.smoothed.frequency = {20.0, 1000.0};
    channel.smoothed.db = {-1.0, 0.5};
    channel.smoothed.phaseDeg = {10.0, -20.0};
    // Writes the response text with the given calibration name and splits it at newlines. A bare
    // carriage return does not split a line here, so it is the comparison with the expected
    // comment line that catches one.
    auto lines = [&channel](const std::string& name) {
        Settings settings;
        settings.calibrationFile = name;
        std::vector<std::string> all;
        std::istringstream text(ResponseText(settings, channel));
        for (std::string line; std::getline(text, line);)
            all.push_back(line);
        return all;
    };
    // The reference: an ordinary name sets how many lines there must be and which of them are
    // comments.
    const std::vector<std::string> plain = lines("mic.txt");
    struct Case {
        const char* name;
        std::string file;
        const char* shown;  // how the name reads in its comment line
    };
    // Unescaped, the first name would add a line that reads as a point at 20 Hz and 99 dB.
    // Backslashes are doubled so that a name holding a backslash and the letter n stays distinct
    // from one holding a newline. Bytes that cannot be shown appear in hex one by one, so U+0085
    // becomes two escapes.
    for (const Case& c : {
             Case{"newline and a data line", "cal\n20 99 0", "cal\\n20 99 0"},
             Case{"carriage return", "cal\r20 99 0", "cal\\r20 99 0"},
             Case{"vertical tab, form feed", "a\vb\fc", "a\\x0bb\\x0cc"},
             Case{"next line (U+0085)", "a\u0085b", "a\\xc2\\x85b"},
             Case{"line separator (U+2028)", "a\u2028b", "a\\xe2\\x80\\xa8b"},
             Case{"a backslash, so no escape can be faked", "C:\\n.txt", "C:\\\\n.txt"},
             Case{"a stray byte", "bad\xFFname", "bad\\xffname"},
             Case{"printable UTF-8 as it is", "Mikrofon äöü €.txt", "Mikrofon äöü €.txt"},
         }) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> got = lines(c.file);
        // Must hold before the loop, which indexes both lists by the same i.
        ASSERT_EQ(got.size(), plain.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i][0] == '*', plain[i][0] == '*') << got[i];
        EXPECT_NE(
            std::find(got.begin(), got.end(), std::string("* Microphone calibration: ") + c.shown),
            got.end());
    }
}

// --- the directory ---

class Directory : public ::testing::Test {
  protected:
    // Built once for all the tests of the suite, which share the results and must not change them.
    // The order is fixed: the sweep and the capture need the setup's layout, and the analysis
    // needs all three.
    static void SetUpTestSuite() {
        // The left speaker heard, the right one off.
        setup_ = new MeasurementSetup(SetupWithCalibration("mic.txt"));
        const std::vector<float> sweep = test::LogSweep(setup_->settings, 0.25);
        test::CaptureSpec spec;
        // The capture places the stimulus where the setup says it starts, and the recording given
        // to Analyze states the same frame; the three have to agree.
        spec.stimulusStart = setup_->stimulusStart;
        spec.right.silent = true;
        spec.noise = 1e-4;
        capture_ = new std::vector<float>(test::Capture(sweep, setup_->layout, spec));
        analysis_ = new Analysis(
            Analyze(setup_->settings, sweep, setup_->layout,
                    Recording{*capture_, setup_->settings.rate, spec.stimulusStart}, nullptr));
        ASSERT_TRUE(analysis_->ok) << analysis_->error;
        ASSERT_TRUE(analysis_->channels[0].heard);
        ASSERT_FALSE(analysis_->channels[1].heard);
    }
    static void TearDownTestSuite() {
        delete setup_;
        delete capture_;
        delete analysis_;
    }

    void SetUp() override {
        // Every test has a parent directory of its own, so it can list what stands beside DIR and
        // find leftovers. DIR itself is named here but not created.
        std::string pattern = (fs::path(::testing::TempDir()) / "measure-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        parent_ = pattern;
        dir_ = (fs::path(parent_) / "living-room").string();
    }
    // Runs after a failed assertion too, and takes whatever the test left under the parent with
    // it.
    void TearDown() override { fs::remove_all(parent_); }

    bool Write(std::string* error, std::string* warning = nullptr) {
        std::string ignored;
        // The empty third member means there is no recording file to keep, so recording.wav is
        // written from the samples. AnalysedAgainKeepsItsRecordingUnchanged passes a path there
        // instead.
        return WriteMeasurement(dir_, *setup_, {*capture_, 1, {}}, *analysis_, error,
                                warning ? warning : &ignored);
    }

    // DIR as an earlier measurement of three files.
    void MakeEarlier() {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        // right.txt is a file the new measurement does not write, its right speaker being silent,
        // so whether it is still there tells whether DIR was replaced.
        for (const char* name : {"summary.json", "recording.wav", "right.txt"})
            std::ofstream(dir_ + "/" + name) << "before";
    }

    std::string Text(const std::string& path) const {
        std::ifstream in(path);
        // A file that cannot be opened reads as empty, which fails any comparison with expected
        // content.
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // One level deep and without order. Links are listed under their own names.
    std::set<std::string> Names(const std::string& dir) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Owned by the suite: allocated in SetUpTestSuite and deleted in TearDownTestSuite.
    static MeasurementSetup* setup_;
    static std::vector<float>* capture_;
    static Analysis* analysis_;
    std::string parent_;
    std::string dir_;
};

MeasurementSetup* Directory::setup_ = nullptr;
std::vector<float>* Directory::capture_ = nullptr;
Analysis* Directory::analysis_ = nullptr;

TEST_F(Directory, HoldsTheHeardChannelsFilesOnly) {
    std::string error;
    ASSERT_TRUE(Write(&error)) << error;
    // Nothing for the right speaker, which was not heard; nothing left beside DIR.
    EXPECT_EQ(Names(dir_),
              (std::set<std::string>{"summary.json", "recording.wav", "left.txt", "left.ir.wav",
                                     "distortion-left.txt", "noise-left.txt"}));
    EXPECT_EQ(Names(parent_), (std::set<std::string>{"living-room"}));

    MeasurementSetup back;
    ASSERT_TRUE(ReadSummary(dir_, &back, &error)) << error;
    EXPECT_EQ(back.stimulusStart, setup_->stimulusStart);
    std::ifstream summary(dir_ + "/summary.json");
    const std::string json((std::istreambuf_iterator<char>(summary)), {});
    // The silent speaker has no files but still has its entry in the summary. The difference
    // between the two sides, checked next, needs both and is null.
    EXPECT_NE(json.find("\"channel\": \"right\", \"heard\": false"), std::string::npos) << json;
    EXPECT_NE(json.find("\"right_minus_left_ms\": null"), std::string::npos);

    FirstChannel recording;
    ASSERT_TRUE(ReadFirstChannel(dir_ + "/recording.wav", INT64_MAX, &recording, &error)) << error;
    // Equal sample for sample, so the recording must be stored without rounding or clipping.
    EXPECT_EQ(recording.samples, *capture_);
    FirstChannel impulse;
    ASSERT_TRUE(ReadFirstChannel(dir_ + "/left.ir.wav", INT64_MAX, &impulse, &error)) << error;
    EXPECT_EQ(impulse.samples, analysis_->channels[0].impulse);

    // The response as text: comment lines, then one "frequency dB phase" line a point.
    std::ifstream text(dir_ + "/left.txt");
    std::string line;
    size_t points = 0;
    while (std::getline(text, line)) {
        if (line.empty() || line[0] == '*')
            continue;
        double hz, db, phase;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf", &hz, &db, &phase), 3) << line;
        // The text holds rounded decimals, hence the tolerance.
        EXPECT_NEAR(hz, analysis_->channels[0].smoothed.frequency[points], 0.001);
        EXPECT_NEAR(db, analysis_->channels[0].smoothed.db[points], 0.001);
        ++points;
    }
    // Catches a text that ends early, which the loop alone would pass.
    EXPECT_EQ(points, analysis_->channels[0].smoothed.frequency.size());
}

TEST_F(Directory, ReplacesAnEarlierMeasurementOnly) {
    std::string error;
    struct Case {
        const char* name;
        std::vector<std::string> present;  // files DIR holds before
        const char* subdirectory;          // and a directory of this name, when not null
        const char* link;                  // and a symbolic link to a file, when not null
        bool replaced;
    };
    for (const Case& c : {
             Case{"an earlier measurement",
                  {"summary.json", "recording.wav", "right.txt"},
                  nullptr,
                  nullptr,
                  true},
             Case{"a directory of other things", {"notes.txt"}, nullptr, nullptr, false},
             Case{"a measurement and other things",
                  {"summary.json", "notes.txt"},
                  nullptr,
                  nullptr,
                  false},
             // Named as a measurement's files are, but not files: replacing would carry
             // the subdirectory along, or remove a link's name only.
             Case{"a measurement with a directory named left.txt",
                  {"summary.json", "recording.wav"},
                  "left.txt",
                  nullptr,
                  false},
             Case{"a measurement with a link named recording.wav",
                  {"summary.json"},
                  nullptr,
                  "recording.wav",
                  false},
         }) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        // Clears the link target a previous case may have left in the parent, which removing DIR
        // does not touch.
        fs::remove_all(parent_ + "/elsewhere.wav");
        fs::create_directory(dir_);
        // Grows with the subdirectory and the link below, until it names everything a refused
        // write has to leave in place.
        std::set<std::string> before(c.present.begin(), c.present.end());
        for (const std::string& name : c.present)
            std::ofstream(dir_ + "/" + name) << "before";
        if (c.subdirectory) {
            fs::create_directory(dir_ + "/" + c.subdirectory);
            std::ofstream(dir_ + "/" + c.subdirectory + "/inside") << "kept";
            before.insert(c.subdirectory);
        }
        if (c.link) {
            std::ofstream(parent_ + "/elsewhere.wav") << "kept";
            fs::create_symlink(parent_ + "/elsewhere.wav", dir_ + "/" + c.link);
            before.insert(c.link);
        }
        EXPECT_EQ(Write(&error), c.replaced);
        if (c.replaced) {
            // right.txt gone and left.txt there together show that the directory was replaced as a
            // whole, not written into.
            EXPECT_EQ(Names(dir_).count("right.txt"), 0u);
            EXPECT_EQ(Names(dir_).count("left.txt"), 1u);
        } else {
            EXPECT_NE(error.find("living-room"), std::string::npos) << error;
            EXPECT_EQ(Names(dir_), before);
            if (c.subdirectory) {
                EXPECT_EQ(Text(dir_ + "/" + c.subdirectory + "/inside"), "kept");
            }
        }
        // After either outcome no working directory may remain beside DIR. The link's target is
        // the test's own and is left out of the comparison.
        std::set<std::string> beside = Names(parent_);
        beside.erase("elsewhere.wav");
        EXPECT_EQ(beside, (std::set<std::string>{"living-room"}));
    }
    // Neither a file nor a symbolic link is taken for a measurement's directory.
    fs::remove_all(dir_);
    std::ofstream(dir_) << "a file";
    EXPECT_FALSE(Write(&error));
    fs::remove(dir_);
    fs::create_directory(parent_ + "/elsewhere");
    // With a summary.json inside, the target could pass for an earlier measurement, so what
    // decides the refusal is that DIR is a link.
    std::ofstream(parent_ + "/elsewhere/summary.json") << "{}";
    fs::create_directory_symlink(parent_ + "/elsewhere", dir_);
    EXPECT_FALSE(Write(&error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_symlink(dir_));
}

// A measurement in a directory this user may not write is not replaced: its files would
// be stranded in a directory that cannot be removed. Run as another user than the
// directory's owner when the tests run as root, whom no mode stops.
TEST_F(Directory, RefusesADirectoryThisUserMayNotWrite) {
    // DIR then loses its write permission while the parent is opened to everyone, so nothing but
    // DIR's own mode stands in the way of replacing it.
    MakeEarlier();
    ::chmod(dir_.c_str(), 0555);
    ::chmod(parent_.c_str(), 0777);
    // Done in a child process because giving up root cannot be undone, and the other tests share
    // this process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kOtherUser = 65534;
        // Groups first and the user last: after setuid the process no longer has the right to
        // change its groups. When not run as root the whole condition is false and the current
        // user serves.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 ||
                                 ::setuid(kOtherUser) != 0))
            _exit(3);
        std::string error;
        const bool wrote = Write(&error);
        // The exit status carries the outcome: 0 refused for the expected reason, 1 written, 2
        // refused otherwise, and 3 above when the user could not be changed. _exit skips the
        // fixture's teardown, which would delete the directories the parent still checks.
        _exit(wrote ? 1 : error.find("may not be written") != std::string::npos ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: replaced, 2: refused for another reason";
    ::chmod(dir_.c_str(), 0755);
    // Write permission is given back first, so that the teardown can empty the directory.
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"summary.json", "recording.wav", "right.txt"}));
    EXPECT_EQ(Names(parent_), (std::set<std::string>{"living-room"}));
}

// The earlier directory's name swapped for a symbolic link to another measurement while
// the new one is written: the swap moves the link, and the earlier files are removed
// from the directory that was checked, never from the one the link leads to.
TEST_F(Directory, ASwapForALinkMeanwhileRemovesNothingElsewhere) {
    MakeEarlier();
    const std::string victim = parent_ + "/victim";
    fs::create_directory(victim);
    for (const char* name : {"summary.json", "recording.wav", "left.txt", "right.txt"})
        std::ofstream(victim + "/" + name) << "victim's";
    const std::string moved = parent_ + "/moved";
    // The hook moves the checked directory away and puts a link to the victim under its name, the
    // state the replacement then meets.
    SetBeforeReplaceHookForTests([this, &victim, &moved] {
        fs::rename(dir_, moved);
        fs::create_directory_symlink(victim, dir_);
    });
    std::string error, warning;
    const bool wrote = Write(&error, &warning);
    // Cleared before the first ASSERT: that may return early, and the hook refers to this test's
    // local variables.
    SetBeforeReplaceHookForTests({});
    ASSERT_TRUE(wrote) << error;
    EXPECT_EQ(Names(victim),
              (std::set<std::string>{"summary.json", "recording.wav", "left.txt", "right.txt"}));
    for (const char* name : {"summary.json", "recording.wav", "left.txt", "right.txt"})
        EXPECT_EQ(Text(victim + "/" + name), "victim's") << name;
    // symlink_status does not follow links, so this holds only if DIR is itself a directory.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir_)));
    EXPECT_EQ(Names(dir_).count("left.txt"), 1u);
    // The checked directory is emptied where it was moved to; the link is left, and said.
    EXPECT_TRUE(Names(moved).empty());
    EXPECT_NE(warning.find("living-room.tmp-"), std::string::npos) << warning;
}

// Earlier files that cannot all be removed (something was put beside them meanwhile)
// leave the new measurement written and a warning naming where they are.
TEST_F(Directory, SaysWhereEarlierFilesWereLeft) {
    MakeEarlier();
    // late.txt appears after the directory was checked, so it is not among the files known to be
    // removable and keeps the directory from being emptied.
    SetBeforeReplaceHookForTests([this] { std::ofstream(dir_ + "/late.txt") << "late"; });
    std::string error, warning;
    const bool wrote = Write(&error, &warning);
    SetBeforeReplaceHookForTests({});
    ASSERT_TRUE(wrote) << error;
    EXPECT_EQ(Names(dir_).count("left.txt"), 1u);
    std::string left;
    // Picks the one name beside DIR. With nothing there it stays empty and the prefix check below
    // fails.
    for (const std::string& name : Names(parent_)) {
        if (name != "living-room")
            left = name;
    }
    ASSERT_EQ(left.rfind("living-room.tmp-", 0), 0u) << left;
    // The three files known from before are removed, and the unexpected one is kept.
    EXPECT_EQ(Names(parent_ + "/" + left), (std::set<std::string>{"late.txt"}));
    EXPECT_NE(warning.find(parent_ + "/" + left), std::string::npos) << warning;
    EXPECT_EQ(Text(dir_ + "/summary.json").find("before"), std::string::npos);
}

// Analysed again, a measurement keeps the recording it was analysed from byte for byte (a
// 16-bit stereo file from another program stays one), and no more of it is read than
// the analysis can use, however long it runs on. The file is hard-linked where it lies,
// copied from another file system.
TEST_F(Directory, AnalysedAgainKeepsItsRecordingUnchanged) {
    const Form stereo16{"16-bit stereo", 1, 0, 16, 2};
    std::vector<double> frames;
    // The capture goes to the first channel and a constant 0.5 to the second, which the reader
    // does not return.
    for (float v : *capture_) {
        frames.push_back(v);
        frames.push_back(0.5);
    }
    // Half a minute more of something else.
    frames.resize(frames.size() + 2 * 30 * 48000, 0.25);
    // With the extra chunk and 16-bit stereo samples the file differs from anything written from
    // the float samples, so equal bytes later mean the file itself was kept.
    const std::string bytes = MakeWav(stereo16, frames, true);
    struct Case {
        const char* name;
        std::string from;  // where the recording kept is taken from; empty: the directory
    };
    std::vector<Case> cases = {{"where it lies", ""}};
    struct stat here, shm;
    // Hard links cannot cross file systems, so /dev/shm serves for the copying case, and is tried
    // only where it is on another device than the tests' directory.
    if (::stat(::testing::TempDir().c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 &&
        here.st_dev != shm.st_dev)
        cases.push_back({"from another file system", "/dev/shm/measure-files-recording.wav"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error, warning;
        ASSERT_TRUE(Write(&error)) << error;
        // Puts the other program's file in the place of the recording just written.
        fs::remove(dir_ + "/recording.wav");
        std::ofstream(dir_ + "/recording.wav", std::ios::binary) << bytes;
        const std::string recording = c.from.empty() ? dir_ + "/recording.wav" : c.from;
        if (!c.from.empty())
            std::ofstream(recording, std::ios::binary) << bytes;
        struct stat before;
        ASSERT_EQ(::stat(recording.c_str(), &before), 0);

        SessionResult result = Reanalyze(dir_, 3, "", nullptr);
        ASSERT_EQ(result.status, SessionStatus::kDone) << result.error;
        // The half minute at the end is not read: the length is what the setup calls for, not the
        // file's.
        EXPECT_EQ(static_cast<int64_t>(result.recording.size()), ReanalysisFrames(result.setup));
        ASSERT_EQ(result.analysis.channels.size(), 2u);
        EXPECT_TRUE(result.analysis.channels[0].heard);
        EXPECT_FALSE(result.analysis.channels[1].heard);
        // Points the write at the copy outside DIR; the analysis itself was made from the file in
        // DIR.
        if (!c.from.empty())
            result.recordingFile = c.from;
        ASSERT_TRUE(WriteMeasurement(dir_, result.setup,
                                     {result.recording, 1, result.recordingFile}, result.analysis,
                                     &error, &warning))
            << error;
        EXPECT_EQ(warning, "");
        EXPECT_EQ(Text(dir_ + "/recording.wav"), bytes);
        struct stat after;
        ASSERT_EQ(::stat((dir_ + "/recording.wav").c_str(), &after), 0);
        // The same inode shows the file was linked, another that it was copied. Which one is
        // expected depends on where it came from.
        EXPECT_EQ(after.st_ino == before.st_ino, c.from.empty());
        // The smoothing of 3 passed to Reanalyze replaces the 12 the summary held.
        EXPECT_NE(Text(dir_ + "/summary.json").find("\"smoothing\": 3"), std::string::npos);
        // This file lies outside the parent directory, so the teardown would not remove it.
        if (!c.from.empty())
            fs::remove(c.from);
    }
}

// What is checked before a sweep is played: what WriteMeasurement would refuse, and a
// directory whose parent cannot take the new one beside it.
TEST_F(Directory, TargetCheckedBeforePlaying) {
    struct Case {
        const char* name;
        // Prepares the file system for the case and is called with DIR, whichever target is then
        // checked.
        std::function<void(const std::string& dir)> make;
        std::string target;  // empty: DIR
        const char* reason;  // empty: accepted
    };
    const std::string plain = parent_ + "/plain";
    for (const Case& c : {
             Case{"absent", [](const std::string&) {}, "", ""},
             Case{"empty", [](const std::string& d) { fs::create_directory(d); }, "", ""},
             Case{"an earlier measurement", [this](const std::string&) { MakeEarlier(); }, "", ""},
             Case{"in a directory that does not exist", [](const std::string&) {},
                  parent_ + "/absent/m", "No such file"},
             Case{"in a plain file", [&plain](const std::string&) { std::ofstream(plain) << "x"; },
                  plain + "/m", "not a directory"},
             Case{"a plain file", [](const std::string& d) { std::ofstream(d) << "x"; }, "",
                  "not a directory"},
             Case{"a directory of other things",
                  [](const std::string& d) {
                      fs::create_directory(d);
                      std::ofstream(d + "/notes.txt") << "x";
                  },
                  "", "summary.json"},
             Case{"the current directory", [](const std::string&) {}, ".", "name a new directory"},
         }) {
        SCOPED_TRACE(c.name);
        // Each case starts with neither DIR nor the plain file, so "absent" holds and no case sees
        // what another made.
        fs::remove_all(dir_);
        fs::remove_all(plain);
        c.make(dir_);
        // An empty string means the target is accepted; otherwise it is the message.
        const std::string error = CheckTarget(c.target.empty() ? dir_ : c.target);
        if (std::string(c.reason).empty()) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
}

// A dated directory is new each time, made with the measurements directory above it: two
// measurements of the same second never share one.
TEST_F(Directory, DatedDirectoriesAreNewEachTime) {
    const std::string root = parent_ + "/data/corvane-speaker-tool/measurements";
    // The root takes the place of the file name in the history file's path. Neither it nor the
    // directories above it exist yet, so the first call below has to make them.
    EXPECT_EQ(MeasurementsRoot(parent_ + "/data/corvane-speaker-tool/history.sqlite3"), root);
    EXPECT_EQ(MeasurementsRoot(""), "");
    // One fixed time for all three calls makes their names collide: the first gets the bare name,
    // the next ones "-2" and "-3".
    const std::time_t when = 1797000000;
    std::string error;
    std::set<std::string> made;
    for (int i = 0; i < 3; ++i) {
        const std::string dir = NewDatedDirectory(root, when, &error);
        ASSERT_NE(dir, "") << error;
        EXPECT_TRUE(fs::is_empty(dir));
        made.insert(fs::path(dir).filename().string());
    }
    const std::string name = DatedName(when);
    EXPECT_EQ(made, (std::set<std::string>{name, name + "-2", name + "-3"}));
    // The length alone is compared, 10 + 1 + 8 = 19 characters.
    EXPECT_EQ(name.size(), std::string("2026-12-18_14-03-07").size()) << name;
    // A measurement takes the empty directory made for it.
    EXPECT_TRUE(WriteMeasurement(root + "/" + name, *setup_, {*capture_, 1, {}}, *analysis_, &error,
                                 &error))
        << error;
    EXPECT_EQ(Names(root + "/" + name).count("summary.json"), 1u);
    // Without a root there is nowhere to put the directory, and the empty result says so.
    EXPECT_EQ(NewDatedDirectory("", when, &error), "");
}

// A write that fails midway (the file size limit stops recording.wav, the last and largest
// file) leaves DIR as it was, absent or the earlier measurement, and nothing beside it.
TEST_F(Directory, FailureMidwayLeavesNothing) {
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier measurement" : "new directory");
        fs::remove_all(dir_);
        if (earlier) {
            fs::create_directory(dir_);
            std::ofstream(dir_ + "/summary.json") << "earlier";
        }
        // The limit and the ignored signal belong to the whole process, so they are set in a child
        // that ends with this write.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // By default the signal for exceeding the limit kills the process; ignored, it lets
            // the write return an error that the code under test can handle.
            std::signal(SIGXFSZ, SIG_IGN);
            // 256 KiB hold 65536 float samples, while the second sweep alone begins at frame
            // 156000, so the recording cannot fit.
            const rlimit limit{256 * 1024, 256 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::string error;
            const bool wrote = Write(&error);
            // Success for the child is a write that failed and whose message names recording.wav;
            // a failure on an earlier file counts as wrong.
            _exit(!wrote && error.find("recording.wav") != std::string::npos ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail on recording.wav";
        EXPECT_EQ(Names(parent_),
                  earlier ? std::set<std::string>{"living-room"} : std::set<std::string>{});
        if (earlier) {
            std::ifstream summary(dir_ + "/summary.json");
            std::string content;
            // Reads a single word, which is all the earlier file holds.
            summary >> content;
            EXPECT_EQ(content, "earlier");
        }
    }
}

}  // namespace
}  // namespace measure
