/*
 * Asks the PulseAudio protocol's server for one source by name, on a private main loop that the
 * calling thread turns itself. The libpulse functions come from a table filled once by dlopen and
 * dlsym, and every call goes through it. A question connects a fresh context, waits for it to be
 * ready, sends the query and tears everything down again; whatever fails or runs out of time on
 * the way leaves the answer unknown.
 */
#include "server_names.h"

#include <dlfcn.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

namespace kalvren {
namespace {

using Clock = std::chrono::steady_clock;

#define KALVREN_PULSE_ENTRY_POINTS(X)     \
    X(pa_mainloop_new)                    \
    X(pa_mainloop_free)                   \
    X(pa_mainloop_get_api)                \
    X(pa_mainloop_prepare)                \
    X(pa_mainloop_poll)                   \
    X(pa_mainloop_dispatch)               \
    X(pa_context_new)                     \
    X(pa_context_unref)                   \
    X(pa_context_connect)                 \
    X(pa_context_disconnect)              \
    X(pa_context_get_state)               \
    X(pa_context_get_source_info_by_name) \
    X(pa_operation_get_state)             \
    X(pa_operation_unref)

struct PulseLibrary {
// decltype only takes each function's type from the pulse headers, so nothing here links against
// libpulse.
#define KALVREN_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
    KALVREN_PULSE_ENTRY_POINTS(KALVREN_PULSE_MEMBER)
#undef KALVREN_PULSE_MEMBER
};

const PulseLibrary* Load() {
    // Kept open for good, as libasound is.
    void* handle = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    static PulseLibrary library;
    bool complete = true;
#define KALVREN_PULSE_LOAD(name)                                                \
    library.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
    complete = complete && library.name != nullptr;
    KALVREN_PULSE_ENTRY_POINTS(KALVREN_PULSE_LOAD)
#undef KALVREN_PULSE_LOAD
    if (!complete) {
        ::dlclose(handle);
        return nullptr;
    }
    return &library;
}

const PulseLibrary* Pulse() {
    // The first result is kept, null included: a failed load is not tried again in this process.
    static const PulseLibrary* const library = Load();
    return library;
}

struct Found {
    bool answered = false;
    bool has = false;
};

// Called from within pa_mainloop_dispatch on the asking thread, so Found can live on its stack
// without a lock.
void OnSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* found = static_cast<Found*>(data);
    if (eol != 0)
        found->answered = true;  // the list's end, or the server's "no such entity"
    else if (info != nullptr)
        found->has = true;
}

}  // namespace

ServerAnswer ServerHasSource(const std::string& name, std::chrono::milliseconds limit) {
    const PulseLibrary* pa = Pulse();
    if (pa == nullptr)
        return ServerAnswer::kUnknown;
    // One deadline covers connecting and asking: with a limit of 500 ms, a connection that takes
    // 300 leaves 200 for the query.
    const Clock::time_point deadline = Clock::now() + limit;
    pa_mainloop* loop = pa->pa_mainloop_new();
    if (loop == nullptr)
        return ServerAnswer::kUnknown;
    pa_context* context = pa->pa_context_new(pa->pa_mainloop_get_api(loop), "kalvren");
    // Runs the loop until `done` or the deadline; false at the deadline or a loop failure.
    const auto runUntil = [&](auto done) {
        while (!done()) {
            // Worked out anew on each turn, so that unrelated events cannot stretch the wait;
            // pa_mainloop_prepare takes microseconds.
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0 ||
                pa->pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 ||
                pa->pa_mainloop_poll(loop) < 0 || pa->pa_mainloop_dispatch(loop) < 0)
                return false;
        }
        return true;
    };
    ServerAnswer answer = ServerAnswer::kUnknown;
    if (context != nullptr &&
        pa->pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
        // A failed or terminated context also ends the wait, so a refused connection does not use
        // up the limit.
        const bool settled = runUntil([&] {
            state = pa->pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (settled && state == PA_CONTEXT_READY) {
            Found found;
            pa_operation* op =
                pa->pa_context_get_source_info_by_name(context, name.c_str(), &OnSource, &found);
            if (op != nullptr) {
                // A reported source settles the question before the list's end; an end with no
                // source before it means kHasNot.
                if (runUntil([&] { return found.answered || found.has; }))
                    answer = found.has ? ServerAnswer::kHas : ServerAnswer::kHasNot;
                pa->pa_operation_unref(op);
            }
        }
    }
    // The context works through the loop's API, so it has to go before the loop is freed.
    if (context != nullptr) {
        pa->pa_context_disconnect(context);
        pa->pa_context_unref(context);
    }
    pa->pa_mainloop_free(loop);
    return answer;
}

}  // namespace kalvren
