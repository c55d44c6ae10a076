// kalvren measure: a sweep played, recorded and analysed (measure/session.h), its files
// written, its verdict printed last and kept in the history.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "commands.h"
#include "history.h"
#include "kalvren.h"
#include "keep.h"
#include "measurement_files.h"
#include "outputs.h"
#include "session.h"
#include "words.h"

namespace cli {
namespace {

// Prints what the session found: warnings, then the verdict's lines, last.
void PrintVerdict(const measure::Verdict& verdict) {
    for (const std::string& warning : verdict.warnings)
        std::fprintf(stderr, "kalvren: warning: %s\n", warning.c_str());
    for (const std::string& line : verdict.lines)
        std::printf("%s\n", line.c_str());
}

// 1 when a verdict cannot be trusted: a speaker not heard, or a recording that clipped
// (its files are still written, and marked).
int StatusOf(const measure::SessionResult& result) {
    for (const measure::ChannelResult& channel : result.analysis.channels) {
        if (!channel.heard || channel.clipped)
            return kExitFailure;
    }
    return 0;
}

// Says what became of the files and the history's record: the warnings, and false with
// the reason printed when the files were not written.
bool Report(const measure::Kept& kept) {
    if (!kept.written) {
        std::fprintf(stderr, "kalvren: measure: %s\n", Escaped(kept.error).c_str());
        return false;
    }
    if (!kept.warning.empty())
        std::fprintf(stderr, "kalvren: warning: %s\n", Escaped(kept.warning).c_str());
    if (kept.history.access != history::Access::kWritable)
        std::fprintf(stderr, "kalvren: %s\n", Escaped(history::Notice(kept.history)).c_str());
    return true;
}

// Writes the files and the history's record of a measurement just made; false with the
// reason printed. A sweep just played is not thrown away for want of its directory: it
// is kept under a dated name in the measurements directory instead, said on stderr
// (still false: the directory asked for did not get it). `*where` is the directory
// written, if any.
bool Keep(const std::string& dir, const measure::SessionResult& result, const std::string& input,
          std::string* where) {
    int chosen = 0;
    const std::string output = kalvren_output_name(&chosen);
    measure::Kept kept = measure::KeepMeasurement(dir, result, input, {output, chosen != 0});
    if (kept.written) {
        *where = dir;
        return Report(kept);
    }
    *where = "";
    std::fprintf(stderr, "kalvren: measure: %s\n", Escaped(kept.error).c_str());
    std::string error;
    const std::string keptIn = measure::NewDatedDirectory(
        measure::MeasurementsRoot(history::DefaultPath()), std::time(nullptr), &error);
    if (!keptIn.empty())
        kept = measure::KeepMeasurement(keptIn, result, input, {output, chosen != 0});
    if (keptIn.empty() || !kept.written) {
        std::fprintf(stderr, "kalvren: measure: nor can it be kept elsewhere: %s\n",
                     Escaped(keptIn.empty() ? error : kept.error).c_str());
        if (!keptIn.empty())
            ::rmdir(keptIn.c_str());
        return false;
    }
    *where = keptIn;
    std::fprintf(stderr, "kalvren: measure: the measurement is kept in %s instead\n",
                 Quoted(keptIn).c_str());
    Report(kept);
    return false;
}

}  // namespace

int RunMeasure(const MeasureRequest& m, StopSignals& stop) {
    measure::Calibration calibration;
    if (!m.micCal.empty()) {
        measure::CalibrationError error;
        if (!measure::LoadCalibration(m.micCal, &calibration, &error)) {
            std::fprintf(stderr, "kalvren: --mic-cal: %s%s: %s\n", Quoted(m.micCal).c_str(),
                         error.line > 0 ? (", line " + std::to_string(error.line)).c_str() : "",
                         Escaped(error.reason).c_str());
            return kExitUsage;
        }
    }
    const measure::Calibration* cal = m.micCal.empty() ? nullptr : &calibration;

    if (!m.reanalyze.empty()) {
        const measure::SessionResult result =
            measure::Reanalyze(m.reanalyze, m.settings.smoothing, m.micCal, cal, m.settings.gateMs);
        if (result.status != measure::SessionStatus::kDone) {
            std::fprintf(stderr, "kalvren: measure: %s: %s\n", Quoted(m.reanalyze).c_str(),
                         Escaped(result.error).c_str());
            return kExitUsage;
        }
        if (!Report(measure::KeepReanalysis(m.reanalyze, result)))
            return kExitFailure;
        PrintVerdict(result.verdict);
        return StatusOf(result);
    }

    const measure::Settings& s = m.settings;
    // The directory is checked before the sweep, which is not played for nothing.
    if (std::string bad = measure::CheckTarget(m.out); !bad.empty()) {
        std::fprintf(stderr, "kalvren: measure: %s\n", Escaped(bad).c_str());
        return kExitFailure;
    }
    if (!m.input.empty() && !outputs::InputExists(m.input)) {
        std::fprintf(stderr,
                     "kalvren: measure: input %s: no such input; \"kalvren devices --inputs\" "
                     "lists the inputs\n",
                     Quoted(m.input).c_str());
        return kExitFailure;
    }
    std::printf(
        "Measuring with a logarithmic sweep of %g Hz to %g Hz, %g s on %s, at %.1f dBFS; "
        "recording from %s\n",
        s.startHz, s.endHz, s.seconds,
        s.channels == measure::ChannelChoice::kBoth   ? "the left, then the right speaker"
        : s.channels == measure::ChannelChoice::kLeft ? "the left speaker"
                                                      : "the right speaker",
        s.levelDb, m.input.empty() ? "the default input" : Quoted(m.input).c_str());
    std::fflush(stdout);
    int stoppedBy = 0;
    StatusLine line(stdout);
    const measure::SessionResult result = measure::RunSession(
        {s, {}, m.input, cal},
        [&] { return (stoppedBy = stoppedBy != 0 ? stoppedBy : stop.Take()) != 0; },
        [&](double played, double total) {
            line.Show(ProgressText(total > 0 ? played / total : 1.0, "measuring"),
                      static_cast<long long>(played));
        });
    line.Finish();
    switch (result.status) {
        case measure::SessionStatus::kDone:
            break;
        case measure::SessionStatus::kStopped:
            std::fprintf(stderr, "kalvren: measure stopped; nothing written\n");
            return 128 + stoppedBy;
        case measure::SessionStatus::kInputFailed:
            std::fprintf(stderr,
                         "kalvren: measure: %s; \"kalvren devices --inputs\" lists the inputs\n",
                         Escaped(result.error).c_str());
            return kExitFailure;
        case measure::SessionStatus::kOutputFailed:
        case measure::SessionStatus::kAnalysisFailed:
            std::fprintf(stderr, "kalvren: measure: %s\n", Escaped(result.error).c_str());
            return kExitFailure;
    }
    if (result.inputConverted)
        std::fprintf(stderr, "kalvren: the input does not run at %u Hz: ALSA converts it\n",
                     s.rate);
    std::string where;
    const bool kept = Keep(m.out, result, m.input, &where);
    if (where.empty())
        return kExitFailure;
    std::printf("Wrote %s\n", Quoted(where).c_str());
    PrintVerdict(result.verdict);
    return kept ? StatusOf(result) : kExitFailure;
}

}  // namespace cli
