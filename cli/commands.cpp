/*
 * Binds a command's name and help text to the function that defines its options and the one that
 * runs it. The parser reads the table through Commands() and hands back a Request together with
 * the entry that made it; that entry's run pointer leads to an instance of Runs. Runs takes the
 * command's own type out of the Request, selects the sound output where the request carries one,
 * and only then calls the command. Three commands go through RunInModule instead of a direct
 * function, so their shared object is loaded when they run and not before.
 */
#include "commands.h"

#include <cstdio>
#include <type_traits>

#include "kalvren.h"
#include "module.h"
#include "options.h"

namespace cli {
namespace {

// Sets the output the whole process plays on; false, with the reason printed, for a name
// the engine refuses as no sound output (ALSA's file and tee PCMs among them).
bool ChooseOutput(const std::string& device) {
    // An empty name means no --device was given: the engine is not called and its present output
    // stays.
    if (device.empty() || fnKalvrenSetOutputDevice(device.c_str()) == 0)
        return true;
    std::fprintf(stderr, "kalvren: --device: %s; `kalvren devices` lists the outputs\n",
                 kalvren_last_error());
    return false;
}

// A command's run over the Request its own options made.
template <class CommandRequest, auto run>
int Runs(const Request& request, StopSignals& stop) {
    // The request must be of the entry's own type, which holds because main runs the entry whose
    // builder made it; with another type std::get throws.
    const auto& own = std::get<CommandRequest>(request);
    // Decided at compile time, so a request type without a device field still compiles.
    if constexpr (std::is_base_of_v<OutputChoice, CommandRequest>) {
        if (!ChooseOutput(own.device))
            return kExitUsage;
    }
    // Lets one wrapper serve both shapes: RunPlay takes the stop signals, RunDevices does not. A
    // module's run takes both arguments, so history comes through here as well.
    if constexpr (std::is_invocable_v<decltype(run), const CommandRequest&, StopSignals&>) {
        return run(own, stop);
    } else {
        return run(own);
    }
}

// breakin brings Qt; measure and history FFTW, libsndfile and SQLite. The others do
// without them.
constexpr ModuleCommand kBreakinInModule{"breakin", KALVREN_BREAKIN_MODULE, "kalvren_breakin_run"};
// Measure and history share one module file and differ in the entry. These stay constants with
// static storage because RunInModule takes them as template arguments by reference.
constexpr ModuleCommand kMeasureInModule{"measure", KALVREN_RECORDS_MODULE, "kalvren_measure_run"};
constexpr ModuleCommand kHistoryInModule{"history", KALVREN_RECORDS_MODULE, "kalvren_history_run"};

// The parser registers the commands in this order, which the unknown-command message follows too.
const Command kCommands[] = {
    {"play", "Play a test signal on the sound output",
     "Levels: --level is the true peak in dBFS (-6 gives the factor 0.501); --step\n"
     "takes the window's four steps, which halve (-6 gives 0.25, -12.0 dBFS).\n"
     "Ctrl-C, SIGTERM or a hang-up stops the sound, at any moment.\n"
     "When the sound output is lost (the sound server went away, the card was unplugged)\n"
     "a line says so, and a looping signal waits for the device and plays on once it is\n"
     "back, which another line tells.",
     &DefinePlay, &Runs<PlayRequest, &RunPlay>},
    {"breakin", "Break speakers in with opposite-phase pink noise, counting down",
     "Ctrl-C, SIGTERM or a hang-up ends the run at any moment, without the end action.\n"
     "When the sound output is lost (the sound server went away, the card was unplugged)\n"
     "a line says so and the run goes on, waiting for the device; another line tells\n"
     "when it is back.",
     &DefineBreakin, &Runs<BreakinRequest, &RunInModule<BreakinRequest, kBreakinInModule>>},
    {"render", "Write a test signal to a WAV file instead of playing it",
     "OUT may be - for the standard output (not a terminal). 20 and 24 bits are written as\n"
     "packed 3-byte samples; 8 and 16 bits in one or two channels get a plain PCM header.\n"
     "A file past 4 GiB is RF64. The samples are made and written a stretch at a time, so\n"
     "any length takes little memory. Ctrl-C, SIGTERM or a hang-up stops the render and\n"
     "leaves no file behind.",
     &DefineRender, &Runs<RenderRequest, &RunRender>},
    {"check", "Walk a stereo pair with pink noise: left, right, in phase, opposite phase",
     "Each step plays 2 s of pink noise and says on a line of its own what plays. In the\n"
     "opposite-phase step the bass should nearly vanish when the speakers face each\n"
     "other; if it grows instead, one speaker is wired the other way round.\n"
     "Ctrl-C, SIGTERM or a hang-up stops it at any moment.",
     &DefineCheck, &Runs<CheckRequest, &RunCheck>},
    {"devices", "List the sound outputs that --device takes, the default marked *",
     "With a sound server (PulseAudio, or PipeWire's PulseAudio service) its sinks (or\n"
     "sources), by name with their descriptions; without one ALSA's PCMs, as `aplay -L`\n"
     "(or `arecord -L`) lists them.",
     &DefineDevices, &Runs<DevicesRequest, &RunDevices>},
    {"history", "List the break-in runs and measurements, and the heard time per output",
     "The history lies in $XDG_DATA_HOME/corvane-speaker-tool/history.sqlite3\n"
     "(~/.local/share/... by default); bralo's wizard and kalvren breakin write it.",
     &DefineHistory, &Runs<HistoryRequest, &RunInModule<HistoryRequest, kHistoryInModule>>},
    {"measure",
     "Play a sweep, record it with a microphone and tell the wiring, timing and response",
     "Plays a logarithmic sweep on the left speaker, then on the right, records both with\n"
     "the input, and writes summary.json, the responses (left.txt, right.txt), the impulse\n"
     "responses, the distortion and the recording into DIR. The verdict lines come last.\n"
     "Exit status 0 when every measured speaker was heard, 1 when one was not or the input\n"
     "failed, 2 for a usage error. See `man kalvren` for placing the microphone.",
     &DefineMeasure, &Runs<MeasureRequest, &RunInModule<MeasureRequest, kMeasureInModule>>},
};

}  // namespace

// The span and pointers to its entries stay valid until the process ends, so the parser can keep
// them.
std::span<const Command> Commands() {
    return kCommands;
}

}  // namespace cli
