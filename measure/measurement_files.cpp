#include "measurement_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "files.h"
#include "json.h"
#include "numbers.h"
#include "wav.h"

namespace measure {
namespace {

// Version 2 added the direct sound's evidence: strongest_after_ms, polarity_confidence,
// unreliable_bands, right_polarity_confidence and the settings' gate_ms; a version 1
// summary is read as it was written (no gate).
constexpr int kSummaryVersion = 2;
constexpr int kOldestSummaryVersion = 1;
constexpr const char* kSummaryName = "summary.json";
constexpr const char* kRecordingName = "recording.wav";

std::string ResponseName(Channel c) {
    return std::string(ChannelName(c)) + ".txt";
}
std::string ImpulseName(Channel c) {
    return std::string(ChannelName(c)) + ".ir.wav";
}
std::string DistortionName(Channel c) {
    return std::string("distortion-") + ChannelName(c) + ".txt";
}
std::string NoiseName(Channel c) {
    return std::string("noise-") + ChannelName(c) + ".txt";
}

// Every name a measurement's directory may hold.
std::set<std::string> MeasurementNames() {
    std::set<std::string> names = {kSummaryName, kRecordingName};
    for (Channel c : {Channel::kLeft, Channel::kRight}) {
        names.insert(ResponseName(c));
        names.insert(ImpulseName(c));
        names.insert(DistortionName(c));
        names.insert(NoiseName(c));
    }
    return names;
}

// --- text ---

// The length of the well-formed UTF-8 sequence starting at text[at], or 0.
size_t Utf8Length(std::string_view text, size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// Text from outside (a file name) for a "*" comment line of the text files: every
// character that some reader takes for a line's end or that a terminal acts on (C0 and C1
// controls, U+2028, U+2029) becomes an escape, and so does the backslash, so that the
// escapes cannot be faked; a stray byte that is not UTF-8 becomes \xHH too. A name with
// a newline would otherwise end the comment and start a data line of its own.
std::string CommentText(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    auto hex = [&out](unsigned char byte) {
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            hex(c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            const size_t length = Utf8Length(text, i);
            if (length == 0) {
                hex(c);
                ++i;
                continue;
            }
            const std::string_view sequence = text.substr(i, length);
            // C1 controls (NEL among them) and the line and paragraph separators.
            const bool control =
                (length == 2 && c == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0) ||
                sequence == "\u2028" || sequence == "\u2029";
            if (control) {
                for (char byte : sequence)
                    hex(static_cast<unsigned char>(byte));
            } else {
                out.append(sequence);
            }
            i += length;
            continue;
        }
        ++i;
    }
    return out;
}

const char* NearName(Near near) {
    return near == Near::kLeft ? "left" : near == Near::kRight ? "right" : nullptr;
}

// summary.json's layout: the settings and the lists a member a line, each channel and
// sweep on a line of its own; measured figures with the decimals they mean.
const formats::JsonLayout& SummaryLayout() {
    static const formats::JsonLayout layout{2,
                                            {{"snr_db", 2},
                                             {"arrival_ms", 4},
                                             {"strongest_after_ms", 3},
                                             {"polarity_confidence", 2},
                                             {"right_polarity_confidence", 2},
                                             {"peak_dbfs", 2},
                                             {"response_peak_db", 2},
                                             {"right_minus_left_ms", 4},
                                             {"right_minus_left_cm", 2}}};
    return layout;
}

// --- JSON in ---

// Field readers for the settings: each false with a reason naming the field.
class Fields {
  public:
    Fields(const formats::Json& object, std::string* error) : object_(object), error_(error) {}

    const formats::Json* Get(const char* name) const {
        const auto it = object_.find(name);
        return it == object_.end() ? nullptr : &*it;
    }

    bool Number(const char* name, double* out) {
        const formats::Json* v = Get(name);
        if (!v || !v->is_number())
            return Missing(name, "a number");
        *out = v->get<double>();
        return true;
    }

    template <typename Int>
    bool Integer(const char* name, Int* out) {
        double value = 0.0;
        if (!Number(name, &value))
            return false;
        if (value != std::floor(value) || value < 0.0 || value > 1e15 ||
            value > static_cast<double>(std::numeric_limits<Int>::max()))
            return Missing(name, "a whole number in range");
        *out = static_cast<Int>(value);
        return true;
    }

    // A string, or null when `nullable`: then *present says which.
    bool String(const char* name, std::string* out, bool nullable, bool* present = nullptr) {
        const formats::Json* v = Get(name);
        if (v && nullable && v->is_null()) {
            if (present)
                *present = false;
            return true;
        }
        if (!v || !v->is_string())
            return Missing(name, nullable ? "a string or null" : "a string");
        *out = v->get<std::string>();
        if (present)
            *present = true;
        return true;
    }

    bool Missing(const char* name, const char* what) {
        *error_ = std::string("summary.json: \"") + name + "\" must be " + what;
        return false;
    }

  private:
    const formats::Json& object_;
    std::string* error_;
};

bool ChannelFromName(std::string_view name, Channel* out) {
    if (name == "left" || name == "right") {
        *out = name == "left" ? Channel::kLeft : Channel::kRight;
        return true;
    }
    return false;
}

// --- files ---

std::string Reason(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Called between the check of an existing directory and its replacement (tests only).
std::function<void()>& BeforeReplaceHook() {
    static std::function<void()> hook;
    return hook;
}

// A directory held by a descriptor opened without following a symbolic link. Its files
// are written and removed relative to the descriptor, so whoever may rename entries in
// its parent cannot turn a write or an unlink elsewhere by swapping its name for a link.
class HeldDirectory {
  public:
    HeldDirectory() = default;
    ~HeldDirectory() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeldDirectory(const HeldDirectory&) = delete;
    HeldDirectory& operator=(const HeldDirectory&) = delete;

    // False with errno set (ELOOP for a symbolic link, ENOTDIR for anything else).
    bool Open(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        path_ = path;
        return fd_ >= 0;
    }

    bool held() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

    // Whether `path` names this very directory now.
    bool At(const std::string& path) const {
        struct stat held, named;
        return ::fstat(fd_, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
               held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    }

    // Unlinks `names` in it, then removes it from `path`, where it sits now, when it is
    // still there. Empty when all went, else what was left where and why.
    std::string Remove(const std::set<std::string>& names, const std::string& path) {
        std::string left;
        for (const std::string& name : names) {
            if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT && left.empty())
                left = Reason("cannot remove", path + "/" + name);
        }
        if (!left.empty())
            return left;
        if (!At(path))
            return path + " is no longer the directory it was; it is left as it is";
        if (::rmdir(path.c_str()) != 0)
            return Reason("cannot remove", path);
        return {};
    }

  private:
    int fd_ = -1;
    std::string path_;
};

bool WriteFileIn(const HeldDirectory& dir, const std::string& name, std::string_view bytes,
                 std::string* error) {
    const std::string path = dir.PathOf(name);
    const int fd = ::openat(dir.fd(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        *error = Reason("cannot write", path);
        return false;
    }
    if (!formats::WriteAll(fd, bytes.data(), bytes.size())) {
        *error = Reason("cannot write", path);
        ::close(fd);
        return false;
    }
    // On disk before the rename publishes it, so a crash of the machine cannot leave a
    // complete-looking directory of empty files.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        *error = Reason("cannot write", path);
        return false;
    }
    return true;
}

// Puts the file at `from` into `dir` as `name`, unchanged: a hard link to it, else a copy
// made a bounded piece at a time. The file is opened without following a link, and the
// link made to the file opened, so it is a plain file of the name given.
bool TakeFileIn(const HeldDirectory& dir, const std::string& name, const std::string& from,
                std::string* error) {
    const int source = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status;
    if (source < 0 || ::fstat(source, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (source >= 0) {
            ::close(source);
            errno = EINVAL;
        }
        *error = Reason("cannot take over", from);
        return false;
    }
    const std::string opened = "/proc/self/fd/" + std::to_string(source);
    if (::linkat(AT_FDCWD, opened.c_str(), dir.fd(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        ::close(source);
        return true;
    }
    const std::string path = dir.PathOf(name);
    const int target = ::openat(dir.fd(), name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    bool copied = target >= 0 && formats::CopyRest(source, target);
    copied = copied && ::fsync(target) == 0;
    if (!copied)
        *error = Reason("cannot write", path);
    if (target >= 0 && ::close(target) != 0 && copied) {
        *error = Reason("cannot write", path);
        copied = false;
    }
    ::close(source);
    return copied;
}

// Empty when `dir` is absent or may be replaced, else the reason it may not. A directory
// that may be replaced is held in `earlier` from here to its removal, and the names it
// holds put in `names`. Replacing it removes its files, so it must be a real directory
// (not a symbolic link) this user may write, holding summary.json and nothing but a
// measurement's files, each a plain file: a subdirectory or a link named like one is not
// a measurement's, and would end up in the removed directory's place or lead elsewhere.
std::string CheckReplaceable(const std::string& dir, HeldDirectory* earlier,
                             std::set<std::string>* names) {
    if (!earlier->Open(dir)) {
        if (errno == ENOENT)
            return {};
        struct stat status;
        if (errno == ELOOP || (::lstat(dir.c_str(), &status) == 0 && S_ISLNK(status.st_mode)))
            return dir + " is a symbolic link, not a measurement's directory";
        if (errno == ENOTDIR)
            return dir + " exists and is not a directory";
        return Reason("cannot read", dir);
    }
    DIR* listing = ::fdopendir(::dup(earlier->fd()));
    if (!listing)
        return Reason("cannot read", dir);
    const std::set<std::string> ours = MeasurementNames();
    bool hasSummary = false, empty = true;
    std::string stranger, notFile;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        empty = false;
        hasSummary = hasSummary || name == kSummaryName;
        if (!ours.count(name)) {
            if (stranger.empty())
                stranger = name;
            continue;
        }
        struct stat status;
        if (::fstatat(earlier->fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode)) {
            if (notFile.empty())
                notFile = name;
            continue;
        }
        names->insert(name);
    }
    ::closedir(listing);
    if (!hasSummary && !empty)
        return dir +
               " exists and is not a measurement's directory (it holds no summary.json); "
               "choose a new directory";
    if (!stranger.empty())
        return dir + " holds " + stranger + " beside a measurement; it is not replaced";
    if (!notFile.empty())
        return dir + " holds " + notFile +
               ", which is not a plain file as a measurement's are; it is not replaced";
    if (::faccessat(earlier->fd(), ".", W_OK, 0) != 0)
        return dir + " may not be written by this user (" + std::strerror(errno) +
               "); it is not replaced";
    return {};
}

// `given` without trailing slashes in `dir`; empty, or the reason it names no directory
// a measurement could take.
std::string TargetName(const std::string& given, std::string* dir) {
    *dir = given;
    while (dir->size() > 1 && dir->back() == '/')
        dir->pop_back();
    const std::string& d = *dir;
    if (d.empty() || d == "." || d == ".." || d == "/" ||
        (d.size() >= 3 && d.compare(d.size() - 3, 3, "/..") == 0) ||
        (d.size() >= 2 && d.compare(d.size() - 2, 2, "/.") == 0))
        return "cannot write the measurement into \"" + given + "\": name a new directory";
    return {};
}

}  // namespace

std::string SummaryJson(const MeasurementSetup& setup, const Analysis& analysis,
                        const Verdict& verdict) {
    using formats::Json;
    const Settings& s = setup.settings;
    auto orNull = [](bool present, Json value) { return present ? std::move(value) : Json(); };

    Json settings = Json::object();
    settings["start_hz"] = s.startHz;
    settings["end_hz"] = s.endHz;
    settings["seconds"] = s.seconds;
    settings["rate"] = s.rate;
    settings["level_db"] = s.levelDb;
    settings["channel"] = ChannelChoiceName(s.channels);
    const char* near = NearName(s.near);
    settings["near"] = orNull(near != nullptr, near ? near : "");
    settings["smoothing"] = s.smoothing;
    settings["mic_cal"] = orNull(!s.calibrationFile.empty(), s.calibrationFile);
    settings["sweep_frames"] = setup.layout.sweepFrames;
    settings["gap_frames"] = setup.layout.gapFrames;
    settings["stimulus_frames"] = setup.layout.totalFrames;
    Json sweeps = Json::array();
    for (const SweepPlacement& placed : setup.layout.sweeps) {
        Json sweep = Json::object();
        sweep["channel"] = ChannelName(placed.channel);
        sweep["offset_frames"] = placed.offset;
        sweeps.push_back(std::move(sweep));
    }
    settings["sweeps"] = std::move(sweeps);
    settings["stimulus_start_frame"] = setup.stimulusStart;
    settings["input"] = orNull(!setup.input.empty(), setup.input);
    settings["input_converted"] = setup.inputConverted;
    settings["gate_ms"] = orNull(s.gateMs > 0.0, s.gateMs);
    settings["mic_sensitivity_db"] =
        orNull(setup.micSensitivityDb.has_value(), setup.micSensitivityDb.value_or(0.0));

    Json channels = Json::array();
    for (const ChannelResult& c : analysis.channels) {
        Json channel = Json::object();
        channel["channel"] = ChannelName(c.channel);
        channel["heard"] = c.heard;
        channel["snr_db"] = c.snrDb;
        channel["arrival_ms"] = c.arrivalMs;
        channel["strongest_after_ms"] = c.strongestAfterMs;
        channel["polarity"] = PolarityName(c.polarity);
        channel["polarity_confidence"] = c.polarityConfidence;
        channel["peak_dbfs"] = c.peakDbfs;
        channel["clipped"] = c.clipped;
        channel["response_peak_db"] = c.responsePeakDb;
        Json bands = Json::array();
        for (const auto& [low, high] : c.unreliableBands)
            bands.push_back(Json::array({std::round(low), std::round(high)}));
        channel["unreliable_bands"] = std::move(bands);
        channels.push_back(std::move(channel));
    }

    Json summary = Json::object();
    summary["version"] = kSummaryVersion;
    summary["settings"] = std::move(settings);
    summary["analysed"] = analysis.ok;
    summary["error"] = orNull(!analysis.ok, analysis.error);
    summary["channels"] = std::move(channels);
    const std::optional<double>& apart = analysis.rightMinusLeftMs;
    summary["right_minus_left_ms"] = orNull(apart.has_value(), apart.value_or(0));
    summary["right_minus_left_cm"] = orNull(apart.has_value(), PathCm(apart.value_or(0)));
    const std::optional<bool>& opposite = analysis.rightPolarityOpposite;
    summary["right_polarity_vs_left"] =
        orNull(opposite.has_value(), opposite.value_or(false) ? "opposite" : "same");
    summary["right_polarity_confidence"] =
        orNull(apart.has_value(), analysis.pairPolarityConfidence);
    summary["verdict"] = verdict.lines;
    summary["warnings"] = verdict.warnings;
    return formats::WriteJson(summary, SummaryLayout()) + "\n";
}

bool ParseSummary(std::string_view json, MeasurementSetup* out, std::string* error) {
    formats::Json root;
    if (!formats::ParseJson(json, &root, error)) {
        *error = "summary.json is " + *error;
        return false;
    }
    Fields top(root, error);
    const formats::Json* settingsJson = top.Get("settings");
    if (!root.is_object() || !settingsJson || !settingsJson->is_object()) {
        *error = "summary.json holds no \"settings\" object";
        return false;
    }
    const formats::Json* version = top.Get("version");
    if (!version || !version->is_number() || version->get<double>() < kOldestSummaryVersion ||
        version->get<double>() > kSummaryVersion ||
        version->get<double>() != std::floor(version->get<double>())) {
        *error = "summary.json is of a version this program does not read";
        return false;
    }
    MeasurementSetup setup;
    Settings& s = setup.settings;
    Fields f(*settingsJson, error);
    std::string channel, near;
    bool hasNear = false, hasCal = false;
    if (!f.Number("start_hz", &s.startHz) || !f.Number("end_hz", &s.endHz) ||
        !f.Number("seconds", &s.seconds) || !f.Integer("rate", &s.rate) ||
        !f.Number("level_db", &s.levelDb) || !f.String("channel", &channel, false) ||
        !f.String("near", &near, true, &hasNear) || !f.Integer("smoothing", &s.smoothing) ||
        !f.String("mic_cal", &s.calibrationFile, true, &hasCal) ||
        !f.Integer("sweep_frames", &setup.layout.sweepFrames) ||
        !f.Integer("gap_frames", &setup.layout.gapFrames) ||
        !f.Integer("stimulus_frames", &setup.layout.totalFrames) ||
        !f.Integer("stimulus_start_frame", &setup.stimulusStart))
        return false;
    if (channel == "both" || channel == "left" || channel == "right") {
        s.channels = channel == "both"   ? ChannelChoice::kBoth
                     : channel == "left" ? ChannelChoice::kLeft
                                         : ChannelChoice::kRight;
    } else {
        return f.Missing("channel", "\"both\", \"left\" or \"right\"");
    }
    if (hasNear && near != "left" && near != "right")
        return f.Missing("near", "\"left\", \"right\" or null");
    // Written since the input was named; a summary without them says nothing of it.
    if (const formats::Json* input = f.Get("input"); input && input->is_string())
        setup.input = input->get<std::string>();
    if (const formats::Json* converted = f.Get("input_converted");
        converted && converted->is_boolean())
        setup.inputConverted = converted->get<bool>();
    if (const formats::Json* gate = f.Get("gate_ms"); gate && gate->is_number())
        s.gateMs = gate->get<double>();
    s.near = !hasNear ? Near::kNone : near == "left" ? Near::kLeft : Near::kRight;
    if (std::string bad = CheckSettings(s); !bad.empty()) {
        *error = "summary.json: " + bad;
        return false;
    }
    if (setup.layout.sweepFrames != SweepFrames(s))
        return f.Missing("sweep_frames", "the seconds times the rate");
    const formats::Json* sweeps = f.Get("sweeps");
    if (!sweeps || !sweeps->is_array() || sweeps->empty() || sweeps->size() > 2)
        return f.Missing("sweeps", "a list of one or two sweeps");
    for (const formats::Json& item : *sweeps) {
        SweepPlacement placed{};
        std::string name;
        Fields g(item, error);
        if (!item.is_object())
            return f.Missing("sweeps", "a list of one or two sweeps");
        if (!g.String("channel", &name, false) || !g.Integer("offset_frames", &placed.offset))
            return false;
        if (!ChannelFromName(name, &placed.channel))
            return g.Missing("channel", "\"left\" or \"right\"");
        if (placed.offset + setup.layout.sweepFrames > setup.layout.totalFrames ||
            (!setup.layout.sweeps.empty() &&
             (placed.channel == setup.layout.sweeps.back().channel ||
              placed.offset < setup.layout.sweeps.back().offset + setup.layout.sweepFrames)))
            return g.Missing("offset_frames", "inside the stimulus, each sweep after the last");
        setup.layout.sweeps.push_back(placed);
    }
    *out = std::move(setup);
    return true;
}

bool ReadSummary(const std::string& dir, MeasurementSetup* out, std::string* error) {
    const std::string path = dir + "/" + kSummaryName;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = Reason("cannot read", path);
        return false;
    }
    // Far more than any summary holds; a larger file is not one.
    constexpr size_t kMostBytes = 1u << 20;
    std::string text(kMostBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMostBytes) {
        *error = path + " is too large to be a measurement's summary";
        return false;
    }
    return ParseSummary(text, out, error);
}

std::string ResponseText(const Settings& settings, const ChannelResult& c) {
    std::string t;
    t += std::string("* Corvane Speaker Tool: frequency response of the ") +
         ChannelName(c.channel) + " speaker\n";
    t += "* Smoothing 1/" + std::to_string(settings.smoothing) +
         " octave; dB relative to the "
         "stimulus (0 dB: the capture equals it); phase in degrees relative to the direct "
         "sound\n";
    t += "* Microphone calibration: " +
         (settings.calibrationFile.empty() ? std::string("none")
                                           : CommentText(settings.calibrationFile)) +
         "\n";
    t += "* Signal-to-noise " + formats::Fixed(c.snrDb, 1) + " dB; direct sound at " +
         formats::Fixed(c.arrivalMs, 3) + " ms (latency included); polarity " +
         PolarityName(c.polarity) + "\n";
    if (settings.gateMs > 0.0)
        t += "* Gated " + formats::Fixed(settings.gateMs, 1) +
             " ms after the direct sound: trustworthy above " +
             formats::Fixed(1000.0 / settings.gateMs, 0) + " Hz only\n";
    for (const auto& [low, high] : c.unreliableBands)
        t += "* Unreliable from " + formats::Fixed(low, 0) + " Hz to " + formats::Fixed(high, 0) +
             " Hz: the noise floor (noise-" + ChannelName(c.channel) + ".txt) is within " +
             formats::Fixed(kReliableSnrDb, 0) + " dB\n";
    if (c.clipped)
        t += "* CLIPPED: the recording reached " + formats::Fixed(c.peakDbfs, 1) +
             " dBFS; this response is distorted\n";
    t += "* Freq(Hz) SPL(dB) Phase(degrees)\n";
    const Response& r = c.smoothed;
    for (size_t i = 0; i < r.frequency.size(); ++i)
        t += formats::Fixed(r.frequency[i], 3) + " " + formats::Fixed(r.db[i], 3) + " " +
             formats::Fixed(r.phaseDeg[i], 2) + "\n";
    return t;
}

std::string DistortionText(const Settings& settings, const ChannelResult& c) {
    std::string t;
    t += std::string("* Corvane Speaker Tool: harmonic distortion of the ") +
         ChannelName(c.channel) + " speaker\n";
    t += "* 2nd and 3rd harmonic in % of the fundamental at the frequency given; smoothing 1/" +
         std::to_string(settings.smoothing) +
         " octave; \"-\" where the harmonic lies beyond the sweep\n";
    if (c.clipped)
        t += "* CLIPPED: the recording reached " + formats::Fixed(c.peakDbfs, 1) +
             " dBFS; the distortion is the clipping's\n";
    t += "* Freq(Hz) H2(%) H3(%)\n";
    const Distortion& d = c.distortion;
    for (size_t i = 0; i < d.frequency.size(); ++i) {
        if (std::isnan(d.percent[0][i]))
            break;
        t += formats::Fixed(d.frequency[i], 3) + " " + formats::Fixed(d.percent[0][i], 4) + " " +
             (std::isnan(d.percent[1][i]) ? std::string("-") : formats::Fixed(d.percent[1][i], 4)) +
             "\n";
    }
    return t;
}

std::string NoiseText(const Settings& settings, const ChannelResult& c) {
    std::string t;
    t += std::string("* Corvane Speaker Tool: noise floor of the ") + ChannelName(c.channel) +
         " speaker's measurement\n";
    t += "* The room's noise on the response's scale: smoothing 1/" +
         std::to_string(settings.smoothing) + " octave, dB as in " + ResponseName(c.channel) +
         "; where the response stands less than " + formats::Fixed(kReliableSnrDb, 0) +
         " dB above it, the response is unreliable\n";
    t += "* Freq(Hz) dB\n";
    const Response& r = c.noise;
    for (size_t i = 0; i < r.frequency.size(); ++i)
        t += formats::Fixed(r.frequency[i], 3) + " " + formats::Fixed(r.db[i], 3) + "\n";
    return t;
}

bool WriteMeasurement(const std::string& dirGiven, const MeasurementSetup& setup,
                      const RecordingSource& recording, const Analysis& analysis,
                      std::string* error, std::string* warning) {
    warning->clear();
    std::string dir;
    if (std::string bad = TargetName(dirGiven, &dir); !bad.empty()) {
        *error = bad;
        return false;
    }
    HeldDirectory earlier;
    std::set<std::string> earlierNames;
    if (std::string bad = CheckReplaceable(dir, &earlier, &earlierNames); !bad.empty()) {
        *error = "cannot write the measurement: " + bad;
        return false;
    }
    std::string pattern = dir + ".tmp-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        *error = Reason("cannot write", dir);
        return false;
    }
    const std::string temporary = pattern;
    HeldDirectory written;
    if (!written.Open(temporary)) {
        *error = Reason("cannot write", dir);
        ::rmdir(temporary.c_str());
        return false;
    }
    // mkdtemp makes the directory private; give it the mode any new one gets under the
    // umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(written.fd(), 0777 & ~mask);

    const std::set<std::string> ours = MeasurementNames();
    auto fail = [&written, &temporary, &ours]() {
        written.Remove(ours, temporary);
        return false;
    };
    const Verdict verdict = Verdicts(setup.settings, analysis);
    if (!WriteFileIn(written, kSummaryName, SummaryJson(setup, analysis, verdict), error))
        return fail();
    for (const ChannelResult& c : analysis.channels) {
        if (!c.heard)
            continue;
        if (!WriteFileIn(written, ResponseName(c.channel), ResponseText(setup.settings, c),
                         error) ||
            !WriteFileIn(written, DistortionName(c.channel), DistortionText(setup.settings, c),
                         error) ||
            !WriteFileIn(written, ImpulseName(c.channel),
                         formats::FloatWav(c.impulse, 1, setup.settings.rate), error) ||
            (!c.noise.frequency.empty() &&
             !WriteFileIn(written, NoiseName(c.channel), NoiseText(setup.settings, c), error)))
            return fail();
    }
    if (recording.earlierFile.empty()
            ? !WriteFileIn(
                  written, kRecordingName,
                  formats::FloatWav(recording.samples, recording.channels, setup.settings.rate),
                  error)
            : !TakeFileIn(written, kRecordingName, recording.earlierFile, error))
        return fail();

    if (earlier.held()) {
        if (BeforeReplaceHook())
            BeforeReplaceHook()();
        // Where the earlier directory's name is taken by anything else now (another
        // directory, a link), the swap moves that thing, never what it leads to; the
        // earlier files are removed through the descriptor held since the check.
        std::string leftIn;
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) == 0) {
            leftIn = temporary;
        } else if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the exchange: the earlier directory steps aside first.
            std::string aside = dir + ".old-XXXXXX";
            if (!::mkdtemp(aside.data())) {
                *error = Reason("cannot replace", dir);
                return fail();
            }
            // rename() replaces the empty directory mkdtemp made.
            if (::rename(dir.c_str(), aside.c_str()) != 0) {
                *error = Reason("cannot replace", dir);
                ::rmdir(aside.c_str());
                return fail();
            }
            if (::rename(temporary.c_str(), dir.c_str()) != 0) {
                *error = Reason("cannot replace", dir);
                ::rename(aside.c_str(), dir.c_str());
                return fail();
            }
            leftIn = aside;
        } else {
            *error = Reason("cannot replace", dir);
            return fail();
        }
        if (std::string left = earlier.Remove(earlierNames, leftIn); !left.empty())
            *warning = "the earlier measurement's files were not all removed: " + left;
    } else if (::rename(temporary.c_str(), dir.c_str()) != 0) {
        // Someone made DIR meanwhile (ENOTEMPTY, EEXIST): theirs stays.
        *error = Reason("cannot write", dir);
        return fail();
    }
    formats::SyncDirectory(formats::ParentOf(dir));
    return true;
}

std::string CheckTarget(const std::string& given) {
    std::string dir;
    if (std::string bad = TargetName(given, &dir); !bad.empty())
        return bad;
    HeldDirectory earlier;
    std::set<std::string> names;
    if (std::string bad = CheckReplaceable(dir, &earlier, &names); !bad.empty())
        return "cannot write the measurement: " + bad;
    // The new directory is made beside DIR and renamed into its place.
    const std::string parent = formats::ParentOf(dir);
    struct stat status;
    if (::stat(parent.c_str(), &status) != 0)
        return Reason("cannot write the measurement into", parent);
    if (!S_ISDIR(status.st_mode))
        return "cannot write the measurement: " + parent + " is not a directory";
    if (::access(parent.c_str(), W_OK | X_OK) != 0)
        return Reason("cannot write the measurement into", parent);
    return {};
}

std::string MeasurementsRoot(const std::string& historyPath) {
    if (historyPath.empty())
        return {};
    return formats::ParentOf(historyPath) + "/measurements";
}

std::string DatedName(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char name[32];
    std::strftime(name, sizeof name, "%Y-%m-%d_%H-%M-%S", &local);
    return name;
}

std::string NewDatedDirectory(const std::string& root, std::time_t when, std::string* error) {
    if (root.empty()) {
        *error = "there is no measurements directory: neither XDG_DATA_HOME nor HOME is set";
        return {};
    }
    // The missing directories up to the root, open to this user alone, as the history
    // makes its own.
    for (size_t slash = root.find('/', 1);; slash = root.find('/', slash + 1)) {
        const std::string part = root.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = Reason("cannot make", part);
            return {};
        }
        if (slash == std::string::npos)
            break;
    }
    const std::string base = root + "/" + DatedName(when);
    for (int n = 1; n < 1000; ++n) {
        const std::string dir = n == 1 ? base : base + "-" + std::to_string(n);
        if (::mkdir(dir.c_str(), 0777) == 0)
            return dir;
        if (errno != EEXIST) {
            *error = Reason("cannot make", dir);
            return {};
        }
    }
    errno = EEXIST;
    *error = Reason("cannot make", base);
    return {};
}

void SetBeforeReplaceHookForTests(std::function<void()> hook) {
    BeforeReplaceHook() = std::move(hook);
}

}  // namespace measure
