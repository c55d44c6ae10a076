#include "measurement_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "format.h"
#include "wav.h"

namespace measure {
namespace {

constexpr int kSummaryVersion = 1;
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

// --- JSON out ---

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

// A JSON string: quotes, backslashes and control characters escaped; bytes that are not
// UTF-8 (a file name may hold any) become U+FFFD, so the file stays valid JSON.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            const size_t length = Utf8Length(text, i);
            if (length == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
        }
    }
    return out + "\"";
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

std::string Number(double value) {
    return std::isfinite(value) ? Exact(value) : "null";
}

std::string Rounded(double value, int decimals) {
    return std::isfinite(value) ? Fixed(value, decimals) : "null";
}

const char* NearName(Near near) {
    return near == Near::kLeft ? "left" : near == Near::kRight ? "right" : nullptr;
}

// --- JSON in ---

struct Json {
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
    Kind kind = Kind::kNull;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    const Json* Get(std::string_view key) const {
        for (const auto& [name, value] : members) {
            if (name == key)
                return &value;
        }
        return nullptr;
    }
};

class JsonParser {
  public:
    explicit JsonParser(std::string_view text) : text_(text) {}

    bool Parse(Json* out, std::string* error) {
        if (!Value(out, 0) || (Space(), at_ != text_.size())) {
            *error = "summary.json is not valid JSON (at byte " + std::to_string(at_) + ")";
            return false;
        }
        return true;
    }

  private:
    static constexpr int kDeepest = 32;

    void Space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool Take(char c) {
        Space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    bool Word(std::string_view word) {
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    bool Hex4(uint32_t* value) {
        if (at_ + 4 > text_.size())
            return false;
        const auto [end, ec] =
            std::from_chars(text_.data() + at_, text_.data() + at_ + 4, *value, 16);
        if (ec != std::errc() || end != text_.data() + at_ + 4)
            return false;
        at_ += 4;
        return true;
    }

    static void Utf8(uint32_t cp, std::string& out) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool String(std::string* out) {
        if (!Take('"'))
            return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                *out += c;
                continue;
            }
            if (at_ >= text_.size())
                return false;
            const char e = text_[at_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    *out += e;
                    break;
                case 'b':
                    *out += '\b';
                    break;
                case 'f':
                    *out += '\f';
                    break;
                case 'n':
                    *out += '\n';
                    break;
                case 'r':
                    *out += '\r';
                    break;
                case 't':
                    *out += '\t';
                    break;
                case 'u': {
                    uint32_t cp;
                    if (!Hex4(&cp))
                        return false;
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        uint32_t low;
                        if (!Word("\\u") || !Hex4(&low) || low < 0xDC00 || low >= 0xE000)
                            return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp < 0xE000) {
                        return false;
                    }
                    Utf8(cp, *out);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    bool Value(Json* out, int depth) {
        if (depth > kDeepest)
            return false;
        Space();
        if (at_ >= text_.size())
            return false;
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            out->kind = Json::Kind::kObject;
            if (Take('}'))
                return true;
            do {
                std::string name;
                Json value;
                if (!String(&name) || !Take(':') || !Value(&value, depth + 1))
                    return false;
                out->members.emplace_back(std::move(name), std::move(value));
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            ++at_;
            out->kind = Json::Kind::kArray;
            if (Take(']'))
                return true;
            do {
                Json value;
                if (!Value(&value, depth + 1))
                    return false;
                out->items.push_back(std::move(value));
            } while (Take(','));
            return Take(']');
        }
        if (c == '"') {
            out->kind = Json::Kind::kString;
            return String(&out->text);
        }
        if (Word("true") || Word("false")) {
            out->kind = Json::Kind::kBool;
            out->boolean = c == 't';
            return true;
        }
        if (Word("null"))
            return true;
        const auto [end, ec] =
            std::from_chars(text_.data() + at_, text_.data() + text_.size(), out->number);
        if (ec != std::errc() || !std::isfinite(out->number))
            return false;
        out->kind = Json::Kind::kNumber;
        at_ = static_cast<size_t>(end - text_.data());
        return true;
    }

    std::string_view text_;
    size_t at_ = 0;
};

// Field readers for the settings: each false with a reason naming the field.
class Fields {
  public:
    Fields(const Json& object, std::string* error) : object_(object), error_(error) {}

    bool Number(const char* name, double* out) {
        const Json* v = object_.Get(name);
        if (!v || v->kind != Json::Kind::kNumber)
            return Missing(name, "a number");
        *out = v->number;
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
        const Json* v = object_.Get(name);
        if (v && nullable && v->kind == Json::Kind::kNull) {
            if (present)
                *present = false;
            return true;
        }
        if (!v || v->kind != Json::Kind::kString)
            return Missing(name, nullable ? "a string or null" : "a string");
        *out = v->text;
        if (present)
            *present = true;
        return true;
    }

    bool Missing(const char* name, const char* what) {
        *error_ = std::string("summary.json: \"") + name + "\" must be " + what;
        return false;
    }

  private:
    const Json& object_;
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
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            *error = Reason("cannot write", path);
            ::close(fd);
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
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
    bool copied = target >= 0;
    // copy_file_range moves the bytes inside the kernel (or shares them, on a file system
    // that can); a plain read and write where it cannot.
    constexpr size_t kPiece = size_t{1} << 20;
    std::vector<char> buffer;
    for (bool inKernel = true; copied;) {
        ssize_t n = inKernel ? ::copy_file_range(source, nullptr, target, nullptr, kPiece, 0) : 0;
        if (inKernel && n < 0 &&
            (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            inKernel = false;
            buffer.resize(kPiece);
            continue;
        }
        if (!inKernel) {
            n = ::read(source, buffer.data(), buffer.size());
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w =
                    ::write(target, buffer.data() + done, static_cast<size_t>(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    if (w == 0)
                        errno = EIO;
                    n = -1;
                    break;
                }
                done += w;
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            break;
        copied = n > 0;
    }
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

bool SyncDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string SummaryJson(const MeasurementSetup& setup, const Analysis& analysis,
                        const Verdict& verdict) {
    const Settings& s = setup.settings;
    std::string j = "{\n";
    j += "  \"version\": " + std::to_string(kSummaryVersion) + ",\n";
    j += "  \"settings\": {\n";
    j += "    \"start_hz\": " + Number(s.startHz) + ",\n";
    j += "    \"end_hz\": " + Number(s.endHz) + ",\n";
    j += "    \"seconds\": " + Number(s.seconds) + ",\n";
    j += "    \"rate\": " + std::to_string(s.rate) + ",\n";
    j += "    \"level_db\": " + Number(s.levelDb) + ",\n";
    j += std::string("    \"channel\": ") + Quoted(ChannelChoiceName(s.channels)) + ",\n";
    const char* near = NearName(s.near);
    j += std::string("    \"near\": ") + (near ? Quoted(near) : "null") + ",\n";
    j += "    \"smoothing\": " + std::to_string(s.smoothing) + ",\n";
    j += "    \"mic_cal\": " + (s.calibrationFile.empty() ? "null" : Quoted(s.calibrationFile)) +
         ",\n";
    j += "    \"sweep_frames\": " + std::to_string(setup.layout.sweepFrames) + ",\n";
    j += "    \"gap_frames\": " + std::to_string(setup.layout.gapFrames) + ",\n";
    j += "    \"stimulus_frames\": " + std::to_string(setup.layout.totalFrames) + ",\n";
    j += "    \"sweeps\": [";
    for (size_t i = 0; i < setup.layout.sweeps.size(); ++i) {
        const SweepPlacement& placed = setup.layout.sweeps[i];
        j += std::string(i ? ", " : "") + "{\"channel\": " + Quoted(ChannelName(placed.channel)) +
             ", \"offset_frames\": " + std::to_string(placed.offset) + "}";
    }
    j += "],\n";
    j += "    \"stimulus_start_frame\": " + std::to_string(setup.stimulusStart) + ",\n";
    j += "    \"input\": " + (setup.input.empty() ? std::string("null") : Quoted(setup.input)) +
         ",\n";
    j += "    \"input_converted\": " + std::string(setup.inputConverted ? "true" : "false") + "\n";
    j += "  },\n";
    j += "  \"analysed\": " + std::string(analysis.ok ? "true" : "false") + ",\n";
    j += "  \"error\": " + (analysis.ok ? std::string("null") : Quoted(analysis.error)) + ",\n";
    j += "  \"channels\": [";
    for (size_t i = 0; i < analysis.channels.size(); ++i) {
        const ChannelResult& c = analysis.channels[i];
        j += i ? ",\n" : "\n";
        j += "    {\"channel\": " + Quoted(ChannelName(c.channel)) +
             ", \"heard\": " + (c.heard ? "true" : "false") +
             ", \"snr_db\": " + Rounded(c.snrDb, 2) +
             ", \"arrival_ms\": " + Rounded(c.arrivalMs, 4) +
             ", \"polarity\": " + Quoted(PolarityName(c.polarity)) +
             ", \"peak_dbfs\": " + Rounded(c.peakDbfs, 2) +
             ", \"clipped\": " + (c.clipped ? "true" : "false") +
             ", \"response_peak_db\": " + Rounded(c.responsePeakDb, 2) + "}";
    }
    j += analysis.channels.empty() ? "],\n" : "\n  ],\n";
    j += "  \"right_minus_left_ms\": " +
         (analysis.rightMinusLeftMs ? Rounded(*analysis.rightMinusLeftMs, 4) : "null") + ",\n";
    j += "  \"right_minus_left_cm\": " +
         (analysis.rightMinusLeftMs ? Rounded(PathCm(*analysis.rightMinusLeftMs), 2) : "null") +
         ",\n";
    j += "  \"right_polarity_vs_left\": " +
         (analysis.rightPolarityOpposite
              ? Quoted(*analysis.rightPolarityOpposite ? "opposite" : "same")
              : std::string("null")) +
         ",\n";
    auto list = [&j](const char* name, const std::vector<std::string>& lines, bool last) {
        j += std::string("  \"") + name + "\": [";
        for (size_t i = 0; i < lines.size(); ++i)
            j += (i ? ",\n    " : "\n    ") + Quoted(lines[i]);
        j += lines.empty() ? "]" : "\n  ]";
        j += last ? "\n" : ",\n";
    };
    list("verdict", verdict.lines, false);
    list("warnings", verdict.warnings, true);
    j += "}\n";
    return j;
}

bool ParseSummary(std::string_view json, MeasurementSetup* out, std::string* error) {
    Json root;
    if (!JsonParser(json).Parse(&root, error))
        return false;
    const Json* settingsJson = root.Get("settings");
    if (root.kind != Json::Kind::kObject || !settingsJson ||
        settingsJson->kind != Json::Kind::kObject) {
        *error = "summary.json holds no \"settings\" object";
        return false;
    }
    const Json* version = root.Get("version");
    if (!version || version->kind != Json::Kind::kNumber || version->number != kSummaryVersion) {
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
    if (const Json* input = settingsJson->Get("input"); input && input->kind == Json::Kind::kString)
        setup.input = input->text;
    if (const Json* converted = settingsJson->Get("input_converted");
        converted && converted->kind == Json::Kind::kBool)
        setup.inputConverted = converted->boolean;
    s.near = !hasNear ? Near::kNone : near == "left" ? Near::kLeft : Near::kRight;
    if (std::string bad = CheckSettings(s); !bad.empty()) {
        *error = "summary.json: " + bad;
        return false;
    }
    if (setup.layout.sweepFrames != SweepFrames(s))
        return f.Missing("sweep_frames", "the seconds times the rate");
    const Json* sweeps = settingsJson->Get("sweeps");
    if (!sweeps || sweeps->kind != Json::Kind::kArray || sweeps->items.empty() ||
        sweeps->items.size() > 2)
        return f.Missing("sweeps", "a list of one or two sweeps");
    for (const Json& item : sweeps->items) {
        SweepPlacement placed{};
        std::string name;
        Fields g(item, error);
        if (item.kind != Json::Kind::kObject || !g.String("channel", &name, false) ||
            !g.Integer("offset_frames", &placed.offset))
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
         "stimulus (0 dB: the capture equals it); phase in degrees relative to the arrival\n";
    t += "* Microphone calibration: " +
         (settings.calibrationFile.empty() ? std::string("none")
                                           : CommentText(settings.calibrationFile)) +
         "\n";
    t += "* Signal-to-noise " + Fixed(c.snrDb, 1) + " dB; arrival " + Fixed(c.arrivalMs, 3) +
         " ms (latency included); polarity " + PolarityName(c.polarity) + "\n";
    if (c.clipped)
        t += "* CLIPPED: the recording reached " + Fixed(c.peakDbfs, 1) +
             " dBFS; this response is distorted\n";
    t += "* Freq(Hz) SPL(dB) Phase(degrees)\n";
    const Response& r = c.smoothed;
    for (size_t i = 0; i < r.frequency.size(); ++i)
        t += Fixed(r.frequency[i], 3) + " " + Fixed(r.db[i], 3) + " " + Fixed(r.phaseDeg[i], 2) +
             "\n";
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
        t += "* CLIPPED: the recording reached " + Fixed(c.peakDbfs, 1) +
             " dBFS; the distortion is the clipping's\n";
    t += "* Freq(Hz) H2(%) H3(%)\n";
    const Distortion& d = c.distortion;
    for (size_t i = 0; i < d.frequency.size(); ++i) {
        if (std::isnan(d.percent[0][i]))
            break;
        t += Fixed(d.frequency[i], 3) + " " + Fixed(d.percent[0][i], 4) + " " +
             (std::isnan(d.percent[1][i]) ? std::string("-") : Fixed(d.percent[1][i], 4)) + "\n";
    }
    return t;
}

std::string NoiseText(const Settings& settings, const ChannelResult& c) {
    std::string t;
    t += std::string("* Corvane Speaker Tool: noise floor of the ") + ChannelName(c.channel) +
         " speaker's measurement\n";
    t += "* The room's noise on the response's scale: smoothing 1/" +
         std::to_string(settings.smoothing) + " octave, dB as in " + ResponseName(c.channel) +
         "; where the response stands less than " + Fixed(kReliableSnrDb, 0) +
         " dB above it, the response is unreliable\n";
    t += "* Freq(Hz) dB\n";
    const Response& r = c.noise;
    for (size_t i = 0; i < r.frequency.size(); ++i)
        t += Fixed(r.frequency[i], 3) + " " + Fixed(r.db[i], 3) + "\n";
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
                         FloatWav(c.impulse, 1, setup.settings.rate), error) ||
            (!c.noise.frequency.empty() &&
             !WriteFileIn(written, NoiseName(c.channel), NoiseText(setup.settings, c), error)))
            return fail();
    }
    if (recording.earlierFile.empty()
            ? !WriteFileIn(written, kRecordingName,
                           FloatWav(recording.samples, recording.channels, setup.settings.rate),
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
    SyncDirectory(ParentOf(dir));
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
    const std::string parent = ParentOf(dir);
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
    return ParentOf(historyPath) + "/measurements";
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
