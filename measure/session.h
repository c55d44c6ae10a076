// One measurement as it runs: the sweep made by the engine, the stimulus played through it
// while the input records, then the analysis. kalvren's measure command and bralo's
// measurement window run it alike (the window on a worker thread). It reaches the engine
// through kalvren.h alone.
//
// Timing. The input is opened and read before the stimulus starts; the frames read by the
// moment the stimulus is handed to the output are where it starts at zero latency
// (Recording::stimulusStart). The capture goes on kSessionTailSeconds past the stimulus's
// end, which itself ends in a second of silence, so the last response is whole whatever
// the latency. Both channels' sweeps are in the one stimulus and the one capture, so
// their relative timing does not depend on the latency.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "analysis.h"
#include "calibration.h"
#include "measurement_files.h"
#include "stimulus.h"

namespace measure {

// The input read before the stimulus starts: it settles, and what it holds says whether
// a sweep can be heard at all. A pre-roll that clips (kClipDbfs) or whose noise reaches
// kLoudestRoomDbfs (RMS) stops the measurement before anything plays: the sweep would be
// clipped, or drowned, and the user is told which.
inline constexpr double kSessionPreRollSeconds = 1.0;
inline constexpr double kLoudestRoomDbfs = -20.0;
// Read past the stimulus's end (whose last second is silence already).
inline constexpr double kSessionTailSeconds = 0.5;
// How long a read waits, and so how soon a stop is seen.
inline constexpr int kSessionReadMs = 20;

struct SessionRequest {
    Settings settings;
    std::string output;  // empty: the engine's default output
    std::string input;   // empty: ALSA's default input
    const Calibration* calibration = nullptr;
};

enum class SessionStatus {
    kDone,            // analysed: the verdict says what was heard
    kStopped,         // stopped by the caller: nothing to keep
    kInputFailed,     // the input could not be opened or failed while recording, or it
                      // clipped or was too loud before the sweep (nothing played)
    kOutputFailed,    // the stimulus could not be played, or its output was lost
    kAnalysisFailed,  // the capture could not be analysed
};

struct SessionResult {
    SessionStatus status = SessionStatus::kStopped;
    std::string error;  // why, for every status but kDone and kStopped
    MeasurementSetup setup;
    std::vector<float> recording;  // the capture, one channel (as far as analysed)
    // Analysed again: the recording.wav it was read from, which the measurement keeps
    // unchanged; empty for a capture just made.
    std::string recordingFile;
    bool inputConverted = false;  // ALSA's plug layer converted the input
    Analysis analysis;
    Verdict verdict;
};

// The mono sweep of `settings` exactly as the engine plays it (32-bit float at the
// settings' level), or an empty vector with the reason in `error`.
std::vector<float> EngineSweep(const Settings& settings, std::string* error);

// Why the input read before the sweep rules a measurement out (it clips, or the room is
// too loud), in words; empty when the sweep may play.
std::string PreRollProblem(std::span<const float> preRoll);

// Runs the measurement. `stopped` is asked every few tens of milliseconds (a stop then
// silences the output at once and returns kStopped); `progress` is told the seconds of
// the stimulus played and its length. Both run on the calling thread. The engine must
// be idle; it is idle again when this returns.
SessionResult RunSession(const SessionRequest& request, const std::function<bool()>& stopped,
                         const std::function<void(double played, double total)>& progress);

// The frames of a recording the analysis of `setup` can use: from the start to the
// stimulus's end, plus the longest latency its search allows (kMaxLatencySeconds) and
// the tail a session records past the stimulus. A session's own recording is shorter;
// one from elsewhere may run on for minutes that nothing reads.
int64_t ReanalysisFrames(const MeasurementSetup& setup);

// Analyses the recording of a measurement's directory again, with `smoothing`, `gateMs`
// (0: none) and `calibration` in place of the ones it was made with (the rest of the settings
// come from its summary.json). kAnalysisFailed with the reason when the directory holds
// no measurement.
//
// Memory: channel 0 of the first ReanalysisFrames(setup) frames of recording.wav, 4 bytes
// a frame (3.2 MB for the default two 6 s sweeps at 48 kHz), read in chunks of
// formats::kWavReadChunkSamples samples (formats/wav.h), and the analysis's transforms of
// that: never the whole file, whatever its length and channels.
SessionResult Reanalyze(const std::string& dir, int smoothing, const std::string& calibrationFile,
                        const Calibration* calibration, double gateMs = 0.0);

}  // namespace measure
