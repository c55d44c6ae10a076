#include "alsa_library.h"

#include <dlfcn.h>

#include <cstring>

namespace kalvren {
namespace {

void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

// These names exist twice in libasound: the hw_params calls as they were before 0.9.0rc4
// returned their values instead of storing them. The header declares the current ones.
constexpr const char* kCurrentApi[] = {
    "snd_pcm_hw_params_set_buffer_time_near", "snd_pcm_hw_params_set_period_time_near",
    "snd_pcm_hw_params_get_buffer_size", "snd_pcm_hw_params_get_period_size"};

void* Find(void* handle, const char* name) {
    for (const char* current : kCurrentApi) {
        if (std::strcmp(name, current) == 0)
            return ::dlvsym(handle, name, "ALSA_0.9.0rc4");
    }
    return ::dlsym(handle, name);
}

const AlsaLibrary* Load() {
    // Kept open for good: device threads use it until the process ends.
    void* handle = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    static AlsaLibrary library;
    bool complete = true;
#define KALVREN_ALSA_LOAD(name)                                              \
    library.name = reinterpret_cast<decltype(&::name)>(Find(handle, #name)); \
    complete = complete && library.name != nullptr;
    KALVREN_ALSA_ENTRY_POINTS(KALVREN_ALSA_LOAD)
#undef KALVREN_ALSA_LOAD
    if (!complete) {
        ::dlclose(handle);
        return nullptr;
    }
    library.snd_lib_error_set_handler(&SilentAlsaError);
    return &library;
}

}  // namespace

const AlsaLibrary* Alsa() {
    static const AlsaLibrary* const library = Load();
    return library;
}

}  // namespace kalvren
