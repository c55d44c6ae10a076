// Numbers as text the same way whatever the process's locale: bralo runs under the
// user's (QCoreApplication sets it), where printf would write decimal commas into files
// other programs read with a dot.
#pragma once

#include <charconv>
#include <cmath>
#include <string>

namespace formats {

// The shortest text that reads back as exactly `value` (never more than 24 characters).
inline std::string Exact(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// `value` with `decimals` digits after the point; "nan" or "inf" for those.
inline std::string Fixed(double value, int decimals) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    // Never "-0.0": a figure that rounds to zero reads as zero.
    const double unit = std::pow(10.0, -decimals);
    if (std::abs(value) < 0.5 * unit)
        value = 0.0;
    // The largest double written out in full has 309 digits before the point.
    char text[400];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return Exact(value);
    return std::string(text, result.ptr);
}

}  // namespace formats
