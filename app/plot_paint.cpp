/*
 * Paints a view into the rectangles that LayOut computed. PaintView draws the figures and then the
 * legend, pairing layout entries with the view's by index. Within a figure the drawing order is
 * the stacking order: ground and grid, then the clipped data, then the frame, colour bar and text.
 * Curves and shades both go through Runs, which turns points into device polylines split at gaps;
 * DrawRun strokes them and DrawShade fills the area below.
 */
#include "plot_paint.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "plot_colours.h"

namespace plot {

namespace {

const QColor kInk(36, 47, 54);
const QColor kGrid(214, 219, 222);
const QColor kMinorGrid(236, 238, 240);
const QColor kFrame(128, 128, 128);

void DrawLabel(QPainter& p, const Label& label) {
    if (label.text.isEmpty())
        return;
    if (!label.vertical) {
        p.drawText(label.rect, label.flags, label.text);
        return;
    }
    // Turned about the rectangle's centre with width and height swapped: a rectangle 16 wide and
    // 120 tall becomes one from (-60, -8), 120 wide and 16 high, along which the text runs.
    p.save();
    p.translate(label.rect.center());
    p.rotate(-90);
    const QRectF turned(-label.rect.height() / 2, -label.rect.width() / 2, label.rect.height(),
                        label.rect.width());
    p.drawText(turned, label.flags, label.text);
    p.restore();
}

// Keeps a far-off value from making coordinates a painter cannot take.
double Clamped(double y, const QRectF& plot) {
    // One plot height beyond either edge is kept, so a plot from 100 to 300 allows -100 to 500. A
    // line to a far value still leaves the plot, and the clip in DrawFigure hides the rest.
    return std::clamp(y, plot.top() - plot.height(), plot.bottom() + plot.height());
}

// The unbroken runs of the line through `points` in device units, at most two points (the
// lowest and the highest) a device column: a curve of thousands of points draws as fast
// as one of hundreds, and looks the same.
std::vector<QPolygonF> Runs(const Figure& f, const QRectF& plot, const QList<QPointF>& points) {
    std::vector<QPolygonF> runs;
    bool open = false;
    // NAN means that no column is pending. It also compares unequal to every number, so the next
    // finite point opens a column.
    double column = NAN;
    QPointF low, high;
    const auto flush = [&] {
        if (std::isnan(column))
            return;
        if (!open)
            runs.emplace_back();
        open = true;
        // Written in order of x, so that the line does not double back within its column.
        const bool lowFirst = low.x() <= high.x();
        runs.back() << (lowFirst ? low : high);
        if (low != high)
            runs.back() << (lowFirst ? high : low);
        column = NAN;
    };
    for (const QPointF& point : points) {
        // A non-finite value is a gap: the pending column still goes to the old run, and the next
        // finite point starts a new one.
        if (!std::isfinite(point.y()) || !std::isfinite(point.x())) {
            flush();
            open = false;
            continue;
        }
        const QPointF at(ToDevice(f.x, point.x(), plot.left(), plot.right()),
                         Clamped(ToDevice(f.y, point.y(), plot.bottom(), plot.top()), plot));
        // Device x of 12.2, 12.5 and 12.9 share column 12; with y of 50, 80 and 40, only 80 and 40
        // are kept. Just consecutive points merge, so a line that returns to a column gets points
        // there again.
        const double here = std::floor(at.x());
        if (here != column) {
            flush();
            column = here;
            low = high = at;
        } else {
            // Device y grows downwards: the lowest value has the largest y.
            if (at.y() > low.y())
                low = at;
            if (at.y() < high.y())
                high = at;
        }
    }
    flush();
    return runs;
}

// Strokes a run a few dozen points at a time: Qt strokes a long polyline that crosses
// itself as one outline, which takes seconds; the dash pattern carries on across pieces.
void DrawRun(QPainter& p, QPen pen, const QPolygonF& run) {
    constexpr qsizetype kPiece = 32;
    double travelled = 0.0;
    // Neighbouring pieces share a point, without which the line would break between them: 70
    // points are drawn as 0 to 32, 32 to 64 and 64 to 69. A run of one point draws nothing.
    for (qsizetype from = 0; from + 1 < run.size(); from += kPiece) {
        const qsizetype count = std::min(kPiece + 1, run.size() - from);
        // Qt counts the dash offset in pen widths, so 100 units travelled with a pen 2 wide make
        // an offset of 50. Widths under 1 count as 1, which also avoids dividing by zero.
        pen.setDashOffset(travelled / std::max(pen.widthF(), 1.0));
        p.setPen(pen);
        p.drawPolyline(run.constData() + from, static_cast<int>(count));
        for (qsizetype i = from + 1; i < from + count; ++i)
            travelled += QLineF(run[i - 1], run[i]).length();
    }
}

void DrawShade(QPainter& p, const Figure& f, const QRectF& plot, const Shade& shade) {
    // Each unbroken stretch filled down to the plot's floor.
    for (QPolygonF run : Runs(f, plot, shade.top)) {
        if (run.size() < 2)
            continue;
        // The floor corners are added last end first, so that the outline goes round the area
        // instead of crossing itself.
        run << QPointF(run.back().x(), plot.bottom()) << QPointF(run.front().x(), plot.bottom());
        QPainterPath path;
        path.addPolygon(run);
        p.fillPath(path, shade.colour);
    }
}

void DrawMap(QPainter& p, const Figure& f, const QRectF& plot, const ColourMap& map) {
    const size_t w = map.x.size(), h = map.y.size();
    // Fewer than two places either way give no cell size, as w - 1 and h - 1 are divisors below.
    // `values` holds h rows of w, one after another.
    if (w < 2 || h < 2 || map.values.size() != w * h)
        return;
    QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32);
    const double span = map.scale.high - map.scale.low;
    for (size_t row = 0; row < h; ++row) {
        // The image's first line is the figure's top: the map's last row.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(h - 1 - row)));
        for (size_t column = 0; column < w; ++column) {
            const float v = map.values[row * w + column];
            // Non-finite values become transparent, so the white ground and the grid show through.
            line[column] =
                std::isfinite(v) ? MapColour((v - map.scale.low) / span).rgb() : qRgba(0, 0, 0, 0);
        }
    }
    // Each value's cell centred on its place.
    const double x0 = ToDevice(f.x, map.x.front(), plot.left(), plot.right());
    const double x1 = ToDevice(f.x, map.x.back(), plot.left(), plot.right());
    const double y0 = ToDevice(f.y, map.y.front(), plot.bottom(), plot.top());
    const double y1 = ToDevice(f.y, map.y.back(), plot.bottom(), plot.top());
    // The outer centres lie w - 1 cells apart and the image reaches half a cell past each: 11
    // columns centred from 0 to 100 give cells of 10 and an image from -5 to 105. Places in
    // between are not looked up but drawn evenly spaced.
    const double cellW = (x1 - x0) / static_cast<double>(w - 1);
    const double cellH = (y0 - y1) / static_cast<double>(h - 1);
    const QRectF target(x0 - cellW / 2, y1 - cellH / 2, x1 - x0 + cellW, y0 - y1 + cellH);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(target, image);
    p.restore();
}

void DrawBar(QPainter& p, const FigureLayout& l, const ColourMap& map) {
    // One strip per unit of height, but at least two, because steps - 1 is a divisor.
    const int steps = std::max(2, static_cast<int>(l.bar.height()));
    for (int i = 0; i < steps; ++i) {
        const double t = static_cast<double>(i) / (steps - 1);
        const double y = l.bar.bottom() - t * l.bar.height();
        // One unit taller than its step, so that it overlaps the strip below and leaves no seam.
        p.fillRect(QRectF(l.bar.left(), y - l.bar.height() / steps, l.bar.width(),
                          l.bar.height() / steps + 1),
                   MapColour(t));
    }
    p.setPen(kFrame);
    p.setBrush(Qt::NoBrush);
    p.drawRect(l.bar);
    p.setPen(kInk);
    for (const Tick& tick : l.barTicks) {
        const double y = ToDevice(map.scale, tick.value, l.bar.bottom(), l.bar.top());
        p.drawLine(QPointF(l.bar.right(), y), QPointF(l.bar.right() + 3, y));
    }
}

void DrawFigure(QPainter& p, const Figure& f, const FigureLayout& l, const Fonts& fonts) {
    const QRectF& plot = l.plot;
    p.fillRect(plot, Qt::white);
    // Grid: every tick, the labelled ones darker.
    for (const Tick& tick : l.xTicks) {
        const double x = ToDevice(f.x, tick.value, plot.left(), plot.right());
        // Width 0 is Qt's cosmetic pen, one pixel wide at any scale.
        p.setPen(QPen(tick.label.isEmpty() ? kMinorGrid : kGrid, 0));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    for (const Tick& tick : l.yTicks) {
        const double y = ToDevice(f.y, tick.value, plot.bottom(), plot.top());
        p.setPen(QPen(tick.label.isEmpty() ? kMinorGrid : kGrid, 0));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }

    p.save();
    // Clamped values and the map's outer half cells reach past the plot, so the clip must be set
    // before the data is drawn. The restore below lifts it for the frame and the text outside.
    p.setClipRect(plot);
    if (f.map)
        DrawMap(p, f, plot, *f.map);
    for (const Shade& shade : f.shades)
        DrawShade(p, f, plot, shade);
    for (const Hatch& hatch : f.hatches) {
        const double x0 = ToDevice(f.x, hatch.low, plot.left(), plot.right());
        const double x1 = ToDevice(f.x, hatch.high, plot.left(), plot.right());
        // Sorted, so the band comes out the same whichever end lies further left.
        const QRectF band(QPointF(std::min(x0, x1), plot.top()),
                          QPointF(std::max(x0, x1), plot.bottom()));
        p.fillRect(band, QBrush(hatch.colour, Qt::BDiagPattern));
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const Series& series : f.series) {
        QPen pen(series.colour, series.width);
        pen.setStyle(series.dash);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setBrush(Qt::NoBrush);
        for (const QPolygonF& run : Runs(f, plot, series.points))
            DrawRun(p, pen, run);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const Marker& marker : f.markers) {
        QPen pen(marker.colour, 1.2);
        pen.setStyle(marker.dash);
        p.setPen(pen);
        const double x = ToDevice(f.x, marker.x, plot.left(), plot.right());
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    p.restore();

    p.setPen(kFrame);
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);
    if (f.map)
        DrawBar(p, l, *f.map);

    p.setFont(fonts.text);
    for (size_t i = 0; i < l.markerLabels.size() && i < f.markers.size(); ++i) {
        // On a white ground, so a curve under it does not hide it.
        QColor ground(Qt::white);
        ground.setAlphaF(0.85f);
        p.fillRect(l.markerLabels[i].rect, ground);
        p.setPen(f.markers[i].colour.darker(130));
        DrawLabel(p, l.markerLabels[i]);
    }
    p.setPen(kInk);
    for (const Label& label : l.xLabels)
        DrawLabel(p, label);
    for (const Label& label : l.yLabels)
        DrawLabel(p, label);
    for (const Label& label : l.barLabels)
        DrawLabel(p, label);
    // Shades, hatches and markers do not count here: a figure with only those still shows the
    // message.
    if (!f.empty.isEmpty() && f.series.empty() && !f.map)
        p.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap, f.empty);
    // LayOut measured the titles and the note with this font and the labels above with the text
    // font; another pairing would no longer fit the rectangles.
    p.setFont(fonts.title);
    DrawLabel(p, l.xTitle);
    DrawLabel(p, l.yTitle);
    DrawLabel(p, l.barTitle);
    DrawLabel(p, l.note);
}

void DrawSwatch(QPainter& p, const LegendEntry& entry, const QRectF& swatch) {
    switch (entry.kind) {
        case LegendEntry::Kind::kLine: {
            QPen pen(entry.colour, 2.0);
            pen.setStyle(entry.dash);
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            p.drawLine(QPointF(swatch.left(), swatch.center().y()),
                       QPointF(swatch.right(), swatch.center().y()));
            break;
        }
        case LegendEntry::Kind::kShade:
            p.fillRect(swatch, entry.colour);
            break;
        case LegendEntry::Kind::kHatch:
            p.fillRect(swatch, QBrush(entry.colour, Qt::BDiagPattern));
            p.setPen(kFrame);
            p.drawRect(swatch);
            break;
    }
}

}  // namespace

void PaintView(QPainter& painter, const View& view, const QRectF& area, const Fonts& fonts) {
    // The metrics come from the painter's own device, so a picture and a window of different
    // resolutions each get a layout that fits.
    const ViewLayout layout = LayOut(view, area, fonts, painter.device());
    for (size_t i = 0; i < layout.figures.size(); ++i)
        DrawFigure(painter, view.figures[i], layout.figures[i], fonts);
    painter.setFont(fonts.text);
    for (size_t i = 0; i < layout.legend.size() && i < view.legend.size(); ++i) {
        DrawSwatch(painter, view.legend[i], layout.legend[i].swatch);
        // DrawSwatch may have left the entry's or the frame's colour in the pen.
        painter.setPen(kInk);
        DrawLabel(painter, layout.legend[i].text);
    }
}

}  // namespace plot
