// Binding of the engine calls the program uses. The program links libkalvren.so, so it
// does not start without it; the calls go through Calls() so that a test can observe
// what the handlers send, or stand in for the engine's answer (and restore the real
// calls afterwards).
#pragma once

#include "kalvren.h"

namespace LoadFreqLib {

using CreateAndPlayFn = int (*)(int nWaveType, int nSeconds, int nRateIndex, int nBitsPerSample,
                                int nChannelCount, int bLoop, double dLevel, int nSweepMode,
                                int nFrequency, int nStartFrequency, int nEndFrequency,
                                KalvrenProgressFn pfnProgress);
using PlayStopFn = int (*)();
using GetOutputStateFn = int (*)();
using SetOutputDeviceFn = int (*)(const char* pszName);
using PlayedFramesFn = int64_t (*)();

// The engine's exports the program calls; never null.
struct EngineCalls {
    CreateAndPlayFn fnKalvrenCreateAndPlay = ::fnKalvrenCreateAndPlay;
    PlayStopFn PlayStop = ::PlayStop;
    GetOutputStateFn fnKalvrenGetOutputState = ::fnKalvrenGetOutputState;
    SetOutputDeviceFn fnKalvrenSetOutputDevice = ::fnKalvrenSetOutputDevice;
    PlayedFramesFn fnKalvrenPlayedFrames = ::kalvren_played_frames;  // kalvren_played_frames
};

// The calls in use, bound to the engine's exports from the first use on.
EngineCalls& Calls();

// Binds every call to the engine's exports again.
void BindEngine();

}  // namespace LoadFreqLib
