// The values kalvren's options take, as text: numbers, frequencies, lengths, levels,
// channels, wave names. Each parser returns nothing for text it does not accept; the
// options (options.cpp) turn that into the message that names the option.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signal_words.h"

namespace cli {

// A whole number, optionally signed, and nothing else.
std::optional<long long> ParseWhole(std::string_view text);
// A plain decimal number without sign, exponent or blanks.
std::optional<double> ParseDecimal(std::string_view text);
// A whole number of hertz, written plainly ("1000") or in kilohertz ("1k", "2.5k",
// "44.1k"), with or without its unit ("1000Hz", "1kHz").
std::optional<int> ParseFrequency(std::string_view text);
// A length of time: a plain number in `bareUnit` seconds ("1.5"), or numbers with units
// from hours down, each once ("90s", "1m30s", "2h", "1.5h", "1h30m"); nothing for text it
// does not accept or a length past a 32-bit count of seconds.
std::optional<double> ParseLength(std::string_view text, double bareUnit = 1.0);
// Whether the engine has a rate of `hertz` (11025 ... 192000 Hz).
bool IsEngineRate(int hertz);
// The bytes one sample of depth `bits` takes in the engine's buffer (1, 2 or 4), as the
// engine answers it; 0 for a depth the engine does not have.
uint32_t EngineSampleBytes(int bits);
// The program's four level steps in dB (0, -3, -6, -12, "dB" optional) as the engine's
// linear factors (1, 0.5, 0.25, 0.125): the steps halve, as the window's buttons do.
std::optional<double> StepFactorOf(std::string_view text);
// A true level in dBFS, from 0 down ("-6", "-6.5", "-6dB", "-6dBFS"), as the linear factor
// that makes the signal's peak reach it at `bits`: 10^(dB / 20), twice that at 32 bits,
// whose float samples peak at half the factor.
std::optional<double> FactorOfDbfs(std::string_view text, int bits);
using corvane::DbfsOf;
// A --channel value ("left", "right" or a channel number from 1) as a channel number.
std::optional<int> ChannelOf(std::string_view text);
// The KALVREN_WAVE_ code of a wave name ("sine", ..., "brown").
std::optional<int> WaveTypeOf(std::string_view name);
// The name of a KALVREN_WAVE_ code, "unknown" for a code the engine does not have.
const char* WaveName(int waveType);
// Of `names`, the one a user most likely meant by the mistyped `word`: one it begins, or
// the one fewest edits away when that is near enough to be a typing slip; "" for none.
std::string NearestName(std::string_view word, const std::vector<std::string>& names);
// The audio format another extension names ("mp3" for "song.MP3"), for an output name
// render refuses; nothing for a name that may hold WAV data.
std::optional<std::string> OtherAudioExtension(std::string_view name);

}  // namespace cli
