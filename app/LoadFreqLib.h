// Binding of the engine calls the program uses. The program links libkalvren.so, so it
// does not start without it; the calls go through these pointers so that a test can
// observe what the handlers send, or stand in for the engine's answer (and restore the
// real calls afterwards).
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

// Bound to the engine's exports at start; never null.
extern CreateAndPlayFn fnKalvrenCreateAndPlay;
extern PlayStopFn PlayStop;
extern GetOutputStateFn fnKalvrenGetOutputState;
extern SetOutputDeviceFn fnKalvrenSetOutputDevice;
extern PlayedFramesFn fnKalvrenPlayedFrames;  // kalvren_played_frames

// Binds every pointer to the engine's exports.
void BindEngine();

}  // namespace LoadFreqLib
