/*
 * Saves a finished or repeated analysis to disk and then to the history. Both entry points go
 * through WriteMeasurement first and return early when it fails, so the history is not touched for
 * files that were not written. After that they build the same settings and summary JSON and the
 * same directory key, the first for a new record, the second to update one by its directory.
 */
#include "keep.h"

#include <nlohmann/json.hpp>

#include <filesystem>

#include "json.h"
#include "measurement_files.h"
#include "outputs.h"

namespace measure {

std::string HistorySettingsJson(const Settings& s, const std::string& input, bool inputConverted) {
    formats::Json settings = formats::Json::object();
    settings["start_hz"] = s.startHz;
    settings["end_hz"] = s.endHz;
    settings["seconds"] = s.seconds;
    settings["rate"] = s.rate;
    // The name summary.json and the runs' records give the level.
    settings["level_db"] = s.levelDb;
    settings["channels"] = ChannelChoiceName(s.channels);
    settings["smoothing"] = s.smoothing;
    settings["input_converted"] = inputConverted;
    settings["input"] = input;
    return formats::WriteJson(settings, {});
}

std::string HistoryDirectory(const std::string& dir) {
    std::error_code error;
    // canonical() fails on a path that does not exist, so callers ask after the files are written.
    // The fallback works on the text alone: from /home/u, "a/../m" gives /home/u/m with links
    // unresolved.
    const std::filesystem::path canonical = std::filesystem::canonical(dir, error);
    if (!error)
        return canonical.string();
    return std::filesystem::absolute(dir, error).lexically_normal().string();
}

Kept KeepMeasurement(const std::string& dir, const SessionResult& result, const std::string& input,
                     const PlayedOutput& output, const std::string& historyPath) {
    Kept kept;
    if (!WriteMeasurement(dir, result.setup, {result.recording, 1, result.recordingFile},
                          result.analysis, &kept.error, &kept.warning))
        return kept;
    kept.written = true;
    const outputs::Output named = outputs::RunOutput(output.name, output.chosen, outputs::List());
    history::MeasurementRecord record;
    // Taken after the files are written, so it is the time of keeping, not of the sweep.
    record.time = history::Instant::Now().wall;
    record.output = named.name;
    record.outputDescription = named.description;
    record.input = input.empty() ? "default" : input;
    // Reads record.input, so it must follow the "default" substitution above.
    record.settingsJson =
        HistorySettingsJson(result.setup.settings, record.input, result.inputConverted);
    record.verdictsJson = SummaryJson(result.setup, result.analysis, result.verdict);
    record.directory = HistoryDirectory(dir);
    kept.history = history::RecordMeasurement(record, historyPath);
    return kept;
}

Kept KeepReanalysis(const std::string& dir, const SessionResult& result,
                    const std::string& historyPath) {
    Kept kept;
    // With recordingFile set, the recording is linked or copied into the new directory before the
    // earlier one is removed, so reanalysing a folder in place keeps it.
    if (!WriteMeasurement(dir, result.setup, {result.recording, 1, result.recordingFile},
                          result.analysis, &kept.error, &kept.warning))
        return kept;
    kept.written = true;
    const std::string input = result.setup.input.empty() ? "default" : result.setup.input;
    kept.history = history::RecordReanalysis(
        HistoryDirectory(dir),
        HistorySettingsJson(result.setup.settings, input, result.inputConverted),
        SummaryJson(result.setup, result.analysis, result.verdict), historyPath);
    return kept;
}

}  // namespace measure
