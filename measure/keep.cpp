#include "keep.h"

#include "format.h"
#include "measurement_files.h"
#include "outputs.h"

namespace measure {

std::string HistorySettingsJson(const Settings& s, const std::string& input, bool inputConverted) {
    // Never printf: bralo runs under the user's locale, where "%.3f" writes "-18,000",
    // which is not JSON and which the history refuses.
    return "{\"start_hz\": " + Exact(s.startHz) + ", \"end_hz\": " + Exact(s.endHz) +
           ", \"seconds\": " + Exact(s.seconds) + ", \"rate\": " + std::to_string(s.rate) +
           ", \"level_dbfs\": " + Fixed(s.levelDb, 3) +
           ", \"channels\": " + history::JsonQuote(ChannelChoiceName(s.channels)) +
           ", \"smoothing\": " + std::to_string(s.smoothing) +
           ", \"input_converted\": " + (inputConverted ? "true" : "false") +
           ", \"input\": " + history::JsonQuote(input) + "}";
}

Kept KeepMeasurement(const std::string& dir, const SessionResult& result, const std::string& input,
                     const PlayedOutput& output, const std::string& historyPath) {
    Kept kept;
    if (!WriteMeasurement(dir, result.setup, result.recording, 1, result.analysis, &kept.error))
        return kept;
    kept.written = true;
    const outputs::Output named = outputs::RunOutput(output.name, output.chosen, outputs::List());
    history::MeasurementRecord record;
    record.time = history::Instant::Now().wall;
    record.output = named.name;
    record.outputDescription = named.description;
    record.input = input.empty() ? "default" : input;
    record.settingsJson =
        HistorySettingsJson(result.setup.settings, record.input, result.inputConverted);
    record.verdictsJson = SummaryJson(result.setup, result.analysis, result.verdict);
    record.directory = dir;
    kept.history = history::RecordMeasurement(record, historyPath);
    return kept;
}

}  // namespace measure
