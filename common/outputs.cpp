/*
 * Lists playback or capture devices through libraries opened at run time. List first holds a
 * PulseQuery, which connects, asks for the server's default names and its devices, and marks the
 * default by name once both replies are in. If that gives nothing, AlsaOutputs walks ALSA's name
 * hints and passes each through FromAlsaHint. The two library tables are filled once and then only
 * read, while each query owns its loop and context, so calls share no other state. Find, Format
 * and RunOutput work on a finished Listing and call neither library.
 */
#include "outputs.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "outside_text.h"

namespace outputs {
namespace {

using Clock = std::chrono::steady_clock;

// The libpulse and libasound entry points the listing calls, bound on first use and kept
// for the process's life.
#define OUTPUTS_PULSE_ENTRY_POINTS(X)  \
    X(pa_mainloop_new)                 \
    X(pa_mainloop_free)                \
    X(pa_mainloop_get_api)             \
    X(pa_mainloop_prepare)             \
    X(pa_mainloop_poll)                \
    X(pa_mainloop_dispatch)            \
    X(pa_context_new)                  \
    X(pa_context_unref)                \
    X(pa_context_connect)              \
    X(pa_context_disconnect)           \
    X(pa_context_get_state)            \
    X(pa_context_get_server_info)      \
    X(pa_context_get_sink_info_list)   \
    X(pa_context_get_source_info_list) \
    X(pa_operation_get_state)          \
    X(pa_operation_unref)

#define OUTPUTS_ALSA_ENTRY_POINTS(X) \
    X(snd_device_name_hint)          \
    X(snd_device_name_get_hint)      \
    X(snd_device_name_free_hint)

// The pointer's type comes from the header's own declaration; decltype does not evaluate its
// operand, so naming the function here needs no linking to the library.
#define OUTPUTS_MEMBER(name) decltype(&::name) name = nullptr;
struct PulseLibrary {
    OUTPUTS_PULSE_ENTRY_POINTS(OUTPUTS_MEMBER)
};
struct AlsaHintLibrary {
    OUTPUTS_ALSA_ENTRY_POINTS(OUTPUTS_MEMBER)
};
#undef OUTPUTS_MEMBER

// Loads `file` and binds every member of `library` with `bind`; null when either fails.
template <class Library, class Bind>
const Library* Load(const char* file, Library& library, Bind bind) {
    // RTLD_NOW resolves the library's symbols here, so an unresolved one fails the load rather
    // than a later call.
    void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    // One missing symbol refuses the whole library. Pointers bound before it would dangle after
    // dlclose, so the caller gets null, not the half-filled table.
    if (!bind(handle, library)) {
        ::dlclose(handle);
        return nullptr;
    }
    return &library;
}

// The member and the looked-up symbol share one spelling through #name. `complete` stays false
// after the first miss, though the remaining names are still bound.
#define OUTPUTS_BIND(name)                                                    \
    bound.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
    complete = complete && bound.name != nullptr;

const PulseLibrary* Pulse() {
    static PulseLibrary library;
    // A static's initializer runs once, even with several threads calling. A failed load is
    // remembered as null too, so it is not tried again in this process.
    static const PulseLibrary* const loaded =
        Load("libpulse.so.0", library, [](void* handle, PulseLibrary& bound) {
            bool complete = true;
            OUTPUTS_PULSE_ENTRY_POINTS(OUTPUTS_BIND)
            return complete;
        });
    return loaded;
}

const AlsaHintLibrary* AlsaHints() {
    static AlsaHintLibrary library;
    static const AlsaHintLibrary* const loaded =
        Load("libasound.so.2", library, [](void* handle, AlsaHintLibrary& bound) {
            bool complete = true;
            OUTPUTS_ALSA_ENTRY_POINTS(OUTPUTS_BIND)
            return complete;
        });
    return loaded;
}
#undef OUTPUTS_BIND

// One conversation with the sound server, on a main loop of its own run on this thread.
class PulseQuery {
  public:
    // The deadline is one instant for the whole conversation: with a limit of 2000 ms, a
    // connection that takes 1500 ms leaves 500 ms for the replies.
    PulseQuery(const PulseLibrary& pa, Clock::time_point deadline)
        : pa_(pa), deadline_(deadline), loop_(pa.pa_mainloop_new()) {
        if (loop_)
            context_ = pa.pa_context_new(pa.pa_mainloop_get_api(loop_), "corvane-outputs");
    }
    ~PulseQuery() {
        // The context works through the loop's API, so it must go before the loop is freed.
        if (context_) {
            pa_.pa_context_disconnect(context_);
            pa_.pa_context_unref(context_);
        }
        if (loop_)
            pa_.pa_mainloop_free(loop_);
    }
    PulseQuery(const PulseQuery&) = delete;
    PulseQuery& operator=(const PulseQuery&) = delete;

    // The sinks (or sources), or nothing when no server answers in time. A server is
    // never started for the question.
    std::optional<std::vector<Output>> Devices(Direction direction) {
        // context_ is null also when the loop could not be made, so this one test covers both
        // failures.
        if (!context_ ||
            pa_.pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return std::nullopt;
        pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
        // A failed or terminated context ends the wait as well, so a refused connection falls
        // through to ALSA at once instead of using up the time limit.
        const bool settled = RunUntil([&] {
            state = pa_.pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!settled || state != PA_CONTEXT_READY)
            return std::nullopt;

        // Both requests go out before the wait, so one run of the loop serves both. The callbacks
        // write into this object through `self`.
        pa_operation* server = pa_.pa_context_get_server_info(context_, &OnServerInfo, this);
        pa_operation* sinks =
            direction == Direction::kOutputs
                ? pa_.pa_context_get_sink_info_list(context_, &OnSinkInfo, this)
                : pa_.pa_context_get_source_info_list(context_, &OnSourceInfo, this);
        const bool answered =
            server && sinks && RunUntil([&] {
                // An operation that was cancelled is no longer running either, so the end of this
                // wait does not prove that the list arrived; sinksComplete_ tells that.
                return pa_.pa_operation_get_state(server) != PA_OPERATION_RUNNING &&
                       pa_.pa_operation_get_state(sinks) != PA_OPERATION_RUNNING;
            });
        for (pa_operation* op : {server, sinks}) {
            if (op)
                pa_.pa_operation_unref(op);
        }
        if (!answered || !sinksComplete_)
            return std::nullopt;
        const std::string& chosen =
            direction == Direction::kOutputs ? defaultSink_ : defaultSource_;
        // Marked only now because the default's name and the devices come in separate replies, and
        // the callbacks do not rely on which is first.
        for (Output& sink : sinks_)
            sink.isDefault = sink.name == chosen;
        return sinks_;
    }

  private:
    // Runs the loop until `done` holds; false on a loop error or when time is up. The condition is
    // tested before the clock, so a reply already handled counts even past the deadline. The time
    // left is worked out anew each round, in the microseconds pa_mainloop_prepare takes: 2000 ms
    // is at most 2,000,000, which fits its int. Prepare, poll and dispatch must follow in this
    // order.
    template <class Done>
    bool RunUntil(Done done) {
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
            if (left.count() <= 0 ||
                pa_.pa_mainloop_prepare(loop_, static_cast<int>(left.count())) < 0 ||
                pa_.pa_mainloop_poll(loop_) < 0 || pa_.pa_mainloop_dispatch(loop_) < 0)
                return false;
        }
        return true;
    }

    static void OnServerInfo(pa_context*, const pa_server_info* info, void* self) {
        auto* query = static_cast<PulseQuery*>(self);
        if (info && info->default_sink_name)
            query->defaultSink_ = info->default_sink_name;
        if (info && info->default_source_name)
            query->defaultSource_ = info->default_source_name;
    }

    // Called once for each sink, then once with a positive `eol` and no sink. A negative `eol`
    // reports an error and leaves sinksComplete_ false, so Devices drops a partial list.
    static void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
        auto* query = static_cast<PulseQuery*>(self);
        if (eol > 0) {
            query->sinksComplete_ = true;
        } else if (info && info->name) {
            query->sinks_.push_back(
                {info->name, info->description ? info->description : "", false});
        }
    }

    // Fills the same members as OnSinkInfo, which works because Devices asks for one kind of list
    // only. An ordinary source has PA_INVALID_INDEX as its monitored sink.
    static void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* self) {
        auto* query = static_cast<PulseQuery*>(self);
        if (eol > 0) {
            query->sinksComplete_ = true;
        } else if (info && info->name) {
            query->sinks_.push_back({info->name, info->description ? info->description : "", false,
                                     info->monitor_of_sink != PA_INVALID_INDEX});
        }
    }

    const PulseLibrary& pa_;
    const Clock::time_point deadline_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::string defaultSink_;
    std::string defaultSource_;
    std::vector<Output> sinks_;
    // Tells a server that has no devices, a valid empty answer, from a list that broke off.
    bool sinksComplete_ = false;
};

std::vector<Output> AlsaOutputs(const AlsaHintLibrary& alsa, Direction direction) {
    std::vector<Output> found;
    void** hints = nullptr;
    // Card -1 asks for the PCMs of all cards. A failure gives an empty list, which the callers
    // still label as ALSA's.
    if (alsa.snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr)
        return found;
    for (void** hint = hints; *hint != nullptr; ++hint) {
        char* name = alsa.snd_device_name_get_hint(*hint, "NAME");
        char* description = alsa.snd_device_name_get_hint(*hint, "DESC");
        char* ioid = alsa.snd_device_name_get_hint(*hint, "IOID");
        if (std::optional<Output> output = FromAlsaHint(name, description, ioid, direction))
            found.push_back(std::move(*output));
        // Strings of ALSA's own allocation.
        std::free(name);
        // A hint that was missing is null here, which free accepts.
        std::free(description);
        std::free(ioid);
    }
    alsa.snd_device_name_free_hint(hints);
    return found;
}

}  // namespace

Listing List(std::chrono::milliseconds serverLimit, Direction direction) {
    if (const PulseLibrary* pa = Pulse()) {
        // The time limit starts after the library is loaded. An empty device list is still an
        // answer and keeps ALSA from being asked; the connection closes before the ALSA fallback
        // begins.
        PulseQuery query(*pa, Clock::now() + serverLimit);
        if (std::optional<std::vector<Output>> devices = query.Devices(direction))
            return {Source::kSoundServer, std::move(*devices), direction};
    }
    if (const AlsaHintLibrary* alsa = AlsaHints())
        return {Source::kAlsa, AlsaOutputs(*alsa, direction), direction};
    return {Source::kNone, {}, direction};
}

Listing ListAlsa(Direction direction) {
    if (const AlsaHintLibrary* alsa = AlsaHints())
        return {Source::kAlsa, AlsaOutputs(*alsa, direction), direction};
    return {Source::kNone, {}, direction};
}

bool InputExists(const std::string& name) {
    // A name such as "hw:1,0" carries arguments and need not appear in a listing, so it passes
    // without one.
    if (name.find(':') != std::string::npos)
        return true;  // ALSA's open says whether the card is there
    const Listing server = List(std::chrono::milliseconds(2000), Direction::kInputs);
    // List may itself have fallen back to ALSA, so the source is checked; ALSA's names are left to
    // the last line.
    if (server.source == Source::kSoundServer && Find(server, name))
        return true;
    return Find(ListAlsa(Direction::kInputs), name) != nullptr;
}

std::optional<Output> FromAlsaHint(const char* name, const char* description, const char* ioid,
                                   Direction direction) {
    if (name == nullptr || *name == '\0')
        return std::nullopt;
    // No IOID: the PCM plays and records.
    const char* wanted = direction == Direction::kOutputs ? "Output" : "Input";
    if (ioid != nullptr && std::strcmp(ioid, wanted) != 0)
        return std::nullopt;
    Output output{name, description ? description : "", false};
    // Only the exact name counts: "default:CARD=X" is not marked.
    output.isDefault = output.name == "default";
    return output;
}

std::string Format(const Listing& listing) {
    std::ostringstream out;
    const bool inputs = listing.direction == Direction::kInputs;
    switch (listing.source) {
        case Source::kSoundServer:
            out << (inputs ? "Inputs" : "Outputs") << " of the sound server (* the default):\n";
            break;
        case Source::kAlsa:
            out << "ALSA " << (inputs ? "inputs" : "outputs")
                << "; no sound server answered (* the default):\n";
            break;
        case Source::kNone:
            break;
    }
    for (const Output& output : listing.outputs) {
        // Names and descriptions are the server's or ALSA's, which any client may set.
        out << (output.isDefault ? "* " : "  ") << corvane::Escaped(output.name)
            << (output.isMonitor ? "  (monitor: records what a sink plays)" : "") << "\n";
        // Split before escaping: Escaped turns a newline into a visible \n, which would run a
        // description of several lines together.
        std::istringstream lines(output.description);
        for (std::string line; std::getline(lines, line);)
            out << "      " << corvane::Escaped(line) << "\n";
    }
    return out.str();
}

// The pointer leads into `listing` and is valid only while that listing lives unchanged. The first
// match wins; null means there is none.
const Output* Find(const Listing& listing, std::string_view name) {
    for (const Output& output : listing.outputs) {
        if (output.name == name)
            return &output;
    }
    return nullptr;
}

Output RunOutput(std::string_view target, bool chosen, const Listing& listing) {
    // ALSA's "default" on a desktop, and its "pulse" PCM anywhere, play to the server's
    // default sink.
    if (chosen || (target != "default" && target != "pulse")) {
        // A name the listing lacks is kept, with an empty description.
        const Output* known = Find(listing, target);
        return {std::string(target), known ? known->description : "", false};
    }
    for (const Output& output : listing.outputs) {
        if (output.isDefault && listing.source == Source::kSoundServer)
            return output;
    }
    // Reached when the listing is not the server's or marks no default: the name stays as given
    // and counts as the default.
    return {std::string(target), "", true};
}

}  // namespace outputs
