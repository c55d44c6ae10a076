/*
 * Creates the shared state record on first use and copies it out under its lock.
 */
#include "engine_state.h"

namespace kalvren {

EngineState& Engine() {
    static EngineState* const state = new EngineState;
    return *state;
}

EngineSnapshot Snapshot() {
    EngineState& e = Engine();
    std::lock_guard lock(e.mutex);
    // Owning pointers are reduced to held-or-not flags, so ownership stays in the record.
    return {e.g_bIdle,
            e.g_bLoop,
            e.g_hWaveOut != nullptr,
            e.g_pSignal != nullptr,
            e.g_nSignalBytes,
            e.g_nPlayPos,
            e.g_nQueued,
            e.g_nChunkBytes};
}

}  // namespace kalvren
