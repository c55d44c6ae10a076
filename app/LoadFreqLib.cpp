#include "LoadFreqLib.h"

namespace LoadFreqLib {

CreateAndPlayFn fnKalvrenCreateAndPlay = ::fnKalvrenCreateAndPlay;
PlayStopFn PlayStop = ::PlayStop;
GetOutputStateFn fnKalvrenGetOutputState = ::fnKalvrenGetOutputState;
SetOutputDeviceFn fnKalvrenSetOutputDevice = ::fnKalvrenSetOutputDevice;

void BindEngine() {
    fnKalvrenCreateAndPlay = ::fnKalvrenCreateAndPlay;
    PlayStop = ::PlayStop;
    fnKalvrenGetOutputState = ::fnKalvrenGetOutputState;
    fnKalvrenSetOutputDevice = ::fnKalvrenSetOutputDevice;
}

}  // namespace LoadFreqLib
