// Draws a plot view with QPainter from its layout (plot_layout.h): the widget's
// paintEvent and the exported picture draw alike.
#pragma once

#include <QRectF>

#include "plot_figure.h"
#include "plot_layout.h"

class QPainter;

namespace plot {

// Draws `view` into `area` of the painter's device with `fonts`.
void PaintView(QPainter& painter, const View& view, const QRectF& area, const Fonts& fonts);

}  // namespace plot
