/*
 * Holds the one table of engine calls that Calls() hands out.
 */
#include "LoadFreqLib.h"

namespace LoadFreqLib {

EngineCalls& Calls() {
    static EngineCalls calls;
    return calls;
}

void BindEngine() {
    Calls() = EngineCalls{};
}

}  // namespace LoadFreqLib
