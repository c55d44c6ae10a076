/*
 * Turns option text into numbers, and wave codes back into names. The parsers build on one
 * another: ParseWhole and ParseDecimal accept a number only when it fills the whole text, Digits
 * narrows the first to short unsigned runs, and the frequency, dBFS, channel and length parsers
 * strip or step over signs and units before calling them. A parser that rejects its text returns
 * an empty optional and no reason. The functions keep no state between calls, so they may be
 * called in any order.
 */
#include "values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include "generator_defaults.h"
#include "kalvren.h"
#include "levels.h"

namespace cli {
namespace {

// By KALVREN_WAVE_ code.
constexpr const char* kWaveNames[] = {"sine", "square", "triangle", "white", "pink", "brown"};
// A wave code added at the end without a name stops the build here. The check covers the number of
// names but not their order, which WaveTypeOf and WaveName rely on.
static_assert(std::size(kWaveNames) == KALVREN_WAVE_BROWN_NOISE + 1);
constexpr int kMaxFrequency = 1000000;

// Whole decimal digits as a number, nothing for none or too many.
std::optional<long long> Digits(std::string_view text) {
    // Fifteen digits stay below 10^15, so ParseFrequency can multiply the result by 1000 without
    // overflowing a long long. Empty text passes all_of and is refused by ParseWhole.
    if (text.size() > 15 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return ParseWhole(text);
}

// How many edits (a character put in, left out or changed) turn `a` into `b`.
size_t EditDistance(std::string_view a, std::string_view b) {
    // One row of the distance table is enough: before pass i, row[j] holds the edits from the
    // first i - 1 characters of `a` to the first j of `b`.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, since the next column needs the old value as its
            // diagonal.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::optional<long long> ParseWhole(std::string_view text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so "12x" yields 12 with ptr short of
    // the end. A number too large for long long sets ec.
    if (ec != std::errc() || ptr != end || text.empty())
        return std::nullopt;
    return value;
}

std::optional<double> ParseDecimal(std::string_view text) {
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    // from_chars would also take "1e3", "inf" and "nan"; this filter keeps them out. "1.2.3"
    // passes it, but parsing stops at the second point, short of the end.
    for (char c : text) {
        if ((c < '0' || c > '9') && c != '.')
            return std::nullopt;
    }
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<std::string> OtherAudioExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    // A slash after the last dot means the dot belongs to a directory, as in "takes.mp3/song".
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos)
        return std::nullopt;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    for (const char* other : {"mp3", "flac", "ogg", "oga", "opus", "aiff", "aif", "m4a", "aac"}) {
        if (extension == other)
            return extension;
    }
    return std::nullopt;
}

std::optional<int> ParseFrequency(std::string_view text) {
    // The unit, "Hz" or "kHz" in any case, or a bare "k".
    long long scale = 1;
    const auto endsWith = [&text](std::string_view unit) {
        // Strictly longer, so a unit with no number before it is never stripped to nothing.
        return text.size() > unit.size() &&
               std::equal(unit.rbegin(), unit.rend(), text.rbegin(), [](char u, char c) {
                   return u == (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
               });
    };
    // "hz" comes off first, so that "44.1kHz" leaves "44.1k" for the next check.
    if (endsWith("hz"))
        text.remove_suffix(2);
    if (endsWith("k")) {
        scale = 1000;
        text.remove_suffix(1);
    }
    // Digits, and a fraction with no more places than the unit can make whole: the value
    // is counted in whole units of the last place, with no rounding anywhere.
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (point != std::string_view::npos && fraction.empty())
        return std::nullopt;
    // ".5k" counts as 0 whole and 5 tenths, while text with neither part goes to Digits and is
    // refused.
    const auto wholeValue = whole.empty() && !fraction.empty() ? 0LL : Digits(whole);
    const auto fractionValue = fraction.empty() ? 0LL : Digits(fraction);
    if (!wholeValue || !fractionValue)
        return std::nullopt;
    long long divisor = 1;
    for (size_t i = 0; i < fraction.size(); ++i)
        divisor *= 10;
    // "2.5k" gives 5 * 1000 / 10 = 500, added to 2000 for 2500. "1.0005k" gives 5000 over 10000,
    // which leaves a remainder and is refused.
    const long long scaled = *fractionValue * scale;
    if (scaled % divisor != 0)
        return std::nullopt;
    const long long hertz = *wholeValue * scale + scaled / divisor;
    if (hertz < 1 || hertz > kMaxFrequency)
        return std::nullopt;
    return static_cast<int>(hertz);
}

bool IsEngineRate(int hertz) {
    return corvane::RateIndexOfHertz(hertz).has_value();
}

// With one channel, the engine's frame size is its sample size. An answer of zero or less becomes
// 0.
uint32_t EngineSampleBytes(int bits) {
    KalvrenSignal one;
    kalvren_signal_init(&one);
    one.bits = bits;
    one.channels = 1;
    const int64_t bytes = kalvren_frame_bytes(&one);
    return bytes > 0 ? static_cast<uint32_t>(bytes) : 0;
}

std::optional<double> StepFactorOf(std::string_view text) {
    if (text.size() > 2 && (text.ends_with("dB") || text.ends_with("db")))
        text.remove_suffix(2);
    static constexpr struct {
        std::string_view db;
        Generator::Level level;
    } kSteps[] = {{"0", Generator::Level::dB0},
                  {"-0", Generator::Level::dB0},
                  {"-3", Generator::Level::dB3},
                  {"-6", Generator::Level::dB6},
                  {"-12", Generator::Level::dB12}};
    // The text must equal a row exactly: "-6" does, "6" and "-6.0" do not.
    for (const auto& step : kSteps) {
        if (text == step.db)
            return Generator::LevelFactor(step.level);
    }
    return std::nullopt;
}

std::optional<double> FactorOfDbfs(std::string_view text, int bits) {
    for (std::string_view unit : {"dBFS", "dbfs", "dB", "db"}) {
        if (text.size() > unit.size() && text.ends_with(unit)) {
            text.remove_suffix(unit.size());
            break;
        }
    }
    // The sign comes off here because ParseDecimal refuses one, so "--6" still fails. Without a
    // minus, no value but zero is accepted.
    const bool negative = text.starts_with('-');
    if (negative)
        text.remove_prefix(1);
    const auto below = ParseDecimal(text);
    if (!below || !std::isfinite(*below) || (!negative && *below != 0))
        return std::nullopt;
    // "-20" gives 0.1, or 0.2 at 32 bits.
    const double factor = std::pow(10.0, -*below / 20.0);
    return bits == 32 ? 2 * factor : factor;
}

std::optional<int> ChannelOf(std::string_view text) {
    if (text == "left")
        return 1;
    if (text == "right")
        return 2;
    const auto number = Digits(text);
    if (!number || *number < 1 || *number > std::numeric_limits<uint16_t>::max())
        return std::nullopt;
    return static_cast<int>(*number);
}

std::optional<int> WaveTypeOf(std::string_view name) {
    const auto named = std::find(std::begin(kWaveNames), std::end(kWaveNames), name);
    if (named == std::end(kWaveNames))
        return std::nullopt;
    return static_cast<int>(named - std::begin(kWaveNames));
}

// IsEngineWave has to accept the code before it is used as an index.
const char* WaveName(int waveType) {
    return corvane::IsEngineWave(waveType) ? kWaveNames[waveType] : "unknown";
}

// Leading dashes are ignored on both sides of the comparison, but the name returned keeps its own.
std::string NearestName(std::string_view word, const std::vector<std::string>& names) {
    const auto bare = [](std::string_view name) {
        while (name.starts_with('-'))
            name.remove_prefix(1);
        return name;
    };
    const std::string_view typed = bare(word);
    if (typed.empty())
        return "";
    // The fewer edits the nearer; a name the word begins is one edit away.
    std::string nearest;
    // Starts above any real distance, so an empty `names` fails the final limit and gives "".
    size_t fewest = std::numeric_limits<size_t>::max();
    for (const std::string& name : names) {
        const std::string_view candidate = bare(name);
        // "freq" is 1 away from "frequency" here instead of 5, which would exceed the limit.
        const size_t edits = candidate.starts_with(typed) ? (candidate == typed ? 0 : 1)
                                                          : EditDistance(typed, candidate);
        // On a tie the shorter name wins, counted with its dashes; at equal length the earlier one
        // stays.
        if (edits < fewest || (edits == fewest && name.size() < nearest.size())) {
            nearest = name;
            fewest = edits;
        }
    }
    // Beyond two edits, or a third of a long word, it is no slip of the fingers.
    return fewest <= std::max<size_t>(2, typed.size() / 3) ? nearest : "";
}

std::optional<double> ParseLength(std::string_view text, double bareUnit) {
    // The largest length any command takes, a 32-bit count of seconds; beyond it the
    // frames of a render would no longer be whole numbers in a double.
    constexpr double kMostSeconds = std::numeric_limits<int32_t>::max();
    // A number: digits with at most one point, at least one digit.
    const auto number = [](std::string_view& rest) -> std::optional<double> {
        // Digits and points are gathered greedily, so "1.2.3" reaches ParseDecimal whole and is
        // refused. On failure `rest` is left as it was.
        size_t end = 0;
        while (end < rest.size() && ((rest[end] >= '0' && rest[end] <= '9') || rest[end] == '.'))
            ++end;
        const auto value = ParseDecimal(rest.substr(0, end));
        if (!value || rest.substr(0, end) == ".")
            return std::nullopt;
        rest.remove_prefix(end);
        return value;
    };
    std::string_view rest = text;
    if (rest.empty())
        return std::nullopt;
    double seconds = 0;
    const auto bare = number(rest);
    if (bare && rest.empty()) {
        seconds = *bare * bareUnit;
    } else {
        // The attempt above may have eaten the leading number, so the unit form starts again from
        // the full text. `bareUnit` plays no part in it.
        rest = text;
        // Units from hours down, each once: "1h30m", "90s", "1m30s".
        constexpr std::pair<char, double> kUnits[] = {{'h', 3600.0}, {'m', 60.0}, {'s', 1.0}};
        // `next` moves forward only, which enforces the order and refuses repeats: "1h30m" adds
        // 3600 and 1800 for 5400, while "30m1h" finds no unit left.
        size_t next = 0;
        while (!rest.empty()) {
            const auto value = number(rest);
            // A number with no unit after it is refused once units are in use, as in "1h30".
            if (!value || rest.empty())
                return std::nullopt;
            while (next < std::size(kUnits) && kUnits[next].first != rest.front())
                ++next;
            if (next == std::size(kUnits))
                return std::nullopt;
            seconds += *value * kUnits[next].second;
            rest.remove_prefix(1);
            ++next;
        }
    }
    // Zero passes, and so does the limit itself.
    if (!std::isfinite(seconds) || seconds > kMostSeconds)
        return std::nullopt;
    return seconds;
}

}  // namespace cli
