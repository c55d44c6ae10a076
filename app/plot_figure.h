// What a plot view draws, as plain values: one or more figures stacked over a shared
// legend. Each figure has its own axes and units; the view decisions
// (measure_figures.h) fill them from the analyses, plot_layout.h places their text and
// plot_paint.h draws them, on screen and into an exported picture alike.
#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

namespace plot {

enum class Scale { kLinear, kLog };

struct Axis {
    QString title;  // with its unit: "Level (dBFS)"
    double low = 0.0;
    double high = 1.0;
    Scale scale = Scale::kLinear;
    // kLog only: a frequency axis, labelled "20", "1k", "20k".
};

struct Series {
    QString name;  // unique within its view: what tests and the picture's summary find it by
    QColor colour;
    Qt::PenStyle dash = Qt::SolidLine;
    double width = 1.6;
    QList<QPointF> points;  // in the axes' units; a NaN y breaks the line
};

// Filled from the bottom of the plot up to `top`: a noise floor under a curve.
struct Shade {
    QColor colour;
    QList<QPointF> top;
};

// A stretch of the x axis hatched over the whole height: data there is not to be trusted.
struct Hatch {
    double low = 0.0;
    double high = 0.0;
    QColor colour;
};

// A vertical line at `x` with its label written beside it inside the plot.
struct Marker {
    double x = 0.0;
    QString label;
    QColor colour;
    Qt::PenStyle dash = Qt::DashLine;
};

// A colour map over the figure's axes: values[row * x.size() + column] at (x[column],
// y[row]); x and y evenly spaced in their axes' scales. NaN draws nothing.
struct ColourMap {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<float> values;
    Axis scale;  // the colour bar's title and range
};

struct Figure {
    Axis x;
    Axis y;
    std::vector<Shade> shades;
    std::vector<Hatch> hatches;
    std::optional<ColourMap> map;
    std::vector<Series> series;
    std::vector<Marker> markers;
    QString note;   // a line above the plot, wrapped: "The sweep played at −18 dBFS."
    QString empty;  // said across the plot when it has nothing to draw
};

struct LegendEntry {
    enum class Kind { kLine, kShade, kHatch };
    QString text;
    QColor colour;
    Qt::PenStyle dash = Qt::SolidLine;
    Kind kind = Kind::kLine;
};

struct View {
    std::vector<Figure> figures;  // top to bottom, sharing the width
    std::vector<LegendEntry> legend;
    // What the view shows in words, for a screen reader: its verdicts and range.
    QString summary;
};

}  // namespace plot
