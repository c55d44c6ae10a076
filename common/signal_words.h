// How both programs say what a signal is: frequencies, lengths on a status line, the
// peak a level gives, and where a sweep stands. Plain text, nothing of Qt.
#pragma once

#include <string>

namespace corvane {

// A number to at most three decimals, trailing zeros dropped: "1.5", "2", "0.125".
std::string Decimal(double value);

// A length on a status line: "14 s" below a minute, else H:MM:SS.
std::string ClockLength(double seconds);

// A frequency as given (whole hertz): "997 Hz", "1 kHz", "2.5 kHz", "22.05 kHz".
std::string HertzText(long long hertz);

// A frequency found by arithmetic, to three significant figures: "20.0 Hz", "1.24 kHz".
std::string RoundHertzText(double hertz);

// The peak a linear level factor gives at `bits`, in dBFS (minus infinity for 0): 32-bit
// float samples peak at half the factor.
double DbfsOf(double factor, int bits);

// A peak in dBFS to a tenth, with a true minus sign: "\u221212.0 dBFS", "0.0 dBFS",
// "\u2212inf dBFS".
std::string DbfsText(double dbfs);

// The frequency at `frame` of a sweep of `frames` frames from f0 to f1, by the law the
// engine makes it with; `sweep` is a KALVREN_SWEEP_ code. A falling exponential sweep is
// the rising one stored backwards. f0 for KALVREN_SWEEP_NONE and any unknown code.
double SweepFrequencyAt(int sweep, double f0, double f1, double frames, double frame);

}  // namespace corvane
