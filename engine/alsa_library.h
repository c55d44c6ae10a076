// libasound, opened on the first device query rather than when the program starts: a
// program that never plays (a render to a file, the program until its first start) does
// not pay for mapping and binding it, and a system without it gets the open failure of
// any missing device instead of a program that cannot start.
#pragma once

#include <alsa/asoundlib.h>

namespace kalvren {

// Every ALSA entry point the device layer calls.
#define KALVREN_ALSA_ENTRY_POINTS(X)          \
    X(snd_lib_error_set_handler)              \
    X(snd_pcm_open)                           \
    X(snd_pcm_close)                          \
    X(snd_pcm_hw_params_malloc)               \
    X(snd_pcm_hw_params_free)                 \
    X(snd_pcm_hw_params_any)                  \
    X(snd_pcm_hw_params_set_access)           \
    X(snd_pcm_hw_params_set_format)           \
    X(snd_pcm_hw_params_set_channels)         \
    X(snd_pcm_hw_params_set_rate)             \
    X(snd_pcm_hw_params_set_buffer_time_near) \
    X(snd_pcm_hw_params_set_period_time_near) \
    X(snd_pcm_hw_params)                      \
    X(snd_pcm_hw_params_get_buffer_size)      \
    X(snd_pcm_hw_params_get_period_size)      \
    X(snd_pcm_sw_params_malloc)               \
    X(snd_pcm_sw_params_free)                 \
    X(snd_pcm_sw_params_current)              \
    X(snd_pcm_sw_params_set_start_threshold)  \
    X(snd_pcm_sw_params_set_avail_min)        \
    X(snd_pcm_sw_params)                      \
    X(snd_pcm_poll_descriptors_count)         \
    X(snd_pcm_poll_descriptors)               \
    X(snd_pcm_poll_descriptors_revents)       \
    X(snd_pcm_writei)                         \
    X(snd_pcm_readi)                          \
    X(snd_pcm_recover)                        \
    X(snd_pcm_state)                          \
    X(snd_pcm_drop)                           \
    X(snd_pcm_prepare)                        \
    X(snd_pcm_delay)                          \
    X(snd_pcm_start)                          \
    X(snd_pcm_open_lconf)                     \
    X(snd_strerror)                           \
    X(snd_config_update_ref)                  \
    X(snd_config_unref)                       \
    X(snd_config_search)                      \
    X(snd_config_iterator_first)              \
    X(snd_config_iterator_next)               \
    X(snd_config_iterator_end)                \
    X(snd_config_iterator_entry)              \
    X(snd_config_get_id)                      \
    X(snd_config_get_string)                  \
    X(snd_config_top)                         \
    X(snd_config_make_compound)               \
    X(snd_config_imake_string)                \
    X(snd_config_add)                         \
    X(snd_config_delete)

struct AlsaLibrary {
#define KALVREN_ALSA_MEMBER(name) decltype(&::name) name = nullptr;
    KALVREN_ALSA_ENTRY_POINTS(KALVREN_ALSA_MEMBER)
#undef KALVREN_ALSA_MEMBER
};

// The library's entry points, loaded once, with ALSA's own error printing silenced (the
// engine reports through its results and the warning prompt instead). nullptr when
// libasound.so.2 cannot be loaded or lacks one of them; every later call answers the same.
// Any thread may call it.
const AlsaLibrary* Alsa();

}  // namespace kalvren
