/*
 * Kalvren: the Corvane Speaker Tool's signal engine.
 *
 * One start call synthesizes a whole test signal into one buffer and streams it in
 * 24000-byte blocks to the sound output (the one fnKalvrenSetOutputDevice chose, else
 * the ALSA device named by the environment variable KALVREN_ALSA_DEVICE, else ALSA
 * "default"), once or looping, until
 * PlayStop or, for a signal that does not loop, until its last block has been played.
 *
 * The engine plays one signal at a time. It is either idle (a start call is accepted)
 * or engaged (a signal is held: playing, or left behind by a failed start call). An
 * engaged engine refuses every start call until PlayStop has run.
 *
 * Threads: every export may be called from any one thread at a time (in the program,
 * its user-interface thread), with three exceptions: fnKalvrenGetOutputState and
 * fnKalvrenSetOutputDevice may be called from any thread at any time, and PlayStop may
 * be called from a second thread while a start call runs, to cut it short (see
 * PlayStop). The engine's own audio thread never calls back into the caller except
 * through the warning handler and progress callback, which always run on the caller's
 * thread, inside the call that triggered them.
 *
 * Lost output: when the device goes away while a signal plays (the sound server
 * restarts, the card is unplugged), the engine closes it and opens it again by the same
 * name and format every 0.5 to 1 s. A looping signal then plays on where it stopped; a
 * signal that does not loop ends, leaving the engine idle. fnKalvrenGetOutputState tells
 * which of these the engine is in.
 *
 * Codes shared by the start calls:
 *   nWaveType       0 sine, 1 square, 2 triangle, 3 white noise, 4 pink noise,
 *                   5 brown noise.
 *   nRateIndex      0..6 for 11025, 22050, 32000, 44100, 48000, 96000, 192000 Hz.
 *   nBitsPerSample  8 (unsigned), 16, 20, 24 (signed, 20 and 24 in the top bits of
 *                   32-bit containers), 32 (IEEE float, peak 0.5 x level). The wave
 *                   format record names the integer PCM sub-format for 8 to 24 bits and
 *                   the IEEE float sub-format for 32 bits, which ALSA plays as FLOAT_LE.
 *   nChannelCount   number of interleaved channels, all carrying the same sample;
 *                   0 means two channels in opposite phase (the second one inverted).
 *   dLevel          linear amplitude factor; 1.0, 0.5, 0.25, 0.125 are the program's
 *                   four levels. Values outside [-1, 1] saturate at the depth's peak
 *                   (full scale at every depth); a level that is not a finite number
 *                   fails the start call with -1 before anything is allocated.
 */
#ifndef KALVREN_H
#define KALVREN_H

#include <stdint.h>

#if defined(KALVREN_BUILDING_LIBRARY)
#define KALVREN_API __attribute__((visibility("default")))
#else
#define KALVREN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------
 * The named API. Programs built on the engine use these; the positional exports below
 * are the engine's original interface, kept with their behaviour, and run the same
 * start call.
 *
 * Errors: a call that fails returns -1 (or null) and leaves a sentence saying why in
 * kalvren_last_error() of the calling thread (the output's name and ALSA's reason where
 * there is one). The start calls also show the engine's warnings through the warning
 * handler, as the exports do.
 * ------------------------------------------------------------------------------------ */

/* KalvrenSignal.wave */
#define KALVREN_WAVE_SINE 0
#define KALVREN_WAVE_SQUARE 1
#define KALVREN_WAVE_TRIANGLE 2
#define KALVREN_WAVE_WHITE_NOISE 3
#define KALVREN_WAVE_PINK_NOISE 4
#define KALVREN_WAVE_BROWN_NOISE 5

/* KalvrenSignal.sweep: how a tone's frequency moves from start_frequency to
 * end_frequency over the whole signal. */
#define KALVREN_SWEEP_NONE 0   /* a fixed tone at frequency */
#define KALVREN_SWEEP_LINEAR 1 /* f0 + (f1 - f0) t / T */
#define KALVREN_SWEEP_EXP 2    /* f0 + K^t with K^T = f1 - f0 (the exports' sweep) */
#define KALVREN_SWEEP_LOG 3    /* f0 (f1 / f0)^(t / T): the sweep measurements use */

/* One signal. kalvren_signal_init fills the defaults given beside each field. */
typedef struct KalvrenSignal {
    int wave;               /* KALVREN_WAVE_*; KALVREN_WAVE_SINE */
    int sweep;              /* KALVREN_SWEEP_*, for sine, square and triangle; _NONE */
    double frequency;       /* Hz, the fixed tone; 1000 */
    double start_frequency; /* Hz, a sweep's first; 20 */
    double end_frequency;   /* Hz, a sweep's last; 20000 */
    int rate;               /* Hz: 11025, 22050, 32000, 44100, 48000, 96000 or 192000;
                               48000 */
    int bits;               /* 8 (unsigned), 16, 20, 24 (signed, 20 and 24 in the top of
                               32-bit containers), 32 (float); 16 */
    int channels;           /* 1 or more, all carrying the signal; 2 */
    int opposite_phase;     /* nonzero: two channels, the second inverted (channels must
                               be 2); 0 */
    int channel;            /* -1: every channel plays; 0 to channels - 1: that channel
                               alone, the others silent; -1 */
    int loop;               /* nonzero: plays again from its start until stopped; 0 */
    double level;           /* linear factor; the peak is level x full scale, half that at
                               32 bits; samples beyond full scale saturate; must be a
                               finite number; 0.25 */
    double seconds;         /* length, fractions allowed (the nearest whole number of
                               frames); 0 plays nothing; 2 */
    const char* output;     /* the output's name (see fnKalvrenSetOutputDevice for the
                               names accepted), null for the default; copied by the call */
} KalvrenSignal;

/* Fills *signal with the defaults above. Any thread. */
KALVREN_API void kalvren_signal_init(KalvrenSignal* signal);

/* Synthesizes *signal and starts playing it, as fnKalvrenCreateAndPlay does (the same
 * engine states, warnings and 3 s bound on the device's open; see there). Returns 0
 * once the first blocks are queued, -1 with kalvren_last_error set otherwise; after a
 * failure past the argument checks the engine is engaged until kalvren_stop. The
 * caller's thread, as the exports. */
KALVREN_API int kalvren_play(const KalvrenSignal* signal);

/* Plays `count` frames of the caller's (a signal made elsewhere, such as a measurement's
 * stimulus) as kalvren_play plays a synthesized one: the format, loop and output come
 * from *format (rate, bits, channels, loop, output; the other fields are not used), the
 * frames laid out as kalvren_synth_next lays them out. The frames are copied before the
 * call returns. Returns 0 or -1 with kalvren_last_error set, as kalvren_play. */
KALVREN_API int kalvren_play_frames(const KalvrenSignal* format, const void* frames,
                                    uint64_t count);

/* PlayStop under its name: stops, closes the device and frees the signal. Returns 0.
 * It also waits for a signal that ended on its own to finish closing its device (its
 * last ~100 ms playing out), so that a program may exit once it returns; with an end
 * handler installed (kalvren_set_end_handler) it closes such a device itself, on the
 * calling thread. Threads as PlayStop. */
KALVREN_API int kalvren_stop(void);

/* fnKalvrenGetOutputState under its name: one of the KALVREN_OUTPUT_ codes. Any thread. */
KALVREN_API int kalvren_output_state(void);

/* The frames of the current signal the output has played since it started: the frames
 * still in the device's ring (its latency) are not counted, and a looping signal counts
 * on across its repeats (take it modulo kalvren_signal_frames for the position in the
 * signal). Between the audio thread's notes it runs on at the signal's rate, never past
 * what the device was given; while the output is lost it stands still. -1 when no signal
 * plays. Any thread; it does not block on the device. */
KALVREN_API int64_t kalvren_played_frames(void);

/* The calling thread's last failure in words ("output \"hw:9\": No such file or
 * directory"), or "" when none. Valid until the thread's next call into the engine. */
KALVREN_API const char* kalvren_last_error(void);

/* The signal's length in frames, or -1 (kalvren_last_error set) for a signal the
 * engine cannot make: an unknown wave, sweep, rate or depth, channels below 1, a
 * channel it does not have, opposite phase on other than 2 channels, a level or length
 * that is not a finite number, or a frame of more than 65535 bytes. Any thread. */
KALVREN_API int64_t kalvren_signal_frames(const KalvrenSignal* signal);

/* The bytes of one of the signal's frames as the engine lays it out (see
 * kalvren_synth_open): channels x 1 at 8 bits, 2 at 16, 4 at 20, 24 and 32; opposite
 * phase counts its two channels. -1, with kalvren_last_error set, for a depth the engine
 * does not have or channels below 1. A frame past KALVREN_MAX_FRAME_BYTES is counted
 * here and refused by the calls that make or play it. Any thread. */
KALVREN_API int64_t kalvren_frame_bytes(const KalvrenSignal* signal);

/* The sample rates the engine has, in Hz, in the order of the exports' nRateIndex codes
 * (0 for 11025 Hz ... 6 for 192000 Hz): a braced list, to initialize an array with. */
#define KALVREN_RATES \
    { 11025, 22050, 32000, 44100, 48000, 96000, 192000 }

/* The engine's limits on one played signal: its buffer holds at most this many bytes. */
#define KALVREN_MAX_SIGNAL_BYTES 2147483647
/* ... and a frame at most this many. */
#define KALVREN_MAX_FRAME_BYTES 65535

/* A signal synthesized a stretch at a time into the caller's buffers, frame by frame
 * the same samples kalvren_play would play (noise from `seed`), for signals longer than
 * one buffer holds (a file of hours). Frames are laid out as the engine plays them:
 * interleaved, little-endian, 1 byte at 8 bits, 2 at 16, 4 (32-bit containers, float at
 * 32) at 20, 24 and 32. `stretch_frames` (1 or more) is the length of every stretch but
 * the last. Null, with kalvren_last_error set, for a signal kalvren_signal_frames
 * refuses or when memory runs out. One thread at a time per synthesizer; a long stretch
 * may be made on two cores. */
typedef struct KalvrenSynth KalvrenSynth;
KALVREN_API KalvrenSynth* kalvren_synth_open(const KalvrenSignal* signal, uint32_t seed,
                                             uint32_t stretch_frames);
/* Writes the next `frames` frames into `buffer` (frames x channels x container bytes):
 * stretch_frames of them, or fewer for the last stretch; frames past the signal's length
 * continue it by the same law. Returns 0, or -1 for a null argument or more frames than
 * stretch_frames. */
KALVREN_API int kalvren_synth_next(KalvrenSynth* synth, void* buffer, uint32_t frames);
KALVREN_API void kalvren_synth_close(KalvrenSynth* synth);

/* The end of play. A signal that does not loop ends on its own once the device has
 * given back its last block, or when its output is lost (see fnKalvrenGetOutputState);
 * the device, closed after that, still plays out what its ring holds (~100 ms). */
typedef void (*KalvrenEndFn)(void* user);
/* Installs `handler`, called with `user` each time a signal that does not loop ends on
 * its own (not after kalvren_stop, nor when a start call fails). It runs on one of the
 * engine's device threads, with nothing of the engine locked; it must return promptly
 * and must not call into the engine (wake a thread of the caller's instead). While a
 * handler is installed, an ended signal's device is left open, its last blocks playing
 * out, until the caller's next kalvren_stop, which closes it on the caller's thread and
 * returns once it is closed; so a program that has been told of the end calls
 * kalvren_stop before it exits or plays on. The engine is idle as soon as the handler
 * is called: the next start call is accepted even before that kalvren_stop.
 * Null restores the default: ended signals' devices are closed on an engine thread of
 * their own, and kalvren_stop waits for them. Replacing or removing a handler returns
 * once no call of the previous one is under way, so that its `user` may go away; it
 * first closes the devices the previous handler's ends left open. Returns 0. The
 * caller's thread, as the start calls; not from inside the handler. */
KALVREN_API int kalvren_set_end_handler(KalvrenEndFn handler, void* user);

/* The output that a start call whose signal names none opens: the one
 * fnKalvrenSetOutputDevice chose, else KALVREN_ALSA_DEVICE's, else "default". When
 * `chosen` is not null, *chosen is set to 1 for a name a caller chose (a name ALSA does
 * not define is then a sound server's sink), 0 for the default. Never fails; the name
 * is valid until the calling thread's next call into the engine. Any thread. */
KALVREN_API const char* kalvren_output_name(int* chosen);

/* Why the last start call could not open its output, in ALSA's words ("No such file or
 * directory") or "the device did not answer in time"; "" when its open succeeded or no
 * start call has opened one. The engine keeps one such reason, whichever thread made
 * the start call. Valid until the calling thread's next call into the engine. Any
 * thread. */
KALVREN_API const char* kalvren_open_failure(void);

/* Whether `name` has the form of an output name fnKalvrenSetOutputDevice may accept (see
 * there): at most 255 bytes, no control character, and ALSA arguments only on a card's
 * PCM and only plain ones. ALSA's configuration is not read, so a plain name it defines
 * as a file or a plugin still passes here and is refused by fnKalvrenSetOutputDevice
 * and the start calls. Returns 0, or -1 with kalvren_last_error set. Null and "" (the
 * default) pass. Any thread; touches no device and no file. */
KALVREN_API int kalvren_check_output_name(const char* name);

/* Recording from an input. The input's name follows the output's rules (see
 * fnKalvrenSetOutputDevice): an ALSA capture PCM, or a sound server's source by its name
 * (a sink's monitor included), null or "" for ALSA's "default". Samples are 32-bit float,
 * interleaved; a device that cannot run at `rate` with `channels` is converted by ALSA's
 * plug layer (kalvren_capture_converted then answers 1). The open never keeps its caller
 * longer than 3 s. One thread at a time per capture; it holds no engine lock and may run
 * while a signal plays. */
typedef struct KalvrenCapture KalvrenCapture;
/* Opens and starts recording; null with kalvren_last_error set when the name is refused
 * or the input cannot be opened. A name ALSA does not define is asked of the sound server
 * first: one it has no source of is refused ("the sound server has no input of that
 * name") rather than recorded from the server's default source, as PipeWire would; with
 * no server to ask, the open itself says why it fails. */
KALVREN_API KalvrenCapture* kalvren_capture_open(const char* input, int rate, int channels);
/* Waits at most timeout_ms for recorded frames and copies up to max_frames of them into
 * `frames`. Returns the number copied (0 when none came in time), or -1 with
 * kalvren_last_error set when the input has failed (a server gone, a device
 * unplugged); an overrun is recovered from and reported once the same way. */
KALVREN_API long kalvren_capture_read(KalvrenCapture* capture, float* frames,
                                      unsigned long max_frames, int timeout_ms);
/* 1 when ALSA converts the input's rate, channels or format to the ones asked for. */
KALVREN_API int kalvren_capture_converted(const KalvrenCapture* capture);
/* Stops recording and closes the input. Null is ignored. */
KALVREN_API void kalvren_capture_close(KalvrenCapture* capture);

/* ------------------------------------------------------------------------------------
 * The exports of the engine's original interface.
 * ------------------------------------------------------------------------------------ */

/* Progress callback: receives the number of samples written so far (all channels
 * counted), once per synthesized frame, on the caller's thread inside the start call. */
typedef void (*KalvrenProgressFn)(uint32_t nSamplesWritten);

/* Warning handler: receives one of the engine's three messages ("Media Engin is
 * runing,stop it first.", "UnSupported Format.", "Failed to open waveform output
 * device.") and must return once the user has acknowledged it. Called on the thread of
 * the start call that fails; the engine holds no lock while it runs, so the handler may
 * run an event loop that calls back into the engine. */
typedef void (*KalvrenWarningFn)(const char* pszMessage);

/*
 * Synthesizes a signal and starts playing it.
 *
 * nSweepMode: 0 a fixed tone at nFrequency (Hz), 1 a linear sweep, any other value an
 * exponential sweep from nStartFrequency to nEndFrequency (Hz) over the whole signal.
 * Ignored, with the three frequencies, for the noise types 3 to 5.
 * nSeconds: whole seconds of signal; 0 opens the device and queues nothing.
 * bLoop: nonzero plays the signal again from its start until PlayStop.
 * pfnProgress: null, or the progress callback above.
 *
 * Returns 0 once the signal is synthesized and its first blocks are queued. Returns -1:
 *  - engine engaged: warning "Media Engin is runing,stop it first.", nothing changes;
 *  - invalid nRateIndex or nBitsPerSample: no warning, nothing allocated;
 *  - a negative nSeconds or nChannelCount, a byte length that does not fit in a signed
 *    32-bit int, a frame of more than 65535 bytes, or a buffer that cannot be allocated:
 *    no warning, nothing allocated, the device untouched;
 *  - nWaveType above 5: no warning, the allocated buffer is kept until PlayStop;
 *  - the device rejects the format: warning "UnSupported Format.", the synthesized
 *    buffer is kept until PlayStop;
 *  - the device cannot be opened, or its query and open together have not completed
 *    within 3 s (a sound server without any output keeps an open waiting): warning
 *    "Failed to open waveform output device.", the synthesized buffer is kept until
 *    PlayStop; an open completed later is closed again by the engine.
 * After every failure but the first the engine is engaged, as after an invalid code:
 * PlayStop must run before the next start call is accepted.
 * A warning is shown last, with nothing of the engine locked: the handler may call
 * PlayStop or a start call (a modal box runs the event loop) and finds a consistent
 * engine. A PlayStop from inside pfnProgress voids the call: it returns -1 silently.
 * A signal that does not loop leaves the engine idle as soon as its last block has
 * been handed to the device; its last ~100 ms still play out while the next start call
 * may already open the device again.
 */
KALVREN_API int fnKalvrenCreateAndPlay(int nWaveType, int nSeconds, int nRateIndex,
                                       int nBitsPerSample, int nChannelCount, int bLoop,
                                       double dLevel, int nSweepMode, int nFrequency,
                                       int nStartFrequency, int nEndFrequency,
                                       KalvrenProgressFn pfnProgress);

/* As fnKalvrenCreateAndPlay without progress callback and without the linear sweep:
 * bSweep 0 plays a fixed tone at nFrequency, any other value an exponential sweep. */
KALVREN_API int fnKalvrenCreateAndPlay1(int nWaveType, int nSeconds, int nRateIndex,
                                        int nBitsPerSample, int nChannelCount, int bLoop,
                                        double dLevel, int bSweep, int nFrequency,
                                        int nStartFrequency, int nEndFrequency);

/* Stops playback, closes the device and releases the signal buffer, leaving the engine
 * idle. Returns 0; does nothing on an idle engine. Returns once the device is closed,
 * within milliseconds also while the engine waits to reopen a lost device.
 * Called from a second thread while a start call runs (a command-line tool answering
 * Ctrl-C, say), it voids that call: the start call gives up waiting for the device
 * within about 10 ms and returns -1 without a warning, leaving the engine idle. */
KALVREN_API int PlayStop(void);

/* Number of samples (all channels counted) of a signal of nSeconds at nRateIndex with
 * nChannelCount channels (0 counts as 2): the last count the progress callback reports.
 * nBitsPerSample is not used. On an invalid nRateIndex returns -1 and leaves the engine
 * engaged (PlayStop clears it), without a warning. */
KALVREN_API int GetProgressRang(int nSeconds, int nRateIndex, int nBitsPerSample,
                                int nChannelCount);

/* Installs the handler that shows the engine's warnings; null restores the default,
 * which writes the message and a line feed to stderr. Call it before any start call,
 * from the thread that makes the start calls. */
KALVREN_API void fnKalvrenSetWarningHandler(KalvrenWarningFn pfnHandler);

/* Output states that fnKalvrenGetOutputState reports. */
#define KALVREN_OUTPUT_IDLE 0    /* no signal is playing */
#define KALVREN_OUTPUT_PLAYING 1 /* the signal is reaching the output device */
#define KALVREN_OUTPUT_WAITING                                  \
    2 /* the device was lost (the sound server went away, the   \
         card was unplugged): a looping signal waits, without   \
         sound, for the engine to open it again (it tries every \
         0.5 to 1 s and plays on where it stopped) */

/* Whether the current signal is reaching the output device: one of the KALVREN_OUTPUT_
 * codes above. An engine left engaged by a failed start call is idle: nothing plays. A
 * signal that does not loop ends when its device is lost, so it is never reported as
 * waiting for long. Any thread may call it at any time; it does not block on the device. */
KALVREN_API int fnKalvrenGetOutputState(void);

/*
 * Chooses the output that later start calls open; the signal playing now, and its
 * reopens after a lost output, keep the output they started on. pszName is:
 *  - null or empty: the default again (KALVREN_ALSA_DEVICE when set, else ALSA
 *    "default");
 *  - the name of an ALSA PCM, as `aplay -L` lists them ("default", "pulse",
 *    "hw:CARD=PCH,DEV=0"), opened as ALSA names it;
 *  - any other name: a sink of the sound server (PulseAudio, or PipeWire's PulseAudio
 *    service) by its name ("alsa_output.usb-0d8c_USB_Sound-00.analog-stereo"), played
 *    to through ALSA's pulse plugin, so that a lost server is recovered as any output.
 *    A name that is both (a sink called "pulse") is the ALSA PCM.
 * An output that does not exist fails the start call as any open failure does.
 * Returns 0, or -1 with the choice unchanged and the reason in kalvren_last_error for a
 * name that could turn the output into something else than a sound output: longer than
 * 255 bytes or with a control character; with ALSA arguments (a colon) unless it is one
 * of ALSA's card PCMs (hw, plughw, sysdefault, front, surround.., iec958, hdmi, dmix,
 * dsnoop, default, usbstream) with plain arguments (letters, digits and _ . , = -); or a
 * plain name that ALSA's configuration defines with a type that writes files, reaches
 * other programs or loads code (file, tee, shm, ladspa, meter). The environment
 * variable KALVREN_ALSA_DEVICE is the user's own and is not checked. Any thread may call
 * it at any time; the name is copied.
 */
KALVREN_API int fnKalvrenSetOutputDevice(const char* pszName);

#ifdef __cplusplus
}

/* An empty class kept for the library's interface; nothing in the engine uses it. */
class KALVREN_API CKalvren {
  public:
    CKalvren();
    CKalvren& operator=(const CKalvren&);
};
#endif

#endif /* KALVREN_H */
