// Which output a start call opens, and which names may reach ALSA at all.
//
// A name chosen by a caller (the program's settings, the tool's --device, any program
// through the library) is outside input: ALSA's configuration defines PCM types that
// write files (`file`, `tee`), talk to other processes (`shm`) or load code by path
// (`ladspa`), and a PCM name with arguments can ask for any of them. Only names that
// play to a sound card or a sound server are accepted; see OutputNameRefusal. The
// environment variable KALVREN_ALSA_DEVICE and ALSA's own configuration files are the
// user's, as ALSA_CONFIG_PATH is, and are taken as they are.
#pragma once

#include <string>
#include <string_view>

namespace kalvren {

struct AlsaLibrary;

// An output to open: an ALSA PCM's name, or a sound server's sink's.
struct OutputTarget {
    std::string name;
    bool chosen = false;  // by a caller, not the default: a name ALSA does not define is a sink's
};

// The output later start calls open when their request names none: the one chosen with
// SetOutputName, else the ALSA device named by KALVREN_ALSA_DEVICE, else "default".
OutputTarget CurrentOutput();
// CurrentOutput's name.
std::string AlsaDeviceName();

// Chooses the output of later start calls; null or empty goes back to the default.
// False, and the choice unchanged, for a name OutputNameRefusal refuses; the reason is
// then this thread's last error. Any thread.
bool SetOutputName(const char* name);

// Why `name` may not be chosen as an output, in words for the user; empty when it may.
// The empty name (the default) may. Refused:
//  - more than kMaxOutputName bytes, or a control character;
//  - a name with ALSA arguments ("hw:CARD=PCH,DEV=0") unless its PCM is one that plays
//    to a card (hw, plughw, sysdefault, front, surround.., iec958, hdmi, dmix, dsnoop,
//    default, usbstream) and its arguments are plain words and numbers (letters, digits
//    and _ . , = -): no path, no nested PCM, no quote or brace that ALSA would parse;
//  - a plain name ALSA defines with a type that writes files, reaches other processes
//    or loads code by path (file, tee, shm, ladspa, meter).
// Any other plain name is an ALSA PCM (as ALSA defines it) or a sound server's sink,
// which is opened with the name as a value, never parsed. Loads libasound to read its
// configuration when the name is plain; any thread.
std::string OutputNameRefusal(std::string_view name);
// OutputNameRefusal's rules without ALSA's configuration: length, characters and the
// form of a name with arguments.
bool IsValidOutputName(std::string_view name);
inline constexpr size_t kMaxOutputName = 255;

// Whether ALSA's configuration defines `name` as a PCM (a name with arguments always
// does); an undefined name chosen by a caller is a sound server's sink.
bool IsAlsaPcmName(const AlsaLibrary& alsa, const std::string& name);

// Why the last start call could not open its output, in ALSA's words ("No such file or
// directory"), or "the device did not answer in time"; empty when its open succeeded.
// Any thread.
std::string LastOpenFailure();
void RecordOpenFailure(std::string reason);

}  // namespace kalvren
