/*
 * Picks between two ways to open a PCM: ALSA's own lookup by name, or a private configuration tree
 * that lives only for the one open. The tree's helpers attach each node as they make it, so
 * deleting the root frees whatever was built.
 */
#include "alsa_pcm_open.h"

#include <cerrno>

namespace kalvren {

namespace {

// Adds a string setting `key` = `value` to `parent`.
bool AddString(const AlsaLibrary& alsa, snd_config_t* parent, const char* key, const char* value) {
    snd_config_t* node = nullptr;
    if (alsa.snd_config_imake_string(&node, key, value) < 0)
        return false;
    if (alsa.snd_config_add(parent, node) < 0) {
        // A node that was not attached has no parent to free it, so it is deleted here.
        alsa.snd_config_delete(node);
        return false;
    }
    return true;
}

// Adds an empty compound `key` to `parent`; null when it cannot.
snd_config_t* AddCompound(const AlsaLibrary& alsa, snd_config_t* parent, const char* key) {
    snd_config_t* node = nullptr;
    if (alsa.snd_config_make_compound(&node, key, 0) < 0)
        return nullptr;
    if (alsa.snd_config_add(parent, node) < 0) {
        alsa.snd_config_delete(node);
        return nullptr;
    }
    return node;
}

}  // namespace

int OpenNamedPcm(const AlsaLibrary& alsa, const OutputTarget& target, snd_pcm_stream_t stream,
                 snd_pcm_t** pcm) {
    // A target that was not chosen skips the name lookup and goes straight to ALSA.
    if (!target.chosen || IsAlsaPcmName(alsa, target.name))
        return alsa.snd_pcm_open(pcm, target.name.c_str(), stream, SND_PCM_NONBLOCK);
    constexpr const char* kPcm = "kalvren_server";
    snd_config_t* top = nullptr;
    if (alsa.snd_config_top(&top) < 0)
        return -ENOMEM;
    snd_config_t* pcms = AddCompound(alsa, top, "pcm");
    snd_config_t* entry = pcms ? AddCompound(alsa, pcms, kPcm) : nullptr;
    // For a target named "speakers" the tree reads pcm.kalvren_server { type pulse, device
    // speakers }; the first step to fail stops the rest.
    const bool built = entry && AddString(alsa, entry, "type", "pulse") &&
                       AddString(alsa, entry, "device", target.name.c_str());
    const int err =
        built ? alsa.snd_pcm_open_lconf(pcm, kPcm, stream, SND_PCM_NONBLOCK, top) : -ENOMEM;
    // The opened PCM keeps nothing of the configuration it was made from.
    alsa.snd_config_delete(top);
    return err;
}

std::string PlugOver(const std::string& name) {
    for (const char c : name) {
        // The quotes keep a comma inside the name, as in hw:0,3, from splitting it into two plug
        // arguments.
        if (c == '"' || c == '\'' || c == '\\' || c == '{' || c == '}')
            return {};
    }
    return "plug:\"" + name + "\"";
}

}  // namespace kalvren
