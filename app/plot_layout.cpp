/*
 * Turns a view and an area into rectangles for everything drawn there, by measuring the text and
 * giving the plot what is left. LayOut places the legend first, because its height decides how
 * much the figures share, then gives each figure an equal band and runs LayOutFigure on it. There
 * the y ticks come before the plot's left edge, which depends on their widest label, and the x
 * ticks after it, since they need the finished width. ToDevice serves the painting code too, so
 * labels and lines agree.
 */
#include "plot_layout.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace plot {

namespace {

constexpr double kGap = 4.0;
// Room each side of a label's text, so that a glyph's overhang stays inside its rectangle.
constexpr double kPad = 2.0;
constexpr double kBarWidth = 14.0;
constexpr double kSwatchWidth = 26.0;
constexpr double kLegendSpacing = 14.0;

// Takes the larger of advance and ink width, since either can exceed the other: a slanted glyph
// may lean past its advance, while a trailing space advances without ink.
double TextWidth(const QFontMetricsF& fm, const QString& text) {
    return std::max(fm.horizontalAdvance(text), fm.tightBoundingRect(text).width()) + 2 * kPad;
}

double WidestLabel(const QFontMetricsF& fm, const std::vector<Tick>& ticks) {
    double widest = 0.0;
    for (const Tick& tick : ticks) {
        if (!tick.label.isEmpty())
            widest = std::max(widest, TextWidth(fm, tick.label));
    }
    return widest;
}

std::vector<Tick> TicksOf(const Axis& axis, int most) {
    return axis.scale == Scale::kLog ? FrequencyTicks(axis.low, axis.high, most)
                                     : LinearTicks(axis.low, axis.high, most);
}

// Labels of vertical ticks, right-aligned against `right`, kept inside [top, bottom].
std::vector<Label> VerticalLabels(const QFontMetricsF& fm, const Axis& axis,
                                  const std::vector<Tick>& ticks, const QRectF& plot, double right,
                                  double width, double top, double bottom) {
    std::vector<Label> labels;
    const double h = fm.height();
    for (const Tick& tick : ticks) {
        if (tick.label.isEmpty())
            continue;
        const double y = ToDevice(axis, tick.value, plot.bottom(), plot.top());
        // Centred on its tick but pushed back at the ends: with h = 14 and top = 0, a tick at y =
        // 3 gets a label from 0, not -4. The inner std::max keeps clamp's upper bound from falling
        // below its lower one, which would be undefined.
        const double y0 = std::clamp(y - h / 2, top, std::max(top, bottom - h));
        labels.push_back({tick.label, QRectF(right - width, y0, width, h), false,
                          int(Qt::AlignRight | Qt::AlignVCenter)});
    }
    return labels;
}

// Labelled ticks whose neighbours' text would touch get fewer: the densest set of ticks
// whose labels stand apart.
std::vector<Tick> HorizontalTicks(const QFontMetricsF& fm, const Axis& axis, const QRectF& plot,
                                  double left, double right, std::vector<Label>* labels) {
    const double space = fm.averageCharWidth();
    int most = std::max(2, static_cast<int>(plot.width() / (space * 2)));
    for (;;) {
        std::vector<Tick> ticks = TicksOf(axis, most);
        labels->clear();
        bool apart = true;
        double previousRight = -INFINITY;
        for (const Tick& tick : ticks) {
            if (tick.label.isEmpty())
                continue;
            const double w = TextWidth(fm, tick.label);
            const double x = ToDevice(axis, tick.value, plot.left(), plot.right());
            const double x0 = std::clamp(x - w / 2, left, std::max(left, right - w));
            // Looks only at the label before, so the ticks have to come in ascending order.
            if (x0 < previousRight + space)
                apart = false;
            previousRight = x0 + w;
            labels->push_back({tick.label, QRectF(x0, plot.bottom() + kGap, w, fm.height()), false,
                               int(Qt::AlignCenter)});
        }
        // At two the ticks are accepted even if their labels touch, which ends the loop on a very
        // narrow plot.
        if (apart || most <= 2)
            return ticks;
        // Fewer labels than this pass drew, whichever kind of axis it is.
        int drawn = static_cast<int>(labels->size());
        // With 50 allowed and 12 drawn, the next try is min(49, 11) = 11 instead of a slow walk
        // through 49 and 48. `most - 1` makes the limit fall even when more labels were drawn than
        // allowed.
        most = std::max(2, std::min(most - 1, drawn - 1));
    }
}

// `leftAtLeast`: where the plot area starts at the earliest, so that figures stacked over
// one axis line up.
FigureLayout LayOutFigure(const Figure& figure, const QRectF& r, const QFontMetricsF& text,
                          const QFontMetricsF& title, double leftAtLeast = 0.0) {
    FigureLayout out;
    double top = r.top();
    if (!figure.note.isEmpty()) {
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
        // Wrapped a little narrower than the rectangle it is drawn in, so that drawing needs no
        // more lines than were measured.
        const QRectF shaped = title.boundingRect(
            QRectF(r.left() + kPad, top, r.width() - 2 * kPad, 1e5), flags, figure.note);
        out.note = {figure.note, QRectF(r.left(), top, r.width(), shaped.height() + 1), false,
                    flags};
        top += out.note.rect.height() + kGap;
    }
    const double tickH = text.height();
    const double titleH = title.height();
    const double yTitleWidth = TextWidth(title, figure.y.title);
    // Half a label's height stays free above the plot, as a y label centred on a tick at the top
    // edge sticks out that far.
    double plotTop = top + tickH / 2;
    const double plotBottom = r.bottom() - (kGap + tickH + kGap + titleH);
    // The y axis's title stands along the axis where it fits, else above the plot.
    const bool titleAlong = yTitleWidth <= plotBottom - plotTop;
    if (!titleAlong)
        plotTop = top + titleH + kGap + tickH / 2;
    const double plotHeight = std::max(1.0, plotBottom - plotTop);
    // Allows a label every 1.8 text heights, plus one for the far end: 200 units at a height of 14
    // give 7 + 1 = 8.
    const int mostY = std::max(2, static_cast<int>(plotHeight / (tickH * 1.8)) + 1);
    out.yTicks = TicksOf(figure.y, mostY);
    const double yLabelWidth = WidestLabel(text, out.yTicks);
    const double plotLeft =
        std::max(leftAtLeast, r.left() + (titleAlong ? titleH + kGap : 0.0) + yLabelWidth + kGap);

    double reserve = kGap * 2;
    double barLabelWidth = 0.0;
    if (figure.map) {
        out.barTicks = TicksOf(figure.map->scale, mostY);
        barLabelWidth = WidestLabel(text, out.barTicks);
        // Has to match where the bar, its labels and its title are placed further down. Labels 30
        // wide and a title 16 high reserve 12 + 14 + 4 + 30 + 4 + 16 = 80.
        reserve = kGap * 3 + kBarWidth + kGap + barLabelWidth + kGap + titleH;
    }
    const double plotRight = std::max(plotLeft + 1.0, r.right() - reserve);
    out.plot = QRectF(QPointF(plotLeft, plotTop), QPointF(plotRight, plotTop + plotHeight));

    out.yLabels = VerticalLabels(text, figure.y, out.yTicks, out.plot, plotLeft - kGap, yLabelWidth,
                                 top, r.bottom());
    out.xTicks = HorizontalTicks(text, figure.x, out.plot, r.left(), r.right(), &out.xLabels);
    const double xTitleWidth =
        std::min(r.width(), std::max(out.plot.width(), TextWidth(title, figure.x.title)));
    // A title wider than the plot may spread under the margins but stays inside `r`: with r from 0
    // to 600, a plot centred at 325 and a title 580 wide, 35 is pulled back to 20.
    const double xTitleLeft =
        std::clamp(out.plot.center().x() - xTitleWidth / 2, r.left(), r.right() - xTitleWidth);
    out.xTitle = {figure.x.title,
                  QRectF(xTitleLeft, out.plot.bottom() + kGap + tickH + kGap, xTitleWidth, titleH),
                  false, int(Qt::AlignCenter)};
    if (titleAlong) {
        out.yTitle = {
            figure.y.title,
            QRectF(r.left(), out.plot.center().y() - yTitleWidth / 2, titleH, yTitleWidth), true,
            int(Qt::AlignCenter)};
    } else {
        out.yTitle = {figure.y.title,
                      QRectF(r.left(), top, std::min(r.width(), yTitleWidth), titleH), false,
                      int(Qt::AlignLeft | Qt::AlignVCenter)};
    }

    if (figure.map) {
        out.bar = QRectF(plotRight + kGap * 3, plotTop, kBarWidth, plotHeight);
        out.barLabels =
            VerticalLabels(text, figure.map->scale, out.barTicks, out.bar,
                           out.bar.right() + kGap + barLabelWidth, barLabelWidth, top, r.bottom());
        // VerticalLabels aligns right, towards a plot on that side; the bar stands to the left of
        // its labels, so they align left.
        for (Label& label : out.barLabels)
            label.flags = int(Qt::AlignLeft | Qt::AlignVCenter);
        const double barTitleWidth = TextWidth(title, figure.map->scale.title);
        out.barTitle = {figure.map->scale.title,
                        QRectF(r.right() - titleH, out.bar.center().y() - barTitleWidth / 2, titleH,
                               barTitleWidth),
                        true, int(Qt::AlignCenter)};
    }

    // Marker labels one under another from the plot's top, beside their lines.
    double row = out.plot.top() + kGap;
    for (const Marker& marker : figure.markers) {
        const double w = TextWidth(text, marker.label);
        const double x = ToDevice(figure.x, marker.x, out.plot.left(), out.plot.right());
        double x0 = x + kGap;
        // Flips to the line's other side at the plot's right edge: with x = 560, w = 50 and the
        // edge at 590, the label would end at 614, so it starts at 506 instead.
        if (x0 + w > out.plot.right())
            x0 = std::max(out.plot.left(), x - kGap - w);
        // Added even for an empty text, because DrawFigure pairs labels with markers by index.
        out.markerLabels.push_back({marker.label, QRectF(x0, row, w, tickH), false,
                                    int(Qt::AlignLeft | Qt::AlignVCenter)});
        row += tickH;
    }
    return out;
}

// The legend's entries flowed into rows of `width` from `top`; returns the height taken.
double FlowLegend(const std::vector<LegendEntry>& legend, const QRectF& area,
                  const QFontMetricsF& text, std::vector<LegendPlace>* out) {
    double x = area.left(), y = area.top(), rowHeight = 0.0;
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
    for (const LegendEntry& entry : legend) {
        const double room = std::max(1.0, area.width() - kSwatchWidth - kGap);
        double textWidth = TextWidth(text, entry.text);
        double textHeight = text.height();
        if (textWidth > room) {
            textWidth = room;
            textHeight =
                text.boundingRect(QRectF(0, 0, room - 2 * kPad, 1e5), flags, entry.text).height() +
                1;
        }
        const double entryWidth = kSwatchWidth + kGap + textWidth;
        // An entry at the start of a row stays there however wide it is, since a fresh row would
        // give it no more room.
        if (x > area.left() && x + entryWidth > area.right()) {
            x = area.left();
            y += rowHeight + kGap;
            rowHeight = 0.0;
        }
        const QRectF swatch(x, y + (text.height() - 10) / 2, kSwatchWidth, 10);
        out->push_back({swatch,
                        {entry.text, QRectF(x + kSwatchWidth + kGap, y, textWidth, textHeight),
                         false, flags}});
        rowHeight = std::max(rowHeight, textHeight);
        x += entryWidth + kLegendSpacing;
    }
    return legend.empty() ? 0.0 : y + rowHeight - area.top();
}

}  // namespace

Fonts PlotFonts(const QFont& base) {
    Fonts fonts{base, base};
    fonts.text.setPixelSize(11);
    fonts.title.setPixelSize(12);
    return fonts;
}

// Values outside the axis are extrapolated, not clamped, and `from` may exceed `to` to flip the
// direction: 2.5 on a linear axis from 0 to 10, mapped from 200 to 100, lands at 175. The axis's
// low and high must differ, as their difference is the divisor.
double ToDevice(const Axis& axis, double value, double from, double to) {
    double t;
    if (axis.scale == Scale::kLog) {
        // The floor of 1e-12 keeps log10 finite for zero and negative input. On an axis from 20 to
        // 20000, a value of 200 gives t = 1/3.
        const double low = std::log10(std::max(axis.low, 1e-12));
        const double high = std::log10(std::max(axis.high, 1e-12));
        t = (std::log10(std::max(value, 1e-12)) - low) / (high - low);
    } else {
        t = (value - axis.low) / (axis.high - axis.low);
    }
    return from + t * (to - from);
}

ViewLayout LayOut(const View& view, const QRectF& area, const Fonts& fonts,
                  const QPaintDevice* device) {
    const QFontMetricsF text(fonts.text, device);
    const QFontMetricsF title(fonts.title, device);
    ViewLayout out;
    // The legend first, at the bottom, at the height its entries need.
    std::vector<LegendPlace> legend;
    // Flowed from y = 0, because the real top depends on the height returned here; the loop below
    // moves the entries down.
    const double legendHeight =
        FlowLegend(view.legend, QRectF(area.left(), 0, area.width(), 0), text, &legend);
    const double legendTop = area.bottom() - legendHeight;
    for (LegendPlace& place : legend) {
        place.swatch.translate(0, legendTop);
        place.text.rect.translate(0, legendTop);
    }
    out.legend = std::move(legend);
    const double bottom = legendHeight > 0 ? legendTop - kGap * 2 : area.bottom();
    const size_t n = view.figures.size();
    // Has to come before n - 1, which would wrap round for an unsigned zero, and before the
    // division by n.
    if (n == 0)
        return out;
    const double each = (bottom - area.top() - kGap * 2 * (n - 1)) / n;
    double left = 0.0;
    // The first pass finds each figure's own left edge, the second lays out again with the
    // largest: 52 and 64 both become 64. Shifting the rectangles would not do, because a narrower
    // plot may hold fewer x labels.
    for (int pass = 0; pass < (n > 1 ? 2 : 1); ++pass) {
        out.figures.clear();
        for (size_t i = 0; i < n; ++i) {
            const QRectF r(area.left(), area.top() + i * (each + kGap * 2), area.width(), each);
            out.figures.push_back(LayOutFigure(view.figures[i], r, text, title, left));
        }
        for (const FigureLayout& f : out.figures)
            left = std::max(left, f.plot.left());
    }
    return out;
}

}  // namespace plot
