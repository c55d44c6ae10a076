// The main window's geometry as plain arithmetic: where every control goes for a given
// window size, and where the window goes when it is maximized. TForm_Main::Resize and
// TForm_Main::WMGetMinMaxInfo read the controls and the screen and apply the results;
// the rules themselves live here so that they can be checked without a window.
#pragma once

#include <QRect>
#include <QSize>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace layout {

// A rectangle given by its edges, right and bottom exclusive: the way a panel's or
// taskbar's extent is reported (left, top, right, bottom).
struct Edges {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Bounds of the maximized window on a screen of the given size, in the screen's own
// coordinates, beside a taskbar whose rectangle is `taskbar`:
//  - the window loses the bar's width unless the bar spans the whole screen width, and
//    the bar's height unless it spans the whole screen height;
//  - it starts below a bar that ends above the screen's bottom edge, and right of a
//    bar narrower than the screen that ends left of the screen's right edge.
// Without a taskbar the window covers the whole screen.
QRect MaximizedBounds(QSize screen, std::optional<Edges> taskbar);

// The taskbar as a desktop shows it: the one screen edge that the screen's available
// area leaves out, in the screen's own coordinates. None when the available area is
// the whole screen, or when it leaves out more than one edge (several panels), which
// no single taskbar rectangle describes.
std::optional<Edges> TaskbarFromAvailable(const QRect& screen, const QRect& available);

// Bounds of the maximized window on a screen with the given available area, in global
// coordinates: the taskbar rule above where the desktop has one panel (or none), the
// available area itself where it has several.
QRect MaximizedGeometry(const QRect& screen, const QRect& available);

// What Resize reads: the window's size, the buttons' mask sizes and the bounds of the
// controls it does not set but places others by.
struct Input {
    int W = 592;
    int H = 400;

    // Mask picture sizes of the picture buttons.
    QSize close{22, 22};
    QSize min{17, 17};
    QSize top{17, 17};
    QSize url{88, 10};
    QSize speaker{12, 12};
    QSize headPhone{12, 12};
    QSize toolName{143, 12};
    QSize bralo{82, 25};
    QSize generator{82, 25};
    QSize freq{82, 25};
    QSize over{82, 25};
    QSize test{82, 25};
    QSize braloStop{82, 25};
    QSize braloKeep{82, 25};
    QSize braloNext{73, 22};
    QSize braloPrev{73, 22};

    // Hidden pictures placed all the same.
    QSize logo{0, 0};
    QSize productDoc{38, 10};
    bool productDocVisible = false;

    // The about box's contents that keep their designed bounds; Label_About's height
    // follows its text.
    QRect labelAbout{112, 45, 227, 0};
    QRect toolLogo{0, 0, 254, 38};
    QRect productPhoto{0, 45, 84, 97};
    // Height of the about panel before this run resizes the content area: the box is
    // centred against it.
    int aboutPanelHeight = 367;

    // Tab row.
    QSize tab{330, 18};
    QSize label01{102, 18};
    QSize label02{110, 18};
    QSize label03{110, 18};

    // Break-in panel: the vertical line, the step labels, and the labels the step
    // buttons line up with; the tops of the stop and keep buttons, which the wizard
    // sets and the layout keeps.
    QSize line04{1, 400};
    std::array<QSize, 5> stepLabels{QSize{58, 14}, QSize{75, 14}, QSize{129, 14}, QSize{99, 14},
                                    QSize{110, 14}};
    int label4Left = 15;
    int label10Left = 18;
    int braloStopTop = 0;
    int braloKeepTop = 0;

    // Generator panel: the start and stop buttons go below the loop group.
    QRect groupBox4{22, 192, 550, 43};
};

// Where Resize puts each control it owns, relative to the control's parent.
struct Result {
    QRect panelWin;
    QRect imageButtonBralo;
    QRect imageButtonGenerator;
    QRect panelAboutBox;
    QRect imageButtonClose;
    QRect imageButtonMin;
    QRect imageButtonTop;
    QRect imageLogo;
    QRect shapeLine01;
    QRect shapeLine02;
    QRect imageButtonURL;
    QRect imageProductDoc;
    QRect imageButtonSpeaker;
    QRect imageButtonHeadPhone;
    QRect imageTitle;
    QRect imageTab;
    QRect label01;
    QRect label02;
    QRect label03;
    QRect shapeLine03;
    QRect imageButtonToolName;
    QRect panelSubWin;
    QRect contentPanel;  // Panel_About, Panel_Generator and Panel_Bralo fill Panel_SubWin
    QRect shapeLine04;
    std::array<QRect, 5> stepLabels;
    QRect stepPanel;  // Panel_Step01 to Panel_Step05
    QRect imageButtonBraloNext;
    QRect imageButtonBraloPrev;
    QRect imageButtonTest;
    QRect imageButtonBraloStop;
    QRect imageButtonBraloKeep;
    QRect imageButtonOver;
    QRect imageButtonFreq;

    // Every rectangle with the objectName of the control it belongs to.
    std::vector<std::pair<const char*, QRect>> Entries() const;
};

// The window's layout for the given input.
Result Compute(const Input& in);

// Top of the wizard's next and previous buttons for a mask picture of the given height:
// below the step pages by 30 div height pixels (not centred in the strip below them).
// A picture 0 pixels high, which shows nothing, stands directly below the pages.
int BraloNextTop(int maskHeight);

}  // namespace layout
