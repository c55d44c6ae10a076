// Microphone calibration files: the variants makers ship, the faults reported by line,
// and the correction applied to a measured response.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis.h"
#include "calibration.h"
#include "measured_rooms.h"
#include "numbers.h"
#include "synthetic.h"

namespace measure {
namespace {

// One file text and what parsing it must yield. The three vectors run in parallel, one entry a
// data line that is kept; headers, comments and a line at 0 Hz have no entry. An empty phase
// stands for a file of two columns.
struct ValidCase {
    const char* name;
    std::string text;
    std::vector<double> frequency, db, phase;
};

TEST(Calibration, ReadsTheCommonVariants) {
    const std::vector<ValidCase> cases = {
        {"spaces", "20 -1.5\n1000 0\n20000 2.25\n", {20, 1000, 20000}, {-1.5, 0, 2.25}, {}},
        {"maker's header",
         "\"Sens Factor =-1.31dB, AGain =18dB, SERNO: 7001234\"\n10.054\t-2.1\n20\t-0.9\n",
         {10.054, 20},
         {-2.1, -0.9},
         {}},
        {"column header and commas",
         "Freq(Hz),dB\n100,0.5\n200,+0.25\n",
         {100, 200},
         {0.5, 0.25},
         {}},
        {"tabs, comments, blank lines and CRLF",
         "* made by hand\r\n# another\r\n\r\n; and another\r\n50\t1\r\n\t 60 \t 2 \r\n",
         {50, 60},
         {1, 2},
         {}},
        {"phase column", "20 -1 5.5\n40 -0.5 -3\n", {20, 40}, {-1, -0.5}, {5.5, -3}},
        {"a first point at 0 Hz, levels at the bound",
         "0 -3.1\n20 -60\n40 60\n",
         {20, 40},
         {-60, 60},
         {}},
        {"byte-order mark, exponents, no final newline",
         "\xEF\xBB\xBF"
         "1e2 -1E-1\n2.5e3 0",
         {100, 2500},
         {-0.1, 0},
         {}},
    };
    for (const ValidCase& c : cases) {
        SCOPED_TRACE(c.name);
        Calibration cal;
        CalibrationError error;
        // An ASSERT leaves the whole test, so a variant that does not parse also keeps the later
        // ones from running; the trace above names it.
        ASSERT_TRUE(ParseCalibration(c.text, &cal, &error)) << error.line << ": " << error.reason;
        // Compared exactly, not within a tolerance: the text must round to the same double as the
        // literal here, so "-1E-1" has to give precisely -0.1.
        EXPECT_EQ(cal.frequency, c.frequency);
        EXPECT_EQ(cal.db, c.db);
        // For the two-column files this demands an empty phase vector, not one filled with zeros.
        EXPECT_EQ(cal.phaseDeg, c.phase);
    }
}

// The sensitivity a maker states is kept, as written, in both common forms.
TEST(Calibration, KeepsTheSensitivityTheHeaderStates) {
    struct Case {
        const char* name;
        const char* text;
        // No value means the header states none, which must stay distinct from a stated 0 dB.
        std::optional<double> sensitivity;
    } const cases[] = {
        {"a USB microphone's header", "\"Sens Factor =-1.378dB, SERNO: 7001234\"\n20 -1\n", -1.378},
        {"a USB microphone's 1 kHz line", "*1000Hz\t-40.3\n20 -1\n1000 0\n", -40.3},
        {"none stated", "\"SERNO: 7001234\"\n20 -1\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calibration cal;
        CalibrationError error;
        ASSERT_TRUE(ParseCalibration(c.text, &cal, &error)) << error.line << ": " << error.reason;
        EXPECT_EQ(cal.sensitivityDb, c.sensitivity);
    }
}

// The measurement microphones' files Debian's drc package ships: each is read whole, its
// 0 Hz line skipped, from 20 Hz on.
TEST(Calibration, ReadsTheFilesDebianShips) {
    for (const char* name : {"ecm8000.txt", "wm-60a.txt", "wm-61a.txt"}) {
        SCOPED_TRACE(name);
        const std::string path = test::TestDataDir() + "/" + name;
        Calibration cal;
        CalibrationError error;
        // The skip returns from the test, so one absent file also leaves those after it in the
        // list unread; those before it have been checked by then.
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << path << " is not there (scripts/deps.sh --tests puts it there)";
        ASSERT_TRUE(LoadCalibration(path, &cal, &error)) << error.line << ": " << error.reason;
        // Must be an ASSERT: front() and back() below are undefined on an empty vector.
        ASSERT_GT(cal.frequency.size(), 3u);
        EXPECT_GT(cal.frequency.front(), 0.0);
        EXPECT_GE(cal.frequency.back(), 20000.0);
    }
}

TEST(Calibration, NamesTheLineAndTheFault) {
    struct Case {
        const char* name;
        const char* text;
        int line;
        const char* reason;
    };
    // Commas separate fields just as spaces do, so "20,5 -1,2" reads as 20, 5, -1 and 2: four
    // fields, refused, rather than a point at 20.5 Hz.
    for (const Case& c : {
             Case{"a word in the data", "20 0\n30 O.5\n", 2, "not a number: \"O.5\""},
             Case{"a second header", "Freq dB\n20 0\nFreq dB\n", 3, "not a number: \"Freq\""},
             Case{"one column", "* x\n20 0\n\n40\n", 4, "expected a frequency and a level"},
             Case{"four columns", "20 0 0 0\n", 1, "found 4 fields"},
             Case{"columns change", "20 0 1\n40 0\n", 2, "2 columns where the lines before have 3"},
             Case{"falling frequencies", "20 0\n1000 0\n500 0\n", 3, "must rise"},
             Case{"repeated frequency", "20 0\n20 1\n", 2, "must rise"},
             Case{"zero frequency past the first point", "20 0\n0 0\n", 2, "above 0 Hz"},
             Case{"negative frequency", "-5 0\n20 0\n", 1, "above 0 Hz"},
             Case{"level far beyond any microphone", "2.5 383999\n1000 1\n", 1,
                  "the level 383999 dB is out of range"},
             Case{"level just beyond the bound", "20 0\n40 -60.5\n", 2, "out of range"},
             Case{"phase beyond ten turns", "20 0 0\n40 0 4000\n", 2,
                  "the phase 4000 degrees is out of range"},
             Case{"not finite", "20 0\n40 inf\n", 2, "not a number"},
             Case{"decimal commas split fields", "20,5 -1,2\n", 1, "found 4 fields"},
             Case{"nothing but comments", "* only\n# comments\n", 0, "no line of frequency"},
             Case{"empty", "", 0, "no line of frequency"},
         }) {
        SCOPED_TRACE(c.name);
        Calibration cal;
        CalibrationError error;
        EXPECT_FALSE(ParseCalibration(c.text, &cal, &error));
        EXPECT_EQ(error.line, c.line);
        EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
    }
}

TEST(Calibration, LoadReportsAFileItCannotRead) {
    Calibration cal;
    CalibrationError error;
    EXPECT_FALSE(LoadCalibration("/nonexistent/mic.txt", &cal, &error));
    EXPECT_EQ(error.line, 0);
    EXPECT_NE(error.reason.find("No such file"), std::string::npos) << error.reason;
}

TEST(Calibration, InterpolatesInLogFrequencyAndHoldsTheEnds) {
    Calibration cal;
    CalibrationError error;
    ASSERT_TRUE(ParseCalibration("100 0 0\n10000 6 -90\n", &cal, &error));
    struct Case {
        double hz, db, phase;
    };
    // 1000 Hz is halfway from 100 to 10000 in log frequency, hence 6 / 2 = 3 dB and -90 / 2 = -45
    // degrees; linear interpolation would give about 0.55 dB. 100 times the root of 10, about 316
    // Hz, is a quarter of the way: 1.5 dB and -22.5 degrees. 20 and 20000 Hz lie outside and take
    // the nearest point's values.
    for (const Case& c : {Case{1000, 3, -45}, Case{100 * std::pow(10.0, 0.5), 1.5, -22.5},
                          Case{20, 0, 0}, Case{20000, 6, -90}}) {
        SCOPED_TRACE(c.hz);
        EXPECT_NEAR(CalibrationDb(cal, c.hz), c.db, 1e-9);
        EXPECT_NEAR(CalibrationPhaseDeg(cal, c.hz), c.phase, 1e-9);
    }
}

// One capture analysed with and without a file of a microphone rising 6 dB from 100 Hz
// to 10 kHz: the two responses differ by the file's correction, interpolated between its
// points.
TEST(Calibration, DividesTheMicrophoneOutOfTheResponse) {
    Settings s;
    s.seconds = 2.0;
    s.channels = ChannelChoice::kLeft;
    const StimulusLayout layout = BuildLayout(s);
    const std::vector<float> sweep = test::LogSweep(s, 0.25);
    test::CaptureSpec spec;
    spec.left.delay = 100;
    std::string file = "* rising microphone\n";
    for (double hz : {20, 100, 300, 1000, 3000, 10000, 20000}) {
        // 3 dB a decade from 100 Hz: about 1.43 at 300, 3 at 1000, 6 at 10000, and flat outside.
        // The points lie on a straight line in log frequency, so interpolating between them adds
        // no error of its own.
        const double db = hz <= 100 ? 0 : hz >= 10000 ? 6 : 3.0 * std::log10(hz / 100.0);
        file += std::to_string(hz) + " " + std::to_string(db) + "\n";
    }
    Calibration cal;
    CalibrationError error;
    ASSERT_TRUE(ParseCalibration(file, &cal, &error));
    // Both analyses take this one capture, so whatever the synthetic room and sweep do to the
    // response cancels in the difference.
    const std::vector<float> capture = test::Capture(sweep, layout, spec);
    const Recording recording{capture, s.rate, 0};
    const Analysis plain = Analyze(s, sweep, layout, recording, nullptr);
    const Analysis corrected = Analyze(s, sweep, layout, recording, &cal);
    ASSERT_TRUE(plain.ok && corrected.ok);
    const Response& a = plain.channels[0].response;
    const Response& b = corrected.channels[0].response;
    for (size_t i = 0; i < a.frequency.size(); i += 24) {
        const double hz = a.frequency[i];
        // The range still takes in both flat ends of the correction, 0 dB from 30 to 100 Hz and 6
        // dB from 10 to 16 kHz.
        if (hz < 30 || hz > 16000)
            continue;
        SCOPED_TRACE(hz);
        // The sign matters: the microphone's rise is subtracted, so at 1000 Hz the corrected level
        // is 3 dB below the plain one. Sharing the index i relies on both responses having the
        // same frequency grid.
        EXPECT_NEAR(a.db[i] - b.db[i], CalibrationDb(cal, hz), 0.05);
    }
}

}  // namespace
}  // namespace measure

// Figures written into the text files stay text whatever their size: a correction that
// once slipped through put 1e300 % into a distortion file, and the fixed-point form of it
// did not fit the buffer, which then went out uninitialised.
TEST(Calibration, FiguresBeyondAnyRangeAreWrittenAsText) {
    // In fixed form 1e300 has 301 digits before the point. 123.456 is the ordinary case, which
    // four decimals must hold without loss.
    for (const double value : {1e300, -1.7e308, 1e59, 123.456}) {
        SCOPED_TRACE(value);
        const std::string text = formats::Fixed(value, 4);
        ASSERT_FALSE(text.empty());
        // The set allows both fixed and exponent notation but no letter other than e, so "inf",
        // "nan" or stray bytes fail here.
        EXPECT_EQ(std::string::npos, text.find_first_not_of("-0123456789.e+")) << text;
        EXPECT_DOUBLE_EQ(value, std::stod(text));
    }
}
