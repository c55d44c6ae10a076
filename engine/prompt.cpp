/*
 * Holds one process-wide handler in an atomic that never contains null, so a warning can be shown
 * while another thread swaps the handler.
 */
#include "prompt.h"

#include <atomic>
#include <cstdio>

namespace kalvren {
namespace {

void WriteToStderr(const char* message) {
    std::fprintf(stderr, "%s\n", message);
}

std::atomic<KalvrenWarningFn> g_warningHandler{&WriteToStderr};

}  // namespace

void SetWarningHandler(KalvrenWarningFn handler) {
    g_warningHandler.store(handler ? handler : &WriteToStderr);
}

void ShowWarning(const char* message) {
    g_warningHandler.load()(message);
}

}  // namespace kalvren
