// The main window's geometry as plain arithmetic: where every control goes for a given
// window size, and where the window goes when it is maximized. TForm_Main::Resize and
// TForm_Main::WMGetMinMaxInfo read the controls and the screen and apply the results;
// the rules themselves live here so that they can be checked without a window.
#pragma once

#include <QRect>
#include <QSize>

#include <array>
#include <cstddef>
#include <optional>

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

// Every control the layout places or reads, in the order in which it places them: a
// rule may read the controls placed before it. layout.cpp gives each its name, its
// designed bounds and its rule in one table of the same order.
enum class Id {
    // Read only: the layout places others by them and leaves them where they are.
    Label_About,  // its height follows its text
    Image_ToolLogo,
    Image_ProductPhoto,
    Label4,   // the test button lines up with its left
    Label10,  // the stop and keep buttons line up with its left
    GroupBox4,

    // Placed, in this order.
    Panel_win,
    ImageButton_Bralo,
    ImageButton_Generator,
    Panel_AboutBox,
    ImageButton_Close,
    ImageButton_Min,
    ImageButton_Top,
    Image_logo,
    Shape_Line01,
    Shape_Line02,
    ImageButton_URL,
    Image_ProductDoc,
    ImageButton_Speaker,
    ImageButton_HeadPhone,
    Image_Title,
    Image_Tab,
    Label01,
    Label02,
    Label03,
    Shape_Line03,
    ImageButton_ToolName,
    Panel_SubWin,
    Panel_About,
    Panel_Generator,
    Panel_Bralo,
    Shape_Line04,
    Label_DraloStep01,
    Label_DraloStep02,
    Label_DraloStep03,
    Label_DraloStep04,
    Label_DraloStep05,
    Panel_Step01,
    Panel_Step02,
    Panel_Step03,
    Panel_Step04,
    Panel_Step05,
    ImageButton_BraloNext,
    ImageButton_BraloPrev,
    ImageButton_Test,
    ImageButton_BraloStop,
    ImageButton_BraloKeep,
    ImageButton_Over,
    ImageButton_Freq,

    Count
};

inline constexpr std::size_t kControlCount = static_cast<std::size_t>(Id::Count);

// One rectangle per control, relative to the control's parent.
class Bounds {
  public:
    QRect& operator[](Id id) { return rects_[static_cast<std::size_t>(id)]; }
    const QRect& operator[](Id id) const { return rects_[static_cast<std::size_t>(id)]; }

  private:
    std::array<QRect, kControlCount> rects_{};
};

// What Resize reads: the window's size and every control's bounds as they stand, where
// a picture button's size is its mask picture's size. By default, the designed window
// with the skin's pictures.
struct Input {
    int W = 592;
    int H = 400;
    // The product document picture is hidden for good; hidden, it is parked at the
    // window's right edge.
    bool productDocVisible = false;
    // Panel_About's bounds are those from before this run: the about box is centred
    // against its height, which this run may change.
    Bounds bounds = DesignedBounds();

    static Bounds DesignedBounds();
};

// The controls' objectNames, as the window names them.
const char* Name(Id id);
// A control's bounds in the designed window, where the code that creates it puts it; a
// picture button's size is its mask picture's.
QRect Designed(Id id);
// Whether the layout sets the control's bounds, or only reads them.
bool IsPlaced(Id id);

// Where Resize puts each control; a control it only reads keeps its bounds.
Bounds Compute(const Input& in);

// Top of the wizard's next and previous buttons for a mask picture of the given height:
// below the step pages by 30 div height pixels (not centred in the strip below them).
// A picture 0 pixels high, which shows nothing, stands directly below the pages.
int BraloNextTop(int maskHeight);

// The now-playing line in the bottom strip's free space, between the site link and the
// speaker icon with a margin to each, `textHeight` high and centred in the strip below
// the strip's line; bounds in Panel_win's coordinates, as the three given are. Empty
// where no room is left.
QRect NowPlayingLine(const QRect& siteLink, const QRect& speaker, const QRect& stripLine,
                     int stripBottom, int textHeight);

}  // namespace layout
