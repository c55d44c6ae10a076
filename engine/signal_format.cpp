/*
 * Turns a rate code into hertz, an unknown code becoming 0.
 */
#include "signal_format.h"

#include <optional>

#include "codes.h"

namespace kalvren {

uint32_t RateFromIndex(int nRateIndex) {
    const std::optional<RateCode> rate = RateCodeFromCode(nRateIndex);
    return rate ? HertzOf(*rate) : 0;
}

}  // namespace kalvren
