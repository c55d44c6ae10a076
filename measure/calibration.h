// A measurement microphone's calibration file, in the text form makers ship and other
// measurement programs read:
//
//   "Sens Factor =-1.2dB, SERNO: 7001234"     <- optional header, the first data line only
//   * comment                                  <- lines starting with *, # or ; are skipped
//   20.0   -1.35   3.1                         <- frequency (Hz), dB, optional phase (deg)
//   25.0,-0.98                                 <- fields split by spaces, tabs or commas
//
// Frequencies must rise strictly (a first point at 0 Hz is skipped); every data line has
// the same two or three columns; levels lie within ±kMostCalibrationDb. The
// header's own figures (a sensitivity) are read into Calibration::sensitivityDb but not
// applied: the response is relative.
//
// The file gives the microphone's deviation from flat, so Apply divides it out of a
// measured response: dB minus the file's dB, phase minus its phase. Between points the
// correction is interpolated linearly in log frequency; beyond the first or last point
// it holds the end value, as the microphone's response does not fall off a cliff there.
#pragma once

#include <complex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace measure {

struct Calibration {
    std::vector<double> frequency;  // Hz, rising
    std::vector<double> db;
    std::vector<double> phaseDeg;  // empty when the file has no phase column
    // The sensitivity the header states, as written: a "Sens Factor =-1.2dB" header's
    // figure, or a comment line "*1000Hz -40.3" (a USB microphone's dBFS at 94 dB SPL and
    // 1 kHz). Kept for the summary; the response stays relative.
    std::optional<double> sensitivityDb;
};

struct CalibrationError {
    int line = 0;  // 1-based; 0 when the fault is the file's as a whole
    std::string reason;
};

// The largest correction taken, either way: a measurement microphone is flat to a few dB,
// the worst cheap capsule to some 20; a file beyond this is not a calibration and would
// turn every figure of the response into noise or overflow.
inline constexpr double kMostCalibrationDb = 60.0;
// Phase in degrees, either way: ten turns, far beyond any capsule's.
inline constexpr double kMostCalibrationPhaseDeg = 3600.0;

// The largest file read: the longest files makers ship hold a few thousand lines.
inline constexpr size_t kMostCalibrationBytes = 4u << 20;

// False with the line number and the reason when `text` is not a calibration file.
bool ParseCalibration(std::string_view text, Calibration* out, CalibrationError* error);
// Reads and parses `path`; a file that cannot be read gives line 0 and the system's
// reason.
bool LoadCalibration(const std::string& path, Calibration* out, CalibrationError* error);

// The correction at `hz`: its dB and phase (0 without a phase column).
double CalibrationDb(const Calibration& cal, double hz);
double CalibrationPhaseDeg(const Calibration& cal, double hz);

// Divides the calibration out of `spectrum`, whose bin i is at i x binHz.
void ApplyCalibration(const Calibration& cal, double binHz,
                      std::span<std::complex<double>> spectrum);

}  // namespace measure
