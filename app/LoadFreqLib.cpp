#include "LoadFreqLib.h"

namespace LoadFreqLib {

CreateAndPlayFn fnKalvrenCreateAndPlay = ::fnKalvrenCreateAndPlay;
PlayStopFn PlayStop = ::PlayStop;
GetOutputStateFn fnKalvrenGetOutputState = ::fnKalvrenGetOutputState;
SetOutputDeviceFn fnKalvrenSetOutputDevice = ::fnKalvrenSetOutputDevice;
PlayedFramesFn fnKalvrenPlayedFrames = ::kalvren_played_frames;

void BindEngine() {
    fnKalvrenCreateAndPlay = ::fnKalvrenCreateAndPlay;
    PlayStop = ::PlayStop;
    fnKalvrenGetOutputState = ::fnKalvrenGetOutputState;
    fnKalvrenSetOutputDevice = ::fnKalvrenSetOutputDevice;
    fnKalvrenPlayedFrames = ::kalvren_played_frames;
}

}  // namespace LoadFreqLib
