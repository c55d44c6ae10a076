// kalvren measure through a room stand-in on a private PipeWire stack: a sink whose two
// channels go through known filters, delays, an inverter or a harmonic generator into a
// null sink, whose monitor is the microphone. The measurement must find what the room
// does, to the figures the analysis promises.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "cli_support.h"
#include "measured_rooms.h"
#include "pipewire_server.h"
#include "room_standin.h"

namespace {

using clitest::RunKalvren;
using testfx::ReadFile;
using testfx::RoomChannel;
using testfx::TempDir;

constexpr double kRate = 48000;

// Rows of a measurement's text file: the numbers of each line that is not a comment.
std::vector<std::vector<double>> Rows(const std::string& path) {
    std::vector<std::vector<double>> rows;
    std::istringstream lines(ReadFile(path));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '*')
            continue;
        std::istringstream fields(line);
        std::vector<double> row;
        for (std::string field; fields >> field;)
            row.push_back(field == "-" ? NAN : std::stod(field));
        rows.push_back(row);
    }
    return rows;
}

// A value of summary.json, as its text: "key": value.
std::string Field(const std::string& json, const std::string& key, size_t from = 0) {
    const size_t at = json.find("\"" + key + "\":", from);
    if (at == std::string::npos)
        return "";
    size_t start = json.find_first_not_of(' ', at + key.size() + 3);
    size_t end = json.find_first_of(",}\n", start);
    return json.substr(start, end - start);
}

class MeasureInRoom : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testfx::PipeWireServer::Installed())
            GTEST_SKIP() << "pipewire is not installed";
        ASSERT_EQ(server_.Start(), "");
    }

    // Runs kalvren measure through a room of `left` and `right` into dir/m.
    clitest::Outcome Measure(const RoomChannel& left, const RoomChannel& right,
                             std::vector<std::string> extra = {}) {
        room_ = std::make_unique<testfx::RoomStandIn>(server_, left, right);
        const std::string error = room_->Start();
        EXPECT_EQ(error, "");
        std::vector<std::string> args{
            "measure",         "--out",     dir_ / "m", "--device",    "room", "--input",
            "corvane.monitor", "--seconds", "3",        "--smoothing", "1/48"};
        args.insert(args.end(), extra.begin(), extra.end());
        testfx::EnvOverrides env = server_.Env();
        env["XDG_DATA_HOME"] = dir_ / "data";
        return RunKalvren(args, env, std::chrono::seconds(60));
    }

    std::string Out(const std::string& name) const { return dir_ / ("m/" + name); }

    testfx::PipeWireServer server_;
    std::unique_ptr<testfx::RoomStandIn> room_;
    TempDir dir_;
};

// Each channel's filter comes back as its analytic response within 0.5 dB over 30 Hz to
// 16 kHz (after the one offset of the whole chain's level), the right channel's delay as
// the difference of arrivals within 0.05 ms, and its inversion as opposite polarity.
TEST_F(MeasureInRoom, FindsEachChannelsFilterDelayAndPolarity) {
    RoomChannel left;
    left.peakHz = 1000;
    left.peakQ = 1.4;
    left.peakDb = 6;
    RoomChannel right;
    right.peakHz = 300;
    right.peakQ = 2;
    right.peakDb = -6;
    right.delaySeconds = 0.001;
    right.invert = true;
    const auto outcome = Measure(left, right);
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    const std::string summary = ReadFile(Out("summary.json"));
    EXPECT_NEAR(std::stod(Field(summary, "right_minus_left_ms")), 1.0, 0.05) << summary;
    EXPECT_EQ(Field(summary, "right_polarity_vs_left"), "\"opposite\"") << summary;
    for (const auto& [file, channel] :
         std::map<std::string, RoomChannel>{{"left.txt", left}, {"right.txt", right}}) {
        SCOPED_TRACE(file);
        const auto rows = Rows(Out(file));
        ASSERT_FALSE(rows.empty());
        double offset = 0;
        int n = 0;
        for (const auto& row : rows) {
            if (row[0] >= 30 && row[0] <= 16000) {
                offset += row[1] - testfx::PeakingDb(channel, row[0], kRate);
                ++n;
            }
        }
        offset /= n;
        double worst = 0;
        for (const auto& row : rows) {
            if (row[0] >= 30 && row[0] <= 16000)
                worst = std::max(
                    worst, std::fabs(row[1] - offset - testfx::PeakingDb(channel, row[0], kRate)));
        }
        EXPECT_LT(worst, 0.5);
    }
    // The verdict lines come last.
    EXPECT_NE(outcome.output.rfind("opposite"), std::string::npos) << outcome.output;
}

// A harmonic generator's 2nd harmonic comes back at its analytic level within 2 dB: a
// sine of amplitude A (the sweep's peak, -18 dBFS) gets a 2nd harmonic of weight x A^2.
TEST_F(MeasureInRoom, FindsAKnownHarmonic) {
    RoomChannel left;
    left.second = 0.5;
    const auto outcome = Measure(left, {}, {"--channel", "left"});
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    const double amplitude = std::pow(10.0, -18.0 / 20.0);
    const double expectedDb = 20.0 * std::log10(0.5 * amplitude);
    const auto rows = Rows(Out("distortion-left.txt"));
    int checked = 0;
    for (const auto& row : rows) {
        if (row[0] < 200 || row[0] > 5000 || std::isnan(row[1]))
            continue;
        EXPECT_NEAR(20.0 * std::log10(row[1] / 100.0), expectedDb, 2.0) << row[0] << " Hz";
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

// A channel the room silences is not heard: the status is 1, the verdict says so, and no
// response is written for it; a plain loop measures flat within 0.2 dB.
TEST_F(MeasureInRoom, ASilentChannelIsNotHeardAndAPlainLoopIsFlat) {
    RoomChannel silent;
    silent.silent = true;
    const auto outcome = Measure({}, silent);
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("not heard"), std::string::npos) << outcome.output;
    EXPECT_TRUE(std::filesystem::exists(Out("left.txt")));
    EXPECT_FALSE(std::filesystem::exists(Out("right.txt")));
    const std::string summary = ReadFile(Out("summary.json"));
    EXPECT_NE(summary.find("\"heard\": false"), std::string::npos) << summary;
    const auto rows = Rows(Out("left.txt"));
    double low = 1e9, high = -1e9;
    for (const auto& row : rows) {
        if (row[0] >= 30 && row[0] <= 16000) {
            low = std::min(low, row[1]);
            high = std::max(high, row[1]);
        }
    }
    EXPECT_LT(high - low, 0.4);  // within +-0.2 dB of its middle
}

// An input that is not there: status 1, naming it and ALSA's reason; nothing written.
TEST_F(MeasureInRoom, AnAbsentInputSaysWhichAndWhy) {
    testfx::EnvOverrides env = server_.Env();
    env["XDG_DATA_HOME"] = dir_ / "data";
    const auto outcome = RunKalvren({"measure", "--out", dir_ / "m", "--input", "no_such_mic"}, env,
                                    std::chrono::seconds(30));
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("no_such_mic"), std::string::npos) << outcome.output;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "m"));
}

// Ctrl-C while the sweep plays stops the sound at once and leaves no directory, not even
// a partial one; a malformed calibration file is a usage error naming its line.
TEST_F(MeasureInRoom, AStopLeavesNothingAndABadCalibrationFileNamesItsLine) {
    room_ = std::make_unique<testfx::RoomStandIn>(server_, RoomChannel{}, RoomChannel{});
    ASSERT_EQ(room_->Start(), "");
    testfx::EnvOverrides env = server_.Env();
    env["XDG_DATA_HOME"] = dir_ / "data";
    testfx::Process run({KALVREN_CLI_PATH, "measure", "--out", dir_ / "m", "--device", "room",
                         "--input", "corvane.monitor"},
                        env, dir_ / "output");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(run.Running()) << ReadFile(dir_ / "output");
    const auto sent = std::chrono::steady_clock::now();
    run.Signal(SIGINT);
    const int status = run.Wait(std::chrono::seconds(10));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(500));
    ASSERT_TRUE(status != -1 && WIFEXITED(status));
    EXPECT_EQ(128 + SIGINT, WEXITSTATUS(status));
    EXPECT_NE(ReadFile(dir_ / "output").find("measure stopped; nothing written"),
              std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_NE(entry.path().filename().string().rfind("m", 0), 0u) << entry.path();

    testfx::WriteFile(dir_ / "cal.txt", "\"Sens Factor =-1.2dB\"\n20 -1.3\n1000 x\n");
    const auto outcome =
        RunKalvren({"measure", "--out", dir_ / "m", "--mic-cal", dir_ / "cal.txt"}, env);
    EXPECT_EQ(outcome.status, 2) << outcome.output;
    EXPECT_NE(outcome.output.find("line 3"), std::string::npos) << outcome.output;
}

// Someone takes the directory while the sweep plays (another measurement making it, a
// directory of their own): the sweep is not thrown away but kept under a dated name in
// the measurements directory, which stderr names, and theirs is left as it is.
TEST_F(MeasureInRoom, ADirectoryTakenMeanwhileKeepsTheMeasurementElsewhere) {
    room_ = std::make_unique<testfx::RoomStandIn>(server_, RoomChannel{}, RoomChannel{});
    ASSERT_EQ(room_->Start(), "");
    testfx::EnvOverrides env = server_.Env();
    env["XDG_DATA_HOME"] = dir_ / "data";
    testfx::Process run({KALVREN_CLI_PATH, "measure", "--out", dir_ / "m", "--device", "room",
                         "--input", "corvane.monitor", "--seconds", "3"},
                        env, dir_ / "output");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(run.Running()) << ReadFile(dir_ / "output");
    std::filesystem::create_directory(dir_ / "m");
    testfx::WriteFile(dir_ / "m/notes.txt", "theirs");
    const int status = run.Wait(std::chrono::seconds(60));
    const std::string output = ReadFile(dir_ / "output");
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    EXPECT_EQ(ReadFile(dir_ / "m/notes.txt"), "theirs");
    const std::filesystem::path root = dir_ / "data/corvane-speaker-tool/measurements";
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u) << output;
    EXPECT_TRUE(std::filesystem::exists(kept[0] / "summary.json"));
    EXPECT_TRUE(std::filesystem::exists(kept[0] / "recording.wav"));
    EXPECT_NE(output.find("kept in '" + kept[0].string() + "'"), std::string::npos) << output;
    EXPECT_NE(output.find(dir_ / "m" + " exists"), std::string::npos) << output;
}

// The history knows a measurement by its folder's absolute path, whatever folder the tool
// ran in, and analysing it again updates that one row: it keeps the output and input it
// was measured with, never the default of the moment.
TEST_F(MeasureInRoom, AnalysingAgainUpdatesTheFoldersOneRow) {
    room_ = std::make_unique<testfx::RoomStandIn>(server_, RoomChannel{}, RoomChannel{});
    ASSERT_EQ(room_->Start(), "");
    testfx::EnvOverrides env = server_.Env();
    env["XDG_DATA_HOME"] = dir_ / "data";
    std::filesystem::create_directory(dir_ / "work");
    testfx::Process run(
        {"sh", "-c", "cd \"$0\" && exec \"$@\"", dir_ / "work", KALVREN_CLI_PATH, "measure",
         "--out", "rel1", "--device", "room", "--input", "corvane.monitor", "--seconds", "2"},
        env, dir_ / "output");
    const int status = run.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << ReadFile(dir_ / "output");
    const std::string folder = std::filesystem::canonical(dir_ / "work/rel1").string();
    for (const char* smoothing : {"1/3", "1/12"}) {
        const auto again = RunKalvren(
            {"measure", "--reanalyze", dir_ / "work/rel1", "--smoothing", smoothing}, env);
        ASSERT_EQ(again.status, 0) << again.output;
    }
    const auto history = RunKalvren({"history", "--json"}, env);
    ASSERT_EQ(history.status, 0) << history.output;
    const std::string json = history.output;
    const size_t measurements = json.find("\"measurements\"");
    ASSERT_NE(measurements, std::string::npos) << json;
    EXPECT_EQ(json.find("\"id\": ", json.find("\"id\": ", measurements) + 1), std::string::npos)
        << "more than one row: " << json;
    EXPECT_EQ(Field(json, "output", measurements), "\"room\"") << json;
    EXPECT_EQ(Field(json, "input", measurements), "\"corvane.monitor\"") << json;
    EXPECT_EQ(Field(json, "directory", measurements), "\"" + folder + "\"") << json;
    EXPECT_EQ(Field(json, "smoothing", measurements), "12") << json;
}

// Writes `samples` as a mono 32-bit float WAV file at `rate`, for the room's convolver.
void WriteImpulse(const std::string& path, const std::vector<double>& samples, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_double(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

// Through a hall's measured response on the real stack: the left speaker stands near a
// corner whose reflection, 6 ms after its direct sound, is louder than it; the right one
// is 0.6 ms further and wired the other way round. The verdict times the direct sounds,
// says that a reflection is louder, and tells the polarity from the direct sounds alone.
TEST_F(MeasureInRoom, TimesTheDirectSoundsInAMeasuredHall) {
    const measure::test::MeasuredResponse hall = measure::test::ReadMeasured("greathall.wav");
    if (hall.samples.empty())
        GTEST_SKIP() << "greathall.wav is not in " << measure::test::TestDataDir()
                     << " (scripts/deps.sh --tests puts it there)";
    ASSERT_EQ(hall.rate, kRate);
    const auto frames = [](double ms) {
        return static_cast<size_t>(std::llround(ms * kRate / 1000));
    };
    // A tenth of the file's gain keeps the sweep through the hall's long sum below full
    // scale.
    constexpr double kGain = 0.1;
    std::vector<double> left(hall.samples.size() + frames(6.0), 0.0);
    for (size_t i = 0; i < hall.samples.size(); ++i) {
        left[i] += kGain * hall.samples[i];
        left[i + frames(6.0)] += 2.5 * kGain * hall.samples[i];
    }
    std::vector<double> right(frames(0.6), 0.0);
    for (double v : hall.samples)
        right.push_back(-kGain * v);
    RoomChannel l, r;
    l.impulse = dir_ / "left-ir.wav";
    r.impulse = dir_ / "right-ir.wav";
    WriteImpulse(l.impulse, left, hall.rate);
    WriteImpulse(r.impulse, right, hall.rate);
    const auto outcome = Measure(l, r);
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    const std::string summary = ReadFile(Out("summary.json"));
    EXPECT_NEAR(std::stod(Field(summary, "right_minus_left_ms")), 0.6, 0.05) << summary;
    EXPECT_EQ(Field(summary, "right_polarity_vs_left"), "\"opposite\"") << summary;
    EXPECT_GE(std::stod(Field(summary, "right_polarity_confidence")), 0.6) << summary;
    EXPECT_NE(outcome.output.find("Left: a reflection "), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("is louder than it"), std::string::npos) << outcome.output;
}

// A directory that cannot take the measurement is refused before the sweep is played,
// before even the input is looked for.
TEST(MeasureTarget, RefusedBeforeTheSweep) {
    TempDir dir;
    testfx::WriteFile(dir / "plain", "a file");
    std::filesystem::create_directory(dir / "theirs");
    testfx::WriteFile(dir / "theirs/notes.txt", "theirs");
    struct Case {
        std::string out;
        const char* reason;
    };
    for (const Case& c : {
             Case{"/nonexistent/x", "No such file"},
             Case{dir / "plain", "not a directory"},
             Case{dir / "plain/m", "not a directory"},
             Case{dir / "theirs", "summary.json"},
         }) {
        SCOPED_TRACE(c.out);
        const auto outcome =
            RunKalvren({"measure", "--out", c.out, "--input", "no_such_mic"},
                       {{"XDG_DATA_HOME", dir / "data"}}, std::chrono::seconds(20));
        EXPECT_EQ(outcome.status, 1) << outcome.output;
        EXPECT_NE(outcome.output.find(c.reason), std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.find("Measuring"), std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.find("no_such_mic"), std::string::npos) << outcome.output;
    }
    EXPECT_EQ(ReadFile(dir / "theirs/notes.txt"), "theirs");
    EXPECT_FALSE(std::filesystem::exists(dir / "data"));
}

}  // namespace
