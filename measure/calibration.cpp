/*
 * Turns the text of a microphone calibration file into a table of frequency, dB and optional
 * phase, then divides that table out of a spectrum. LoadCalibration reads the bytes under a size
 * cap and passes them to ParseCalibration, which checks line by line and stops at the first fault
 * with its line number. The checks made while parsing (positive, strictly rising, finite
 * frequencies, columns of equal length) are what the later lookups rely on without testing again.
 * ApplyCalibration looks up dB and phase for each bin through Interpolate.
 */
#include "calibration.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

namespace measure {
namespace {

// Carriage return counts as a separator, so lines ending in CRLF leave no stray character on the
// last field.
bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',' || c == '\r';
}

// The views point into the line's own text, so they last only as long as it does. A run of
// separators gives no empty field: "25.0,,-0.98" yields two.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsSeparator(line[i]))
            ++i;
        const size_t start = i;
        while (i < line.size() && !IsSeparator(line[i]))
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// The whole field must be a number, so "20Hz" fails. from_chars takes no leading plus sign, hence
// its removal, but does accept "inf" and "nan", hence the finite test.
bool ParseNumber(std::string_view field, double* value) {
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), *value);
    return ec == std::errc() && end == field.data() + field.size() && std::isfinite(*value);
}

// The figure after `key` in `line` ("Sens Factor =-1.2dB" gives -1.2), if any.
std::optional<double> FigureAfter(std::string_view line, std::string_view key) {
    const size_t at = line.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    size_t from = at + key.size();
    while (from < line.size() && (line[from] == ' ' || line[from] == '\t' || line[from] == '='))
        ++from;
    if (from < line.size() && line[from] == '+')
        ++from;
    double value = 0.0;
    // Unlike ParseNumber, this ignores where the number ends, so a unit such as "dB" may follow
    // directly.
    const auto [end, ec] = std::from_chars(line.data() + from, line.data() + line.size(), value);
    if (ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool Fail(CalibrationError* error, int line, std::string reason) {
    error->line = line;
    error->reason = std::move(reason);
    return false;
}

// Index of the segment [i, i+1] holding hz, for a table of two points or more.
size_t Segment(const std::vector<double>& frequency, double hz) {
    // upper_bound finds the first point above hz, and the segment starts one before it: with
    // points 20, 25 and 31.5, 25 Hz gives index 2 and so segment 1. The clamp keeps i + 1 inside
    // the table.
    const auto above = std::upper_bound(frequency.begin(), frequency.end(), hz);
    const size_t i = static_cast<size_t>(std::distance(frequency.begin(), above));
    return std::clamp<size_t>(i, 1, frequency.size() - 1) - 1;
}

double Interpolate(const std::vector<double>& frequency, const std::vector<double>& value,
                   double hz) {
    // A table without a phase column comes through here and gets 0 degrees.
    if (value.empty())
        return 0.0;
    // The two end tests also settle a one-point table, so Segment is reached only with two points
    // or more.
    if (hz <= frequency.front())
        return value.front();
    if (hz >= frequency.back())
        return value.back();
    const size_t i = Segment(frequency, hz);
    // The position is a ratio of logs: between 100 Hz at 0 dB and 400 Hz at 2 dB, 200 Hz gives x =
    // 0.5 and so 1 dB. Equal neighbours would divide by zero.
    const double x = std::log(hz / frequency[i]) / std::log(frequency[i + 1] / frequency[i]);
    return value[i] + x * (value[i + 1] - value[i]);
}

}  // namespace

// The table is built in a local and moved to the caller only at the end, so a failed parse leaves
// *out as it was.
bool ParseCalibration(std::string_view text, Calibration* out, CalibrationError* error) {
    Calibration cal;
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    // Left in place, the mark would stick to the first field, and a first line of figures would be
    // skipped as a header.
    if (text.substr(0, kBom.size()) == kBom)
        text.remove_prefix(kBom.size());
    size_t columns = 0;
    bool seenDataLine = false;
    int number = 0;
    while (!text.empty()) {
        // Blank and comment lines count too, so the number matches what a text editor shows.
        ++number;
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::vector<std::string_view> fields = Fields(line);
        if (fields.empty())
            continue;
        const char first = fields.front().front();
        if (first == '*' || first == '#' || first == ';') {
            if (!cal.sensitivityDb)
                cal.sensitivityDb = FigureAfter(line, "*1000Hz");
            continue;
        }
        // Tested before the header rule, which would otherwise skip such a first line as words.
        if (line.find('\0') != std::string_view::npos)
            return Fail(error, number, "holds a NUL byte: this is not a text file");
        double values[3];
        size_t bad = 0;  // the first field that is not a number
        // Stops at three, the size of values. Four good numbers leave bad at 3, which is why the
        // field count is checked before the "not a number" message.
        while (bad < fields.size() && bad < 3 && ParseNumber(fields[bad], &values[bad]))
            ++bad;
        const bool firstDataLine = !seenDataLine;
        seenDataLine = true;
        // Makers put the sensitivity or a serial number in a first line of words.
        if (firstDataLine && bad == 0) {
            if (!cal.sensitivityDb)
                cal.sensitivityDb = FigureAfter(line, "Sens Factor");
            continue;
        }
        if (fields.size() > 3)
            return Fail(error, number,
                        "expected a frequency, a level in dB and an optional phase, found " +
                            std::to_string(fields.size()) + " fields");
        if (bad < fields.size())
            return Fail(error, number, "not a number: \"" + std::string(fields[bad]) + "\"");
        if (fields.size() < 2)
            return Fail(error, number, "expected a frequency and a level in dB");
        if (columns != 0 && fields.size() != columns)
            return Fail(error, number,
                        "has " + std::to_string(fields.size()) +
                            " columns where the lines before have " + std::to_string(columns));
        // Set before the 0 Hz skip, so a skipped point still fixes the column count for the lines
        // after it.
        columns = fields.size();
        // Some makers' files open with a 0 Hz point; no sweep reaches it, and the log-
        // frequency interpolation cannot use it.
        if (values[0] == 0.0 && cal.frequency.empty())
            continue;
        if (!(values[0] > 0.0))
            return Fail(error, number, "the frequency must be above 0 Hz");
        if (std::abs(values[1]) > kMostCalibrationDb)
            return Fail(error, number,
                        "the level " + std::string(fields[1]) + " dB is out of range (a " +
                            "microphone deviates from flat by less than " +
                            std::to_string(static_cast<int>(kMostCalibrationDb)) + " dB)");
        if (columns == 3 && std::abs(values[2]) > kMostCalibrationPhaseDeg)
            return Fail(error, number,
                        "the phase " + std::string(fields[2]) + " degrees is out of range (at " +
                            "most " + std::to_string(static_cast<int>(kMostCalibrationPhaseDeg)) +
                            " either way)");
        // Strict rise keeps the binary search valid and the log ratio between neighbours above
        // zero.
        if (!cal.frequency.empty() && !(values[0] > cal.frequency.back()))
            return Fail(error, number, "the frequencies must rise from line to line");
        cal.frequency.push_back(values[0]);
        cal.db.push_back(values[1]);
        if (columns == 3)
            cal.phaseDeg.push_back(values[2]);
    }
    if (cal.frequency.empty())
        return Fail(error, 0, "holds no line of frequency and dB");
    *out = std::move(cal);
    return true;
}

bool LoadCalibration(const std::string& path, Calibration* out, CalibrationError* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Fail(error, 0, std::string("cannot be read: ") + std::strerror(errno));
    std::string text;
    // One byte over the limit, so a file that is too large shows itself by filling more than the
    // limit allows.
    text.resize(kMostCalibrationBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the fail and end-of-file bits, which is the normal case;
    // only the bad bit means a read error.
    if (in.bad())
        return Fail(error, 0, std::string("cannot be read: ") + std::strerror(errno));
    const auto length = static_cast<size_t>(in.gcount());
    if (length > kMostCalibrationBytes)
        return Fail(error, 0, "is larger than a calibration file can be (4 MiB)");
    text.resize(length);
    return ParseCalibration(text, out, error);
}

double CalibrationDb(const Calibration& cal, double hz) {
    return Interpolate(cal.frequency, cal.db, hz);
}

double CalibrationPhaseDeg(const Calibration& cal, double hz) {
    return Interpolate(cal.frequency, cal.phaseDeg, hz);
}

void ApplyCalibration(const Calibration& cal, double binHz,
                      std::span<std::complex<double>> spectrum) {
    // front() below needs at least one point.
    if (cal.frequency.empty())
        return;
    constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
    for (size_t i = 0; i < spectrum.size(); ++i) {
        const double hz = std::max(static_cast<double>(i) * binHz, cal.frequency.front());
        // The minus signs make this a division: a file value of +6 dB gives a gain of about 0.501,
        // and +90 degrees turns the bin back by 90.
        const double gain = std::pow(10.0, -CalibrationDb(cal, hz) / 20.0);
        spectrum[i] *= std::polar(gain, -CalibrationPhaseDeg(cal, hz) * kRadiansPerDegree);
    }
}

}  // namespace measure
