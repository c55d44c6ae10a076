// Where the window's controls stand at its designed size, 592 x 400, with the skin's
// pictures: the values the layout must produce. -1 marks a value that depends on
// something else (a text's height, the wizard) and is checked elsewhere.
#pragma once

#include <QRect>
#include <QString>

namespace shelltest {

struct ExpectedBounds {
    const char* name;
    int x, y, w, h;
};

inline constexpr ExpectedBounds kDesignedBounds[] = {
    {"Panel_win", 1, 1, 590, 398},
    {"ImageButton_Bralo", 112, -1, 82, 25},
    {"ImageButton_Generator", 198, -1, 82, 25},
    {"ImageButton_Close", 562, 5, 22, 22},
    {"ImageButton_Min", 542, 12, 17, 17},
    {"ImageButton_Top", 520, 7, 17, 17},
    {"Shape_Line01", 0, 366, 590, 1},
    {"Shape_Line02", 0, 64, 590, 1},
    {"ImageButton_URL", 10, 378, 88, 10},
    {"Image_ProductDoc", 592, 377, 38, 10},
    {"ImageButton_Speaker", 572, 376, 12, 12},
    {"ImageButton_HeadPhone", 555, 376, 12, 12},
    {"Image_Title", 0, 0, 520, 64},
    {"Image_Tab", 0, 68, 330, 18},
    {"Label01", 0, 68, 102, 18},
    {"Label02", 102, 68, 110, 18},
    {"Label03", 212, 68, 110, 18},
    {"Shape_Line03", 330, 85, 262, 1},
    {"ImageButton_ToolName", 431, 69, 143, 12},
    {"Panel_SubWin", 0, 86, 590, 280},
    {"Panel_About", 0, 0, 590, 280},
    {"Panel_Generator", 0, 0, 590, 280},
    {"Panel_Bralo", 0, 0, 590, 280},
    {"Shape_Line04", 160, 0, 1, 400},
    {"Panel_Step01", 161, 0, 428, 250},
    {"Panel_Step02", 161, 0, 428, 250},
    {"Panel_Step03", 161, 0, 428, 250},
    {"Panel_Step04", 161, 0, 428, 250},
    {"Panel_Step05", 161, 0, 428, 250},
    {"ImageButton_BraloNext", 498, 251, 73, 22},
    {"ImageButton_BraloPrev", 417, 251, 73, 22},
    {"ImageButton_Test", 15, 110, 82, 25},
    {"ImageButton_BraloStop", 18, -1, 82, 25},
    {"ImageButton_BraloKeep", 18, -1, 82, 25},
    {"ImageButton_Over", 482, 243, 82, 25},
    {"ImageButton_Freq", 392, 243, 82, 25},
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
