// The check a plot view's text must pass wherever it is drawn: each label's full text,
// measured with its font on the device it is drawn on, inside the rectangle the layout
// gave it; the labels of one axis apart; everything inside the view's area.
#pragma once

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QRectF>

#include "plot_layout.h"

namespace testfx {

// Lays the view out once for the given fonts and device, then measures the rectangles that come
// back; nothing is drawn. The lambda fits holds one label against its rectangle and the area, and
// apart holds a list's neighbours against each other. Each figure's labels go through these first,
// then the legend, which belongs to the whole view. The checks are EXPECTs, so one run reports
// every label that fails.
inline void ExpectEveryLabelFits(const plot::View& view, const QRectF& area,
                                 const plot::Fonts& fonts, const QPaintDevice* device) {
    const plot::ViewLayout layout = plot::LayOut(view, area, fonts, device);
    const QFontMetricsF text(fonts.text, device), title(fonts.title, device);
    const auto fits = [&](const plot::Label& label, const QFontMetricsF& fm, const char* what) {
        if (label.text.isEmpty())
            return;
        SCOPED_TRACE(testing::Message() << what << " \"" << label.text.toStdString() << "\"");
        // Vertical text runs along the rectangle's height: in one 20 wide and 200 high, room is
        // 200 and across is 20.
        const double room = label.vertical ? label.rect.height() : label.rect.width();
        const double across = label.vertical ? label.rect.width() : label.rect.height();
        if (label.flags & Qt::TextWordWrap) {
            // The height of 1e5 leaves only the width to limit the wrapping, so the full height
            // needed comes back.
            const QRectF needed = fm.boundingRect(QRectF(0, 0, room, 1e5), label.flags, label.text);
            EXPECT_LE(needed.width(), room + 0.01);
            EXPECT_LE(needed.height(), across + 0.01);
        } else {
            EXPECT_LE(fm.horizontalAdvance(label.text), room);
            // Ink can reach past the advance, as with slanted glyphs, so both widths must fit.
            EXPECT_LE(fm.tightBoundingRect(label.text).width(), room);
            EXPECT_LE(fm.height(), across + 0.01);
        }
        EXPECT_TRUE(area.adjusted(-0.01, -0.01, 0.01, 0.01).contains(label.rect))
            << label.rect.x() << "," << label.rect.y() << " " << label.rect.width() << "x"
            << label.rect.height();
    };
    const auto apart = [](const std::vector<plot::Label>& labels, const char* what) {
        for (size_t i = 1; i < labels.size(); ++i) {
            // Rectangles that only share an edge do not intersect, so touching labels pass.
            EXPECT_FALSE(labels[i].rect.intersects(labels[i - 1].rect))
                << what << " " << labels[i - 1].text.toStdString() << " and "
                << labels[i].text.toStdString();
        }
    };
    for (const plot::FigureLayout& f : layout.figures) {
        for (const auto& l : f.xLabels)
            fits(l, text, "x tick");
        for (const auto& l : f.yLabels)
            fits(l, text, "y tick");
        for (const auto& l : f.barLabels)
            fits(l, text, "colour bar tick");
        for (const auto& l : f.markerLabels)
            fits(l, text, "marker");
        fits(f.xTitle, title, "x title");
        fits(f.yTitle, title, "y title");
        fits(f.barTitle, title, "colour bar title");
        fits(f.note, title, "note");
        apart(f.xLabels, "x ticks");
        apart(f.yLabels, "y ticks");
        apart(f.barLabels, "colour bar ticks");
        // An empty list would pass every check above.
        EXPECT_GE(f.xLabels.size(), 2u);
        EXPECT_GE(f.yLabels.size(), 2u);
        EXPECT_GT(f.plot.height(), 20);
    }
    for (const plot::LegendPlace& place : layout.legend)
        fits(place.text, text, "legend");
    for (size_t i = 0; i < layout.legend.size(); ++i) {
        // Every pair counts here, not only neighbours: three entries give 0-1, 0-2 and 1-2.
        for (size_t j = i + 1; j < layout.legend.size(); ++j)
            EXPECT_FALSE(layout.legend[i].text.rect.intersects(layout.legend[j].text.rect));
    }
}

}  // namespace testfx
