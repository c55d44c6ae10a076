/*
 * Keeps the history of speaker break-in runs and measurements in an SQLite file and turns it into
 * JSON or text reports. A RunRecorder counts heard time from its caller's ticks and posts whole
 * rows to a writer thread, which owns the connection and brings the stored row up to date. Open
 * comes before each read or write: it checks the directory and the file, connects, migrates the
 * schema and returns a status that says how far the history can be used. Read loads the rows, sets
 * implausible ones aside and totals the runs per output for FormatJson and FormatText.
 */
#include "history.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

#include "duration.h"
#include "json.h"
#include "kalvren.h"
#include "numbers.h"
#include "outside_text.h"

namespace history {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

// These two names are part of where existing histories lie: with another name DefaultPath would
// lead to a new, empty file beside the old one.
constexpr char kDirectoryName[] = "corvane-speaker-tool";
constexpr char kFileName[] = "history.sqlite3";

// Times are whole Unix seconds (UTC); how a run ended is its RunEndName word, NULL while it
// goes on. A run's `written`, `boot_id` and `pid` tell a run still going from one whose
// program went away.
constexpr const char* kSteps[] = {
    R"sql(
    CREATE TABLE runs (
        id INTEGER PRIMARY KEY,
        output TEXT NOT NULL,
        description TEXT NOT NULL,
        program TEXT NOT NULL,
        started INTEGER NOT NULL,
        planned_end INTEGER NOT NULL,
        ended INTEGER,
        how TEXT CHECK (how IN ('time', 'stopped', 'program-closed', 'power-off',
                                'output-lost')),
        heard_seconds INTEGER NOT NULL DEFAULT 0 CHECK (heard_seconds >= 0),
        level_db REAL,
        written INTEGER NOT NULL,
        boot_id TEXT NOT NULL,
        pid INTEGER NOT NULL
    );
    CREATE INDEX runs_by_output ON runs (output);
    CREATE TABLE measurements (
        id INTEGER PRIMARY KEY,
        taken INTEGER NOT NULL,
        output TEXT NOT NULL,
        output_description TEXT NOT NULL,
        input TEXT NOT NULL,
        settings TEXT NOT NULL CHECK (json_valid(settings)),
        verdicts TEXT NOT NULL CHECK (json_valid(verdicts)),
        directory TEXT NOT NULL,
        breakin_hours REAL NOT NULL
    );
    )sql",
    // A measurement's folder holds one measurement, so it has one row. Rows that share a
    // folder came from analysing it again, which added a row under whatever output was the
    // default at the time: the first row keeps the output, input and time the measurement
    // was made with, and takes the latest analysis.
    R"sql(
    UPDATE measurements
        SET settings = (SELECT latest.settings FROM measurements AS latest
                        WHERE latest.directory = measurements.directory
                        ORDER BY latest.id DESC LIMIT 1),
            verdicts = (SELECT latest.verdicts FROM measurements AS latest
                        WHERE latest.directory = measurements.directory
                        ORDER BY latest.id DESC LIMIT 1)
        WHERE id IN (SELECT MIN(id) FROM measurements GROUP BY directory HAVING COUNT(*) > 1);
    DELETE FROM measurements
        WHERE id NOT IN (SELECT MIN(id) FROM measurements GROUP BY directory);
    CREATE UNIQUE INDEX measurements_by_directory ON measurements (directory);
    )sql",
};

// sqlite3_close_v2 accepts null, and with statements still open it puts the close off until the
// last is finalized, so a Statement may outlive the Database it was prepared on.
struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

// One prepared statement, finalized with the object. The first error from preparing or binding is
// kept in rc_ and comes out of Step, so callers chain their binds unchecked and test a single
// result.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        // A failed prepare leaves stmt_ null and its code in rc_; Step then returns that code
        // without running anything.
        rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int i, long long value) {
        Keep(sqlite3_bind_int64(stmt_, i, value));
        return *this;
    }
    Statement& Bind(int i, double value) {
        // NULL stands for a value that is not finite, such as the level of silence at minus
        // infinity dB; Read turns a NULL level back into -INFINITY.
        Keep(std::isfinite(value) ? sqlite3_bind_double(stmt_, i, value)
                                  : sqlite3_bind_null(stmt_, i));
        return *this;
    }
    Statement& Bind(int i, std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite take its own copy at once, so the text may be a temporary
        // that is gone before Step.
        Keep(sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT));
        return *this;
    }
    Statement& BindNull(int i) {
        Keep(sqlite3_bind_null(stmt_, i));
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or the first error, whether from preparing, binding or this.
    int Step() {
        // ROW and DONE are results of an earlier step, not errors, so a loop can go on stepping;
        // any other code sticks and is returned again.
        if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW && rc_ != SQLITE_DONE)
            return rc_;
        rc_ = sqlite3_step(stmt_);
        return rc_;
    }
    long long Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    double Real(int column) const { return sqlite3_column_double(stmt_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string Text(int column) const {
        // The text is fetched before its byte count, the order SQLite asks for, as fetching may
        // convert the value. A NULL column gives an empty string.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }

  private:
    void Keep(int rc) {
        // Only the first failure is kept: a later bind that succeeds must not hide it, and a later
        // error is often just its consequence.
        if (rc_ == SQLITE_OK)
            rc_ = rc;
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

long long UnixSeconds(WallTime t) {
    // The fraction of a second is dropped, so 12.9 s after the epoch is stored as 12.
    return duration_cast<seconds>(t.time_since_epoch()).count();
}
// Stored times and counts this program could have written: from 1970 to the year 2200,
// well inside what the clock's nanoseconds hold (to 2262). A row outside it was damaged
// or written by hand; converting it would overflow.
constexpr long long kLatestUnix = 7258118400;  // 2200-01-01
bool Plausible(long long s) {
    return s >= 0 && s <= kLatestUnix;
}
WallTime FromUnix(long long s) {
    // The clamp keeps the conversion to the clock's finer ticks from overflowing even for a value
    // that was not put through Plausible first.
    return WallTime(seconds(std::clamp(s, 0LL, kLatestUnix)));
}

// Why an SQLite result code leaves the history unusable, in the user's words.
Status Failure(sqlite3* db, int rc, const std::string& path, const Options& options) {
    // The connection's message is the more exact one, but it describes the latest call on it, so
    // Failure has to be called before anything else uses or closes the connection. Without a
    // connection the code's general text serves.
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // The low byte is the primary result code; extended codes such as SQLITE_READONLY_RECOVERY
    // carry their detail in the higher bits and so land in the same case.
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: {
            const auto waited = duration_cast<milliseconds>(options.busyTimeout).count();
            char text[64];
            // %g leaves out needless zeros: a timeout of 5000 ms reads "5 s", one of 250 ms "0.25
            // s".
            std::snprintf(text, sizeof text, "%g s", static_cast<double>(waited) / 1000.0);
            return {Access::kNotKept,
                    path + " was locked by another program for more than " + text};
        }
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return {Access::kNotKept,
                    path + " is damaged (" + message + "); move it away to start a new history"};
        case SQLITE_READONLY:
            return {Access::kReadOnly, path + " cannot be written (" + message + ")"};
        default:
            return {Access::kNotKept, path + ": " + message};
    }
}

bool IsBusy(int rc) {
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

int Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Turning a database to WAL takes its lock without asking the busy handler, so two
// programs opening a new history at once would see "locked" at once: the change is
// tried again, a few milliseconds apart, for as long as a held lock is waited for.
int ExecWaitingForLock(sqlite3* db, const char* sql, const Options& options) {
    const auto deadline = std::chrono::steady_clock::now() + options.busyTimeout;
    for (;;) {
        const int rc = Exec(db, sql);
        // The deadline is looked at after the attempt, so even a timeout of zero gives one try.
        // Errors other than a held lock return at once, since waiting would not cure them.
        if (!IsBusy(rc) || std::chrono::steady_clock::now() >= deadline)
            return rc;
        std::this_thread::sleep_for(milliseconds(5));
    }
}

// Reads the schema number SQLite keeps in the file's header, 0 in a new database. On failure the
// result is empty and *rc has the reason; on success *rc becomes SQLITE_OK, not SQLITE_ROW, so
// that Open can go on chaining on it.
std::optional<long long> UserVersion(sqlite3* db, int* rc) {
    // The statement is finalized on return, which ends its read; left open, it would hold its view
    // of the database into the steps that follow.
    Statement version(db, "PRAGMA user_version");
    *rc = version.Step();
    if (*rc != SQLITE_ROW)
        return std::nullopt;
    *rc = SQLITE_OK;
    return version.Int(0);
}

// Makes `dir` and its missing parents, open to this user alone, and refuses one that
// another user could change: its files would then be theirs to plant or swap.
std::optional<std::string> PrepareDirectory(const std::string& dir, bool create) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        // Only a missing directory is made. Other errors, such as a parent that may not be
        // searched, are reported, as mkdir would not get past them.
        if (errno != ENOENT || !create)
            return dir + ": " + std::strerror(errno);
        // The parents come first, from the top down: for "/a/b/c" with only "/a" there, the call
        // for "/a/b" makes that and then "/a/b/c" is made. The test slash > 0 ends the recursion
        // below the root.
        const size_t slash = dir.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            if (auto why = PrepareDirectory(dir.substr(0, slash), true))
                return why;
        }
        // EEXIST is no failure, because another program may have made the directory since the stat
        // above. The second stat then fills st for whichever of them made it, and the check below
        // still refuses a plain file of that name.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return "cannot create " + dir + ": " + std::strerror(errno);
        if (::stat(dir.c_str(), &st) != 0)
            return dir + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode))
        return dir + " is not a directory";
    return std::nullopt;
}

// Write permission on a directory is enough to rename or replace the files in it whatever their
// own modes are, so Open checks its owner and mode before it touches the history, for readers as
// well as writers.
std::optional<std::string> CheckOwnDirectory(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return dir + ": " + std::strerror(errno);
    if (st.st_uid != ::geteuid())
        return dir + " belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return dir + " is writable by other users";
    return std::nullopt;
}

std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    // The root is its own parent: "/a/b" gives "/a", and "/a" gives "/".
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// Opens the file with the promise that nobody changes it: SQLite then takes no locks and needs no
// shared-memory file, which is what lets it read where it can create nothing. Returns null on
// failure; otherwise the caller owns the connection.
sqlite3* OpenImmutable(const std::string& path) {
    std::string uri = "file:";
    for (const char c : path) {
        // In a URI these three would start an escape, the query or the fragment and cut the path
        // short; "a?b" becomes "a%3fb".
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02x", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    uri += "?immutable=1";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.c_str(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 usually hands back a connection even when it fails, to carry the error,
        // and it has to be closed all the same.
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

// The history and its WAL and shared-memory files are opened only when each is absent or
// a regular file: SQLite's first read of a FIFO blocks for good (with the stop signals held
// by kalvren), and a device is nobody's history. lstat neither follows a link nor blocks.
std::optional<std::string> NotRegularFile(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string file = path + suffix;
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) {
            // Absent is fine: the two companion files exist only while a WAL database is in use or
            // was not closed properly.
            if (errno == ENOENT)
                continue;
            return file + ": " + std::strerror(errno);
        }
        if (!S_ISREG(st.st_mode))
            return file + " is not a regular file" +
                   (S_ISLNK(st.st_mode) ? " (a symbolic link, never followed)" : "");
    }
    return std::nullopt;
}

// What Open hands back. db can be set although status is not writable, and then the rows can still
// be read; exists tells a missing history from one that is there but cannot be opened.
struct Opened {
    Database db;
    Status status;
    bool exists = false;
    bool busy = false;  // not usable only because another program held it too long
};

// Opens the history at `path`, creating it (and its directory) only for a writer, brings
// its schema up to `options.steps`, and says how far it can be used. A newer schema, a
// read-only file or directory, a damaged file or a lock held too long each give a status;
// the file itself is never replaced or truncated.
Opened Open(const std::string& path, bool create, const Options& options) {
    Opened opened;
    if (path.empty()) {
        opened.status = {Access::kNotKept,
                         "neither XDG_DATA_HOME nor HOME names a directory to keep it in"};
        return opened;
    }
    const std::string dir = Parent(path);
    if (create) {
        if (auto why = PrepareDirectory(dir, true)) {
            opened.status = {Access::kNotKept, *why};
            return opened;
        }
    } else if (::access(path.c_str(), F_OK) != 0) {
        // For a reader a missing file is no error: the status stays as constructed and exists
        // stays false, which Read reports as an empty history.
        return opened;
    }
    if (auto why = CheckOwnDirectory(dir)) {
        opened.status = {Access::kNotKept, *why};
        return opened;
    }
    // Created here, not by SQLite, so that it is this user's alone from the start (the
    // WAL and shared-memory files take its mode).
    if (create) {
        // O_EXCL makes the file only if nothing bears the name, not even a dangling link, so
        // EEXIST is the usual outcome once there is a history. A file of zero length is an empty
        // database to SQLite, at schema version 0, so the migration below fills it.
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
        } else if (errno != EEXIST) {
            opened.status = {Access::kNotKept,
                             "cannot create " + path + ": " + std::strerror(errno)};
            return opened;
        }
    }
    if (auto why = NotRegularFile(path)) {
        opened.status = {Access::kNotKept, *why};
        return opened;
    }
    // Set before connecting, so that a damaged or locked file still counts as existing.
    opened.exists = true;

    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    // SQLite falls back to reading a file it cannot write, but only a connection opened
    // read-only reads a WAL database in a directory where it cannot make the WAL's index.
    if (rc != SQLITE_OK || sqlite3_db_readonly(raw, "main") == 1) {
        // The failed or read-only connection is closed before the second try reuses the pointer;
        // otherwise it would leak.
        sqlite3_close_v2(raw);
        raw = nullptr;
        rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
    }
    opened.db.reset(raw);
    if (rc != SQLITE_OK) {
        // Failure reads its message from the connection, so the reset has to come after it. The
        // access is then forced to kNotKept, because Failure may answer kReadOnly and here there
        // is nothing left to read from.
        opened.status = Failure(raw, rc, path, options);
        opened.status.access = Access::kNotKept;
        opened.db.reset();
        return opened;
    }
    sqlite3* db = raw;
    // From here on SQLite waits this long for a held lock by itself; only the change to WAL needs
    // ExecWaitingForLock.
    sqlite3_busy_timeout(db, static_cast<int>(options.busyTimeout.count()));
    if (sqlite3_db_readonly(db, "main") == 1)
        opened.status = {Access::kReadOnly,
                         path + " cannot be written (a read-only file or directory)"};

    // WAL lets the programs read while one writes; FULL syncs every commit, so that a
    // power cut loses no heard time already written.
    if (opened.status.access == Access::kWritable) {
        // The WAL mode is stored in the file, but synchronous belongs to the connection, so both
        // are set at every writable open.
        rc =
            ExecWaitingForLock(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL", options);
        if (rc != SQLITE_OK) {
            opened.status = Failure(db, rc, path, options);
            opened.busy = IsBusy(rc);
            // A database that turns out to be read-only only now keeps its connection and goes on
            // to be read; any other failure ends the attempt.
            if (opened.status.access != Access::kReadOnly) {
                opened.db.reset();
                return opened;
            }
        }
    }
    // For a read-only connection this is the first real read of the file, as opening alone does
    // not read it, so a damaged file or a WAL index that cannot be made shows up here.
    std::optional<long long> version = UserVersion(db, &rc);
    if (!version && ((rc & 0xff) == SQLITE_CANTOPEN || (rc & 0xff) == SQLITE_READONLY) &&
        opened.status.access == Access::kReadOnly) {
        // A WAL database in a directory where its index cannot be made (or recovered,
        // SQLITE_READONLY_RECOVERY and _CANTINIT) is read as a file nobody changes, which
        // in such a directory nobody can.
        opened.db.reset(OpenImmutable(path));
        db = opened.db.get();
        if (db) {
            sqlite3_busy_timeout(db, static_cast<int>(options.busyTimeout.count()));
            version = UserVersion(db, &rc);
        }
    }
    if (!version) {
        opened.status = Failure(db, rc, path, options);
        opened.status.access = Access::kNotKept;
        opened.busy = IsBusy(rc);
        opened.db.reset();
        return opened;
    }
    // The schema version is the number of steps already applied: step 0 leads from version 0 to 1,
    // step 1 from 1 to 2. With two steps a new file runs both and a file at version 1 only the
    // second. Steps are therefore only added at the end, and one that has been in use is not
    // changed.
    const auto known = static_cast<long long>(options.steps.size());
    // Nothing is written under a schema this program does not know, but the connection stays open
    // so that Read can still try the columns it does know.
    if (*version > known) {
        opened.status = {Access::kReadOnly,
                         path + " was written by a newer version of the program (schema " +
                             std::to_string(*version) + "; this one knows up to " +
                             std::to_string(known) + ")"};
        return opened;
    }
    // A read-only history keeps its older schema and is returned as it is.
    if (*version == known || opened.status.access != Access::kWritable)
        return opened;

    // Another program may be migrating at the same moment: the version is read again
    // under the write lock, and every step and the new version commit together.
    rc = Exec(db, "BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) {
        // If another program migrated in the meantime, version now equals known, the loop has no
        // turn and the version is left alone; the commit just ends the transaction. If reading it
        // failed, value_or(known) skips the steps as well and rc carries the error.
        version = UserVersion(db, &rc);
        for (long long step = version.value_or(known); rc == SQLITE_OK && step < known; ++step)
            rc = Exec(db, options.steps[static_cast<size_t>(step)]);
        if (rc == SQLITE_OK && version.value_or(known) < known) {
            rc = Exec(db, ("PRAGMA user_version = " + std::to_string(known)).c_str());
        }
        if (rc == SQLITE_OK)
            rc = Exec(db, "COMMIT");
    }
    if (rc != SQLITE_OK) {
        // The message is taken before ROLLBACK, which would replace it. The rollback's own result
        // is ignored, since it fails as a matter of course when BEGIN did not succeed.
        opened.status = Failure(db, rc, path, options);
        opened.busy = IsBusy(rc);
        Exec(db, "ROLLBACK");
        if (opened.status.access == Access::kReadOnly)
            return opened;
        opened.status.access = Access::kNotKept;
        opened.db.reset();
    }
    return opened;
}

// The kernel draws this id anew at each boot, so a run stored under another id cannot still be
// playing, even if its process id is in use again. If it cannot be read the id is empty.
std::string BootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

bool ProcessAlive(long long pid) {
    // Zero and negative numbers mean process groups to kill, and a larger number would be cut to
    // another process's id in the cast, so neither counts as a process.
    if (pid <= 0 || pid > INT32_MAX)
        return false;
    // Signal 0 sends nothing and only tests that the process exists; EPERM means it does but
    // belongs to another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string LocalTime(WallTime t, const char* format) {
    // The time zone is the one the process runs in, with the summer time that held at t, not at
    // the time of the report.
    const std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    ::localtime_r(&s, &tm);
    char text[64];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

// ISO 8601 with the offset written as JSON readers expect it ("+01:00", not "+0100").
std::string IsoTime(WallTime t) {
    std::string text = LocalTime(t, "%Y-%m-%dT%H:%M:%S%z");
    if (text.size() >= 5)
        text.insert(text.size() - 2, ":");
    return text;
}

// For the text report: every stored text came from outside (a server's description, a
// folder's name) and reaches a terminal escaped.
std::string OutputLabel(const std::string& output, const std::string& description) {
    using corvane::Escaped;
    return description.empty() ? Escaped(output)
                               : Escaped(description) + " (" + Escaped(output) + ")";
}

const char* HowInWords(const std::optional<RunEnd>& how) {
    if (!how)
        return "still playing";
    switch (*how) {
        case RunEnd::kTime:
            return "ended at its time";
        case RunEnd::kStopped:
            return "stopped";
        case RunEnd::kProgramClosed:
            return "ended when the program closed";
        case RunEnd::kPowerOff:
            return "ended at its time, then the machine powered off";
        case RunEnd::kOutputLost:
            return "ended at its time with the sound output lost";
        case RunEnd::kUnknown:
            return "end unknown (the program went away)";
    }
    return "";
}

std::optional<RunEnd> RunEndOf(std::string_view word) {
    // kUnknown is left out because it is never stored as a word. Read gives kUnknown to a word not
    // found here, so an unfamiliar word does not cost the row.
    for (RunEnd how : {RunEnd::kTime, RunEnd::kStopped, RunEnd::kProgramClosed, RunEnd::kPowerOff,
                       RunEnd::kOutputLost}) {
        if (word == RunEndName(how))
            return how;
    }
    return std::nullopt;
}

}  // namespace

// An empty result means that neither variable holds an absolute path; Open turns it into a
// kNotKept status. A relative XDG_DATA_HOME is passed over, because the history would move with
// the working directory.
std::string DefaultPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data && data[0] == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.local/share";
    } else {
        return "";
    }
    // "/data//" becomes "/data", so one history has one spelling; the size test leaves a lone "/"
    // standing.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/" + kDirectoryName + "/" + kFileName;
}

std::optional<std::string> MakePrivateDirectories(const std::string& dir) {
    return PrepareDirectory(dir, true);
}

// The number of steps is the schema version this program knows, as Open compares it with the
// file's.
std::span<const char* const> SchemaSteps() {
    return kSteps;
}

std::string Notice(const Status& status) {
    switch (status.access) {
        case Access::kWritable:
            return "";
        case Access::kReadOnly:
            return "The break-in history is read-only: " + status.reason;
        case Access::kNotKept:
            break;
    }
    return "The break-in history is not being kept: " + status.reason;
}

// A lost output outranks the power-off: a run still waiting for its output at the end is kept as
// kOutputLost even when the machine is to be switched off.
RunEnd EndAtTime(int lastOutputState, bool powersOff) {
    if (lastOutputState == KALVREN_OUTPUT_WAITING)
        return RunEnd::kOutputLost;
    return powersOff ? RunEnd::kPowerOff : RunEnd::kTime;
}

// The words stored in the `how` column and shown in the JSON report. They have to match the CHECK
// in the runs table, or the write fails; a new end needs its word there through a schema step, and
// in RunEndOf's list to be read back.
const char* RunEndName(RunEnd how) {
    switch (how) {
        case RunEnd::kTime:
            return "time";
        case RunEnd::kStopped:
            return "stopped";
        case RunEnd::kProgramClosed:
            return "program-closed";
        case RunEnd::kPowerOff:
            return "power-off";
        case RunEnd::kOutputLost:
            return "output-lost";
        case RunEnd::kUnknown:
            break;
    }
    return "unknown";
}

// Reads both clocks together: the steady one measures heard time and is not moved when the clock
// is set, the wall time is what gets stored and shown.
Instant Instant::Now() {
    return {std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
}

// --- the run recorder ---

// The writer thread owns the connection. The recorder's thread posts the row as it should
// now read (a newer post replaces one not yet written) and the thread brings the database
// to it; only End waits for that.
struct RunRecorder::Writer {
    // The whole state of the run, not a change to it, so a row that is replaced before it was
    // written loses nothing.
    struct Row {
        RunStart start;
        long long heardSeconds = 0;
        WallTime written;
        std::optional<WallTime> ended;
        std::optional<RunEnd> how;
    };

    Writer(std::string p, Options o) : path(std::move(p)), options(o) {
        // Started in the constructor's body, when all members exist; Loop uses the mutex, the
        // conditions and the counters at once.
        thread = std::thread([this] { Loop(); });
    }
    ~Writer() {
        {
            std::lock_guard lock(mutex);
            // Set under the mutex, so the change cannot slip in between Loop's test of the
            // predicate and its wait. Loop still writes a post that is pending before it returns,
            // and join keeps the members alive until then.
            quit = true;
        }
        wake.notify_all();
        thread.join();
    }

    // Returns the post's number, for WaitFor.
    unsigned long long Post(Row row) {
        unsigned long long number;
        {
            std::lock_guard lock(mutex);
            posted = std::move(row);
            number = ++postedNumber;
        }
        wake.notify_all();
        return number;
    }
    void WaitFor(unsigned long long number) {
        std::unique_lock lock(mutex);
        // A newer number counts too, since its row replaced or followed the one asked for. A
        // failed write is also numbered as done, so End does not hang on an unusable history,
        // though it does wait out a held lock.
        done.wait(lock, [&] { return doneNumber >= number; });
    }

    void Loop() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return quit || postedNumber > doneNumber; });
            // Quitting needs both: the flag and no post left to write.
            if (postedNumber == doneNumber && quit)
                return;
            // The row and its number are copied under one lock so that they belong together. If
            // posts 4, 5 and 6 arrive while 3 is being written, the next turn writes only 6 and
            // doneNumber goes from 3 to 6.
            const Row row = posted;
            const unsigned long long number = postedNumber;
            // The write may wait for a lock or a disk sync; with the mutex released, Post and Tick
            // do not wait with it.
            lock.unlock();
            const Status status = Write(row);
            lock.lock();
            // The first failure is kept for the user; later ones do not replace it.
            if (status.access != Access::kWritable && !notice) {
                notice = Notice(status);
            }
            doneNumber = number;
            done.notify_all();
        }
    }

    // On the writer thread alone.
    Status Write(const Row& row) {
        if (permanent)
            return *permanent;
        if (!db) {
            // Opened at the first write, on this thread, so BeginRun does not wait for a slow disk
            // or a migration. After a busy result db stays empty and the next post tries again.
            Opened opened = Open(path, true, options);
            if (opened.status.access != Access::kWritable) {
                // A lock may be let go; anything else stays as it is for this run.
                if (!opened.busy)
                    permanent = opened.status;
                return opened.status;
            }
            db = std::move(opened.db);
        }
        // runId stays 0 until an INSERT has succeeded. If the first one fails, a later post
        // inserts the run with its original start and the time heard so far, and no second row
        // arises.
        const bool inserting = runId.load() == 0;
        Statement write(db.get(),
                        inserting ? "INSERT INTO runs (output, description, program, started, "
                                    "planned_end, level_db, heard_seconds, written, ended, how, "
                                    "boot_id, pid) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                                    "?10, ?11, ?12)"
                                  : "UPDATE runs SET heard_seconds = ?7, written = ?8, ended = "
                                    "?9, how = ?10 WHERE id = ?13");
        // Parameters 7 to 10 mean the same in both statements, so they are bound once; the
        // branches below add only those that their own statement has.
        write.Bind(7, row.heardSeconds).Bind(8, UnixSeconds(row.written));
        // Both stay NULL while the run goes on, and Read takes a NULL `how` to mean that it may
        // still be playing.
        row.ended ? write.Bind(9, UnixSeconds(*row.ended)) : write.BindNull(9);
        row.how ? write.Bind(10, std::string_view(RunEndName(*row.how))) : write.BindNull(10);
        if (inserting) {
            write.Bind(1, std::string_view(row.start.output))
                .Bind(2, std::string_view(row.start.description))
                .Bind(3, std::string_view(row.start.program))
                .Bind(4, UnixSeconds(row.start.start))
                .Bind(5, UnixSeconds(row.start.plannedEnd))
                .Bind(6, row.start.levelDb)
                .Bind(11, std::string_view(bootId))
                .Bind(12, static_cast<long long>(::getpid()));
        } else {
            write.Bind(13, runId.load());
        }
        const int rc = write.Step();
        if (rc != SQLITE_DONE) {
            Status status = Failure(db.get(), rc, path, options);
            // Read-only will not change during this run, so it ends the attempts. After other
            // errors the connection is kept and the next post tries again with a complete row.
            if (status.access == Access::kReadOnly)
                permanent = status;
            return status;
        }
        if (inserting)
            runId = sqlite3_last_insert_rowid(db.get());
        return {};
    }

    const std::string path;
    const Options options;
    const std::string bootId = BootId();
    // Atomic because the writer thread sets it while RunId reads it from the caller's.
    std::atomic<long long> runId{0};

    std::mutex mutex;
    // wake tells the writer thread of a post or of quitting; done tells WaitFor that a post was
    // dealt with.
    std::condition_variable wake, done;
    Row posted;                           // under mutex
    unsigned long long postedNumber = 0;  // under mutex
    unsigned long long doneNumber = 0;    // under mutex
    bool quit = false;                    // under mutex
    std::optional<std::string> notice;    // under mutex
    bool noticeTaken = false;             // under mutex
    Database db;                          // writer thread
    std::optional<Status> permanent;      // writer thread
    std::thread thread;
    Row current;  // the recorder's thread: the row as it should read
};

// Starts the thread but touches no file: the history is opened, and if need be created, only when
// a run begins.
RunRecorder::RunRecorder(std::string path, Options options)
    : writer_(std::make_unique<Writer>(std::move(path), options)) {}

// A recorder destroyed in mid-run records the run as closed with the program. End waits for the
// write, and writer_'s own destructor joins the thread afterwards.
RunRecorder::~RunRecorder() {
    if (begun_ && !ended_)
        End(RunEnd::kProgramClosed, Instant::Now());
}

void RunRecorder::BeginRun(const RunStart& run, Instant now) {
    // A recorder serves one run; a second call changes nothing.
    if (begun_)
        return;
    begun_ = true;
    last_ = now;
    lastState_ = KALVREN_OUTPUT_PLAYING;
    lastWrite_ = now.steady;
    writer_->current = Writer::Row{run, 0, now.wall, std::nullopt, std::nullopt};
    writer_->Post(writer_->current);
}

void RunRecorder::Tick(Instant now, int outputState) {
    if (!begun_ || ended_)
        return;
    Count(now, outputState);
    // Time is counted at every tick but written only every kWriteEvery, so a crash or power cut
    // loses at most about that much of the heard time, plus a write under way.
    if (now.steady - lastWrite_ >= kWriteEvery) {
        lastWrite_ = now.steady;
        writer_->current.heardSeconds = HeardSeconds();
        writer_->current.written = now.wall;
        writer_->Post(writer_->current);
    }
}

void RunRecorder::Count(Instant now, int outputState) {
    // The state seen now decides for the whole time since the last tick: 200 ms with the output
    // playing add 200 ms, with it waiting none. The cap keeps a stalled program from claiming the
    // stall as heard time.
    const auto gap = std::clamp(duration_cast<milliseconds>(now.steady - last_.steady),
                                milliseconds(0), duration_cast<milliseconds>(kMaxTickGap));
    if (outputState == KALVREN_OUTPUT_PLAYING)
        heard_ += gap;
    // Moved on even when nothing was added, or a silent stretch would be counted at the next tick
    // that finds the output playing.
    last_ = now;
    lastState_ = outputState;
}

// May be called again to correct how the run ended, for instance from kTime to kPowerOff: the
// first call fixes the end time and the heard time, a later one changes only `how`. Returns once
// the writer has dealt with the row.
void RunRecorder::End(RunEnd how, Instant now) {
    if (!begun_)
        return;
    // The time since the last tick is counted in the state that tick saw, as End is not told a
    // newer one.
    if (!ended_)
        Count(now, lastState_);
    ended_ = true;
    Writer::Row& row = writer_->current;
    row.heardSeconds = HeardSeconds();
    if (!row.ended) {
        row.ended = now.wall;
        row.written = now.wall;
    }
    // The table's CHECK has no word for kUnknown, so it is stored as a closed program instead of
    // failing the final write.
    row.how = how == RunEnd::kUnknown ? RunEnd::kProgramClosed : how;
    writer_->WaitFor(writer_->Post(row));
}

long long RunRecorder::HeardSeconds() const {
    // The sum is kept in milliseconds and cut to whole seconds only here, so the rounding does not
    // add up: 1999 ms give 1 s, and one more makes 2 s.
    return duration_cast<seconds>(heard_).count();
}

// Hands out the writer's first failure once, so that a caller may ask at every tick and show the
// message a single time. The lock is needed because the writer thread sets it.
std::optional<std::string> RunRecorder::TakeNotice() {
    std::lock_guard lock(writer_->mutex);
    if (!writer_->notice || writer_->noticeTaken)
        return std::nullopt;
    writer_->noticeTaken = true;
    return writer_->notice;
}

// 0 until the run's row has been inserted, which happens on the writer thread some time after
// BeginRun.
long long RunRecorder::RunId() const {
    return writer_->runId.load();
}

// --- measurements ---

Status RecordMeasurement(const MeasurementRecord& m, const std::string& path,
                         const Options& options) {
    Opened opened = Open(path, true, options);
    if (opened.status.access != Access::kWritable)
        return opened.status;
    sqlite3* db = opened.db.get();
    // The hours read and the row written in one statement, so that a run's write cannot
    // fall between them.
    // A folder measured again holds a new measurement: its row is replaced whole.
    Statement insert(db,
                     "INSERT INTO measurements (taken, output, output_description, input, "
                     "settings, verdicts, directory, breakin_hours) SELECT ?1, ?2, ?3, ?4, ?5, "
                     "?6, ?7, COALESCE(SUM(heard_seconds), 0) / 3600.0 FROM runs WHERE output "
                     "= ?2 ON CONFLICT (directory) DO UPDATE SET taken = excluded.taken, "
                     "output = excluded.output, output_description = excluded.output_description, "
                     "input = excluded.input, settings = excluded.settings, verdicts = "
                     "excluded.verdicts, breakin_hours = excluded.breakin_hours");
    // Parameter 2 serves both as the new row's output and as the filter of the sum: runs of 7200 s
    // and 1800 s on it give 2.5 h. An output without runs sums to NULL, which COALESCE makes 0. A
    // run still going counts with what was last written.
    insert.Bind(1, UnixSeconds(m.time))
        .Bind(2, std::string_view(m.output))
        .Bind(3, std::string_view(m.outputDescription))
        .Bind(4, std::string_view(m.input))
        .Bind(5, std::string_view(m.settingsJson))
        .Bind(6, std::string_view(m.verdictsJson))
        .Bind(7, std::string_view(m.directory));
    const int rc = insert.Step();
    if (rc == SQLITE_DONE)
        return {};
    // A folder already present is taken by ON CONFLICT, and the texts bound here are not NULL,
    // which leaves the json_valid checks as the constraints that can fail.
    if ((rc & 0xff) == SQLITE_CONSTRAINT)
        return {Access::kNotKept, "the measurement's settings or verdicts are not JSON"};
    return Failure(db, rc, path, options);
}

Status RecordReanalysis(const std::string& directory, const std::string& settingsJson,
                        const std::string& verdictsJson, const std::string& path,
                        const Options& options) {
    Opened opened = Open(path, true, options);
    if (opened.status.access != Access::kWritable)
        return opened.status;
    sqlite3* db = opened.db.get();
    Statement update(db,
                     "UPDATE measurements SET settings = ?1, verdicts = ?2 WHERE directory = ?3");
    // Only these two columns change: the time, the output, the input and the break-in hours stay
    // those of the measurement itself. A folder without a row matches nothing, and the call still
    // returns success.
    update.Bind(1, std::string_view(settingsJson))
        .Bind(2, std::string_view(verdictsJson))
        .Bind(3, std::string_view(directory));
    const int rc = update.Step();
    if (rc == SQLITE_DONE)
        return {};
    if ((rc & 0xff) == SQLITE_CONSTRAINT)
        return {Access::kNotKept, "the measurement's settings or verdicts are not JSON"};
    return Failure(db, rc, path, options);
}

// --- reading ---

Contents Read(const std::string& path, const Options& options) {
    Contents contents;
    // Does not create a history, but one that is there, writable and of an older schema is
    // migrated by Open here too.
    Opened opened = Open(path, false, options);
    contents.exists = opened.exists;
    if (!opened.db) {
        contents.status = opened.status;
        if (!opened.exists && opened.status.access == Access::kWritable)
            contents.status = {};
        return contents;
    }
    contents.status = opened.status;
    sqlite3* db = opened.db.get();
    const std::string boot = BootId();
    const long long now = UnixSeconds(std::chrono::system_clock::now());

    int rc = SQLITE_OK;
    const std::optional<long long> version = UserVersion(db, &rc);
    // Version 0 means the tables were not made yet, as in an empty file that cannot be written;
    // the queries below would fail on it.
    if (version.value_or(0) == 0)
        return contents;

    Statement runs(db,
                   "SELECT id, output, description, program, started, planned_end, ended, how, "
                   "heard_seconds, level_db, written, boot_id, pid FROM runs ORDER BY started, "
                   "id");
    while ((rc = runs.Step()) == SQLITE_ROW) {
        // Each time is checked before FromUnix, which would quietly clamp it to a wrong date. An
        // end planned before the start is damage too and would give a negative length in the
        // report.
        if (!Plausible(runs.Int(4)) || !Plausible(runs.Int(5)) ||
            (!runs.IsNull(6) && !Plausible(runs.Int(6))) || !Plausible(runs.Int(8)) ||
            !Plausible(runs.Int(10)) || runs.Int(5) < runs.Int(4)) {
            ++contents.damagedRows;
            continue;
        }
        Run run;
        run.id = runs.Int(0);
        run.output = runs.Text(1);
        run.description = runs.Text(2);
        run.program = runs.Text(3);
        run.start = FromUnix(runs.Int(4));
        run.plannedEnd = FromUnix(runs.Int(5));
        if (!runs.IsNull(6))
            run.ended = FromUnix(runs.Int(6));
        run.heardSeconds = runs.Int(8);
        run.levelDb = runs.IsNull(9) ? -INFINITY : runs.Real(9);
        // A stored word settles the matter; only a run without one is tested for whether its
        // program is still there.
        if (!runs.IsNull(7)) {
            run.how = RunEndOf(runs.Text(7)).value_or(RunEnd::kUnknown);
        } else {
            // Still going only while its program is: this boot, its process, and a write
            // within kStaleAfter (a process id may have been taken by another program).
            const long long written = runs.Int(10);
            const bool gone = runs.Text(11) != boot || !ProcessAlive(runs.Int(12)) ||
                              now - written > kStaleAfter.count();
            if (gone) {
                run.how = RunEnd::kUnknown;
                // The last write is the latest moment the run is known to have been going, and
                // heard_seconds dates from the same write.
                run.ended = FromUnix(written);
            }
        }
        contents.runs.push_back(std::move(run));
    }
    // If reading the runs broke off, the measurements are skipped and rc still holds that error
    // for the check below.
    if (rc == SQLITE_DONE) {
        Statement measurements(
            db,
            "SELECT id, taken, output, output_description, input, CASE WHEN json_valid(settings) "
            "THEN json(settings) ELSE json_quote(settings) END, CASE WHEN json_valid(verdicts) "
            "THEN json(verdicts) ELSE json_quote(verdicts) END, directory, breakin_hours FROM "
            "measurements ORDER BY taken, id");
        while ((rc = measurements.Step()) == SQLITE_ROW) {
            const double hours = measurements.Real(8);
            // The upper bound also keeps the conversion of hours to whole seconds in FormatText
            // within range.
            if (!Plausible(measurements.Int(1)) || !std::isfinite(hours) || hours < 0.0 ||
                hours * 3600.0 > static_cast<double>(kLatestUnix)) {
                ++contents.damagedRows;
                continue;
            }
            Measurement m;
            m.id = measurements.Int(0);
            m.record.time = FromUnix(measurements.Int(1));
            m.record.output = measurements.Text(2);
            m.record.outputDescription = measurements.Text(3);
            m.record.input = measurements.Text(4);
            m.record.settingsJson = measurements.Text(5);
            m.record.verdictsJson = measurements.Text(6);
            m.record.directory = measurements.Text(7);
            m.breakinHours = measurements.Real(8);
            contents.measurements.push_back(std::move(m));
        }
    }
    // What was read before the error is dropped, since a partial list would show totals that are
    // too low without a sign of it.
    if (rc != SQLITE_DONE) {
        contents.status = Failure(db, rc, path, options);
        contents.status.access = Access::kNotKept;
        contents.runs.clear();
        contents.measurements.clear();
        contents.damagedRows = 0;
        return contents;
    }

    // Runs come ordered by start, so outputs are listed by their first run and the latest
    // description that is not empty wins. Two runs of 3600 s and 1800 s on one output make 5400 s
    // in 2 runs.
    for (const Run& run : contents.runs) {
        auto total = std::find_if(contents.outputs.begin(), contents.outputs.end(),
                                  [&](const OutputTotal& t) { return t.output == run.output; });
        if (total == contents.outputs.end())
            total = contents.outputs.insert(contents.outputs.end(), OutputTotal{});
        total->output = run.output;
        if (!run.description.empty())
            total->description = run.description;
        total->heardSeconds += run.heardSeconds;
        ++total->runs;
    }
    return contents;
}

// --- formats ---

namespace {

// A stored JSON text as a value of the report; one that no longer parses (a history
// changed by hand) as the string it is, so the report stays JSON.
formats::Json StoredJson(const std::string& text) {
    formats::Json value;
    std::string error;
    // ParseJson's error text is dropped, as the stored text itself goes into the report.
    return formats::ParseJson(text, &value, &error) ? value : formats::Json(text);
}

}  // namespace

std::string FormatJson(const Contents& contents) {
    using formats::Json;
    Json outputs = Json::array();
    for (const OutputTotal& t : contents.outputs) {
        Json total = Json::object();
        total["output"] = t.output;
        total["description"] = t.description;
        total["heard_seconds"] = t.heardSeconds;
        total["runs"] = t.runs;
        outputs.push_back(std::move(total));
    }
    Json runs = Json::array();
    for (const Run& r : contents.runs) {
        Json run = Json::object();
        run["id"] = r.id;
        run["output"] = r.output;
        run["description"] = r.description;
        run["program"] = r.program;
        run["start"] = IsoTime(r.start);
        run["planned_end"] = IsoTime(r.plannedEnd);
        // A run still going has null for both its end and `how`, so the keys are there in every
        // record.
        run["end"] = r.ended ? Json(IsoTime(*r.ended)) : Json();
        run["heard_seconds"] = r.heardSeconds;
        run["level_db"] = r.levelDb;
        run["how"] = r.how ? Json(RunEndName(*r.how)) : Json();
        runs.push_back(std::move(run));
    }
    Json measurements = Json::array();
    for (const Measurement& m : contents.measurements) {
        Json measurement = Json::object();
        measurement["id"] = m.id;
        measurement["time"] = IsoTime(m.record.time);
        measurement["output"] = m.record.output;
        measurement["description"] = m.record.outputDescription;
        measurement["input"] = m.record.input;
        // Put in as nested values, not as strings holding JSON, so a reader of the report parses
        // once.
        measurement["settings"] = StoredJson(m.record.settingsJson);
        measurement["verdicts"] = StoredJson(m.record.verdictsJson);
        measurement["directory"] = m.record.directory;
        measurement["breakin_hours"] = m.breakinHours;
        measurements.push_back(std::move(measurement));
    }
    Json report = Json::object();
    report["outputs"] = std::move(outputs);
    report["runs"] = std::move(runs);
    report["measurements"] = std::move(measurements);
    // A record a line.
    static const formats::JsonLayout layout{2, {{"breakin_hours", 3}}};
    return formats::WriteJson(report, layout) + "\n";
}

namespace {

// What a measurement found, in a few words: each speaker's signal-to-noise ratio (or that
// it was not heard), the right speaker's delay after the left and their polarity. The
// whole summary stays in `--json`.
std::string KeyFigures(const std::string& verdictsJson) {
    formats::Json summary;
    std::string error;
    if (!formats::ParseJson(verdictsJson, &summary, &error) || !summary.is_object())
        return "no verdicts";
    // Null for a missing name. The uses below test the type before get, which throws on a value of
    // another kind, as the verdicts may come from a file changed by hand.
    const auto member = [](const formats::Json& object, const char* name) -> const formats::Json* {
        const auto it = object.find(name);
        return it == object.end() ? nullptr : &*it;
    };
    if (const formats::Json* analysed = member(summary, "analysed");
        analysed && analysed->is_boolean() && !analysed->get<bool>())
        return "not analysed";
    std::string out;
    const auto add = [&out](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
    if (const formats::Json* channels = member(summary, "channels");
        channels && channels->is_array()) {
        for (const formats::Json& c : *channels) {
            const formats::Json* name = member(c, "channel");
            const formats::Json* heard = member(c, "heard");
            const formats::Json* snr = member(c, "snr_db");
            if (!name || !name->is_string())
                continue;
            const std::string speaker = corvane::Escaped(name->get<std::string>());
            // A speaker that was not heard is reported as such even if a ratio is stored. With the
            // left one not heard and nothing known but equal polarity, the result is "left not
            // heard, same polarity".
            if (heard && heard->is_boolean() && !heard->get<bool>())
                add(speaker + " not heard");
            else if (snr && snr->is_number())
                add(speaker + " " + formats::Fixed(snr->get<double>(), 0) + " dB S/N");
        }
    }
    if (const formats::Json* apart = member(summary, "right_minus_left_ms");
        apart && apart->is_number())
        add("right " + formats::Fixed(apart->get<double>(), 2) + " ms after left");
    if (const formats::Json* polarity = member(summary, "right_polarity_vs_left");
        polarity && polarity->is_string())
        add(polarity->get<std::string>() == "opposite" ? "opposite polarity" : "same polarity");
    return out.empty() ? "no verdicts" : out;
}

// A measurement's folder that is no longer there (removed by hand).
bool FolderGone(const std::string& directory) {
    struct stat status;
    // Only ENOENT counts as gone; a folder that cannot be looked at for another reason may well be
    // there.
    return !directory.empty() && ::stat(directory.c_str(), &status) != 0 && errno == ENOENT;
}

}  // namespace

std::string FormatText(const Contents& contents) {
    // Damaged rows alone are enough for a report, or a history full of them would be called empty.
    if (contents.runs.empty() && contents.measurements.empty() && contents.damagedRows == 0)
        return "No break-in runs or measurements yet.\n";
    std::string out;
    if (!contents.outputs.empty()) {
        out += "Heard break-in time per output:\n";
        for (const OutputTotal& t : contents.outputs) {
            out += "  " + OutputLabel(t.output, t.description) + ": " +
                   corvane::DurationInWords(t.heardSeconds) + " in " + std::to_string(t.runs) +
                   (t.runs == 1 ? " run\n" : " runs\n");
        }
    }
    if (!contents.runs.empty()) {
        out += "\nRuns:\n";
        for (const Run& r : contents.runs) {
            const long long planned = duration_cast<seconds>(r.plannedEnd - r.start).count();
            // Read gives -INFINITY for a level that was not stored, and the line then goes without
            // one.
            const std::string level =
                std::isfinite(r.levelDb) ? ", " + formats::Fixed(r.levelDb, 1) + " dBFS" : "";
            out += "  " + LocalTime(r.start, "%Y-%m-%d %H:%M") + " to " +
                   (r.ended ? LocalTime(*r.ended, "%H:%M") : std::string("now")) + ", " +
                   corvane::DurationInWords(r.heardSeconds) + " heard of " +
                   corvane::DurationInWords(planned) + level + ", on " +
                   OutputLabel(r.output, r.description) + " (" + corvane::Escaped(r.program) +
                   "): " + HowInWords(r.how) + "\n";
        }
    }
    if (!contents.measurements.empty()) {
        out += "\nMeasurements:\n";
        for (const Measurement& m : contents.measurements) {
            out += "  " + LocalTime(m.record.time, "%Y-%m-%d %H:%M") + " " +
                   OutputLabel(m.record.output, m.record.outputDescription) + " with " +
                   corvane::Escaped(m.record.input) + " after " +
                   corvane::DurationInWords(std::llround(m.breakinHours * 3600)) +
                   " of break-in: " + KeyFigures(m.record.verdictsJson) +
                   (FolderGone(m.record.directory) ? ", files gone from " : ", files in ") +
                   corvane::Escaped(m.record.directory) + "\n";
        }
    }
    if (contents.damagedRows > 0) {
        out += "\n" + std::to_string(contents.damagedRows) +
               (contents.damagedRows == 1 ? " damaged row" : " damaged rows") +
               " (times or counts that cannot be true) left out.\n";
    }
    return out;
}

}  // namespace history
