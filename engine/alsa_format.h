// The ALSA device's reading of a signal's format: what ALSA is asked for.
// Only the ALSA device (and its tests) include it, so ALSA's headers reach no other part.
#pragma once

#include <alsa/asoundlib.h>

#include "signal_format.h"

namespace kalvren {

// Interleaved frames of `channels` samples of `format`.
struct AlsaFormat {
    snd_pcm_format_t format;
    unsigned channels;
    unsigned rate;
    unsigned frameBytes;
};

// Translates a format to ALSA terms: U8, S16_LE, S32_LE for 20 and 24 bits held in the
// top of 32, FLOAT_LE for 32 bits. False for a format no buffer is made of.
bool ToAlsaFormat(const SignalFormat& format, AlsaFormat* out);

}  // namespace kalvren
