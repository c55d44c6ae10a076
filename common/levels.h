// The four level steps that the generator's and the wizard's buttons offer, apart from
// anything of Qt, so that the command-line tool maps them to the same factors.
#pragma once

namespace Generator {

// The four level buttons, in the panel's order: "0dB", "-3dB", -6 dB, -12 dB.
enum class Level { dB0, dB3, dB6, dB12 };

// Linear amplitude factor of a level button: the levels halve from button to button.
constexpr double LevelFactor(Level level) {
    switch (level) {
        case Level::dB0:
            return 1.0;
        case Level::dB3:
            return 0.5;
        case Level::dB6:
            return 0.25;
        case Level::dB12:
            return 0.125;
    }
    return 0.25;
}

}  // namespace Generator
