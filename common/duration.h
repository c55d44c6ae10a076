// Lengths of time as both programs write them for the user: the wizard's countdown and
// the command-line tool's status lines.
#pragma once

#include <string>

namespace corvane {

// H:MM:SS, hours not limited to a day; a negative length counts as 0.
std::string Duration(long long seconds);

// In words, for totals that run to many hours: "7 h 20 min", "7 h", "20 min", under a
// minute "45 s"; a negative length counts as 0.
std::string DurationInWords(long long seconds);

}  // namespace corvane
