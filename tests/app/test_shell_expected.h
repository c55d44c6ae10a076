// Where the window's controls stand. The layout's own table (layout.cpp) says where it
// puts each control (window_layout.h asks it for a window); the few numbers here are
// the design's own, the pixels a control keeps whatever the rules, checked apart from
// the table that produces them.
#pragma once

#include <QRect>
#include <QString>

namespace shelltest {

struct ExpectedBounds {
    const char* name;
    int x, y, w, h;
};

// The window at its designed size, 592 x 400, with the skin's pictures; -1 marks a value
// that follows something else (the window's width, a text's size).
inline constexpr ExpectedBounds kFixedPixels[] = {
    // White inside a one-pixel grey frame.
    {"Panel_win", 1, 1, 590, 398},
    // The title strip is 64 pixels high, its buttons at their own tops.
    {"Shape_Line02", 0, 64, 590, 1},
    {"ImageButton_Close", 562, 5, 22, 22},
    {"ImageButton_Min", -1, 12, 17, 17},
    {"ImageButton_Top", -1, 7, 17, 17},
    // The tab row at 68, its click areas as wide as the strip picture's tabs.
    {"Image_Tab", 0, 68, 330, 18},
    {"Label01", 0, 68, 102, 18},
    {"Label02", 102, 68, 110, 18},
    {"Label03", 212, 68, 110, 18},
    {"ImageButton_ToolName", -1, 69, -1, -1},
    // The bottom strip is 32 pixels high.
    {"Shape_Line01", 0, 366, 590, 1},
    {"Panel_SubWin", 0, 86, 590, 280},
    // The wizard's step list left of the line at 160, its pages right of it.
    {"Shape_Line04", 160, 0, 1, 400},
    {"Label_DraloStep01", -1, 20, -1, -1},
    {"Panel_Step01", 161, 0, 428, 250},
    {"ImageButton_Test", 15, 110, 82, 25},
};

// Compares the known parts of `actual` with `e`; empty when they agree.
inline QString Mismatch(const ExpectedBounds& e, const QRect& actual) {
    const int want[] = {e.x, e.y, e.w, e.h};
    const int got[] = {actual.x(), actual.y(), actual.width(), actual.height()};
    const char* what[] = {"left", "top", "width", "height"};
    QString out;
    for (int i = 0; i < 4; ++i) {
        if (want[i] >= 0 && want[i] != got[i])
            out += QStringLiteral("%1 %2 (want %3) ").arg(what[i]).arg(got[i]).arg(want[i]);
    }
    return out;
}

}  // namespace shelltest
