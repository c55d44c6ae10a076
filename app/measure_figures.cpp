/*
 * Turns finished measurement analyses into plot::View values: series, shades, markers, axes,
 * legend entries and notes, with no drawing done here. A view builder walks the heard channels,
 * converts their arrays with the helpers (Unwrap, GroupDelayMs, EnergyTimeDb), cuts frequency
 * curves to the axis band with InBand, gathers their extent and sizes the y axis from it with
 * RangeOf. NaN is the shared sign for "no value": the helpers write it, Extent skips it, and the
 * line breaks there. Position in `shown` matters: index 0 is the main measurement, and the index
 * picks the colour. MakeMeasured has to run first, as DecayView reads the maps it stores.
 */
#include "measure_figures.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "plot_axis.h"
#include "plot_colours.h"

namespace measure_figures {

namespace {

using measure::Channel;
using measure::ChannelResult;

// For legend entries that belong to no single measurement: the speaker dashes, the noise floor and
// the hatching.
const QColor kNeutral(90, 96, 100);

QString Side(Channel channel) {
    return channel == Channel::kLeft ? QStringLiteral("Left") : QStringLiteral("Right");
}

plot::Axis FrequencyAxis() {
    return {QStringLiteral("Frequency (Hz)"), kLowHz, kHighHz, plot::Scale::kLog};
}

// Takes the colour by value, so the caller's own stays opaque for the curve and its legend entry.
QColor Faded(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// The direct sound's index in the impulse response; an analysis that has not placed it
// (index 0, which lies a whole pre-window ahead of any arrival) gives the strongest.
int64_t Direct(const ChannelResult& channel) {
    return channel.impulseDirect > 0 ? channel.impulseDirect : channel.impulsePeak;
}

// Both ends of a band count as inside it, so a point exactly on an edge is blanked in PhaseView.
bool Unreliable(const ChannelResult& channel, double hz) {
    for (const auto& [low, high] : channel.unreliableBands) {
        if (hz >= low && hz <= high)
            return true;
    }
    return false;
}

// (f, value) inside the band; NaN values kept, to break the line where they stand.
QList<QPointF> InBand(const std::vector<double>& frequency, const std::vector<double>& value) {
    QList<QPointF> points;
    // The shorter array sets the count, so a missing tail is left out instead of read past the
    // end.
    const size_t n = std::min(frequency.size(), value.size());
    points.reserve(static_cast<qsizetype>(n));
    for (size_t i = 0; i < n; ++i) {
        // A NaN frequency fails both comparisons and drops the point, whereas a NaN or infinite
        // value keeps its point as NaN.
        if (frequency[i] >= kLowHz && frequency[i] <= kHighHz)
            points.append(QPointF(frequency[i], std::isfinite(value[i]) ? value[i] : NAN));
    }
    return points;
}

// Running minimum and maximum of the finite y values. It starts inverted (low above high), so the
// first finite point sets both ends, and an extent that never got one still reads as empty.
struct Extent {
    double low = INFINITY;
    double high = -INFINITY;
    void Add(const QList<QPointF>& points) {
        for (const QPointF& p : points) {
            if (std::isfinite(p.y())) {
                low = std::min(low, p.y());
                high = std::max(high, p.y());
            }
        }
    }
    bool Empty() const { return !(high >= low); }
};

// Whole `step`s around the extent with room above and below, at least `least` tall
// (grown downwards, or both ways when `centred`) and never deeper than `deepest` under
// its top.
plot::Range RangeOf(const Extent& e, double step, double least, double deepest, plot::Range none,
                    bool centred = false) {
    if (e.Empty())
        return none;
    // Depth is measured from the top: with values from -150 to -10 and `deepest` 120, low becomes
    // -130 and what lies beneath falls off the axis.
    const double low = std::max(e.low, e.high - deepest);
    plot::Range range = plot::Rounded(low - step / 2, e.high + step / 2, step);
    // Steps still lacking to reach `least`: a range 24 tall with step 6 and least 36 lacks 2, so
    // the bottom moves down by 12. The 1e-9 keeps a rounding error just over a whole number from
    // adding another step.
    const double missing = std::ceil((least - (range.high - range.low)) / step - 1e-9);
    if (missing > 0) {
        // An odd count puts the extra step below: of 3 missing steps, 1 goes above and 2 below.
        const double above = centred ? std::floor(missing / 2) : 0.0;
        range.high += above * step;
        range.low -= (missing - above) * step;
    }
    return range;
}

const QString kNothingYet = QStringLiteral(
    "No measurement yet: press Measure, or tick an earlier one "
    "to compare.");

// Shifts `deg` in place and returns the degrees taken off. The index is found in `frequency`, so a
// non-empty `deg` needs a value for every frequency.
double Recentred(std::vector<double>& deg, const std::vector<double>& frequency) {
    // The value nearest 1 kHz within ±180°, by whole turns.
    size_t at = 0;
    // Distance is measured in octaves, not Hz, so 500 and 2000 Hz are equally far from 1 kHz. On a
    // tie the earlier one stays. A 0 Hz entry is infinitely far and gives way to any positive
    // frequency.
    for (size_t i = 0; i < frequency.size(); ++i) {
        if (std::abs(std::log(frequency[i] / 1000.0)) < std::abs(std::log(frequency[at] / 1000.0)))
            at = i;
    }
    // Without a finite value at the reference point there is nothing to centre on, so the curve
    // keeps its level.
    if (deg.empty() || !std::isfinite(deg[at]))
        return 0.0;
    // 800° is 2.22 turns, which rounds to 2: 720° comes off every value and the reference lands at
    // 80°. Whole turns leave the phase itself, and the differences between neighbours, unchanged.
    const double turns = std::round(deg[at] / 360.0) * 360.0;
    for (double& v : deg)
        v -= turns;
    return turns;
}

// With overlays the colours name the measurements and the dashes the speakers, each said
// once in the legend: a line an entry for each of both would crowd out the plot.
void MeasurementLegend(plot::View& view, std::span<const Measured> shown) {
    // A single measurement keeps its entry per curve, as the views wrote them.
    if (shown.size() < 2)
        return;
    std::vector<plot::LegendEntry> lines;
    bool sides[2] = {false, false};
    // The per-curve line entries are dropped here and remembered just as which speakers occur,
    // told by their dash. That is why the views must give the entry the same dash as its series.
    for (const plot::LegendEntry& entry : view.legend) {
        if (entry.kind != plot::LegendEntry::Kind::kLine)
            lines.push_back(entry);  // the floor's and the hatching's, after the rest
        else
            sides[entry.dash == plot::SpeakerDash(Channel::kLeft) ? 0 : 1] = true;
    }
    view.legend.clear();
    for (const Channel side : {Channel::kLeft, Channel::kRight}) {
        if (sides[side == Channel::kLeft ? 0 : 1]) {
            view.legend.push_back({Side(side) + QStringLiteral(" speaker"), kNeutral,
                                   plot::SpeakerDash(side), plot::LegendEntry::Kind::kLine});
        }
    }
    // The index gives the same colour the views gave this measurement's curves, so both have to
    // count through `shown` in the same way, measurements without a heard channel included.
    for (size_t i = 0; i < shown.size(); ++i) {
        view.legend.push_back(
            {shown[i].name.isEmpty() ? QStringLiteral("This measurement") : shown[i].name,
             plot::MeasurementColour(static_cast<int>(i)), Qt::SolidLine,
             plot::LegendEntry::Kind::kLine});
    }
    view.legend.insert(view.legend.end(), lines.begin(), lines.end());
}

}  // namespace

QString SeriesName(Channel channel, const QString& what, const QString& measurement) {
    QString name = Side(channel);
    if (!what.isEmpty())
        name += QLatin1Char(' ') + what;
    if (!measurement.isEmpty())
        name += QStringLiteral(" · ") + measurement;
    return name;
}

// Keeps a running offset in whole turns and adds it to each raw value. The result has the length
// of `deg`, with NaN wherever the input is not finite.
std::vector<double> Unwrap(const std::vector<double>& frequency, const std::vector<double>& deg) {
    std::vector<double> out(deg.size(), NAN);
    double offset = 0.0, previous = NAN;
    for (size_t i = 0; i < deg.size(); ++i) {
        // A gap leaves `previous` at the last finite value, so the next step is judged across the
        // gap and the offset carries over it.
        if (!std::isfinite(deg[i]))
            continue;
        if (std::isfinite(previous)) {
            // From 170° to -170° the step is -340°, which rounds to -1 turn: the offset rises by
            // 360° and the output runs on from 170° to 190°. `previous` holds the raw value, not
            // the shifted one, because the offset already contains the earlier turns.
            const double step = deg[i] - previous;
            offset -= 360.0 * std::round(step / 360.0);
        }
        previous = deg[i];
        out[i] = deg[i] + offset;
    }
    Recentred(out, frequency);
    return out;
}

std::vector<double> GroupDelayMs(const std::vector<double>& frequency,
                                 const std::vector<double>& unwrappedDeg) {
    const size_t n = std::min(frequency.size(), unwrappedDeg.size());
    std::vector<double> out(n, NAN);
    for (size_t i = 0; i < n; ++i) {
        // The ends have one neighbour, so they use a one-sided difference. With a single point a
        // and b coincide, df is 0 and the value stays NaN.
        const size_t a = i == 0 ? 0 : i - 1;
        const size_t b = std::min(n - 1, i + 1);
        // A phase falling 36° over 100 Hz gives 36 / 100 / 360 * 1000 = 1 ms. Frequencies have to
        // rise, since a difference of zero or less yields NaN. A NaN phase blanks the delay of its
        // neighbours, as they are computed from it.
        const double df = frequency[b] - frequency[a];
        if (df > 0.0)
            out[i] = -(unwrappedDeg[b] - unwrappedDeg[a]) / df / 360.0 * 1000.0;
    }
    return out;
}

std::vector<double> EnergyTimeDb(const std::vector<float>& impulse, int halfWidth) {
    const size_t n = impulse.size();
    std::vector<double> out(n, NAN);
    double strongest = 0.0;
    for (const float v : impulse)
        strongest = std::max(strongest, static_cast<double>(std::abs(v)));
    // An empty or silent response has no reference level, so it returns NaN throughout instead of
    // dividing by zero.
    if (!(strongest > 0.0))
        return out;
    const size_t w = static_cast<size_t>(std::max(halfWidth, 0));
    for (size_t i = 0; i < n; ++i) {
        double most = 0.0;
        // The window is cut at both ends of the response. Testing i > w first keeps the unsigned
        // subtraction from wrapping round. The work grows with n times the window width.
        for (size_t j = i > w ? i - w : 0; j <= std::min(n - 1, i + w); ++j)
            most = std::max(most, static_cast<double>(std::abs(impulse[j])));
        // The strongest sample sits at 0 dB and half of it at about -6 dB. A window of pure zeros
        // has no logarithm and becomes NaN.
        out[i] = most > 0.0 ? 20.0 * std::log10(most / strongest) : NAN;
    }
    return out;
}

Measured MakeMeasured(measure::Analysis analysis, const measure::Settings& settings,
                      const QString& name, const QString& directory) {
    // The analysis is moved into `m` first, so the loop below must read m.analysis and not the
    // emptied parameter.
    Measured m{std::move(analysis), settings, name, directory, {}};
    // Adds one map per heard channel and none for the others. DecayView counts the channels by the
    // same rule to find its map, so the two loops have to change together.
    for (const ChannelResult& ch : m.analysis.channels) {
        if (ch.heard)
            m.decay.push_back(decay::CumulativeDecay(ch, settings.rate, settings.smoothing));
    }
    return m;
}

plot::View ResponseView(std::span<const Measured> shown) {
    plot::View view;
    plot::Figure f;
    f.x = FrequencyAxis();
    f.empty = kNothingYet;
    Extent curves, noise;
    bool anyNoise = false, anyHatch = false;
    for (size_t i = 0; i < shown.size(); ++i) {
        const Measured& m = shown[i];
        const QColor colour = plot::MeasurementColour(static_cast<int>(i));
        const double level = m.settings.levelDb;
        for (const ChannelResult& ch : m.analysis.channels) {
            if (!ch.heard)
                continue;
            // Works on a copy, because `shown` is shared, read-only data that the other views draw
            // from too. With a level of -12 dB, a response of 3 dB is drawn at -9 dBFS.
            std::vector<double> db = ch.smoothed.db;
            for (double& v : db)
                v += level;
            plot::Series s{SeriesName(ch.channel, {}, m.name), colour,
                           plot::SpeakerDash(ch.channel), i == 0 ? 1.8 : 1.4,
                           InBand(ch.smoothed.frequency, db)};
            curves.Add(s.points);
            // The legend entry copies the name and dash before the series is moved away on the
            // next line.
            view.legend.push_back({s.name, colour, s.dash, plot::LegendEntry::Kind::kLine});
            f.series.push_back(std::move(s));
            if (!ch.noise.db.empty()) {
                std::vector<double> floor = ch.noise.db;
                for (double& v : floor)
                    v += level;
                plot::Shade shade{Faded(colour, 0.14), InBand(ch.noise.frequency, floor)};
                noise.Add(shade.top);
                f.shades.push_back(std::move(shade));
                anyNoise = true;
            }
            // Hatches take the measurement's colour, so those of an overlay can be told from the
            // main one's.
            for (const auto& [low, high] : ch.unreliableBands) {
                f.hatches.push_back({low, high, Faded(colour, 0.55)});
                anyHatch = true;
            }
        }
    }
    // Noise can pull the bottom of the axis down but not raise its top, which follows the curves
    // alone.
    Extent all = curves;
    if (!noise.Empty())
        all.low = std::min(all.low, noise.low);
    // The floor shows, but a −150 dB one does not squeeze the response into a line.
    const plot::Range y = RangeOf(all, 6.0, 36.0, 120.0, {-60.0, 0.0});
    f.y = {QStringLiteral("Level (dBFS)"), y.low, y.high, plot::Scale::kLinear};
    if (anyNoise) {
        view.legend.push_back({QStringLiteral("Noise floor (shaded)"), Faded(kNeutral, 0.3),
                               Qt::SolidLine, plot::LegendEntry::Kind::kShade});
    }
    if (anyHatch) {
        view.legend.push_back({QStringLiteral("Hatched: under %1 dB above the noise, not reliable")
                                   .arg(measure::kReliableSnrDb),
                               kNeutral, Qt::SolidLine, plot::LegendEntry::Kind::kHatch});
    }
    // Must come after the last legend entry is added, since it rebuilds the whole list from what
    // is there.
    MeasurementLegend(view, shown);
    if (!shown.empty() && shown[0].analysis.gateMs && *shown[0].analysis.gateMs > 0) {
        // The lowest frequency is the one whose period fits the gate: a gate of 5 ms gives 1000 /
        // 5 = 200 Hz. Gates of zero are excluded above, so the division holds.
        const double gate = *shown[0].analysis.gateMs;
        f.note = QStringLiteral("Gated %1 ms after the direct sound: reliable above %2 Hz.")
                     .arg(gate, 0, 'f', 1)
                     .arg(std::round(1000.0 / gate));
    }
    view.figures.push_back(std::move(f));
    return view;
}

plot::View PhaseView(std::span<const Measured> shown, PhaseMode mode) {
    plot::View view;
    plot::Figure f;
    f.x = FrequencyAxis();
    f.empty = kNothingYet;
    Extent extent;
    for (size_t i = 0; i < shown.size(); ++i) {
        const Measured& m = shown[i];
        const QColor colour = plot::MeasurementColour(static_cast<int>(i));
        for (const ChannelResult& ch : m.analysis.channels) {
            // The sample rate is a divisor below, so a measurement with rate 0 draws no curve.
            if (!ch.heard || m.settings.rate == 0)
                continue;
            const std::vector<double>& hz = ch.smoothed.frequency;
            std::vector<double> value = Unwrap(hz, ch.smoothed.phaseDeg);
            // The spectrum's time zero is the strongest arrival; the direct sound comes
            // `ahead` seconds before it, and its delay is what is taken out.
            const double ahead = static_cast<double>(ch.impulsePeak - Direct(ch)) / m.settings.rate;
            // A delay of t seconds turns the phase by 360 * f * t degrees. With the peak 48
            // samples after the direct sound at 48000 Hz, `ahead` is 1 ms and the value at 1 kHz
            // drops by 360°.
            for (size_t k = 0; k < value.size() && k < hz.size(); ++k)
                value[k] -= 360.0 * hz[k] * ahead;
            // Taking out the delay may have moved the 1 kHz value by many turns, so the curve is
            // centred again.
            Recentred(value, hz);
            if (mode == PhaseMode::kGroupDelay)
                value = GroupDelayMs(hz, value);
            // Blanking comes last: NaN put in before GroupDelayMs would also wipe out the reliable
            // points beside each band, and put in before Unwrap it would make the unwrapping jump
            // across the band.
            for (size_t k = 0; k < value.size() && k < hz.size(); ++k) {
                if (Unreliable(ch, hz[k]))
                    value[k] = NAN;
            }
            plot::Series s{SeriesName(ch.channel,
                                      mode == PhaseMode::kPhase ? QStringLiteral("phase")
                                                                : QStringLiteral("group delay"),
                                      m.name),
                           colour, plot::SpeakerDash(ch.channel), i == 0 ? 1.6 : 1.3,
                           InBand(hz, value)};
            extent.Add(s.points);
            view.legend.push_back({s.name, colour, s.dash, plot::LegendEntry::Kind::kLine});
            f.series.push_back(std::move(s));
        }
    }
    MeasurementLegend(view, shown);
    if (mode == PhaseMode::kPhase) {
        // The axis is at least one full turn tall, grown both ways to keep the curve in the
        // middle, and holds at most 7200° (20 turns) of data below its top.
        const plot::Range y = RangeOf(extent, 90.0, 360.0, 7200.0, {-180.0, 180.0}, true);
        f.y = {QStringLiteral("Phase (°)"), y.low, y.high, plot::Scale::kLinear};
        f.note =
            QStringLiteral("Unwrapped, the direct sound's delay taken out; reliable bands only.");
    } else {
        // The low end's group delay runs to hundreds of ms in a room: the axis holds the
        // speaker's own few.
        Extent clamped = extent;
        // This limits the axis, not the series, which keeps its points outside the range. If all
        // values lie beyond one limit the extent comes out inverted, counts as empty and gives the
        // default of -2 to 10 ms.
        clamped.low = std::max(clamped.low, -10.0);
        clamped.high = std::min(clamped.high, 40.0);
        const plot::Range y = RangeOf(clamped, 1.0, 4.0, 50.0, {-2.0, 10.0});
        f.y = {QStringLiteral("Group delay (ms)"), y.low, y.high, plot::Scale::kLinear};
        f.note = QStringLiteral("After the direct sound's arrival; reliable bands only.");
    }
    view.figures.push_back(std::move(f));
    return view;
}

plot::View ImpulseView(std::span<const Measured> shown) {
    plot::View view;
    plot::Figure wave, energy;
    wave.empty = kNothingYet;
    energy.empty = kNothingYet;
    wave.y = {QStringLiteral("Amplitude"), -1.0, 1.0, plot::Scale::kLinear};
    double from = INFINITY, to = -INFINITY, strongest = 0.0;
    const Measured* m = shown.empty() ? nullptr : &shown[0];
    const double rate = m ? m->settings.rate : 0.0;
    std::vector<const ChannelResult*> heard;
    // Two passes over the channels are needed: this one finds the time window and the strongest
    // sample they share, and the drawing loop then scales every channel by them.
    if (m && rate > 0) {
        for (const ChannelResult& ch : m->analysis.channels) {
            if (!ch.heard || ch.impulse.empty())
                continue;
            heard.push_back(&ch);
            // The strongest sample is pinned to arrivalMs and the others are counted from it. At
            // 48000 Hz, a sample 48 places before a peak that arrives at 5 ms stands at 4 ms.
            const auto ms = [&](int64_t i) {
                return ch.arrivalMs + static_cast<double>(i - ch.impulsePeak) * 1000.0 / rate;
            };
            const double gate = m->analysis.gateMs.value_or(0.0);
            // The window opens 2 ms before the earliest direct sound and closes 20 ms after the
            // latest strongest arrival or gate end, so the markers set below fall inside it.
            from = std::min(from, ms(Direct(ch)) - 2.0);
            to = std::max(to, std::max(ms(ch.impulsePeak), ms(Direct(ch)) + gate) + 20.0);
            for (const float v : ch.impulse)
                strongest = std::max(strongest, static_cast<double>(std::abs(v)));
        }
    }
    // With nothing heard the limits are still infinite, so the empty axes get a plain 0 to 50 ms.
    if (heard.empty()) {
        from = 0.0;
        to = 50.0;
    }
    wave.x = {QStringLiteral("Time (ms)"), from, to, plot::Scale::kLinear};
    energy.x = wave.x;
    Extent levels;
    for (const ChannelResult* ch : heard) {
        // One measurement is drawn here, so the first two measurement colours are free to tell the
        // speakers apart.
        const int index = ch->channel == Channel::kLeft ? 0 : 1;
        const QColor colour = plot::MeasurementColour(index);
        const auto ms = [&](int64_t i) {
            return ch->arrivalMs + static_cast<double>(i - ch->impulsePeak) * 1000.0 / rate;
        };
        // Half width of a quarter millisecond: 12 samples at 48000 Hz. At least 1, so that low
        // rates still get some smoothing.
        const std::vector<double> etc =
            EnergyTimeDb(ch->impulse, std::max(1, static_cast<int>(rate / 4000.0)));
        double own = 0.0;
        for (const float v : ch->impulse)
            own = std::max(own, static_cast<double>(std::abs(v)));
        // EnergyTimeDb puts each channel's own peak at 0 dB, which would hide a level difference.
        // A channel peaking at half the strongest is therefore lowered by about 6 dB, in step with
        // the common scale of the wave figure.
        const double relative = own > 0 && strongest > 0 ? 20.0 * std::log10(own / strongest) : 0.0;
        QList<QPointF> a, e;
        for (size_t i = 0; i < ch->impulse.size(); ++i) {
            const double t = ms(static_cast<int64_t>(i));
            if (t < from || t > to)
                continue;
            a.append(QPointF(t, strongest > 0 ? ch->impulse[i] / strongest : 0.0));
            e.append(QPointF(t, etc[i] + relative));
        }
        levels.Add(e);
        const QString side = Side(ch->channel);
        wave.series.push_back({SeriesName(ch->channel, QStringLiteral("impulse"), {}), colour,
                               Qt::SolidLine, 1.2, a});
        energy.series.push_back({SeriesName(ch->channel, QStringLiteral("energy-time curve"), {}),
                                 colour, plot::SpeakerDash(ch->channel), 1.4, e});
        view.legend.push_back(
            {side, colour, plot::SpeakerDash(ch->channel), plot::LegendEntry::Kind::kLine});
        const double direct = ms(Direct(*ch));
        wave.markers.push_back(
            {direct, QStringLiteral("%1 direct sound %2 ms").arg(side).arg(direct, 0, 'f', 2),
             colour, Qt::DashLine});
        // When the direct sound is itself the strongest sample, its marker already stands there
        // and a second one would cover it.
        if (ch->impulsePeak != Direct(*ch)) {
            wave.markers.push_back(
                {ch->arrivalMs,
                 QStringLiteral("%1 strongest %2 ms").arg(side).arg(ch->arrivalMs, 0, 'f', 2),
                 colour, Qt::DotLine});
        }
        // `m` is not null in this loop, since `heard` is filled from it alone.
        if (m->analysis.gateMs && *m->analysis.gateMs > 0) {
            const double gate = direct + *m->analysis.gateMs;
            wave.markers.push_back(
                {gate,
                 QStringLiteral("%1 gate %2 ms").arg(side).arg(*m->analysis.gateMs, 0, 'f', 1),
                 colour, Qt::DashDotLine});
        }
    }
    // The same lines across the energy-time curve, their words said once above.
    for (const plot::Marker& marker : wave.markers)
        energy.markers.push_back({marker.x, {}, marker.colour, marker.dash});
    const plot::Range y = RangeOf(levels, 10.0, 40.0, 90.0, {-60.0, 0.0});
    // Keeps 0 dB, the strongest sample's level, on the axis even when the range found ends beneath
    // it.
    energy.y = {QStringLiteral("Envelope (dB)"), y.low, std::max(y.high, 0.0),
                plot::Scale::kLinear};
    if (m && m->analysis.rightMinusLeftMs) {
        wave.note = QStringLiteral("Right arrives %1 ms %2 left.")
                        .arg(std::abs(*m->analysis.rightMinusLeftMs), 0, 'f', 2)
                        .arg(*m->analysis.rightMinusLeftMs >= 0 ? QStringLiteral("after")
                                                                : QStringLiteral("before"));
    }
    view.figures.push_back(std::move(wave));
    view.figures.push_back(std::move(energy));
    return view;
}

plot::View DistortionView(std::span<const Measured> shown, DistortionUnit unit) {
    plot::View view;
    plot::Figure f;
    f.x = FrequencyAxis();
    f.empty = kNothingYet;
    Extent extent;
    const Measured* m = shown.empty() ? nullptr : &shown[0];
    if (m) {
        for (const ChannelResult& ch : m->analysis.channels) {
            if (!ch.heard)
                continue;
            const std::vector<double>& h2 = ch.distortion.percent[0];
            const std::vector<double>& h3 = ch.distortion.percent[1];
            // The harmonics add as powers, not as amplitudes: 0.3 % and 0.4 % give 0.5 %. A
            // harmonic that is NaN makes the sum NaN.
            std::vector<double> sum(std::min(h2.size(), h3.size()));
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] = std::hypot(h2[i], h3[i]);
            // The entries point at h2, h3 and `sum`, which outlive the table within this turn of
            // the loop. The legend spells out the sum, while the series name stays short.
            const struct {
                QString what, legend;
                const std::vector<double>* percent;
                int colour;
            } parts[] = {
                {QStringLiteral("H2"), QStringLiteral("H2"), &h2, 0},
                {QStringLiteral("H3"), QStringLiteral("H3"), &h3, 1},
                {QStringLiteral("H2 + H3"), QStringLiteral("H2 + H3 (the sum of the two)"), &sum,
                 2},
            };
            for (const auto& part : parts) {
                std::vector<double> value = *part.percent;
                // 1 % is -40 dB and 100 % is 0 dB. Zero, negative and NaN values fail the test and
                // become NaN, so the line breaks there.
                if (unit == DistortionUnit::kDb) {
                    for (double& v : value)
                        v = v > 0 ? 20.0 * std::log10(v / 100.0) : NAN;
                }
                const QColor colour = plot::MeasurementColour(part.colour);
                plot::Series s{SeriesName(ch.channel, part.what, {}), colour,
                               plot::SpeakerDash(ch.channel), 1.5,
                               InBand(ch.distortion.frequency, value)};
                extent.Add(s.points);
                view.legend.push_back({SeriesName(ch.channel, part.legend, {}), colour, s.dash,
                                       plot::LegendEntry::Kind::kLine});
                f.series.push_back(std::move(s));
            }
        }
    }
    if (unit == DistortionUnit::kDb) {
        Extent clamped = extent;
        clamped.high = std::min(clamped.high, 0.0);
        const plot::Range y = RangeOf(clamped, 10.0, 40.0, 100.0, {-80.0, 0.0});
        f.y = {QStringLiteral("Level against the fundamental (dB)"), y.low, y.high,
               plot::Scale::kLinear};
    } else {
        // The floor of 0.1 % keeps the axis from collapsing to no height on near-zero distortion.
        // With no finite point the top is 1 %.
        const double top = extent.Empty() ? 1.0 : std::max(extent.high, 0.1);
        const double step = plot::LinearStep(0.0, top, 6);
        // Rounds up to whole steps from zero: a top of 0.9 with step 0.2 ends at 1.0. The 1e-9
        // keeps an exact multiple from gaining a step through rounding.
        f.y = {QStringLiteral("Distortion (%)"), 0.0, std::ceil(top / step - 1e-9) * step,
               plot::Scale::kLinear};
    }
    if (m) {
        f.note = QStringLiteral(
                     "The sweep played at %1 dBFS. H2 + H3 is the sum of those two "
                     "harmonics alone, not the total harmonic distortion.")
                     .arg(plot::TickLabel(m->settings.levelDb, 1.0));
    }
    view.figures.push_back(std::move(f));
    return view;
}

plot::View DecayView(std::span<const Measured> shown, Channel channel) {
    plot::View view;
    plot::Figure f;
    f.x = FrequencyAxis();
    f.y = {QStringLiteral("Time after the direct sound (ms)"), 0.0, decay::kDecayMs,
           plot::Scale::kLinear};
    // Set even when a map follows, and worded by cause: no measurement at all, or none for this
    // speaker.
    f.empty = shown.empty()
                  ? kNothingYet
                  : QStringLiteral("No decay for the %1 speaker.").arg(Side(channel).toLower());
    if (!shown.empty()) {
        const Measured& m = shown[0];
        // Position among the heard channels, not among all channels, because `decay` has entries
        // for the heard ones alone. If the left is unheard, the right speaker's map is at index 0.
        size_t index = 0;
        for (const ChannelResult& ch : m.analysis.channels) {
            if (!ch.heard)
                continue;
            // The bounds check covers a Measured whose maps were not computed. An empty map is
            // passed over too, which leaves the figure without map or note.
            if (ch.channel == channel && index < m.decay.size() && !m.decay[index].db.empty()) {
                const decay::Map& map = m.decay[index];
                std::vector<double> x(map.hz.begin(), map.hz.end());
                f.map = plot::ColourMap{
                    std::move(x),
                    map.ms,
                    map.db,
                    {QStringLiteral("Level (dB)"), -45.0, 0.0, plot::Scale::kLinear}};
                f.note = QStringLiteral("The %1 speaker's cumulative spectral decay.")
                             .arg(Side(channel).toLower());
            }
            // Has to advance for a heard channel of the other speaker as well, or the next one
            // would take the wrong map.
            ++index;
        }
    }
    view.figures.push_back(std::move(f));
    return view;
}

// Puts the caller's verdict lines first, then a line per heard channel of the first measurement.
// Overlays are not mentioned.
QString Summary(const QStringList& verdictLines, std::span<const Measured> shown) {
    QStringList lines = verdictLines;
    if (!shown.empty()) {
        for (const ChannelResult& ch : shown[0].analysis.channels) {
            if (!ch.heard)
                continue;
            QStringList bands;
            for (const auto& [low, high] : ch.unreliableBands)
                bands << QStringLiteral("%1 to %2 Hz")
                             .arg(plot::HertzLabel(low), plot::HertzLabel(high));
            lines
                << (bands.isEmpty()
                        ? QStringLiteral("%1: reliable over the whole band.").arg(Side(ch.channel))
                        : QStringLiteral("%1: not reliable from %2.")
                              .arg(Side(ch.channel), bands.join(QStringLiteral(", "))));
        }
        if (shown[0].analysis.gateMs)
            lines << QStringLiteral("Gated at %1 ms.").arg(*shown[0].analysis.gateMs, 0, 'f', 1);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace measure_figures
