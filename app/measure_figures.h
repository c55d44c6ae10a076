// What each of the measurement window's views draws, as plain decisions from the
// analyses: one quantity a view, with its own axes and units.
//   Response    magnitude in dBFS (the sweep's level added back), the noise floor shaded
//               under each curve, the bands too close to it hatched;
//   Phase       unwrapped, the direct sound's delay removed, over the reliable bands only;
//               or the group delay in ms;
//   Impulse     the impulse response and its energy-time curve against ms, left and right
//               on one time axis, the direct sound, the strongest arrival and the gate
//               marked;
//   Distortion  H2, H3 and their sum against the fundamental, in dB or %;
//   Decay       the cumulative spectral decay of one speaker as a colour map.
// The measurement shown comes first, then each overlay: each takes its own colour
// (plot_colours.h) and each speaker its own dash.
#pragma once

#include <QString>
#include <QStringList>

#include <span>
#include <vector>

#include "analysis.h"
#include "decay_map.h"
#include "plot_figure.h"
#include "stimulus.h"

namespace measure_figures {

// The frequency axes' band, Hz: the audible band, whatever the sweep covered.
inline constexpr double kLowHz = 20.0;
inline constexpr double kHighHz = 20000.0;

// One measurement as the views draw it.
struct Measured {
    measure::Analysis analysis;
    measure::Settings settings;
    // Empty for the measurement shown; an overlay's name in its legend entries:
    // "14/03/2025 09:26 · room".
    QString name;
    QString directory;  // its folder
    // Per heard channel, in the analysis's order: computed off the interface thread.
    std::vector<decay::Map> decay;
};

// `analysis` with its decay maps computed (tens of transforms a speaker: call it off the
// interface thread).
Measured MakeMeasured(measure::Analysis analysis, const measure::Settings& settings,
                      const QString& name, const QString& directory);

enum class PhaseMode { kPhase, kGroupDelay };
enum class DistortionUnit { kDb, kPercent };

plot::View ResponseView(std::span<const Measured> shown);
plot::View PhaseView(std::span<const Measured> shown, PhaseMode mode);
// Of the first measurement alone: overlays' arrivals share no time axis with it.
plot::View ImpulseView(std::span<const Measured> shown);
plot::View DistortionView(std::span<const Measured> shown, DistortionUnit unit);
plot::View DecayView(std::span<const Measured> shown, measure::Channel channel);

// A series's name in every view: "Left", "Right H2", "Left · 14/03/2025 09:26 · room".
QString SeriesName(measure::Channel channel, const QString& what, const QString& measurement);

// Phase in degrees made continuous: each step of more than 180° between neighbours is
// taken as a wrap. Shifted by whole turns so that the value nearest 1 kHz lies within
// ±180°, where a speaker's phase sits in its pass band.
std::vector<double> Unwrap(const std::vector<double>& frequency, const std::vector<double>& deg);
// -dφ/df in ms from an unwrapped phase in degrees, by central differences.
std::vector<double> GroupDelayMs(const std::vector<double>& frequency,
                                 const std::vector<double>& unwrappedDeg);
// The envelope of an impulse response in dB against its strongest sample: the largest
// |h| within ±`halfWidth` samples of each one, so the curve follows the energy's arrivals
// and not each swing of the wave.
std::vector<double> EnergyTimeDb(const std::vector<float>& impulse, int halfWidth);

// The lines a screen reader gets for the plots: the verdict lines, the range the
// response is reliable over, the gate.
QString Summary(const QStringList& verdictLines, std::span<const Measured> shown);

}  // namespace measure_figures
