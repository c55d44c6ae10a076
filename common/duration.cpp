#include "duration.h"

#include <algorithm>
#include <cstdio>

namespace corvane {

std::string Duration(long long seconds) {
    // A time-of-day format would show 1 hour left as "1:00:00 AM" in 12-hour locales
    // and wrap after a day, so the length is written out by hand.
    seconds = std::max(seconds, 0LL);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

std::string DurationInWords(long long seconds) {
    seconds = std::max(seconds, 0LL);
    const long long hours = seconds / 3600, minutes = seconds / 60 % 60;
    if (hours == 0 && minutes == 0)
        return std::to_string(seconds) + " s";
    if (hours == 0)
        return std::to_string(minutes) + " min";
    if (minutes == 0)
        return std::to_string(hours) + " h";
    return std::to_string(hours) + " h " + std::to_string(minutes) + " min";
}

}  // namespace corvane
