// The start call made so that a stop signal is answered while it runs: opening a sound
// device can take seconds when a sound server has no output or does not answer.
#pragma once

#include "engine_calls.h"

namespace cli {

// How StartUnlessStopped ended; a plain value, as it crosses into the breakin module.
enum class StartOutcome : int {
    kPlaying = 0,  // the signal plays
    kFailed = 1,   // the start call failed; the engine has said why on stderr, and for
                   // an open failure a line names the output and ALSA's reason
    kStopped = 2,  // a stop signal came first
};

// Makes the engine's start call for `call` on a thread of its own while this thread
// waits for a stop signal on the signalfd `stopFd`. A stop signal voids the call with
// PlayStop, which also makes the engine give up an open still in progress. After
// kFailed and kStopped the engine is idle again and the stop signal consumed.
StartOutcome StartUnlessStopped(const kalvren::StartRequest& call, int stopFd);

}  // namespace cli
