// How long bralo's interface thread goes without turning its event loop (the longest gap
// between the ticks of a 1 ms timer) while the window meets what once froze it:
//  - IdleConnections: 100 connections to the single-instance socket that say nothing,
//    then a later start, until that start is answered;
//  - LargeHistory: the measurement window shown (and shown again) over a history of
//    100,000 measurements, until its compare list is filled;
//  - HeldHistory: the window shown while another connection holds the history for
//    longer than the read waits, until the read has given up and the list is filled.
// Target: every gap under 50 ms. Offscreen, in-process; run from the build tree:
//
//   QT_QPA_PLATFORM=offscreen ./build/release/bench/bench_window_loop
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "corvane_resources.h"
#include "history.h"
#include "history_file.h"
#include "idle_connections.h"
#include "measure_window.h"
#include "process.h"
#include "single_instance.h"

namespace {

constexpr double kTargetMs = 50.0;

// Runs the event loop until `done`, and returns the longest time between two turns of it.
double LongestGapMs(const std::function<bool()>& done, int timeoutMs = 120000) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    return static_cast<double>(longest) / 1e6;
}

void Report(benchmark::State& state, double longestMs) {
    state.counters["longest_gap_ms"] = longestMs;
    state.counters["target_met"] = longestMs < kTargetMs ? 1 : 0;
}

void IdleConnections(benchmark::State& state) {
    for (auto _ : state) {
        testfx::TempDir dir;
        const QString directory = QString::fromStdString(dir.path().string());
        int activations = 0;
        SingleInstance first(QStringLiteral("bench"), directory);
        first.Claim([&] { ++activations; });
        testfx::IdleConnections idle(first.socketPath().toStdString(), 100);
        std::unique_ptr<std::thread> later;
        const double longest = LongestGapMs([&] {
            if (!later && (idle.Connected() == 100 || idle.Failed())) {
                later = std::make_unique<std::thread>([directory] {
                    SingleInstance start(QStringLiteral("bench"), directory);
                    start.Claim({}, 30000);
                });
            }
            return activations > 0;
        });
        if (later)
            later->join();
        Report(state, longest);
        if (activations == 0)
            state.SkipWithError("the later start was not answered");
    }
}

void ShowMeasureWindow(benchmark::State& state, bool held) {
    testfx::TempDir dir;
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const std::string problem =
        testfx::FillHistory(history::DefaultPath(), dir / "m", held ? 3 : 100000);
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    QWidget host;
    for (auto _ : state) {
        std::unique_ptr<testfx::HistoryLock> lock;
        if (held)
            lock = std::make_unique<testfx::HistoryLock>(history::DefaultPath());
        TMeasureWindow window(&host);
        int listed = 0;
        QObject::connect(&window, &TMeasureWindow::earlierListed, [&] { ++listed; });
        double longest = LongestGapMs([&] {
            if (listed == 0 && !window.isVisible())
                window.show();
            return listed > 0;
        });
        // Shown again, as from the main window's menu.
        window.hide();
        longest = std::max(longest, LongestGapMs([&] {
                               if (listed == 1 && !window.isVisible())
                                   window.show();
                               return listed > 1;
                           }));
        Report(state, longest);
        state.counters["listed"] = window.Earlier->count();
    }
}

void LargeHistory(benchmark::State& state) {
    ShowMeasureWindow(state, false);
}

void HeldHistory(benchmark::State& state) {
    ShowMeasureWindow(state, true);
}

}  // namespace

BENCHMARK(IdleConnections)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(LargeHistory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(HeldHistory)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CorvaneInitResources();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
