#include "LoadFreqLib.h"

namespace LoadFreqLib {

CreateAndPlayFn fnKalvrenCreateAndPlay = ::fnKalvrenCreateAndPlay;
PlayStopFn PlayStop = ::PlayStop;

void BindEngine() {
    fnKalvrenCreateAndPlay = ::fnKalvrenCreateAndPlay;
    PlayStop = ::PlayStop;
}

}  // namespace LoadFreqLib
