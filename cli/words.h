// The words kalvren prints that are plain text and nothing of the engine, shared by the
// executable and the breakin module: what the user typed, echoed safely, and lengths of
// time and frequencies as a person says them.
#pragma once

#include <string>
#include <string_view>

#include "signal_words.h"

namespace cli {

// `text` with everything a terminal would act on shown as an escape instead: control
// characters (\n, \t, \r, \x1b, ...), C1 controls and the bidirectional overrides
// (\u009b, \u202e, ...), bytes that are not UTF-8 (\xff), and the backslash itself (\\),
// so that the escapes cannot be faked. Printable UTF-8 passes as it is.
std::string Escaped(std::string_view text);

// Input echoed in a message: Escaped between single quotes, a quote inside shown as \'.
// Every piece of user input (an option's value, a stray word, a file name, a device name)
// and anything else from outside (a service's error text) goes through this one function
// before it reaches the terminal.
std::string Quoted(std::string_view text);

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
