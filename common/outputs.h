// The sound outputs a user can choose from, for `kalvren devices` and the program's
// "Sound output" menu: the sound server's sinks when a server answers (PulseAudio, or
// PipeWire's PulseAudio service), read with libpulse, else ALSA's PCMs as `aplay -L`
// lists them. Both libraries are loaded on the first listing, as the engine loads ALSA
// on its first open: a program that never lists its outputs does not load libpulse.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace outputs {

struct Output {
    std::string name;         // what the engine's fnKalvrenSetOutputDevice (or, for an
                              // input, kalvren_capture_open) takes
    std::string description;  // for the user: "Built-in Audio Analog Stereo"; may be empty
    bool isDefault = false;   // the server's default sink or source, or ALSA's "default"
    bool isMonitor = false;   // an input that records what a sink plays, not a microphone

    bool operator==(const Output&) const = default;
};

enum class Source { kNone, kSoundServer, kAlsa };

// What is listed: where sound goes (a server's sinks, ALSA's playback PCMs) or where it
// comes from (a server's sources, ALSA's capture PCMs).
enum class Direction { kOutputs, kInputs };

struct Listing {
    Source source = Source::kNone;
    std::vector<Output> outputs;
    Direction direction = Direction::kOutputs;
};

// Lists the outputs (or the inputs), blocking for at most about `serverLimit` on a sound
// server that does not answer. Any thread; each call asks afresh.
Listing List(std::chrono::milliseconds serverLimit = std::chrono::milliseconds(2000),
             Direction direction = Direction::kOutputs);

// ALSA's PCMs alone (as `aplay -L` or `arecord -L` list them), whether or not a sound
// server answers.
Listing ListAlsa(Direction direction);

// Whether `name` is an input that exists: one the sound server lists, or one of ALSA's
// (listed, or a card's PCM with arguments). A sound server may take a source it does
// not have for its default one; this tells them apart first.
bool InputExists(const std::string& name);

// The plain parts, apart from the libraries.

// One of ALSA's PCM hints (NAME, DESC and IOID as snd_device_name_get_hint gives them,
// null when missing) as an output (or input); nothing for a PCM of the other direction
// alone or one without a name.
std::optional<Output> FromAlsaHint(const char* name, const char* description, const char* ioid,
                                   Direction direction = Direction::kOutputs);

// The listing as `kalvren devices` prints it: a heading saying where it comes from, then
// each name (the default marked "*", a monitor "(monitor)") with its description
// indented below.
std::string Format(const Listing& listing);

// The output of `listing` named `name`, if it has one.
const Output* Find(const Listing& listing, std::string_view name);

// The output a run plays to, as the break-in history names it: the sink the sound
// reaches, so that runs on the default output add up with runs on the same sink chosen
// by name. `target` is the name the engine opens ("default" unless an output was chosen
// or the environment names another), `chosen` whether the user chose it. ALSA's
// "default" and "pulse" stand for the server's default sink when a server answers.
Output RunOutput(std::string_view target, bool chosen, const Listing& listing);

}  // namespace outputs
