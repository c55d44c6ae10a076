// The wizard's runs in the break-in history: a real SQLite file in a directory of the
// test's own, the real engine playing to a private PulseAudio null sink in real time. The
// wizard's own clock runs faster so that a run of an hour ends in seconds; the heard time
// is the output's real time.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "LoadFreqLib.h"
#include "history.h"
#include "history_file.h"
#include "kalvren.h"
#include "mainForm.h"
#include "private_dbus.h"
#include "process.h"
#include "pulse_server.h"
#include "wizardPanel.h"

namespace {

// Plays real break-in runs through the main window and then reads the SQLite history back to see
// what was recorded. Set-up starts the private sound server, points the process at it, binds the
// engine and only then builds the window, whose panel gets the test's own history path before it
// is opened. Most tests replace the panel's clock, walk the wizard to step 5 to start a run, and
// compare the stored run with the real seconds of sound. Others lock, damage or age the file
// first, or close the window during a run.
class WizardHistory : public ::testing::Test {
  public:
    void SetUp() override {
        if (!testfx::PulseServer::Installed())
            GTEST_SKIP() << "pulseaudio is not installed";
        ASSERT_EQ(server_.Start(), "");
        server_.ApplyToThisProcess();
        LoadFreqLib::BindEngine();
        form_ = std::make_unique<TForm_Main>();
        f().Panel_Bralo()->HistoryPath = path_;
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        f().Label01Click();
    }

    void TearDown() override {
        LoadFreqLib::Calls().PlayStop();
        form_.reset();
    }

    TForm_Main& f() { return *form_; }

    // The run clock `scale` times faster than the real one from now on.
    void SpeedUpRunClock(double scale) {
        // Shared ownership keeps the timer alive after this function returns, and copies of the
        // clock go on from one start. At a scale of 60, 1000 real milliseconds read as 60000, so
        // an hour's run takes 60 real seconds.
        auto elapsed = std::make_shared<QElapsedTimer>();
        elapsed->start();
        f().Panel_Bralo()->ElapsedClock = [elapsed, scale] {
            return static_cast<qint64>(static_cast<double>(elapsed->elapsed()) * scale);
        };
    }

    // A run of an hour that does nothing at its end.
    void StartHourRun() {
        // Walks forward from whatever step is shown and sets the choices of steps 3 and 4 before
        // leaving each. Arriving at step 5 starts the run, so a caller that is already there would
        // start nothing.
        while (f().Panel_Bralo()->Step() < 5) {
            if (f().Panel_Bralo()->Step() == 3)
                f().Panel_Bralo()->RadioButton5->setChecked(true);
            if (f().Panel_Bralo()->Step() == 4)
                f().Panel_Bralo()->RadioButton13->setChecked(true);
            f().Panel_Bralo()->ImageButton_BraloNextClick();
        }
        ASSERT_TRUE(f().Panel_Bralo()->Timer->isActive());
        // The countdown can be active before sound is coming out, so the engine is waited for
        // separately. The callers' real-time waits then begin with playback under way.
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return LoadFreqLib::Calls().fnKalvrenGetOutputState() == KALVREN_OUTPUT_PLAYING; },
            5000));
    }

    history::Contents Read() const { return history::Read(path_); }

    // The total line, read from the history beside the window, comes to say `text`.
    static testing::AssertionResult TotalSays(const QLabel* label, const char* text) {
        // Waiting with qWaitFor keeps the event loop turning, without which the label could not
        // change. The text has to match in full.
        if (QTest::qWaitFor([&] { return label->text() == QString::fromUtf8(text); }, 30000))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "it says " << label->text().toStdString();
    }

    // Declared ahead of the path and the bus address because both are built from it. Members are
    // destroyed in reverse order, so the directory outlasts the window and the sound server.
    testfx::TempDir dir_;
    const std::string path_ = dir_ / "history.sqlite3";
    testfx::ScopedEnv pulseServer_{"PULSE_SERVER", ""};
    testfx::ScopedEnv pulseConfig_{"PULSE_CLIENTCONFIG", ""};
    testfx::ScopedEnv device_{"KALVREN_ALSA_DEVICE", ""};
    // Names a socket inside the test's directory that nothing here creates, so these runs do not
    // reach the machine's own login service.
    testfx::ScopedEnv noBus_{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir_ / "no_bus")};
    testfx::PulseServer server_{testfx::PulseSinkFormat{44100, 2, "s16le"}};
    std::unique_ptr<TForm_Main> form_;
};

// The one test that takes a real minute: the heard seconds must be the output's own.
TEST_F(WizardHistory, ARealMinuteIsRecordedAsItGoesAndAddsToTheOutputsTotal) {
    EXPECT_TRUE(TotalSays(f().Panel_Bralo()->Label_BraloTotal01,
                          "These speakers have had no break-in so far; 20 to 40 hours are "
                          "suggested"));
    // Installed before the run starts, so that the run is measured on one clock from its
    // beginning.
    SpeedUpRunClock(60);
    StartHourRun();
    EXPECT_TRUE(f().Label_NowPlaying->text().startsWith(
        QStringLiteral("pink noise, opposite phase \u00b7 \u221212.0 dBFS \u00b7 0:")))
        << f().Label_NowPlaying->text().toStdString();

    // Written while it goes, so a crash loses at most a minute.
    QTest::qWait(40000);
    // About 40 real seconds have been played, which the run clock takes for 40 minutes. An
    // unfinished run is already stored, with no ending, and the floor of 25 allows for seconds not
    // yet written.
    history::Contents midway = Read();
    ASSERT_EQ(1u, midway.runs.size());
    EXPECT_FALSE(midway.runs[0].how.has_value());
    EXPECT_GE(midway.runs[0].heardSeconds, 25);
    EXPECT_EQ("corvane", midway.runs[0].output);
    EXPECT_EQ("bralo", midway.runs[0].program);
    // A quarter of full scale is 20 * log10(0.25) = -12.04 dB. The tolerance of 0.01 is narrow
    // enough to tell that from a rounded -12.
    EXPECT_NEAR(-12.04, midway.runs[0].levelDb, 0.01);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !f().Panel_Bralo()->Timer->isActive(); }, 30000));
    const history::Contents after = Read();
    ASSERT_EQ(1u, after.runs.size());
    EXPECT_EQ(history::RunEnd::kTime, after.runs[0].how);
    // Real seconds of sound are stored, not the run clock's 3600. The range leaves a few seconds
    // for starting, stopping and the spacing of ticks.
    EXPECT_GE(after.runs[0].heardSeconds, 57);
    EXPECT_LE(after.runs[0].heardSeconds, 62);
    ASSERT_EQ(1u, after.outputs.size());
    // This is the only run in the history, so the output's total has to equal it.
    EXPECT_EQ(after.runs[0].heardSeconds, after.outputs[0].heardSeconds);
    EXPECT_TRUE(TotalSays(f().Panel_Bralo()->Label_BraloTotal05,
                          "These speakers have had 1 min of break-in so far; 20 to 40 hours are "
                          "suggested"));
    EXPECT_TRUE(f().Panel_Bralo()->Label_BraloTotal05->isVisible());
}

TEST_F(WizardHistory, ALostOutputsSecondsAreNotCounted) {
    // An hour in 20 real seconds, of which about 8 without a sound server.
    SpeedUpRunClock(180);
    StartHourRun();
    QTest::qWait(5000);
    server_.Kill();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return f().Label_NowPlaying->text() ==
                   QStringLiteral("No sound output: waiting for the sound device\u2026");
        },
        5000))
        << f().Label_NowPlaying->text().toStdString();
    // The notice has already taken part of the outage. These seconds lengthen it while the run
    // clock keeps going, so the run still ends about 20 real seconds after its start.
    QTest::qWait(7000);
    ASSERT_EQ(server_.Start(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f().Panel_Bralo()->Timer->isActive(); }, 20000));
    const history::Contents after = Read();
    ASSERT_EQ(1u, after.runs.size());
    SCOPED_TRACE(testing::Message() << "heard " << after.runs[0].heardSeconds);
    // Around 5 seconds were heard before the kill, so reaching 6 needs sound from after the
    // restart as well. Counting the outage would give nearly 20, well over the upper limit of 13.
    EXPECT_GE(after.runs[0].heardSeconds, 6);
    EXPECT_LE(after.runs[0].heardSeconds, 13);
}

// Another program holds the history as step 1 shows: the window answers meanwhile, and
// the output's total shows once the history is let go within the read's busy timeout.
TEST_F(WizardHistory, TheTotalIsReadBesideTheWindowWhileAnotherProgramHoldsTheHistory) {
    {
        history::RunRecorder recorder(path_);
        history::Instant at = history::Instant::Now();
        recorder.BeginRun({"corvane", "", "kalvren breakin", at.wall, at.wall, -12}, at);
        // Both clocks are moved by hand, one permitted gap at a time, so the history gains its
        // playing time without waiting. The six gaps together are what the window later shows as 1
        // min.
        for (int i = 0; i < 6; ++i) {
            at.steady += history::kMaxTickGap;
            at.wall += history::kMaxTickGap;
            recorder.Tick(at, KALVREN_OUTPUT_PLAYING);
        }
        recorder.End(history::RunEnd::kStopped, at);
    }
    testfx::HistoryLock lock(path_);
    ASSERT_TRUE(lock.Held());
    history::Options quick;
    quick.busyTimeout = std::chrono::milliseconds(50);
    // One run is stored, so finding none shows that the lock works. The short timeout keeps this
    // check from waiting long.
    ASSERT_EQ(history::Read(path_, quick).runs.size(), 0u) << "the lock keeps readers out";
    // Let go as soon as the window's event loop turns with the read under way.
    std::atomic<bool> answered{false};
    std::thread letGo([&] {
        testfx::WaitFor([&] { return answered.load(); }, std::chrono::seconds(60));
        lock.Release();
    });
    f().Panel_Bralo()->SetBraloSetp(1);
    // Fires only once control is back in the event loop, which first turns inside TotalSays. A
    // read that blocked the window would keep this from firing, and the lock would stay held
    // meanwhile.
    QTimer::singleShot(0, form_.get(), [&] { answered = true; });
    // The result is kept rather than asserted here, because leaving the test before the join would
    // destroy a running thread and end the whole program.
    const testing::AssertionResult shown =
        TotalSays(f().Panel_Bralo()->Label_BraloTotal01,
                  "These speakers have had 1 min of break-in so far; 20 to 40 hours are "
                  "suggested");
    letGo.join();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(f().Panel_Bralo()->Label_BraloTotal01->isVisible());
}

TEST_F(WizardHistory, AHistoryThatCannotBeWrittenLeavesTheRunPlayingAndSaysSoOnce) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* notice;
    } cases[] = {
        {"damaged",
         [](const std::string& path) {
             // The bytes do not begin with SQLite's file header, so the file cannot be opened as a
             // database.
             testfx::WriteFile(path, std::string(8192, '\x5a') + "not a database");
         },
         "The break-in history is not being kept: "},
        {"of a newer program",
         [](const std::string& path) {
             // A genuine history is written first and only its version number is raised
             // afterwards. The tables are therefore sound, and the version alone makes the file
             // unusable for writing.
             history::RunRecorder recorder(path);
             const history::Instant now = history::Instant::Now();
             recorder.BeginRun({"corvane", "", "kalvren breakin", now.wall, now.wall, -12}, now);
             recorder.End(history::RunEnd::kStopped, now);
             sqlite3* db = nullptr;
             ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
             EXPECT_EQ(SQLITE_OK,
                       sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr));
             sqlite3_close(db);
         },
         "The break-in history is read-only: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testfx::TempDir dir;
        const std::string path = dir / "history.sqlite3";
        c.make(path);
        // Taken before the panel is given the path, so the comparison after the run covers
        // everything the program did to the file.
        const std::string before = testfx::ReadFile(path);
        f().Panel_Bralo()->HistoryPath = path;
        StartHourRun();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return f().CoolTrayIcon->toolTip().startsWith(QString::fromUtf8(c.notice)); },
            5000))
            << f().CoolTrayIcon->toolTip().toStdString();
        // Leaves time for further ticks, so the run is seen to outlast the failed recording and
        // not just its first moment.
        QTest::qWait(1500);
        EXPECT_TRUE(f().Panel_Bralo()->Timer->isActive());
        EXPECT_EQ(KALVREN_OUTPUT_PLAYING, LoadFreqLib::Calls().fnKalvrenGetOutputState());
        f().Panel_Bralo()->ImageButton_BraloStopClick();
        EXPECT_EQ(before, testfx::ReadFile(path));
        // Goes back from step 5 so that the next case's StartHourRun has a step to take. Without
        // this its loop would end at once and no run would start.
        f().Panel_Bralo()->ImageButton_BraloPrevClick();
    }
}

TEST_F(WizardHistory, ClosingDuringARunAsksFirstAndLogsTheRunAsProgramClosed) {
    // The refusal comes first because both cases share one run, and agreeing ends it.
    const struct {
        const char* name;
        QMessageBox::StandardButton answer;
        bool closes;
    } cases[] = {{"no: the run goes on", QMessageBox::No, false},
                 {"yes: it ends", QMessageBox::Yes, true}};
    StartHourRun();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString asked;
        // The call to close() does not return while the question is open. The timer fires inside
        // the box's own event loop, looks for it every 20 ms and presses the case's button.
        QTimer answerer;
        answerer.setInterval(20);
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = box->text();
                box->button(c.answer)->click();
            }
        });
        answerer.start();
        f().close();
        answerer.stop();
        // The run clock is not sped up here, so both questions come within the first minute and
        // the time left still begins with 0:59.
        EXPECT_TRUE(asked.startsWith(QStringLiteral("A break-in run is in progress, 0:59:")))
            << asked.toStdString();
        EXPECT_TRUE(asked.endsWith(QStringLiteral(" left. Stop it and quit?")));
        EXPECT_EQ(c.closes, !f().isVisible());
        EXPECT_EQ(c.closes, !f().Panel_Bralo()->Timer->isActive());
    }
    const history::Contents after = Read();
    // Still a single run: answering No neither ended it nor began another.
    ASSERT_EQ(1u, after.runs.size());
    EXPECT_EQ(history::RunEnd::kProgramClosed, after.runs[0].how);
    EXPECT_EQ(KALVREN_OUTPUT_IDLE, LoadFreqLib::Calls().fnKalvrenGetOutputState());
}

}  // namespace
