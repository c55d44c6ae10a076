// The generator's engine call as the tests write and print it.
#pragma once

#include <ostream>

#include "generator.h"

namespace Generator {

// Lets a failed comparison show the whole call.
inline void PrintTo(const EngineCall& c, std::ostream* os) {
    *os << "{wave " << c.nWaveType << ", " << c.nSeconds << " s, rate " << c.nRateIndex << ", "
        << c.nBitsPerSample << " bits, " << c.nChannelCount << " ch, loop " << c.bLoop << ", level "
        << c.dLevel << ", sweep " << c.nSweepMode << ", " << c.nFrequency << ", "
        << c.nStartFrequency << ", " << c.nEndFrequency << ", progress "
        << reinterpret_cast<const void*>(c.pfnProgress) << "}";
}

}  // namespace Generator

namespace gentest {

// A generator call: 48 kHz, 16 bits, two channels in phase, no progress callback.
inline Generator::EngineCall Call(int wave, int seconds, int loop, double level, int sweep, int f,
                                  int from, int to) {
    return {wave, seconds, 4, 16, 2, loop, level, sweep, f, from, to, nullptr};
}

}  // namespace gentest
