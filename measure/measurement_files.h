// The files of a measurement, in one directory DIR:
//
//   summary.json           the settings (enough to analyse the recording again) and the
//                          results: per channel heard, snr_db, arrival_ms, polarity,
//                          peak_dbfs, clipped; right_minus_left_ms, right_polarity_vs_left
//   recording.wav          the raw capture, 32-bit float as a session makes it; analysed
//                          again, the directory keeps the file it was analysed from,
//                          unchanged (whatever its form, channels and length)
//   left.txt, right.txt    the smoothed response, lines of "frequency dB phase" after
//                          comment lines starting with "*" (the form other measurement
//                          programs import)
//   left.ir.wav, ...       the impulse response around its peak, unwindowed, 32-bit float
//   distortion-left.txt    2nd and 3rd harmonic distortion in % against frequency
//   noise-left.txt, ...    the noise floor on the response's scale, lines of
//                          "frequency dB" after comment lines starting with "*"
//
// A channel that was not heard gets none of its three files: nothing is written that
// could pass for a response. A clipped one gets them, marked in their comments and in
// summary.json.
//
// Writing is all or nothing: every file goes into a new sibling directory DIR.tmp-XXXXXX
// (mkdtemp), which then takes DIR's name by one rename. Any failure removes it, so DIR is
// either the whole new measurement or what it was before. A DIR that already exists is
// replaced only when it is empty or a measurement's directory: a real directory (not a
// symbolic link) that this user may write, holding summary.json and nothing but the files
// listed above, each a plain file; anything else is refused and left as it is. The two
// directories are swapped in one step (renameat2 RENAME_EXCHANGE) where the file system
// can, and the old files then removed.
//
// Whoever may rename entries in DIR's parent could swap a directory's name for a symbolic
// link while the files are written: so both directories are held open from the moment
// they are checked or made (O_DIRECTORY | O_NOFOLLOW), every file is written and removed
// relative to them (openat, unlinkat), and no path through DIR's name is followed.
//
// A process killed while writing leaves DIR.tmp-XXXXXX behind and DIR untouched: hold
// the stop signals (as kalvren does with its signalfd) for the few milliseconds this
// takes.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analysis.h"
#include "stimulus.h"

namespace measure {

// What analysing a recording again needs beside the recording and the sweep.
struct MeasurementSetup {
    Settings settings;
    StimulusLayout layout;
    int64_t stimulusStart = 0;  // Recording::stimulusStart
    // The input recorded from (empty: the default), and whether ALSA converted it to the
    // measurement's rate; said in summary.json, not needed to analyse again.
    std::string input;
    bool inputConverted = false;
    // The microphone's sensitivity its calibration file states, as written (Calibration::
    // sensitivityDb); said in summary.json.
    std::optional<double> micSensitivityDb;
};

// summary.json's text.
std::string SummaryJson(const MeasurementSetup& setup, const Analysis& analysis,
                        const Verdict& verdict);
// The settings part of a summary.json: false with a reason when the text is not JSON or
// lacks a field or holds a value out of range.
bool ParseSummary(std::string_view json, MeasurementSetup* out, std::string* error);
// DIR/summary.json.
bool ReadSummary(const std::string& dir, MeasurementSetup* out, std::string* error);

// The text files of one channel.
std::string ResponseText(const Settings& settings, const ChannelResult& channel);
std::string DistortionText(const Settings& settings, const ChannelResult& channel);
std::string NoiseText(const Settings& settings, const ChannelResult& channel);

// What recording.wav is made of: the capture as it was made (interleaved, `channels` a
// frame), or, when `earlierFile` is named, that file taken over byte for byte (the
// recording of a measurement analysed again): hard-linked where the file system allows,
// else copied through a bounded buffer.
struct RecordingSource {
    std::span<const float> samples;
    uint16_t channels = 1;
    std::string earlierFile;
};

// Writes the directory as described above. False with the reason in `error` when
// nothing was written. `warning` is set when the measurement was written but the earlier
// one's files could not all be removed: it says what was left where, for the caller to
// show.
bool WriteMeasurement(const std::string& dir, const MeasurementSetup& setup,
                      const RecordingSource& recording, const Analysis& analysis,
                      std::string* error, std::string* warning);

// Empty when a measurement could be written into `dir` now, else the reason: checked
// before a sweep is played, so that a target that cannot take it is refused before the
// sweep rather than after. WriteMeasurement checks again: things change meanwhile.
std::string CheckTarget(const std::string& dir);

// Where measurements are kept when no directory is named, or the one named could not
// take them: "measurements" beside the history's database (history::DefaultPath()),
// empty when that is empty.
std::string MeasurementsRoot(const std::string& historyPath);

// `when` in local time as a directory's name: 2026-12-18_14-03-07.
std::string DatedName(std::time_t when);

// Makes `root` when missing and a new, empty directory in it named DatedName(when), or
// with -2, -3, ... after the name when it is taken, and returns its path: no measurement
// written there replaces another made the same second. Empty with the reason in `error`
// when none could be made.
std::string NewDatedDirectory(const std::string& root, std::time_t when, std::string* error);

// Tests only: `hook` runs once an existing directory has been checked and the new one
// written, just before they are swapped (the moment another process could swap DIR's
// name for something else). An empty function removes it.
void SetBeforeReplaceHookForTests(std::function<void()> hook);

}  // namespace measure
