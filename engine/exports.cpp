// The library's exported surface: plain C calls forwarding into the engine.
#include "engine_calls.h"
#include "kalvren.h"
#include "output_choice.h"
#include "prompt.h"

extern "C" {

int fnKalvrenCreateAndPlay(int nWaveType, int nSeconds, int nRateIndex, int nBitsPerSample,
                           int nChannelCount, int bLoop, double dLevel, int nSweepMode,
                           int nFrequency, int nStartFrequency, int nEndFrequency,
                           KalvrenProgressFn pfnProgress) {
    // The braces fill StartRequest by position, so two swapped int arguments would still compile
    // and play another signal. No output name is passed, which makes CreateAndPlay fall back to
    // CurrentOutput().
    return kalvren::CreateAndPlay(kalvren::StartRequest{
        nWaveType, nSeconds, nRateIndex, nBitsPerSample, nChannelCount, bLoop, dLevel, nSweepMode,
        nFrequency, nStartFrequency, nEndFrequency, pfnProgress});
}

int fnKalvrenCreateAndPlay1(int nWaveType, int nSeconds, int nRateIndex, int nBitsPerSample,
                            int nChannelCount, int bLoop, double dLevel, int bSweep, int nFrequency,
                            int nStartFrequency, int nEndFrequency) {
    // A bSweep of 1 gives the exponential sweep here, while an nSweepMode of 1 above means linear.
    return kalvren::CreateAndPlay1(nWaveType, nSeconds, nRateIndex, nBitsPerSample, nChannelCount,
                                   bLoop, dLevel, bSweep, nFrequency, nStartFrequency,
                                   nEndFrequency);
}

int PlayStop(void) {
    // The qualifier is needed: a bare PlayStop() would name this export and recurse without end.
    return kalvren::PlayStop();
}

int GetProgressRang(int nSeconds, int nRateIndex, int nBitsPerSample, int nChannelCount) {
    // For example, 2 seconds at index 3 (44100 Hz) with 0 channels, counted as 2, gives 176400.
    return kalvren::GetProgressRang(nSeconds, nRateIndex, nBitsPerSample, nChannelCount);
}

void fnKalvrenSetWarningHandler(KalvrenWarningFn pfnHandler) {
    kalvren::SetWarningHandler(pfnHandler);
}

int fnKalvrenGetOutputState(void) {
    return kalvren::GetOutputState();
}

int fnKalvrenSetOutputDevice(const char* pszName) {
    // The bool turns into the C convention here: true becomes 0, a refused name -1.
    return kalvren::SetOutputName(pszName) ? 0 : -1;
}

}  // extern "C"
