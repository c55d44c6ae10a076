#include "LoadFreqLib.h"

namespace LoadFreqLib {

CreateAndPlayFn fnKalvrenCreateAndPlay = ::fnKalvrenCreateAndPlay;
PlayStopFn PlayStop = ::PlayStop;
GetOutputStateFn fnKalvrenGetOutputState = ::fnKalvrenGetOutputState;

void BindEngine() {
    fnKalvrenCreateAndPlay = ::fnKalvrenCreateAndPlay;
    PlayStop = ::PlayStop;
    fnKalvrenGetOutputState = ::fnKalvrenGetOutputState;
}

}  // namespace LoadFreqLib
