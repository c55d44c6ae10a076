// Where a view's text goes: every tick label, axis title, note and legend entry gets a
// rectangle measured with the font it is drawn in on the device it is drawn on, and the
// plot area is what is left. Labels are never elided: an axis that has too little room
// gets fewer labelled ticks, a legend entry too long for a row wraps onto more lines.
// Painting (plot_paint.h) and the tests read the same layout.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

#include <vector>

#include "plot_axis.h"
#include "plot_figure.h"

class QPaintDevice;

namespace plot {

struct Label {
    QString text;
    QRectF rect;            // on the device, in its logical units
    bool vertical = false;  // drawn turned a quarter left, reading upwards: rect is tall
    int flags = 0;          // Qt::Alignment | Qt::TextWordWrap as drawn
};

struct FigureLayout {
    QRectF plot;                       // the data's area
    std::vector<Tick> xTicks, yTicks;  // every grid line, labelled or not
    std::vector<Label> xLabels, yLabels;
    Label xTitle, yTitle, note;
    QRectF bar;  // the colour bar, empty without a map
    std::vector<Tick> barTicks;
    std::vector<Label> barLabels;
    Label barTitle;
    std::vector<Label> markerLabels;  // in the figure's markers' order
};

struct LegendPlace {
    QRectF swatch;
    Label text;
};

struct ViewLayout {
    std::vector<FigureLayout> figures;
    std::vector<LegendPlace> legend;
};

// The fonts a view is drawn with: tick labels and legend, titles and notes.
struct Fonts {
    QFont text;
    QFont title;
};
Fonts PlotFonts(const QFont& base);

// Lays `view` out in `area` of `device` (whose metrics the text is measured with).
ViewLayout LayOut(const View& view, const QRectF& area, const Fonts& fonts,
                  const QPaintDevice* device);

// Where a value lands across `axis` mapped onto [from, to] (device units), and back.
double ToDevice(const Axis& axis, double value, double from, double to);

}  // namespace plot
