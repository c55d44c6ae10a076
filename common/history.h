// The break-in log and measurement history: one SQLite database per user that bralo's
// wizard, `kalvren breakin` and `kalvren measure` all write, possibly at the same moment.
//
// Nothing here ever stops a run or a measurement. Every failure (a database that cannot be
// created, is locked past the busy timeout, is damaged or comes from a newer program) is a
// Status the caller prints once, in the tray tooltip or on the terminal, and then goes on
// without the history. No function throws.
//
// Writers take short transactions and wait at most `Options::busyTimeout` for another
// program's; the run recorder does even that on a thread of its own, so that a tick never
// blocks a window's event loop or a terminal's stop signal.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace history {

using WallTime = std::chrono::system_clock::time_point;

// $XDG_DATA_HOME/corvane-speaker-tool/history.sqlite3, with ~/.local/share in place of a
// missing, empty or relative XDG_DATA_HOME; empty when neither names an absolute place.
std::string DefaultPath();

// Makes `dir` and whichever of its parents are missing open to this user alone (0700),
// as the history makes its own directory; for what other code keeps beside the history,
// which may make that directory first. Nothing when `dir` is a directory afterwards,
// else why not.
std::optional<std::string> MakePrivateDirectories(const std::string& dir);

// The schema, as the steps that take a database from one version (PRAGMA user_version) to
// the next: step i takes version i to i + 1. A database of a later version than the steps
// reach is never written to.
std::span<const char* const> SchemaSteps();

struct Options {
    // How long a write waits for another program's transaction before giving up.
    std::chrono::milliseconds busyTimeout{3000};
    // Tests replace the steps to exercise the migration; programs keep these.
    std::span<const char* const> steps = SchemaSteps();
};

// Whether the history can be used.
enum class Access { kWritable, kReadOnly, kNotKept };
struct Status {
    Access access = Access::kWritable;
    std::string reason;  // why it is not writable; empty when it is
};
// The one line to tell the user: "The break-in history is not being kept: <reason>" or
// "The break-in history is read-only: <reason>"; empty for a writable history.
std::string Notice(const Status& status);

// How a run ended. kUnknown is never written: it is how a run reads whose program went away
// without ending it (a crash, SIGKILL, a power cut).
enum class RunEnd { kTime, kStopped, kProgramClosed, kPowerOff, kOutputLost, kUnknown };
// The stored and printed word: "time", "stopped", "program-closed", "power-off",
// "output-lost", "unknown".
const char* RunEndName(RunEnd how);

// How a run that reached its time ended: with the output lost at that moment (a
// KALVREN_OUTPUT_ code; the last stretch was not heard), else by the end action's
// power-off, else simply by its time.
RunEnd EndAtTime(int lastOutputState, bool powersOff);

// A moment on both clocks: the monotonic one measures heard time (it neither jumps with a
// clock change nor runs during suspend), the wall clock only dates what is stored.
struct Instant {
    std::chrono::steady_clock::time_point steady;
    WallTime wall;
    static Instant Now();
};

struct RunStart {
    std::string output;       // the name the engine's output choice takes (a sink's name)
    std::string description;  // for the user ("Built-in Audio Analog Stereo"); may be empty
    std::string program;      // "bralo", "kalvren breakin"
    WallTime start;
    WallTime plannedEnd;
    double levelDb = 0;  // the signal's peak in dBFS
};

// Heard seconds count only while the output state is PLAYING (a KALVREN_OUTPUT_ code).
// Between two ticks at most kMaxTickGap counts, so a stalled caller does not count time in
// which it could not have seen the output go.
inline constexpr std::chrono::seconds kMaxTickGap{10};
// The heard time is written this often, so that even with a write that waits out a busy
// timeout it reaches the database at least once a minute.
inline constexpr std::chrono::seconds kWriteEvery{30};
// A run left open whose program is gone, or whose last write is older than this, reads as
// ended "unknown" at its last write.
inline constexpr std::chrono::seconds kStaleAfter{180};

// One run's row, kept by a thread of its own. Use from one thread: BeginRun, then Tick about
// every second while the run plays, then End. Every call returns at once except End, which
// waits for the last write (at most about the busy timeout).
class RunRecorder {
  public:
    explicit RunRecorder(std::string path = DefaultPath(), Options options = {});
    // A run begun and not ended ends as kProgramClosed.
    ~RunRecorder();
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    void BeginRun(const RunStart& run, Instant now);
    // `outputState` is the engine's KALVREN_OUTPUT_ code at `now`; the time since the last
    // tick counts as heard when it is PLAYING.
    void Tick(Instant now, int outputState);
    // Writes the end and waits for it. May be called again to correct `how` (an end action
    // that was refused); the heard time no longer grows after the first call.
    void End(RunEnd how, Instant now);

    long long HeardSeconds() const;
    // The first failure's Notice, once; nothing before a failure and after it was taken.
    std::optional<std::string> TakeNotice();
    // The id of the run's row once written (tests and `kalvren history` lines); 0 before.
    long long RunId() const;

  private:
    // Adds the time since the last tick when `outputState` is PLAYING.
    void Count(Instant now, int outputState);

    struct Writer;
    std::unique_ptr<Writer> writer_;
    bool begun_ = false;
    bool ended_ = false;
    Instant last_{};
    int lastState_ = 0;
    std::chrono::steady_clock::time_point lastWrite_{};
    std::chrono::milliseconds heard_{0};
};

// A measurement as its program records it. `settingsJson` and `verdictsJson` are JSON
// texts (formats/json.h builds them); they are stored as given and refused when not JSON.
struct MeasurementRecord {
    WallTime time;
    std::string output;
    std::string outputDescription;
    std::string input;
    std::string settingsJson = "{}";
    std::string verdictsJson = "{}";
    std::string directory;  // where its files are
};

// Adds the measurement, with the output's break-in hours at that moment (the heard time of
// all its runs so far). A measurement is known by its folder (`directory`, an absolute
// path): one made into a folder that held an earlier one replaces that one's row. Blocks
// for at most about the busy timeout. kWritable when stored; otherwise why not.
Status RecordMeasurement(const MeasurementRecord& measurement,
                         const std::string& path = DefaultPath(), const Options& options = {});
// The folder `directory` analysed again: its row takes the new settings and verdicts and
// keeps the output, input, time and break-in hours it was measured with. A folder the
// history does not hold is not added, as nothing says what it was played on.
Status RecordReanalysis(const std::string& directory, const std::string& settingsJson,
                        const std::string& verdictsJson, const std::string& path = DefaultPath(),
                        const Options& options = {});

struct Run {
    long long id = 0;
    std::string output;
    std::string description;
    std::string program;
    WallTime start;
    WallTime plannedEnd;
    // When it ended; for a run that reads as kUnknown, its last write.
    std::optional<WallTime> ended;
    long long heardSeconds = 0;
    double levelDb = 0;
    // Nothing while the run is still going.
    std::optional<RunEnd> how;
};

struct Measurement {
    long long id = 0;
    MeasurementRecord record;
    double breakinHours = 0;
};

struct OutputTotal {
    std::string output;
    std::string description;  // the latest run's
    long long heardSeconds = 0;
    int runs = 0;
};

struct Contents {
    Status status;
    bool exists = false;  // false when nothing was written yet
    std::vector<OutputTotal> outputs;
    std::vector<Run> runs;                  // oldest first
    std::vector<Measurement> measurements;  // oldest first
    // Rows left out because their times or counts cannot be true (a damaged file or one
    // changed by hand): not shown and not added to any total.
    int damagedRows = 0;
};

// Everything in the history, without creating it. A history that cannot be read gives its
// reason in `status` and no rows.
Contents Read(const std::string& path = DefaultPath(), const Options& options = {});

// `kalvren history --json`: an object with "outputs" (each with "output", "description",
// "heard_seconds", "runs"), "runs" and "measurements"; times in ISO 8601 local time with
// its offset.
std::string FormatJson(const Contents& contents);
// `kalvren history`: the heard time per output ("7 h 20 min"), then the runs and the
// measurements, one line each: a measurement's key figures (each speaker's
// signal-to-noise ratio, the right speaker's delay and polarity), and "files gone" where
// its folder was removed.
std::string FormatText(const Contents& contents);

}  // namespace history
