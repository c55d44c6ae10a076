// Keeping a measurement: its files written (measurement_files.h) and its row in the
// history, alike for kalvren measure and bralo's measurement window, so that both
// programs' measurements read the same in `kalvren history` and in the window's overlays.
#pragma once

#include <string>

#include "history.h"
#include "session.h"

namespace measure {

// The settings the history keeps of a measurement, as JSON.
std::string HistorySettingsJson(const Settings& settings, const std::string& input,
                                bool inputConverted);

// The output a measurement played on: the engine's output name, and whether the user
// chose it (false: the default, which the history names by the sink it reached).
struct PlayedOutput {
    std::string name;
    bool chosen = false;
};

struct Kept {
    bool written = false;
    std::string error;        // why the files were not written
    std::string warning;      // written, but the earlier files were left (where, why)
    history::Status history;  // not kWritable: the one notice to show, the files stand
};

// Writes `result`'s files into `dir` and, once they are there, records the measurement
// in the history at `historyPath`, under the folder's absolute, canonical path (the key
// both programs find it by, whatever their working folders). `input` is the input it
// recorded from (empty: the default). Blocks for the writing and at most about the
// history's busy timeout.
Kept KeepMeasurement(const std::string& dir, const SessionResult& result, const std::string& input,
                     const PlayedOutput& output,
                     const std::string& historyPath = history::DefaultPath());
// The same for a measurement's folder analysed again (Reanalyze): its history row takes
// the new analysis and keeps the output, input and time it was made with.
Kept KeepReanalysis(const std::string& dir, const SessionResult& result,
                    const std::string& historyPath = history::DefaultPath());

// `dir` as the history knows a measurement's folder: absolute and canonical, links
// resolved (as far as it exists).
std::string HistoryDirectory(const std::string& dir);

}  // namespace measure
