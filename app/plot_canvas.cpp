/*
 * Holds one plot view and paints it over the whole widget; SetView replaces the view and schedules
 * the repaint, while layout and painting are left to the plot functions.
 */
#include "plot_canvas.h"

#include <QPainter>

#include "plot_paint.h"

TPlotCanvas::TPlotCanvas(QWidget* parent, const QString& accessibleName) : QWidget(parent) {
    setAccessibleName(accessibleName);
    // Qt no longer clears the background first, so paintEvent must fill the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TPlotCanvas::SetView(plot::View view) {
    view_ = std::move(view);
    if (accessibleDescription() != view_.summary)
        setAccessibleDescription(view_.summary);
    update();
}

const plot::Series* TPlotCanvas::Series(const QString& name) const {
    for (const plot::Figure& figure : view_.figures) {
        for (const plot::Series& series : figure.series) {
            // The pointer reaches into view_, so it must not be kept past the next SetView.
            if (series.name == name)
                return &series;
        }
    }
    return nullptr;
}

plot::Fonts TPlotCanvas::Fonts() const {
    return plot::PlotFonts(font());
}

plot::ViewLayout TPlotCanvas::Layout() const {
    // Takes the same rectangle and fonts as paintEvent; change them together.
    return plot::LayOut(view_, QRectF(rect()), Fonts(), this);
}

QSize TPlotCanvas::minimumSizeHint() const {
    return QSize(320, 200);
}

void TPlotCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    plot::PaintView(p, view_, QRectF(rect()), Fonts());
}
