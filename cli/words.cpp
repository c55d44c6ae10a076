/*
 * Puts lengths of time into words, in sentence form and as countdowns. LengthWords rounds to
 * milliseconds once and splits that count with integer arithmetic; CountdownText joins its result
 * to the brief form.
 */
#include "words.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "duration.h"

namespace cli {
namespace {

// Up to three decimals, without trailing zeros: "1.5", "2", "0.125".
std::string Counted(long long count, const char* unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

}  // namespace

std::string LengthWords(double seconds) {
    // Written as a negation so that NaN, which fails the comparison, also becomes 0.
    if (!(seconds >= 0))
        seconds = 0;
    // Rounding comes before the form is chosen: 59.9996 becomes 60000 ms and reads "1 minute".
    const long long ms = std::llround(seconds * 1000);
    if (ms < 60000)
        return corvane::Decimal(static_cast<double>(ms) / 1000) +
               (ms == 1000 ? " second" : " seconds");
    const long long hours = ms / 3600000, minutes = ms / 60000 % 60;
    const long long secondMs = ms % 60000;
    std::string words;
    const auto add = [&words](const std::string& part) {
        words += (words.empty() ? "" : " ") + part;
    };
    if (hours != 0)
        add(Counted(hours, "hour"));
    if (minutes != 0)
        add(Counted(minutes, "minute"));
    if (secondMs != 0) {
        add(corvane::Decimal(static_cast<double>(secondMs) / 1000) +
            (secondMs == 1000 ? " second" : " seconds"));
    }
    return words;
}

std::string CountdownText(long long leftMs, long long playedMs, double totalSeconds) {
    // Whole seconds are cut, not rounded: 1500 ms left and 1500 ms played each count as 1 second.
    return BriefCountdownText(leftMs) + " of " + LengthWords(totalSeconds) + ", " +
           corvane::Duration(playedMs / 1000) + " played";
}

std::string BriefCountdownText(long long leftMs) {
    return corvane::Duration(leftMs / 1000) + " left";
}

}  // namespace cli
