/*
 * Measures by playing a sweep while recording, or analyses a stored recording again. RunSession
 * makes the sweep, records the room first, starts playback and goes on reading the input until the
 * tail is in. Reanalyze takes settings and samples from a measurement's directory and makes the
 * sweep anew from those settings. Both fill one SessionResult and end in Analyse, where
 * stimulusStart, a frame index into the recording, ties what was heard to what was played.
 * Failures come back as a status with a reason.
 */
#include "session.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include "kalvren.h"
#include "numbers.h"
#include "wav.h"

namespace measure {

namespace {

// The engine's signal for the sweep: one channel of 32-bit float, whose samples peak at
// half the level factor.
KalvrenSignal SweepSignal(const Settings& settings) {
    KalvrenSignal signal;
    kalvren_signal_init(&signal);
    signal.wave = KALVREN_WAVE_SINE;
    signal.sweep = KALVREN_SWEEP_LOG;
    signal.start_frequency = settings.startHz;
    signal.end_frequency = settings.endHz;
    signal.rate = static_cast<int>(settings.rate);
    signal.bits = 32;
    signal.channels = 1;
    // Doubled because the samples peak at half the level: -20 dB gives 0.2 here and a peak of 0.1.
    // Settings above 0 dB are held at 0, so the peak stays within full scale.
    signal.level = 2.0 * std::pow(10.0, std::min(settings.levelDb, 0.0) / 20.0);
    signal.seconds = static_cast<double>(SweepFrames(settings)) / settings.rate;
    return signal;
}

// Owns the open input, so that each return from RunSession closes it; copying is deleted because
// two owners would close it twice.
class Capture {
  public:
    explicit Capture(KalvrenCapture* capture) : capture_(capture) {}
    ~Capture() { kalvren_capture_close(capture_); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Reads what has come; false with the reason when the input failed.
    bool Read(std::vector<float>& into, std::string* error) {
        // Holds 4096 frames only because the input is opened with one channel; with more, the
        // buffer and the insert below would have to count samples.
        float frames[4096];
        const long got = kalvren_capture_read(capture_, frames, std::size(frames), kSessionReadMs);
        if (got < 0) {
            *error = kalvren_last_error();
            return false;
        }
        // A read of 0 frames adds nothing and still succeeds, so the callers' loops come round to
        // test for a stop or the deadline.
        into.insert(into.end(), frames, frames + got);
        return true;
    }

    bool converted() const { return kalvren_capture_converted(capture_) != 0; }

  private:
    KalvrenCapture* capture_;
};

// Starts from a fresh result, so a failed or stopped session hands back none of the frames
// recorded so far.
SessionResult Failed(SessionStatus status, std::string error) {
    SessionResult result;
    result.status = status;
    result.error = std::move(error);
    return result;
}

// Expects the recording and setup to be filled in. When the analysis fails they stay in the result
// beside the error, and no verdict is made.
void Analyse(SessionResult& result, std::span<const float> sweep, const Calibration* calibration) {
    const Recording recording{result.recording, result.setup.settings.rate,
                              result.setup.stimulusStart};
    result.analysis =
        Analyze(result.setup.settings, sweep, result.setup.layout, recording, calibration);
    if (!result.analysis.ok) {
        result.status = SessionStatus::kAnalysisFailed;
        result.error = result.analysis.error;
        return;
    }
    result.verdict = Verdicts(result.setup.settings, result.analysis);
    result.status = SessionStatus::kDone;
}

}  // namespace

// Returns the reason not to play, or an empty string when the room is quiet enough. Peak and mean
// power are gathered in one pass; the peak is judged first, as a short click can clip while the
// average stays low.
std::string PreRollProblem(std::span<const float> preRoll) {
    double sum = 0.0;
    float most = 0.0f;
    for (const float v : preRoll) {
        sum += static_cast<double>(v) * v;
        most = std::max(most, std::abs(v));
    }
    const auto db = [](double amplitude) { return 20.0 * std::log10(std::max(amplitude, 1e-15)); };
    // Without samples the mean below would divide by zero.
    if (preRoll.empty())
        return {};
    if (db(most) >= kClipDbfs)
        return "the input already clips before the sweep plays (peak " +
               formats::Fixed(db(most), 1) +
               " dBFS): lower the microphone's gain; nothing was played";
    // Plain RMS against full scale: a steady 0.1 reads -20 dBFS, and a full-scale sine about -3
    // dBFS.
    const double rms = db(std::sqrt(sum / static_cast<double>(preRoll.size())));
    if (rms >= kLoudestRoomDbfs)
        return "the input hears " + formats::Fixed(rms, 1) +
               " dBFS of noise before the sweep plays (" + formats::Fixed(kLoudestRoomDbfs, 0) +
               " dBFS at most): quiet the room or lower the microphone's gain; nothing was played";
    return {};
}

// Renders the whole sweep in one call without playing it. Live and repeated analysis both use it,
// so each gets its reference from the settings in the same way. An empty result means failure,
// with the reason in `error`.
std::vector<float> EngineSweep(const Settings& settings, std::string* error) {
    const KalvrenSignal signal = SweepSignal(settings);
    const int64_t frames = kalvren_signal_frames(&signal);
    if (frames <= 0) {
        *error = kalvren_last_error();
        return {};
    }
    std::vector<float> sweep(static_cast<size_t>(frames));
    KalvrenSynth* synth = kalvren_synth_open(&signal, 0, static_cast<uint32_t>(frames));
    if (synth == nullptr ||
        kalvren_synth_next(synth, sweep.data(), static_cast<uint32_t>(frames)) != 0) {
        *error = kalvren_last_error();
        // Closed only after the error text is taken, so that the reason reported is the one from
        // the failed call.
        kalvren_synth_close(synth);
        return {};
    }
    kalvren_synth_close(synth);
    return sweep;
}

SessionResult RunSession(const SessionRequest& request, const std::function<bool()>& stopped,
                         const std::function<void(double played, double total)>& progress) {
    const Settings& settings = request.settings;
    // Settings and sweep are settled before the input is opened, so a bad request touches no sound
    // device.
    if (std::string problem = CheckSettings(settings); !problem.empty())
        return Failed(SessionStatus::kAnalysisFailed, problem);
    std::string error;
    const std::vector<float> sweep = EngineSweep(settings, &error);
    if (sweep.empty())
        return Failed(SessionStatus::kOutputFailed, "the engine cannot make the sweep: " + error);
    const StimulusLayout layout = BuildLayout(settings);
    const std::vector<float> stimulus = LayStimulus(sweep, layout);

    KalvrenCapture* opened =
        kalvren_capture_open(request.input.empty() ? nullptr : request.input.c_str(),
                             static_cast<int>(settings.rate), 1);
    if (opened == nullptr)
        return Failed(SessionStatus::kInputFailed, kalvren_last_error());
    Capture capture(opened);

    SessionResult result;
    result.inputConverted = capture.converted();
    result.setup.settings = settings;
    result.setup.input = request.input;
    result.setup.inputConverted = result.inputConverted;
    if (request.calibration)
        result.setup.micSensitivityDb = request.calibration->sensitivityDb;
    result.setup.layout = layout;
    const auto rate = static_cast<double>(settings.rate);
    // Recording starts ahead of the sweep: this stretch shows the room's noise, and the input is
    // already running when the sound begins.
    const auto preRoll = static_cast<size_t>(kSessionPreRollSeconds * rate);
    while (result.recording.size() < preRoll) {
        if (stopped())
            return Failed(SessionStatus::kStopped, {});
        if (!capture.Read(result.recording, &error))
            return Failed(SessionStatus::kInputFailed, error);
    }

    // Judged before playback starts, which is what lets the messages say that nothing was played.
    if (std::string loud = PreRollProblem(result.recording); !loud.empty())
        return Failed(SessionStatus::kInputFailed, loud);

    // Rate and sample format stay the sweep's; only the channel count and the output differ, as
    // the stimulus is laid out in two channels.
    KalvrenSignal format = SweepSignal(settings);
    format.channels = 2;
    format.output = request.output.empty() ? nullptr : request.output.c_str();
    // Taken before playback is started: all frames read so far precede the sound, so the delay
    // through output, air and input appears as a later arrival after this index.
    result.setup.stimulusStart = static_cast<int64_t>(result.recording.size());
    if (kalvren_play_frames(&format, stimulus.data(), static_cast<uint64_t>(layout.totalFrames)) !=
        0) {
        error = kalvren_last_error();
        kalvren_stop();
        return Failed(SessionStatus::kOutputFailed, error);
    }
    const double total = static_cast<double>(layout.totalFrames) / rate;
    // With 24000 frames before the stimulus, 480000 in it and a tail of one second at 48 kHz, this
    // is 552000.
    const auto wanted = static_cast<size_t>(result.setup.stimulusStart + layout.totalFrames +
                                            static_cast<int64_t>(kSessionTailSeconds * rate));
    // A capture that stops delivering (a stalled server) ends the wait, not the program.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(total + kSessionTailSeconds + 5.0);
    // Each way out of this loop by return stops the output first, or the sweep would play on after
    // the session has ended.
    while (result.recording.size() < wanted) {
        if (stopped()) {
            kalvren_stop();
            return Failed(SessionStatus::kStopped, {});
        }
        if (kalvren_output_state() == KALVREN_OUTPUT_WAITING) {
            kalvren_stop();
            return Failed(SessionStatus::kOutputFailed,
                          "the sound output was lost while the sweep played");
        }
        if (!capture.Read(result.recording, &error)) {
            kalvren_stop();
            return Failed(SessionStatus::kInputFailed, error);
        }
        // Catches reads that succeed but bring too few frames, which Read does not report as a
        // failure.
        if (std::chrono::steady_clock::now() > deadline) {
            kalvren_stop();
            return Failed(SessionStatus::kInputFailed,
                          "the input stopped delivering sound while the sweep played");
        }
        // Progress follows the frames captured, not the output's position. The tail runs past the
        // stimulus, hence the clamp: 10.5 s into a 10 s stimulus shows as 10.
        const double played = static_cast<double>(result.recording.size()) -
                              static_cast<double>(result.setup.stimulusStart);
        progress(std::clamp(played / rate, 0.0, total), total);
    }
    kalvren_stop();
    Analyse(result, sweep, request.calibration);
    return result;
}

// The frames of a stored recording that an analysis can need: up to the stimulus, the stimulus
// itself, then the longest latency plus the tail, rounded up. It keeps a much longer file from
// being asked for whole.
int64_t ReanalysisFrames(const MeasurementSetup& setup) {
    const auto beyond = static_cast<int64_t>(
        std::ceil((kMaxLatencySeconds + kSessionTailSeconds) * setup.settings.rate));
    return setup.stimulusStart + setup.layout.totalFrames + beyond;
}

SessionResult Reanalyze(const std::string& dir, int smoothing, const std::string& calibrationFile,
                        const Calibration* calibration, double gateMs) {
    SessionResult result;
    std::string error;
    if (!ReadSummary(dir, &result.setup, &error))
        return Failed(SessionStatus::kAnalysisFailed, error);
    // Only smoothing, calibration and gate may change. Sweep, layout and stimulusStart stay as
    // stored, because they describe what was played.
    result.setup.settings.smoothing = smoothing;
    result.setup.settings.calibrationFile = calibrationFile;
    result.setup.settings.gateMs = gateMs;
    // Set even without a calibration, so the sensitivity stored from an earlier one does not
    // linger.
    result.setup.micSensitivityDb =
        calibration ? calibration->sensitivityDb : std::optional<double>();
    result.recordingFile = dir + "/recording.wav";
    formats::FirstChannel audio;
    if (!formats::ReadFirstChannel(result.recordingFile, ReanalysisFrames(result.setup), &audio,
                                   &error))
        return Failed(SessionStatus::kAnalysisFailed, error);
    // Layout and stimulusStart count frames, so another rate would shift them: frame 48000 is 1 s
    // at 48 kHz but about 1.09 s at 44.1 kHz.
    if (audio.rate != result.setup.settings.rate) {
        return Failed(SessionStatus::kAnalysisFailed,
                      "recording.wav runs at " + std::to_string(audio.rate) +
                          " Hz, but the measurement at " +
                          std::to_string(result.setup.settings.rate) + " Hz");
    }
    result.recording = std::move(audio.samples);
    // No input is opened here, so the stored answer is carried over.
    result.inputConverted = result.setup.inputConverted;
    const std::vector<float> sweep = EngineSweep(result.setup.settings, &error);
    if (sweep.empty())
        return Failed(SessionStatus::kAnalysisFailed, "the engine cannot make the sweep: " + error);
    Analyse(result, sweep, calibration);
    return result;
}

}  // namespace measure
