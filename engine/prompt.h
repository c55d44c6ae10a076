// The engine's warning prompt: shows one of its three messages and returns once it has
// been acknowledged.
#pragma once

#include "kalvren.h"

namespace kalvren {

inline constexpr const char* kEngagedMessage = "Media Engin is runing,stop it first.";
inline constexpr const char* kUnsupportedFormatMessage = "UnSupported Format.";
inline constexpr const char* kOpenFailedMessage = "Failed to open waveform output device.";

// Null restores the default, which writes the message and a line feed to stderr.
void SetWarningHandler(KalvrenWarningFn handler);

// Runs the installed handler on the calling thread. The caller must hold no engine
// lock: a modal handler runs an event loop that may call back into the engine.
void ShowWarning(const char* message);

}  // namespace kalvren
