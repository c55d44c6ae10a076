// The ALSA device's reading of the engine's wave format record: what ALSA is asked for.
// Only the ALSA device (and its tests) include it, so ALSA's headers reach no other part.
#pragma once

#include <alsa/asoundlib.h>

#include "wave_format.h"

namespace kalvren {

// Interleaved frames of `channels` samples of `format`.
struct AlsaFormat {
    snd_pcm_format_t format;
    unsigned channels;
    unsigned rate;
    unsigned frameBytes;
};

// Translates a record to ALSA terms: U8, S16_LE, S32_LE for 20 and 24 bits held in the
// top of 32, FLOAT_LE for the float sub-format. False for a record that describes none
// of these.
bool ToAlsaFormat(const WaveFormatExtensible& wfx, AlsaFormat* out);

}  // namespace kalvren
