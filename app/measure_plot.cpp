/*
 * Shows measurement curves in a Qt chart with one logarithmic frequency axis and three value axes:
 * level on the left, phase and distortion on the right. The constructor builds the axes once and
 * they stay for the widget's life, while SetCurves throws away the old series and makes new ones,
 * attaching each to the axis of its quantity. The right-hand axes are shown just while a curve
 * needs them. Colour tells the speaker, and line style the quantity or an earlier measurement.
 */
#include "measure_plot.h"

#include <QChart>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPen>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// The skin's accent for the left speaker, a warm contrast for the right one, both plain
// to tell apart for the common colour-vision deficiencies.
const QColor kLeftColor(14, 122, 132);
const QColor kRightColor(204, 85, 0);
const QColor kGrid(222, 226, 228);
const QColor kMinorGrid(238, 240, 241);
const QColor kInk(36, 47, 54);

QPen CurvePen(const measure_view::Curve& curve) {
    QColor colour = curve.channel == measure::Channel::kLeft ? kLeftColor : kRightColor;
    if (curve.earlier)
        colour.setAlphaF(0.55);
    QPen pen(colour, curve.quantity == measure_view::Quantity::kMagnitude ? 2.0 : 1.3);
    // A cosmetic pen keeps its width in pixels whatever scaling the painter applies.
    pen.setCosmetic(true);
    // The order decides: an earlier curve is dashed whatever its quantity, so its phase and
    // distortion are not told apart by style. A current magnitude curve matches no branch and
    // stays solid.
    if (curve.earlier)
        pen.setStyle(Qt::DashLine);
    else if (curve.quantity == measure_view::Quantity::kPhase)
        pen.setStyle(Qt::DotLine);
    else if (curve.quantity == measure_view::Quantity::kDistortion)
        pen.setStyle(curve.harmonic == 2 ? Qt::DashDotLine : Qt::DashDotDotLine);
    return pen;
}

void StyleAxis(QAbstractAxis* axis) {
    axis->setLabelsColor(kInk);
    axis->setGridLineColor(kGrid);
    axis->setMinorGridLineColor(kMinorGrid);
    axis->setLinePenColor(QColor(128, 128, 128));
    QFont font = axis->labelsFont();
    font.setPixelSize(11);
    axis->setLabelsFont(font);
    font.setPixelSize(12);
    axis->setTitleFont(font);
    axis->setTitleBrush(kInk);
}

// The axis is created without a parent, so the caller must hand it to a chart with addAxis, which
// takes ownership.
QValueAxis* MakeValueAxis(const QString& title, double low, double high, double step) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setRange(low, high);
    // Ticks are placed at multiples of `step` counted from 0, not at even divisions of the range,
    // so labels stay round when SetCurves changes the limits.
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0.0);
    axis->setTickInterval(step);
    axis->setLabelFormat(QStringLiteral("%g"));
    StyleAxis(axis);
    return axis;
}

}  // namespace

TMeasurePlot::TMeasurePlot(QWidget* parent) : QChartView(parent) {
    setObjectName(QStringLiteral("MeasurePlot"));
    setAccessibleName(tr("Frequency response plot"));
    setRenderHint(QPainter::Antialiasing);
    auto* chart = new QChart;
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setLabelColor(kInk);
    setChart(chart);

    frequency_ = new QLogValueAxis;
    frequency_->setBase(10.0);
    frequency_->setRange(measure_view::kPlotLowHz, measure_view::kPlotHighHz);
    // Minor lines at 2..9 of each decade; labels at the decades.
    frequency_->setMinorTickCount(8);
    frequency_->setLabelFormat(QStringLiteral("%g"));
    frequency_->setTitleText(tr("Frequency (Hz)"));
    StyleAxis(frequency_);
    chart->addAxis(frequency_, Qt::AlignBottom);

    db_ = MakeValueAxis(tr("Level (dB)"), -36.0, 0.0, 6.0);
    chart->addAxis(db_, Qt::AlignLeft);
    phase_ = MakeValueAxis(tr("Phase (°)"), -180.0, 180.0, 90.0);
    // Grid lines come from the level axis alone; a second set with other spacing would cross it.
    phase_->setGridLineVisible(false);
    chart->addAxis(phase_, Qt::AlignRight);
    percent_ = MakeValueAxis(tr("Distortion (%)"), 0.0, 1.0, 0.5);
    percent_->setGridLineVisible(false);
    chart->addAxis(percent_, Qt::AlignRight);
    phase_->setVisible(false);
    percent_->setVisible(false);
}

QValueAxis* TMeasurePlot::AxisFor(measure_view::Quantity quantity) const {
    switch (quantity) {
        case measure_view::Quantity::kMagnitude:
            return db_;
        case measure_view::Quantity::kPhase:
            return phase_;
        case measure_view::Quantity::kDistortion:
            return percent_;
    }
    return db_;
}

// Replaces the whole content. removeAllSeries deletes the old series, so a pointer got from Series
// before this call must not be used after it.
void TMeasurePlot::SetCurves(const std::vector<measure_view::Curve>& curves) {
    QChart* c = chart();
    c->removeAllSeries();
    bool phase = false, distortion = false;
    double mostPercent = 0.0;
    for (const measure_view::Curve& curve : curves) {
        auto* series = new QLineSeries;
        series->setName(curve.name);
        series->setPen(CurvePen(curve));
        series->replace(curve.points);
        // The series has to be in the chart first: attaching an axis needs a common chart, and the
        // legend has no markers for it until then.
        c->addSeries(series);
        series->attachAxis(frequency_);
        series->attachAxis(AxisFor(curve.quantity));
        for (QLegendMarker* marker : c->legend()->markers(series)) {
            // A curve with an empty legend text is still drawn but gets no legend entry.
            marker->setVisible(!curve.legend.isEmpty());
            marker->setLabel(curve.legend);
        }
        phase = phase || curve.quantity == measure_view::Quantity::kPhase;
        if (curve.quantity == measure_view::Quantity::kDistortion) {
            distortion = true;
            for (const QPointF& p : curve.points)
                mostPercent = std::max(mostPercent, p.y());
        }
    }
    const measure_view::DbRange range = measure_view::MagnitudeRange(curves);
    db_->setRange(range.low, range.high);
    phase_->setVisible(phase);
    percent_->setVisible(distortion);
    if (distortion) {
        // Whole steps of a 1-2-5 series, so that the labels stay short.
        const double top = std::max(mostPercent, 0.1);
        // `top` is at least 0.1, so the logarithm is defined. A top of 3 has decade 1 and step 1,
        // ending at 3; a top of 7 has step 2 and ends at 8; 0.15 has step 0.05 and ends at 0.15.
        const double decade = std::pow(10.0, std::floor(std::log10(top)));
        const double step = top / decade <= 2   ? decade * 0.5
                            : top / decade <= 5 ? decade
                                                : decade * 2;
        percent_->setRange(0.0, std::ceil(top / step) * step);
        percent_->setTickInterval(step);
    }
}

// Looks up by the curve's name, not its legend text, and returns the first match. The result is
// null when no series has the name.
QLineSeries* TMeasurePlot::Series(const QString& name) const {
    for (QAbstractSeries* series : chart()->series()) {
        if (series->name() == name)
            return qobject_cast<QLineSeries*>(series);
    }
    return nullptr;
}
