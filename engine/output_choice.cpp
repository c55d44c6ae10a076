#include "output_choice.h"

#include <array>
#include <cstdlib>
#include <mutex>

#include "alsa_library.h"
#include "last_error.h"

namespace kalvren {

namespace {

// The chosen output and the reason of the last failed open, each read and written under
// the one lock.
struct OutputChoice {
    std::mutex mutex;
    std::string name;
    std::string lastFailure;
};

OutputChoice& Choice() {
    static OutputChoice* const choice = new OutputChoice;
    return *choice;
}

// PCMs of ALSA's own configuration whose arguments name a card, a device and the like,
// and which play to that card.
constexpr std::array<std::string_view, 20> kCardPcms = {
    "hw",         "plughw",     "sysdefault", "front",      "rear",       "center_lfe", "side",
    "surround21", "surround40", "surround41", "surround50", "surround51", "surround71", "iec958",
    "spdif",      "hdmi",       "dmix",       "dsnoop",     "default",    "usbstream",
};

// PCM types that write files or run commands (file, tee: "|cmd" is a pipe), reach another
// process (shm) or load plugins by path (ladspa, meter).
constexpr std::array<std::string_view, 5> kUnsafeTypes = {"file", "tee", "shm", "ladspa", "meter"};

template <size_t N>
bool Holds(const std::array<std::string_view, N>& list, std::string_view word) {
    for (std::string_view entry : list) {
        if (entry == word)
            return true;
    }
    return false;
}

bool IsArgumentCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_.,=-").find(c) != std::string_view::npos;
}

// The refusal that needs no configuration, or empty.
std::string FormRefusal(std::string_view name) {
    if (name.size() > kMaxOutputName)
        return "the name is longer than " + std::to_string(kMaxOutputName) + " bytes";
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return "the name holds a control character";
    }
    const size_t colon = name.find(':');
    if (colon == std::string_view::npos)
        return {};
    const std::string_view pcm = name.substr(0, colon);
    if (!Holds(kCardPcms, pcm)) {
        // Appended piece by piece: GCC 12 at -O3 wrongly warns about "\"" + text
        // (-Wrestrict, its bug 105329).
        std::string refusal = "\"";
        refusal.append(pcm).append(
            "\" with arguments is not a sound card's output; only a card's PCMs (hw:, plughw:, "
            "sysdefault:, front:, dmix:, ...) take arguments here");
        return refusal;
    }
    for (const char c : name.substr(colon + 1)) {
        if (!IsArgumentCharacter(c))
            return "a card's arguments are plain names and numbers (letters, digits, _ . , = -)";
    }
    return {};
}

}  // namespace

bool IsValidOutputName(std::string_view name) {
    return FormRefusal(name).empty();
}

namespace {

// How ALSA's configuration knows a plain name: whether its pcm section has it as a key
// (compared whole rather than searched as a dotted path, as sink names have dots), and
// its type where the definition states one as a plain string ("hw", "file").
struct PcmDefinition {
    bool defined = false;
    bool unreadable = false;  // the configuration itself could not be read
    std::string type;
};

PcmDefinition LookUpPcm(const AlsaLibrary& alsa, std::string_view name) {
    snd_config_t* top = nullptr;
    if (alsa.snd_config_update_ref(&top) < 0)
        return {false, true, {}};
    PcmDefinition found;
    snd_config_t* pcms = nullptr;
    if (alsa.snd_config_search(top, "pcm", &pcms) >= 0) {
        for (snd_config_iterator_t i = alsa.snd_config_iterator_first(pcms);
             i != alsa.snd_config_iterator_end(pcms) && !found.defined;
             i = alsa.snd_config_iterator_next(i)) {
            snd_config_t* entry = alsa.snd_config_iterator_entry(i);
            const char* id = nullptr;
            if (alsa.snd_config_get_id(entry, &id) < 0 || id == nullptr || name != id)
                continue;
            found.defined = true;
            snd_config_t* type = nullptr;
            const char* text = nullptr;
            if (alsa.snd_config_search(entry, "type", &type) >= 0 &&
                alsa.snd_config_get_string(type, &text) >= 0 && text != nullptr)
                found.type = text;
        }
    }
    alsa.snd_config_unref(top);
    return found;
}

}  // namespace

std::string OutputNameRefusal(std::string_view name) {
    std::string refusal = FormRefusal(name);
    if (!refusal.empty() || name.empty() || name.find(':') != std::string_view::npos)
        return refusal;
    const AlsaLibrary* const alsa = Alsa();
    if (alsa == nullptr)
        return {};
    const PcmDefinition pcm = LookUpPcm(*alsa, name);
    if (Holds(kUnsafeTypes, pcm.type)) {
        return "ALSA's \"" + std::string(name) + "\" is of type \"" + pcm.type +
               "\", which writes files or reaches other programs, not a sound output";
    }
    return {};
}

bool IsAlsaPcmName(const AlsaLibrary& alsa, const std::string& name) {
    if (name.find(':') != std::string::npos)
        return true;
    // An unreadable configuration: ALSA's own open reports what is wrong with it.
    const PcmDefinition pcm = LookUpPcm(alsa, name);
    return pcm.defined || pcm.unreadable;
}

OutputTarget CurrentOutput() {
    {
        OutputChoice& c = Choice();
        std::lock_guard lock(c.mutex);
        if (!c.name.empty())
            return {c.name, true};
    }
    const char* name = std::getenv("KALVREN_ALSA_DEVICE");
    return {name && *name ? name : "default", false};
}

std::string AlsaDeviceName() {
    return CurrentOutput().name;
}

bool SetOutputName(const char* name) {
    const std::string_view chosen = name ? name : "";
    if (std::string refusal = OutputNameRefusal(chosen); !refusal.empty()) {
        SetLastError("output " + QuotedForMessage(chosen) + ": " + refusal);
        return false;
    }
    OutputChoice& c = Choice();
    std::lock_guard lock(c.mutex);
    c.name = chosen;
    return true;
}

std::string LastOpenFailure() {
    OutputChoice& c = Choice();
    std::lock_guard lock(c.mutex);
    return c.lastFailure;
}

void RecordOpenFailure(std::string reason) {
    OutputChoice& c = Choice();
    std::lock_guard lock(c.mutex);
    c.lastFailure = std::move(reason);
}

}  // namespace kalvren
