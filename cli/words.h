// The words kalvren prints that are plain text and nothing of the engine, shared by the
// executable and the breakin module: what the user typed, echoed safely, and lengths of
// time and frequencies as a person says them.
#pragma once

#include <string>
#include <string_view>

#include "outside_text.h"
#include "signal_words.h"

namespace cli {

// Every piece of user input (an option's value, a stray word, a file name, a device name)
// and anything else from outside (a service's error text) reaches the terminal through
// these (outside_text.h).
using corvane::Escaped;
using corvane::Quoted;

// A length as said in a sentence: "2 seconds", "1.5 seconds", "1 minute 30 seconds",
// "1 hour", "2 hours 30 minutes"; fractions of a second below a minute, to the
// millisecond.
std::string LengthWords(double seconds);

using corvane::ClockLength;

// The countdown of a break-in run `totalSeconds` long: "2:59:58 left of 3 hours,
// 0:00:02 played", and its brief form for a narrow terminal, "2:59:58 left". Lengths in
// milliseconds, shown in whole seconds.
std::string CountdownText(long long leftMs, long long playedMs, double totalSeconds);
std::string BriefCountdownText(long long leftMs);

using corvane::HertzText;
using corvane::RoundHertzText;

}  // namespace cli
