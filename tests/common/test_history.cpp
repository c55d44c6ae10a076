// The break-in history on a real SQLite file in a temporary directory: its schema and
// migrations, the heard time of a run against a driven clock, what happens to a run when
// the database is damaged, newer, read-only or locked, two writers at once, a writer killed
// mid-run, and the JSON and text that `kalvren history` prints.
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history.h"
#include "kalvren.h"
#include "process.h"

namespace {

using namespace std::chrono_literals;
using history::Access;
using history::Instant;
using history::RunEnd;
using history::RunRecorder;
namespace fs = std::filesystem;

constexpr int kPlaying = KALVREN_OUTPUT_PLAYING;
constexpr int kWaiting = KALVREN_OUTPUT_WAITING;
constexpr int kIdle = KALVREN_OUTPUT_IDLE;

// A clock the test moves: both of an Instant's clocks advance together, the wall clock
// from the current whole second (a run written far from the real time reads as left by a
// program that went away).
struct FakeClock {
    Instant now{std::chrono::steady_clock::time_point(1000h),
                std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
    Instant Advance(std::chrono::milliseconds by) {
        now.steady += by;
        now.wall += by;
        return now;
    }
};

history::RunStart Start(const std::string& output, const FakeClock& clock,
                        std::chrono::seconds planned = 3600s) {
    return {output, "Desk speakers", "test", clock.now.wall, clock.now.wall + planned, -12.0};
}

// One SQL value read with a connection of the test's own.
std::string Query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string value = "<error>";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                const auto* text = sqlite3_column_text(stmt, 0);
                value = text ? reinterpret_cast<const char*>(text) : "NULL";
            } else if (rc == SQLITE_DONE) {
                value = "<none>";
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close_v2(db);
    return value;
}

bool Execute(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close_v2(db);
    return ok;
}

// A run of `seconds` fake seconds playing all along, ended by its time.
long long RecordRun(const std::string& path, const std::string& output, FakeClock& clock,
                    int seconds) {
    RunRecorder recorder(path);
    recorder.BeginRun(Start(output, clock), clock.now);
    for (int i = 0; i < seconds; ++i)
        recorder.Tick(clock.Advance(1s), kPlaying);
    recorder.End(RunEnd::kTime, clock.now);
    EXPECT_EQ(std::nullopt, recorder.TakeNotice());
    return recorder.RunId();
}

class History : public ::testing::Test {
  protected:
    std::string Path() const { return dir_ / "data/corvane-speaker-tool/history.sqlite3"; }
    testfx::TempDir dir_;
    FakeClock clock_;
};

TEST(HistoryPath, FollowsXdgDataHomeElseHome) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* path;
    } const cases[] = {
        {"/x/data", "/home/u", "/x/data/corvane-speaker-tool/history.sqlite3"},
        {"/x/data/", "/home/u", "/x/data/corvane-speaker-tool/history.sqlite3"},
        {nullptr, "/home/u", "/home/u/.local/share/corvane-speaker-tool/history.sqlite3"},
        {"", "/home/u", "/home/u/.local/share/corvane-speaker-tool/history.sqlite3"},
        // A relative XDG_DATA_HOME is to be ignored, as the base directory rules say.
        {"data", "/home/u", "/home/u/.local/share/corvane-speaker-tool/history.sqlite3"},
        {nullptr, nullptr, ""},
        {nullptr, "relative", ""},
    };
    const std::string savedXdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        c.xdg ? setenv("XDG_DATA_HOME", c.xdg, 1) : unsetenv("XDG_DATA_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(c.path, history::DefaultPath());
    }
    savedXdg.empty() ? unsetenv("XDG_DATA_HOME") : setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
}

// The first writer makes the directory and the file for this user alone, in WAL mode at
// the newest schema; a second opening finds the run the first wrote.
TEST_F(History, FirstRunCreatesThePrivateDatabaseAndReopeningKeepsIt) {
    const long long id = RecordRun(Path(), "sink-a", clock_, 90);
    ASSERT_GT(id, 0);
    struct stat st {};
    ASSERT_EQ(0, ::stat(fs::path(Path()).parent_path().c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    ASSERT_EQ(0, ::stat(Path().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ("wal", Query(Path(), "PRAGMA journal_mode"));
    EXPECT_EQ(std::to_string(history::SchemaSteps().size()), Query(Path(), "PRAGMA user_version"));

    RecordRun(Path(), "sink-a", clock_, 30);
    const history::Contents contents = history::Read(Path());
    EXPECT_EQ(Access::kWritable, contents.status.access) << contents.status.reason;
    ASSERT_EQ(2u, contents.runs.size());
    EXPECT_EQ(id, contents.runs[0].id);
    EXPECT_EQ(90, contents.runs[0].heardSeconds);
    EXPECT_EQ(RunEnd::kTime, contents.runs[0].how);
    EXPECT_EQ(-12.0, contents.runs[0].levelDb);
    EXPECT_EQ("Desk speakers", contents.runs[0].description);
    ASSERT_EQ(1u, contents.outputs.size());
    EXPECT_EQ(120, contents.outputs[0].heardSeconds);
    EXPECT_EQ(2, contents.outputs[0].runs);
}

TEST_F(History, ReadingCreatesNothing) {
    const history::Contents contents = history::Read(Path());
    EXPECT_EQ(Access::kWritable, contents.status.access);
    EXPECT_FALSE(contents.exists);
    EXPECT_TRUE(contents.runs.empty());
    EXPECT_FALSE(fs::exists(fs::path(Path()).parent_path()));
    EXPECT_EQ("No break-in runs or measurements yet.\n", history::FormatText(contents));
}

// The steps run from the database's version on, once, all in one transaction: a later
// program's added step leaves the rows in place, and a step that fails leaves the database
// as it was and the history not kept.
TEST_F(History, MigrationRunsOnlyTheMissingStepsAndAllOrNothing) {
    RecordRun(Path(), "sink-a", clock_, 40);
    const auto steps = history::SchemaSteps();
    std::vector<const char*> more(steps.begin(), steps.end());
    more.push_back("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)");
    history::Options next;
    next.steps = more;
    const history::Contents read = history::Read(Path(), next);
    EXPECT_EQ(Access::kWritable, read.status.access) << read.status.reason;
    ASSERT_EQ(1u, read.runs.size());
    EXPECT_EQ(40, read.runs[0].heardSeconds);
    EXPECT_EQ(std::to_string(more.size()), Query(Path(), "PRAGMA user_version"));
    EXPECT_EQ("0", Query(Path(), "SELECT count(*) FROM notes"));

    more.push_back("CREATE TABLE extra (id INTEGER PRIMARY KEY); THIS IS NOT SQL");
    history::Options broken;
    broken.steps = more;
    RunRecorder recorder(Path(), broken);
    recorder.BeginRun(Start("sink-a", clock_), clock_.now);
    recorder.Tick(clock_.Advance(5s), kPlaying);
    recorder.End(RunEnd::kTime, clock_.now);
    const auto notice = recorder.TakeNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(0u, notice->find("The break-in history is not being kept: ")) << *notice;
    EXPECT_EQ(5, recorder.HeardSeconds());
    EXPECT_EQ(std::to_string(more.size() - 1), Query(Path(), "PRAGMA user_version"));
    EXPECT_EQ("<error>", Query(Path(), "SELECT count(*) FROM extra"));
    EXPECT_EQ("1", Query(Path(), "SELECT count(*) FROM runs"));
}

// Heard time grows only while the output plays: a lost output and an idle engine add
// nothing, a stalled caller adds at most kMaxTickGap, and the end adds the time since the
// last tick in the last state seen.
TEST(HeardTime, CountsOnlyWhilePlaying) {
    struct Step {
        std::chrono::milliseconds after;
        int state;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::chrono::milliseconds endAfter;
        long long heard;
    } const cases[] = {
        {"playing", {{1s, kPlaying}, {1s, kPlaying}, {1s, kPlaying}}, 0ms, 3},
        {"lost in the middle",
         {{1s, kPlaying}, {1s, kWaiting}, {1s, kWaiting}, {1s, kPlaying}},
         0ms,
         2},
        {"idle", {{1s, kIdle}, {1s, kIdle}}, 0ms, 0},
        {"half seconds add up", {{500ms, kPlaying}, {500ms, kPlaying}, {700ms, kPlaying}}, 0ms, 1},
        {"a stall counts at most the gap limit", {{1s, kPlaying}, {10min, kPlaying}}, 0ms, 11},
        {"the end counts in the last state", {{1s, kPlaying}}, 2s, 3},
        {"the end after a loss adds nothing", {{1s, kPlaying}, {1s, kWaiting}}, 5s, 1},
        {"a clock going back adds nothing", {{5s, kPlaying}, {-3s, kPlaying}}, 0ms, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfx::TempDir dir;
        FakeClock clock;
        RunRecorder recorder(dir / "h.sqlite3");
        recorder.BeginRun(Start("sink", clock), clock.now);
        for (const Step& s : c.steps)
            recorder.Tick(clock.Advance(s.after), s.state);
        recorder.End(RunEnd::kStopped, clock.Advance(c.endAfter));
        EXPECT_EQ(c.heard, recorder.HeardSeconds());
        EXPECT_EQ(std::to_string(c.heard),
                  Query(dir / "h.sqlite3", "SELECT heard_seconds FROM runs"));
    }
}

// The heard time reaches the database at least every kWriteEvery of the run, before the
// run ends; ticks in between write nothing.
TEST_F(History, HeardTimeIsWrittenEveryHalfMinute) {
    RunRecorder recorder(Path());
    recorder.BeginRun(Start("sink", clock_), clock_.now);
    const auto heard = [&] { return Query(Path(), "SELECT heard_seconds FROM runs"); };
    ASSERT_TRUE(testfx::WaitFor([&] { return heard() == "0"; }, 5s)) << heard();
    for (int i = 0; i < 29; ++i)
        recorder.Tick(clock_.Advance(1s), kPlaying);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ("0", heard());
    recorder.Tick(clock_.Advance(1s), kPlaying);
    EXPECT_TRUE(testfx::WaitFor([&] { return heard() == "30"; }, 5s)) << heard();
    for (int i = 0; i < 30; ++i)
        recorder.Tick(clock_.Advance(1s), i < 10 ? kPlaying : kWaiting);
    EXPECT_TRUE(testfx::WaitFor([&] { return heard() == "40"; }, 5s)) << heard();
    EXPECT_EQ("NULL", Query(Path(), "SELECT how FROM runs"));
    const history::Contents going = history::Read(Path());
    ASSERT_EQ(1u, going.runs.size());
    EXPECT_EQ(std::nullopt, going.runs[0].how) << "a run still going reads as going";
    recorder.End(RunEnd::kOutputLost, clock_.now);
    EXPECT_EQ("output-lost", Query(Path(), "SELECT how FROM runs"));
}

// A writer killed mid-run loses less than kWriteEvery of heard time, and its run reads as
// ended "unknown" at its last write.
TEST_F(History, KilledWriterKeepsAllButTheLastHalfMinute) {
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t child = ::fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        // A run's clock a hundred times faster than real time.
        ::close(ready[0]);
        RunRecorder recorder(Path());
        recorder.BeginRun(Start("sink", clock_), clock_.now);
        for (int i = 0; i < 90; ++i) {
            recorder.Tick(clock_.Advance(1s), kPlaying);
            std::this_thread::sleep_for(10ms);
        }
        (void)!::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(1, ::read(ready[0], &byte, 1));
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    const history::Contents contents = history::Read(Path());
    ASSERT_EQ(1u, contents.runs.size());
    const history::Run& run = contents.runs[0];
    EXPECT_GE(run.heardSeconds, 60);
    EXPECT_LE(run.heardSeconds, 90);
    EXPECT_EQ(RunEnd::kUnknown, run.how);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.start + std::chrono::seconds(run.heardSeconds), *run.ended);
}

// A run whose row was left open reads as going only while its program can still be: on
// this boot, its process alive, and written within kStaleAfter.
TEST_F(History, OpenRunsOfGoneProgramsReadAsUnknown) {
    RecordRun(Path(), "sink", clock_, 1);
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    const std::string boot = Query(Path(), "SELECT boot_id FROM runs");
    struct Case {
        const char* name;
        std::string boot;
        long long pid;
        long long writtenAgo;
        bool going;
    } const cases[] = {
        {"this process, just written", boot, ::getpid(), 5, true},
        {"this process, silent too long", boot, ::getpid(), 600, false},
        {"another boot", "another-boot", ::getpid(), 5, false},
        {"a process that is gone", boot, 999999999, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Execute(Path(), "UPDATE runs SET ended = NULL, how = NULL, boot_id = '" +
                                        c.boot + "', pid = " + std::to_string(c.pid) +
                                        ", written = " + std::to_string(now - c.writtenAgo)));
        const history::Contents contents = history::Read(Path());
        ASSERT_EQ(1u, contents.runs.size());
        if (c.going) {
            EXPECT_EQ(std::nullopt, contents.runs[0].how);
            EXPECT_EQ(std::nullopt, contents.runs[0].ended);
        } else {
            EXPECT_EQ(RunEnd::kUnknown, contents.runs[0].how);
            EXPECT_EQ(history::WallTime(std::chrono::seconds(now - c.writtenAgo)),
                      contents.runs[0].ended);
        }
    }
}

// A damaged file or one of a newer program is never written to: the run goes on, the
// notice comes once, and the file's bytes stay as they were.
TEST_F(History, DamagedOrNewerDatabaseIsLeftAloneAndTheRunGoesOn) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* notice;
        Access readAccess;
    } const cases[] = {
        {"damaged",
         [](const std::string& path) {
             testfx::WriteFile(path, std::string(8192, '\x5a') + "not a database");
         },
         "The break-in history is not being kept: ", Access::kNotKept},
        {"newer schema",
         [&](const std::string& path) {
             RecordRun(path, "sink", clock_, 10);
             ASSERT_TRUE(Execute(path, "PRAGMA user_version = 99"));
         },
         "The break-in history is read-only: ", Access::kReadOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfx::TempDir dir;
        const std::string path = dir / "history.sqlite3";
        c.make(path);
        const std::string before = testfx::ReadFile(path);

        RunRecorder recorder(path);
        recorder.BeginRun(Start("sink", clock_), clock_.now);
        for (int i = 0; i < 65; ++i)
            recorder.Tick(clock_.Advance(1s), kPlaying);
        recorder.End(RunEnd::kTime, clock_.now);
        EXPECT_EQ(65, recorder.HeardSeconds());
        const auto notice = recorder.TakeNotice();
        ASSERT_TRUE(notice);
        EXPECT_EQ(0u, notice->find(c.notice)) << *notice;
        EXPECT_NE(std::string::npos, notice->find(path)) << *notice;
        EXPECT_EQ(std::nullopt, recorder.TakeNotice()) << "said twice";
        EXPECT_EQ(0, recorder.RunId());

        history::MeasurementRecord m;
        m.output = "sink";
        EXPECT_EQ(c.readAccess, history::RecordMeasurement(m, path).access);
        EXPECT_EQ(before, testfx::ReadFile(path));

        // A newer program's rows are still shown as far as they can be read.
        const history::Contents contents = history::Read(path);
        EXPECT_EQ(c.readAccess, contents.status.access);
        EXPECT_EQ(c.readAccess == Access::kReadOnly ? 1u : 0u, contents.runs.size());
    }
}

// Runs `check` in a child process and gives what it returned, or nothing when the child
// failed or did not finish within `limit` (it is then killed): a call that blocks for good
// must fail the test, not hang it.
std::optional<std::string> InChild(const std::function<std::string()>& check,
                                   std::chrono::milliseconds limit) {
    int out[2];
    if (::pipe(out) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        const std::string result = check();
        (void)!::write(out[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(out[1]);
    int status = 0;
    const bool ended =
        testfx::WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, limit);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ::close(out[0]);
        return std::nullopt;
    }
    std::string result;
    char chunk[4096];
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
        result.append(chunk, static_cast<size_t>(n));
    ::close(out[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return result;
}

// Runs `check` in a child process that sees `path` read-only: as root (whom permissions do
// not stop) through a read-only bind mount in a mount namespace of its own, otherwise by
// taking away the write permissions, which the parent gives back afterwards. Returns what
// `check` returned, or nothing when the view could not be made.
std::optional<std::string> InReadOnlyView(const std::string& path,
                                          const std::function<std::string()>& check) {
    const bool root = ::geteuid() == 0;
    struct stat before {};
    ::stat(path.c_str(), &before);
    if (!root)
        ::chmod(path.c_str(), before.st_mode & 0555);
    const auto result = InChild(
        [&] {
            if (root && (::unshare(CLONE_NEWNS) != 0 ||
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                         ::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                         ::mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                                 nullptr) != 0)) {
                ::_exit(3);
            }
            return check();
        },
        60s);
    if (!root)
        ::chmod(path.c_str(), before.st_mode & 07777);
    return result;
}

// A read-only history (its file, or the directory it lies in) is read as it is and never
// written; the run goes on and the notice says why. A history that cannot even be made is
// not kept.
TEST_F(History, ReadOnlyFileOrDirectoryIsReadButNotWritten) {
    struct Case {
        const char* name;
        bool wholeDirectory;
        bool exists;
    } const cases[] = {
        {"read-only file", false, true},
        {"read-only directory", true, true},
        {"cannot be made", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfx::TempDir dir;
        const std::string place = dir.PrivateDir("place");
        const std::string path = place + "/history.sqlite3";
        FakeClock clock;
        if (c.exists)
            RecordRun(path, "sink", clock, 20);
        const auto result = InReadOnlyView(c.wholeDirectory ? place : path, [&] {
            RunRecorder recorder(path);
            recorder.BeginRun(Start("sink", clock), clock.now);
            recorder.Tick(clock.Advance(3s), kPlaying);
            recorder.End(RunEnd::kTime, clock.now);
            const history::Contents contents = history::Read(path);
            return recorder.TakeNotice().value_or("(none)") + "|" +
                   std::to_string(recorder.HeardSeconds()) + "|" +
                   std::to_string(contents.runs.size());
        });
        if (!result)
            GTEST_SKIP() << "no read-only view could be made here";
        const std::string expected = c.exists ? "|3|1" : "|3|0";
        EXPECT_EQ(result->size() - expected.size(), result->rfind(expected)) << *result;
        EXPECT_EQ(0u, result->find(c.exists ? "The break-in history is read-only: "
                                            : "The break-in history is not being kept: "))
            << *result;
        if (c.exists) {
            EXPECT_EQ("1", Query(path, "SELECT count(*) FROM runs"));
        }
    }
}

// A WAL history whose writer went away without closing it (a crash, a power cut) still
// has its WAL and shared-memory files; in a read-only directory SQLite cannot recover
// them, and the history is read with what the WAL holds.
TEST_F(History, AWalHistoryLeftByAGoneWriterIsReadFromAReadOnlyDirectory) {
    RecordRun(Path(), "sink", clock_, 20);
    sqlite3* holder = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(Path().c_str(), &holder));
    ASSERT_EQ(SQLITE_OK,
              sqlite3_exec(holder, "UPDATE runs SET level_db = -6", nullptr, nullptr, nullptr));
    // The files as the writer left them, copied while it still had them open.
    const std::string left = dir_.PrivateDir("left");
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::copy_file(Path() + suffix, left + "/history.sqlite3" + suffix);
    sqlite3_close_v2(holder);
    const std::string path = left + "/history.sqlite3";
    const auto result = InReadOnlyView(left, [&] {
        const history::Contents contents = history::Read(path);
        return contents.status.reason + "|" + std::to_string(contents.runs.size()) + "|" +
               (contents.runs.empty() ? "" : std::to_string(contents.runs[0].levelDb));
    });
    if (!result)
        GTEST_SKIP() << "no read-only view could be made here";
    EXPECT_NE(std::string::npos, result->find("|1|-6.0")) << *result;
}

// A directory another user could change is refused before any file is made in it.
TEST(HistoryDirectory, RefusesADirectoryOthersCanWrite) {
    testfx::TempDir dir;
    const std::string shared = dir.PrivateDir("shared");
    ::chmod(shared.c_str(), 0777);
    const std::string path = shared + "/history.sqlite3";
    history::MeasurementRecord m;
    const history::Status status = history::RecordMeasurement(m, path);
    EXPECT_EQ(Access::kNotKept, status.access);
    EXPECT_EQ(shared + " is writable by other users", status.reason);
    EXPECT_FALSE(fs::exists(path));
}

// Another program holding a write transaction past the busy timeout costs the writer that
// write, not the run: the notice says so once, and a later write lands once it lets go.
TEST_F(History, LockedPastTheTimeoutSkipsTheWriteAndTheNextOneLands) {
    RecordRun(Path(), "sink", clock_, 1);
    sqlite3* holder = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(Path().c_str(), &holder));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(holder, "BEGIN IMMEDIATE; UPDATE runs SET level_db = 0",
                                      nullptr, nullptr, nullptr));
    history::Options quick;
    quick.busyTimeout = 300ms;
    RunRecorder recorder(Path(), quick);
    const auto begun = std::chrono::steady_clock::now();
    recorder.BeginRun(Start("sink", clock_), clock_.now);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 100ms) << "the caller waited";
    std::optional<std::string> notice;
    ASSERT_TRUE(testfx::WaitFor([&] { return (notice = recorder.TakeNotice()).has_value(); }, 5s));
    EXPECT_EQ(0u, notice->find("The break-in history is not being kept: "));
    EXPECT_NE(std::string::npos, notice->find("locked by another program for more than 0.3 s"))
        << *notice;
    history::MeasurementRecord m;
    EXPECT_NE(std::string::npos,
              history::RecordMeasurement(m, Path(), quick).reason.find("locked"));

    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(holder);
    for (int i = 0; i < 30; ++i)
        recorder.Tick(clock_.Advance(1s), kPlaying);
    recorder.End(RunEnd::kStopped, clock_.now);
    EXPECT_EQ(std::nullopt, recorder.TakeNotice());
    EXPECT_EQ("2", Query(Path(), "SELECT count(*) FROM runs"));
    EXPECT_EQ("30|stopped",
              Query(Path(), "SELECT heard_seconds || '|' || how FROM runs WHERE id = " +
                                std::to_string(recorder.RunId())));
}

// Another program writing to a history that has not yet turned to WAL (the moment two
// programs create it at once): the change of journal waits for the writer, as any held
// lock is waited for, instead of failing at once.
TEST_F(History, ANewHistoryBeingWrittenIsWaitedForLikeAnyLock) {
    fs::create_directories(fs::path(Path()).parent_path());
    ::chmod(fs::path(Path()).parent_path().c_str(), 0700);
    sqlite3* writer = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(Path().c_str(), &writer));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(writer,
                                      "CREATE TABLE other (a); BEGIN IMMEDIATE; INSERT "
                                      "INTO other VALUES (1)",
                                      nullptr, nullptr, nullptr));
    std::thread letGo([writer] {
        std::this_thread::sleep_for(200ms);
        sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(writer);
    });
    history::MeasurementRecord m;
    const history::Status status = history::RecordMeasurement(m, Path());
    letGo.join();
    EXPECT_EQ(Access::kWritable, status.access) << status.reason;
    EXPECT_EQ(1u, history::Read(Path()).measurements.size());
}

// Writers on connections of their own, writing as fast as they can at once, all land.
TEST_F(History, WritersAtOnceAllLand) {
    constexpr int kWriters = 3, kWrites = 40;
    std::vector<std::thread> writers;
    std::array<long long, kWriters> ids{};
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            FakeClock clock;
            RunRecorder recorder(Path());
            recorder.BeginRun(Start("sink-" + std::to_string(w % 2), clock), clock.now);
            // Each tick is a write's worth of the run's clock.
            for (int i = 0; i < kWrites; ++i) {
                recorder.Tick(clock.Advance(history::kWriteEvery), kPlaying);
                std::this_thread::sleep_for(1ms);
            }
            recorder.End(RunEnd::kTime, clock.now);
            EXPECT_EQ(std::nullopt, recorder.TakeNotice());
            ids[static_cast<size_t>(w)] = recorder.RunId();
        });
    }
    history::MeasurementRecord m;
    m.output = "sink-0";
    for (int i = 0; i < 10; ++i) {
        m.directory = "/measurements/" + std::to_string(i);
        const history::Status status = history::RecordMeasurement(m, Path());
        EXPECT_EQ(Access::kWritable, status.access) << status.reason;
    }
    for (auto& t : writers)
        t.join();
    const long long perRun = kWrites * history::kMaxTickGap.count();
    const history::Contents contents = history::Read(Path());
    ASSERT_EQ(static_cast<size_t>(kWriters), contents.runs.size());
    for (const history::Run& run : contents.runs) {
        EXPECT_EQ(perRun, run.heardSeconds);
        EXPECT_EQ(RunEnd::kTime, run.how);
    }
    EXPECT_EQ(10u, contents.measurements.size());
    // The runs began in the same second: whichever landed first leads.
    ASSERT_EQ(2u, contents.outputs.size());
    for (const history::OutputTotal& total : contents.outputs) {
        SCOPED_TRACE(total.output);
        const int runs = total.output == "sink-0" ? 2 : 1;
        EXPECT_EQ(runs * perRun, total.heardSeconds);
        EXPECT_EQ(runs, total.runs);
    }
}

// A measurement carries its output's break-in hours at that moment: the heard time of
// that output's runs alone, a run still going as far as it was written.
TEST_F(History, MeasurementCarriesItsOutputsBreakInHours) {
    RecordRun(Path(), "sink-a", clock_, 1800);
    RecordRun(Path(), "sink-b", clock_, 600);
    RecordRun(Path(), "sink-a", clock_, 5400);
    history::MeasurementRecord m;
    m.time = clock_.now.wall;
    m.output = "sink-a";
    m.outputDescription = "Desk speakers";
    m.input = "usb-mic";
    m.settingsJson = R"({"sweep": [20, 20000], "seconds": 5})";
    m.verdictsJson = R"({"heard": true, "polarity": "inverted"})";
    m.directory = "/home/u/measurements/1";
    ASSERT_EQ(Access::kWritable, history::RecordMeasurement(m, Path()).access);
    m.output = "sink-c";
    m.directory = "/home/u/measurements/2";
    ASSERT_EQ(Access::kWritable, history::RecordMeasurement(m, Path()).access);
    m.settingsJson = "{not json";
    const history::Status refused = history::RecordMeasurement(m, Path());
    EXPECT_EQ(Access::kNotKept, refused.access);
    EXPECT_NE(std::string::npos, refused.reason.find("not JSON")) << refused.reason;

    const history::Contents contents = history::Read(Path());
    ASSERT_EQ(2u, contents.measurements.size());
    EXPECT_DOUBLE_EQ(2.0, contents.measurements[0].breakinHours);
    EXPECT_DOUBLE_EQ(0.0, contents.measurements[1].breakinHours);
    EXPECT_EQ(R"({"heard":true,"polarity":"inverted"})",
              contents.measurements[0].record.verdictsJson);
    ASSERT_EQ(2u, contents.outputs.size());
    EXPECT_EQ("sink-a", contents.outputs[0].output);
    EXPECT_EQ(7200, contents.outputs[0].heardSeconds);
    EXPECT_EQ("sink-b", contents.outputs[1].output);
    EXPECT_EQ(600, contents.outputs[1].heardSeconds);

    const std::string text = history::FormatText(contents);
    EXPECT_NE(std::string::npos, text.find("  Desk speakers (sink-a): 2 h in 2 runs\n")) << text;
    EXPECT_NE(std::string::npos, text.find("  Desk speakers (sink-b): 10 min in 1 run\n")) << text;
    EXPECT_NE(std::string::npos, text.find(" after 2 h of break-in: ")) << text;
}

// The JSON parses, with every text as written (quotes, backslashes, control characters,
// non-ASCII), a run still going as nulls and the measurement's own JSON embedded.
TEST_F(History, JsonParsesBackWithEveryText) {
    const std::string odd = "Quote \" back\\slash\ttab\nline \x01 \xc3\xa9t\xc3\xa9 \xe2\x80\xa6";
    {
        RunRecorder recorder(Path());
        history::RunStart start = Start(odd, clock_);
        start.description = odd;
        recorder.BeginRun(start, clock_.now);
        for (int i = 0; i < 70; ++i)
            recorder.Tick(clock_.Advance(1s), kPlaying);
        recorder.End(RunEnd::kPowerOff, clock_.now);
    }
    RunRecorder going(Path());
    going.BeginRun(Start("sink-b", clock_), clock_.now);
    history::MeasurementRecord m;
    m.time = clock_.now.wall;
    m.output = odd;
    m.input = "mic";
    m.directory = odd;
    m.settingsJson = R"({"level": -12.5})";
    m.verdictsJson = R"({"heard": true})";
    ASSERT_EQ(Access::kWritable, history::RecordMeasurement(m, Path()).access);
    ASSERT_TRUE(testfx::WaitFor([&] { return going.RunId() != 0; }, 5s));

    const std::string json = history::FormatJson(history::Read(Path()));
    const std::string file = dir_ / "history.json";
    testfx::WriteFile(file, json);
    const std::string check = R"(
import json, sys
odd = sys.argv[2]
h = json.load(open(sys.argv[1], encoding="utf-8"))
assert sorted(h) == ["measurements", "outputs", "runs"], sorted(h)
assert [(o["output"], o["heard_seconds"], o["runs"]) for o in h["outputs"]] == [(odd, 70, 1), ("sink-b", 0, 1)], h["outputs"]
done, going = h["runs"]
assert done["description"] == odd and done["how"] == "power-off" and done["level_db"] == -12.0, done
assert done["start"][10] == "T" and done["start"][-3] == ":" and done["end"] is not None, done
assert going["how"] is None and going["end"] is None, going
(m,) = h["measurements"]
assert m["output"] == odd and m["directory"] == odd, m
assert m["settings"] == {"level": -12.5} and m["verdicts"] == {"heard": True}, m
assert abs(m["breakin_hours"] - 70 / 3600) < 1e-3, m
)";
    const std::string log = dir_ / "python.log";
    EXPECT_EQ(0, testfx::RunCommand({"/usr/bin/python3", "-c", check, file, odd}, {}, log))
        << testfx::ReadFile(log) << json;
}

// A measurement is known by its folder: measuring into it again replaces its row whole,
// analysing it again changes only the analysis (never the output it was made on), and a
// folder the history does not hold is not added by analysing it.
TEST_F(History, AMeasurementIsKeptOnceByItsFolder) {
    RecordRun(Path(), "sink-a", clock_, 3600);
    history::MeasurementRecord m;
    m.time = clock_.now.wall;
    m.output = "sink-b";
    m.input = "usb-mic";
    m.settingsJson = R"({"smoothing": 6})";
    m.verdictsJson = R"({"verdict": ["first"]})";
    m.directory = "/home/u/measurements/1";
    ASSERT_EQ(Access::kWritable, history::RecordMeasurement(m, Path()).access);
    m.output = "sink-a";
    m.verdictsJson = R"({"verdict": ["measured again"]})";
    ASSERT_EQ(Access::kWritable, history::RecordMeasurement(m, Path()).access);
    ASSERT_EQ(Access::kWritable,
              history::RecordReanalysis(m.directory, R"({"smoothing": 3})",
                                        R"({"verdict": ["analysed again"]})", Path())
                  .access);
    ASSERT_EQ(Access::kWritable,
              history::RecordReanalysis("/elsewhere", "{}", "{}", Path()).access);
    EXPECT_EQ(Access::kNotKept,
              history::RecordReanalysis(m.directory, "{not json", "{}", Path()).access);

    const history::Contents contents = history::Read(Path());
    ASSERT_EQ(1u, contents.measurements.size());
    const history::Measurement& kept = contents.measurements[0];
    EXPECT_EQ("sink-a", kept.record.output);
    EXPECT_EQ("usb-mic", kept.record.input);
    EXPECT_DOUBLE_EQ(1.0, kept.breakinHours);
    EXPECT_EQ(R"({"smoothing":3})", kept.record.settingsJson);
    EXPECT_EQ(R"({"verdict":["analysed again"]})", kept.record.verdictsJson);
}

// A history written before measurements were known by their folder may hold a folder's
// row several times, one per analysis: the first keeps the output and time it was made
// with and takes the latest analysis; other folders' rows stay as they were.
TEST_F(History, RowsOfOneFolderBecomeOneOnMigration) {
    history::Options first;
    first.steps = history::SchemaSteps().first(1);
    const char* rows[][3] = {
        {"sink-a", "/m/1", R"({"n": 1})"},
        {"default", "/m/1", R"({"n": 2})"},
        {"sink-b", "/m/2", R"({"n": 3})"},
        {"default", "/m/1", R"({"n": 4})"},
    };
    ASSERT_EQ(Access::kWritable, history::Read(Path(), first).status.access);
    RunRecorder(Path(), first).BeginRun(Start("sink-a", clock_), clock_.now);
    for (const auto& row : rows) {
        ASSERT_TRUE(Execute(Path(), std::string("INSERT INTO measurements (taken, output, "
                                                "output_description, input, settings, verdicts, "
                                                "directory, breakin_hours) VALUES (0, '") +
                                        row[0] + "', '', 'mic', '{}', '" + row[2] + "', '" +
                                        row[1] + "', 0)"));
    }
    ASSERT_EQ("1", Query(Path(), "PRAGMA user_version"));
    const history::Contents contents = history::Read(Path());
    ASSERT_EQ(Access::kWritable, contents.status.access) << contents.status.reason;
    ASSERT_EQ(2u, contents.measurements.size());
    EXPECT_EQ("sink-a", contents.measurements[0].record.output);
    EXPECT_EQ("/m/1", contents.measurements[0].record.directory);
    EXPECT_EQ(R"({"n":4})", contents.measurements[0].record.verdictsJson);
    EXPECT_EQ("sink-b", contents.measurements[1].record.output);
    EXPECT_EQ(R"({"n":3})", contents.measurements[1].record.verdictsJson);
}

// Rows whose times or counts cannot be true (a damaged file, an edit by hand) are left
// out and counted, and nothing is computed from them: converting such a time to the
// clock overflowed, and the build without checks printed dates of 1969 and 2255.
TEST_F(History, RowsWithImpossibleTimesAreLeftOutAsDamaged) {
    struct Case {
        const char* name;
        const char* sql;
    } const cases[] = {
        {"run starting at the largest integer",
         "UPDATE runs SET started = 9223372036854775807, planned_end = 9223372036854775807"},
        {"run spanning the overflow",
         "UPDATE runs SET started = -9000000000, planned_end = 9000000000"},
        {"run ending before the epoch", "UPDATE runs SET ended = -1"},
        {"run heard for longer than time", "UPDATE runs SET heard_seconds = 9223372036854775807"},
        {"run ending before it starts", "UPDATE runs SET planned_end = started - 1"},
        {"measurement taken at the largest integer",
         "UPDATE measurements SET taken = 9223372036854775807"},
        {"measurement after endless break-in", "UPDATE measurements SET breakin_hours = 1e300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfx::TempDir dir;
        const std::string path = dir.PrivateDir("data") + "/history.sqlite3";
        FakeClock clock;
        RecordRun(path, "sink", clock, 5);
        RecordRun(path, "sink", clock, 7);
        history::MeasurementRecord m;
        m.time = clock.now.wall;
        m.output = "sink";
        m.directory = "/m";
        ASSERT_EQ(Access::kWritable, history::RecordMeasurement(m, path).access);
        ASSERT_TRUE(Execute(path, std::string(c.sql) + " WHERE id = 1"));

        const history::Contents contents = history::Read(path);
        EXPECT_EQ(1, contents.damagedRows);
        const bool runDamaged = std::string(c.sql).find("UPDATE runs") == 0;
        EXPECT_EQ(runDamaged ? 1u : 2u, contents.runs.size());
        EXPECT_EQ(runDamaged ? 1u : 0u, contents.measurements.size());
        ASSERT_EQ(1u, contents.outputs.size());
        EXPECT_EQ(runDamaged ? 7 : 12, contents.outputs[0].heardSeconds);
        const std::string text = history::FormatText(contents);
        EXPECT_NE(std::string::npos, text.find("1 damaged row (times or counts that cannot be "
                                               "true) left out."))
            << text;
        EXPECT_EQ(std::string::npos, text.find("1969")) << text;
    }
}

// A FIFO, a device or a link where the history or its WAL or shared-memory file belongs
// is never opened: SQLite's first read of a FIFO blocked every program for good. Each
// reader and writer says why and goes on without the history.
TEST_F(History, OnlyRegularFilesAreOpened) {
    struct Case {
        const char* name;
        const char* suffix;
        bool link;
    } const cases[] = {
        {"FIFO as the history", "", false},
        {"FIFO as its WAL", "-wal", false},
        {"FIFO as its shared memory", "-shm", false},
        {"link to /dev/zero as the history", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfx::TempDir dir;
        const std::string path = dir.PrivateDir("data") + "/history.sqlite3";
        if (c.suffix[0] != '\0') {
            FakeClock clock;
            RecordRun(path, "sink", clock, 5);
        }
        const std::string special = path + c.suffix;
        ::unlink(special.c_str());
        ASSERT_EQ(
            0, c.link ? ::symlink("/dev/zero", special.c_str()) : ::mkfifo(special.c_str(), 0600));
        const auto result = InChild(
            [&] {
                const history::Contents read = history::Read(path);
                history::MeasurementRecord m;
                m.directory = "/m";
                const history::Status measured = history::RecordMeasurement(m, path);
                FakeClock clock;
                RunRecorder recorder(path);
                recorder.BeginRun(Start("sink", clock), clock.now);
                recorder.Tick(clock.Advance(2s), kPlaying);
                recorder.End(RunEnd::kTime, clock.now);
                return read.status.reason + "|" + measured.reason + "|" +
                       recorder.TakeNotice().value_or("(none)") + "|" +
                       std::to_string(recorder.HeardSeconds());
            },
            30s);
        ASSERT_TRUE(result) << "a reader or writer blocked on " << special;
        const std::string refusal = special + " is not a regular file";
        EXPECT_EQ(0u, result->find(refusal)) << *result;
        EXPECT_NE(std::string::npos, result->find("|" + refusal)) << *result;
        EXPECT_NE(std::string::npos,
                  result->find("|The break-in history is not being kept: " + refusal))
            << *result;
        EXPECT_EQ(result->size() - 2, result->rfind("|2")) << *result;
    }
}

// The text report shows every stored text escaped: a sound server's description is any
// client's to set, and a raw escape sequence would retitle or recolour the terminal.
TEST_F(History, TextReportEscapesStoredText) {
    RunRecorder recorder(Path());
    history::RunStart start = Start("sink\x1b[2J", clock_);
    start.description = "X\x1b]0;TITLE\aRED\xe2\x80\xae";
    recorder.BeginRun(start, clock_.now);
    recorder.Tick(clock_.Advance(2s), kPlaying);
    recorder.End(RunEnd::kTime, clock_.now);
    history::MeasurementRecord m;
    m.output = "sink\x1b[2J";
    m.input = "mic\x1b[31m";
    m.directory = "/m/\x1b[31m\nfake line";
    ASSERT_EQ(Access::kWritable, history::RecordMeasurement(m, Path()).access);
    const std::string text = history::FormatText(history::Read(Path()));
    EXPECT_EQ(std::string::npos, text.find('\x1b')) << text;
    EXPECT_EQ(std::string::npos, text.find('\a')) << text;
    EXPECT_EQ(std::string::npos, text.find("\xe2\x80\xae")) << text;
    EXPECT_NE(std::string::npos, text.find("X\\x1b]0;TITLE\\x07RED\\u202e (sink\\x1b[2J)")) << text;
    EXPECT_NE(std::string::npos, text.find("/m/\\x1b[31m\\nfake line\n")) << text;
}

}  // namespace

namespace {

// A measurement's line says what it found in a few words, never its whole summary, and
// says when its folder is gone.
TEST(HistoryReport, MeasurementLineGivesTheKeyFigures) {
    testfx::TempDir dir;
    const std::string kept = dir.path();
    const std::string gone = (dir.path() / "removed").string();
    struct Case {
        const char* name;
        std::string verdicts;
        std::string directory;
        const char* says;
    };
    const Case cases[] = {
        {"both heard",
         R"({"analysed": true, "channels": [{"channel": "left", "heard": true, "snr_db": 41.62},)"
         R"( {"channel": "right", "heard": true, "snr_db": 38.2}], "right_minus_left_ms": 1.0,)"
         R"( "right_polarity_vs_left": "opposite", "verdict": ["a long verdict line"]})",
         kept,
         ": left 42 dB S/N, right 38 dB S/N, right 1.00 ms after left, opposite polarity, "
         "files in "},
        {"one not heard",
         R"({"analysed": true, "channels": [{"channel": "left", "heard": true, "snr_db": 30},)"
         R"( {"channel": "right", "heard": false, "snr_db": null}],)"
         R"( "right_minus_left_ms": null, "right_polarity_vs_left": null})",
         kept, ": left 30 dB S/N, right not heard, files in "},
        {"not analysed", R"({"analysed": false, "error": "no sweep found", "channels": []})", kept,
         ": not analysed, files in "},
        {"not a summary", "{}", kept, ": no verdicts, files in "},
        {"folder removed", R"({"analysed": false})", gone, ": not analysed, files gone from "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        history::Contents contents;
        history::Measurement m;
        m.record.output = "sink-a";
        m.record.input = "mic";
        m.record.verdictsJson = c.verdicts;
        m.record.directory = c.directory;
        contents.measurements.push_back(m);
        const std::string text = history::FormatText(contents);
        EXPECT_NE(text.find(std::string(c.says) + c.directory + "\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("verdict line"), std::string::npos) << text;
    }
}

}  // namespace
