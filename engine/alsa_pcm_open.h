// Opening a PCM by the name a caller gave, for playback and capture alike.
#pragma once

#include <alsa/asoundlib.h>

#include <string>

#include "alsa_library.h"
#include "output_choice.h"

namespace kalvren {

// Opens `target` non-blocking for `stream`: a name ALSA defines as ALSA has it; a chosen
// name ALSA does not define as a sound server's sink (playback) or source (capture),
// through ALSA's pulse plugin, from a configuration built node by node: the name is a
// value there, never text that ALSA parses, so no name can add configuration of its own.
// Returns 0 or ALSA's negative error. The name is not checked here: callers take it
// through OutputNameRefusal first.
int OpenNamedPcm(const AlsaLibrary& alsa, const OutputTarget& target, snd_pcm_stream_t stream,
                 snd_pcm_t** pcm);

// The name of ALSA's plug layer over the ALSA PCM `name` ("plug:\"hw:0\""), which converts
// rate, channels and format; empty when `name` holds a character that could not stand
// inside its quotes.
std::string PlugOver(const std::string& name);

}  // namespace kalvren
