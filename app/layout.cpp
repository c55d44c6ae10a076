#include "layout.h"

#include <algorithm>

namespace layout {

namespace {

constexpr int kTitleHeight = 64;
constexpr int kBottomStrip = 32;
constexpr int kTabTop = 68;
constexpr int kStepPanelHeight = 250;
constexpr int kLineThickness = 1;

// Top of a control of the given height in the bottom strip below the line at
// `lineTop`. The quotient rounds towards zero, as C++ integer division does, so a
// control taller than the strip moves up by half the excess rounded down.
int BottomStripTop(int lineTop, int height) {
    return (kBottomStrip - height) / 2 + lineTop;
}

}  // namespace

QRect MaximizedBounds(QSize screen, std::optional<Edges> taskbar) {
    if (!taskbar)
        return QRect(QPoint(0, 0), screen);
    const Edges& bar = *taskbar;
    int takenWidth = bar.right - bar.left;
    if (takenWidth >= screen.width())
        takenWidth = 0;
    int takenHeight = bar.bottom - bar.top;
    if (takenHeight >= screen.height())
        takenHeight = 0;
    const int top = bar.bottom < screen.height() ? bar.bottom : 0;
    const int left = (takenWidth != 0 && bar.right < screen.width()) ? bar.right : 0;
    return QRect(left, top, screen.width() - takenWidth, screen.height() - takenHeight);
}

std::optional<Edges> TaskbarFromAvailable(const QRect& screen, const QRect& available) {
    // Both rectangles relative to the screen's origin, as exclusive edges.
    const int w = screen.width();
    const int h = screen.height();
    const int aLeft = available.left() - screen.left();
    const int aTop = available.top() - screen.top();
    const int aRight = aLeft + available.width();
    const int aBottom = aTop + available.height();

    std::optional<Edges> bar;
    int sides = 0;
    if (aTop > 0) {
        bar = Edges{0, 0, w, aTop};
        ++sides;
    }
    if (aBottom < h) {
        bar = Edges{0, aBottom, w, h};
        ++sides;
    }
    if (aLeft > 0) {
        bar = Edges{0, 0, aLeft, h};
        ++sides;
    }
    if (aRight < w) {
        bar = Edges{aRight, 0, w, h};
        ++sides;
    }
    if (sides != 1)
        return std::nullopt;
    return bar;
}

QRect MaximizedGeometry(const QRect& screen, const QRect& available) {
    const std::optional<Edges> bar = TaskbarFromAvailable(screen, available);
    if (!bar && available != screen)
        return available;
    return MaximizedBounds(screen.size(), bar).translated(screen.topLeft());
}

int BraloNextTop(int maskHeight) {
    if (maskHeight <= 0)
        return kStepPanelHeight;
    return kStepPanelHeight + 30 / maskHeight;
}

Result Compute(const Input& in) {
    Result r;
    const int W = in.W;
    const int H = in.H;

    // 1: the white panel inside the one-pixel grey frame.
    r.panelWin = QRect(1, 1, W - 2, H - 2);

    // 2-5: the about box; its size follows its contents once the two buttons are
    // placed below the about text, and it is centred against the about panel's height
    // from before this run.
    r.imageButtonBralo = QRect(
        QPoint(in.labelAbout.left(), in.labelAbout.top() + in.labelAbout.height() + 28), in.bralo);
    r.imageButtonGenerator =
        QRect(QPoint(r.imageButtonBralo.left() + r.imageButtonBralo.width() + 4,
                     r.imageButtonBralo.top()),
              in.generator);
    int boxWidth = 0;
    int boxHeight = 0;
    for (const QRect& child : {in.toolLogo, in.productPhoto, in.labelAbout, r.imageButtonBralo,
                               r.imageButtonGenerator}) {
        boxWidth = std::max(boxWidth, child.left() + child.width());
        boxHeight = std::max(boxHeight, child.top() + child.height());
    }
    r.panelAboutBox =
        QRect((W - boxWidth) / 2 + 8, (in.aboutPanelHeight - boxHeight) / 2, boxWidth, boxHeight);

    // 6-8: title buttons from the right.
    r.imageButtonClose = QRect(QPoint(W - in.close.width() - 8, 5), in.close);
    r.imageButtonMin = QRect(QPoint(r.imageButtonClose.left() - in.min.width() - 3, 12), in.min);
    r.imageButtonTop = QRect(QPoint(r.imageButtonMin.left() - in.top.width() - 5, 7), in.top);

    // 10-12
    r.imageLogo = QRect(QPoint(r.imageButtonTop.left() - in.logo.width() - 15, 0), in.logo);
    r.shapeLine01 =
        QRect(0, r.panelWin.height() - kBottomStrip, r.panelWin.width(), kLineThickness);
    r.shapeLine02 = QRect(0, kTitleHeight, r.panelWin.width(), kLineThickness);

    // 13-16: the bottom strip. The product document picture is hidden and parked at
    // the window's right edge; the speaker link stands left of it all the same.
    const int line01Top = r.shapeLine01.top();
    r.imageButtonURL = QRect(QPoint(10, BottomStripTop(line01Top, in.url.height()) + 1), in.url);
    const int docLeft = in.productDocVisible ? W - in.productDoc.width() - 12 : W;
    r.imageProductDoc =
        QRect(QPoint(docLeft, BottomStripTop(line01Top, in.productDoc.height())), in.productDoc);
    r.imageButtonSpeaker = QRect(QPoint(r.imageProductDoc.left() - in.speaker.width() - 8,
                                        BottomStripTop(line01Top, in.speaker.height())),
                                 in.speaker);
    r.imageButtonHeadPhone = QRect(QPoint(r.imageButtonSpeaker.left() - in.headPhone.width() - 5,
                                          BottomStripTop(line01Top, in.headPhone.height())),
                                   in.headPhone);

    // 17: the title strip runs up to the always-on-top button.
    r.imageTitle = QRect(0, 0, r.imageButtonTop.left(), kTitleHeight);

    // 18-23: the tab row. Label02 stands at Label01's width, which equals its right
    // edge only because Label01 stands at 0.
    r.imageTab = QRect(QPoint(0, kTabTop), in.tab);
    r.label01 = QRect(r.imageTab.topLeft(), in.label01);
    r.label02 = QRect(QPoint(in.label01.width(), r.imageTab.top()), in.label02);
    r.label03 = QRect(QPoint(r.label02.left() + r.label02.width(), r.imageTab.top()), in.label03);
    r.shapeLine03 = QRect(in.tab.width(), r.imageTab.top() + in.tab.height() - 1,
                          W - in.tab.width(), kLineThickness);
    r.imageButtonToolName = QRect(QPoint(W - in.toolName.width() - 18, 69), in.toolName);

    // 24: the content area between the tab row and the bottom line.
    r.panelSubWin = QRect(0, r.imageTab.top() + in.tab.height(), r.panelWin.width(),
                          line01Top - r.shapeLine03.top() - 1);
    r.contentPanel = QRect(QPoint(0, 0), r.panelSubWin.size());

    // 26-31: the wizard: the step list right-aligned against the vertical line, the
    // step pages right of it, next and previous below the pages.
    r.shapeLine04 = QRect(QPoint(160, 0), in.line04);
    int labelTop = 20;
    for (size_t i = 0; i < in.stepLabels.size(); ++i) {
        const QSize& size = in.stepLabels[i];
        if (i > 0)
            labelTop = r.stepLabels[i - 1].top() + r.stepLabels[i - 1].height() + 8;
        r.stepLabels[i] = QRect(QPoint(r.shapeLine04.left() - size.width() - 20, labelTop), size);
    }
    r.stepPanel =
        QRect(r.shapeLine04.left() + 1, 0, W - r.shapeLine04.left() - 4, kStepPanelHeight);
    r.imageButtonBraloNext =
        QRect(QPoint(r.stepPanel.left() + r.stepPanel.width() - 18 - in.braloNext.width(),
                     BraloNextTop(in.braloNext.height())),
              in.braloNext);
    r.imageButtonBraloPrev =
        QRect(QPoint(r.imageButtonBraloNext.left() - 8 - r.imageButtonBraloNext.width(),
                     r.imageButtonBraloNext.top()),
              in.braloPrev);

    // 32-34: the buttons of the step pages.
    r.imageButtonTest = QRect(QPoint(in.label4Left, 110), in.test);
    r.imageButtonBraloStop = QRect(QPoint(in.label10Left, in.braloStopTop), in.braloStop);
    r.imageButtonBraloKeep = QRect(QPoint(in.label10Left, in.braloKeepTop), in.braloKeep);

    // 35-36: the generator's stop and start buttons below the loop group, from the right.
    const QRect& g4 = in.groupBox4;
    r.imageButtonOver = QRect(
        QPoint(g4.left() + g4.width() - 8 - in.over.width(), g4.top() + g4.height() + 8), in.over);
    r.imageButtonFreq = QRect(
        QPoint(r.imageButtonOver.left() - 8 - in.freq.width(), r.imageButtonOver.top()), in.freq);
    return r;
}

std::vector<std::pair<const char*, QRect>> Result::Entries() const {
    return {
        {"Panel_win", panelWin},
        {"ImageButton_Bralo", imageButtonBralo},
        {"ImageButton_Generator", imageButtonGenerator},
        {"Panel_AboutBox", panelAboutBox},
        {"ImageButton_Close", imageButtonClose},
        {"ImageButton_Min", imageButtonMin},
        {"ImageButton_Top", imageButtonTop},
        {"Image_logo", imageLogo},
        {"Shape_Line01", shapeLine01},
        {"Shape_Line02", shapeLine02},
        {"ImageButton_URL", imageButtonURL},
        {"Image_ProductDoc", imageProductDoc},
        {"ImageButton_Speaker", imageButtonSpeaker},
        {"ImageButton_HeadPhone", imageButtonHeadPhone},
        {"Image_Title", imageTitle},
        {"Image_Tab", imageTab},
        {"Label01", label01},
        {"Label02", label02},
        {"Label03", label03},
        {"Shape_Line03", shapeLine03},
        {"ImageButton_ToolName", imageButtonToolName},
        {"Panel_SubWin", panelSubWin},
        {"Panel_About", contentPanel},
        {"Panel_Generator", contentPanel},
        {"Panel_Bralo", contentPanel},
        {"Shape_Line04", shapeLine04},
        {"Label_DraloStep01", stepLabels[0]},
        {"Label_DraloStep02", stepLabels[1]},
        {"Label_DraloStep03", stepLabels[2]},
        {"Label_DraloStep04", stepLabels[3]},
        {"Label_DraloStep05", stepLabels[4]},
        {"Panel_Step01", stepPanel},
        {"Panel_Step02", stepPanel},
        {"Panel_Step03", stepPanel},
        {"Panel_Step04", stepPanel},
        {"Panel_Step05", stepPanel},
        {"ImageButton_BraloNext", imageButtonBraloNext},
        {"ImageButton_BraloPrev", imageButtonBraloPrev},
        {"ImageButton_Test", imageButtonTest},
        {"ImageButton_BraloStop", imageButtonBraloStop},
        {"ImageButton_BraloKeep", imageButtonBraloKeep},
        {"ImageButton_Over", imageButtonOver},
        {"ImageButton_Freq", imageButtonFreq},
    };
}

}  // namespace layout
