/*
 * Checks a measurement's settings and turns them into the stereo buffer that is played.
 * CheckSettings comes first, since BuildLayout and LayStimulus do no range checks of their own.
 * BuildLayout converts seconds to frames and fixes each sweep's offset; LayStimulus then copies
 * one mono sweep to those offsets. Every duration is rounded to frames by the same helper, so
 * offsets and total agree.
 */
#include "stimulus.h"

#include <charconv>
#include <cmath>

#include "numbers.h"

namespace measure {
namespace {

// Rounds to the nearest frame, halves away from zero: 0.25 s at 22050 Hz is 5512.5 and gives 5513.
int64_t Frames(double seconds, uint32_t rate) {
    return static_cast<int64_t>(std::llround(seconds * rate));
}

std::string Number(double value) {
    return formats::Exact(value);
}

}  // namespace

const char* ChannelName(Channel channel) {
    return channel == Channel::kLeft ? "left" : "right";
}

const char* ChannelChoiceName(ChannelChoice choice) {
    switch (choice) {
        case ChannelChoice::kLeft:
            return "left";
        case ChannelChoice::kRight:
            return "right";
        case ChannelChoice::kBoth:
            break;
    }
    return "both";
}

std::string CheckSettings(const Settings& s) {
    // Below 8 kHz there is too little band for a speaker check; above 384 kHz nothing
    // captures.
    if (s.rate < 8000 || s.rate > 384000)
        return "the rate must be between 8000 and 384000 Hz";
    // The floating-point tests here are written as negated acceptances because a comparison with
    // NaN is false: a NaN setting is refused, where the plain opposite test would let it through.
    if (!(s.startHz >= 1.0))
        return "the sweep must start at 1 Hz or above";
    if (!(s.endHz < 0.5 * s.rate))
        return "the sweep must end below half the rate (" + Number(0.5 * s.rate) + " Hz)";
    // One octave at least: the harmonic responses sit T·ln(k)/ln(f1/f0) ahead of the
    // linear one, all on top of it when the band is narrow.
    if (!(s.endHz >= 2.0 * s.startHz))
        return "the sweep must span an octave at least";
    if (!(s.seconds >= kMinSeconds && s.seconds <= kMaxSeconds))
        return "the sweep must last between " + Number(kMinSeconds) + " and " +
               Number(kMaxSeconds) + " s";
    // Minus infinity passes the first test, so isfinite is what refuses it.
    if (!(s.levelDb <= 0.0) || !std::isfinite(s.levelDb))
        return "the level must be 0 dBFS or below";
    if (s.smoothing < kMinSmoothing || s.smoothing > kMaxSmoothing)
        return "the smoothing must be 1/1 to 1/48 octave";
    if (!(s.gateMs == 0.0 || (s.gateMs >= kMinGateMs && s.gateMs <= kMaxGateMs)))
        return "the gate must be between " + Number(kMinGateMs) + " and " + Number(kMaxGateMs) +
               " ms";
    return {};
}

bool ParseSmoothing(std::string_view text, int* n, std::string* error) {
    std::string_view digits = text;
    if (digits.substr(0, 2) == "1/")
        digits.remove_prefix(2);
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Requiring the parse to end at the last character refuses "6x", and the empty test catches
    // "1/" with nothing after it. `*n` is written only on success.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        value < kMinSmoothing || value > kMaxSmoothing) {
        *error =
            "the smoothing must be 1/1 to 1/48 octave (as 1/N), not \"" + std::string(text) + "\"";
        return false;
    }
    *n = value;
    return true;
}

int64_t SweepFrames(const Settings& settings) {
    return Frames(settings.seconds, settings.rate);
}

StimulusLayout BuildLayout(const Settings& settings) {
    StimulusLayout layout;
    layout.sweepFrames = SweepFrames(settings);
    layout.gapFrames = Frames(kGapSeconds, settings.rate);
    // `at` is the next free frame. With the defaults the left sweep starts at 12000 and ends at
    // 300000, the 48000-frame gap puts the right one at 348000, and the tail brings the total to
    // 684000.
    int64_t at = Frames(kLeadInSeconds, settings.rate);
    auto place = [&](Channel channel) {
        // The gap goes only between sweeps, so a single channel starts right after the lead-in.
        if (!layout.sweeps.empty())
            at += layout.gapFrames;
        layout.sweeps.push_back({channel, at});
        at += layout.sweepFrames;
    };
    if (settings.channels != ChannelChoice::kRight)
        place(Channel::kLeft);
    if (settings.channels != ChannelChoice::kLeft)
        place(Channel::kRight);
    layout.totalFrames = at + Frames(kTailSeconds, settings.rate);
    return layout;
}

std::vector<float> LayStimulus(std::span<const float> sweep, const StimulusLayout& layout) {
    // A sweep longer than the layout expects would run into the gap or past the buffer.
    if (static_cast<int64_t>(sweep.size()) != layout.sweepFrames)
        return {};
    std::vector<float> stimulus(static_cast<size_t>(2 * layout.totalFrames), 0.0f);
    for (const SweepPlacement& placed : layout.sweeps) {
        const size_t channel = placed.channel == Channel::kLeft ? 0 : 1;
        // Offsets count frames and the buffer holds two floats a frame, hence the doubling here
        // and the step of 2 below; the other channel stays silent.
        float* frame = stimulus.data() + 2 * placed.offset;
        for (float sample : sweep) {
            frame[channel] = sample;
            frame += 2;
        }
    }
    return stimulus;
}

}  // namespace measure
