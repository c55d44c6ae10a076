#include "layout.h"

#include <algorithm>
#include <iterator>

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

namespace {

// What a rule sees: the control it places, the input, and the controls placed before it.
struct Place {
    Id self;
    const Input& in;
    const Bounds& placed;

    QSize Size() const { return in.bounds[self].size(); }
    int Width() const { return Size().width(); }
    int Height() const { return Size().height(); }
    // The control at the given top-left corner, at its own size.
    QRect At(int left, int top) const { return QRect(QPoint(left, top), Size()); }
    // A control's bounds as Resize read them.
    const QRect& Read(Id id) const { return in.bounds[id]; }
    // A control's bounds as an earlier rule placed it.
    const QRect& Placed(Id id) const { return placed[id]; }
};

using Rule = QRect (*)(const Place& p);

int Right(const QRect& r) {
    return r.left() + r.width();
}
int Bottom(const QRect& r) {
    return r.top() + r.height();
}

// The about box's size follows its contents once the two buttons are placed below the
// about text; it is centred against the about panel's height from before this run.
QRect AboutBox(const Place& p) {
    int boxWidth = 0;
    int boxHeight = 0;
    for (const QRect& child :
         {p.Read(Id::Image_ToolLogo), p.Read(Id::Image_ProductPhoto), p.Read(Id::Label_About),
          p.Placed(Id::ImageButton_Bralo), p.Placed(Id::ImageButton_Generator)}) {
        boxWidth = std::max(boxWidth, Right(child));
        boxHeight = std::max(boxHeight, Bottom(child));
    }
    return QRect((p.in.W - boxWidth) / 2 + 8, (p.Read(Id::Panel_About).height() - boxHeight) / 2,
                 boxWidth, boxHeight);
}

// The bottom strip's links, centred by their own height below the line.
QRect InBottomStrip(const Place& p, int left) {
    return p.At(left, BottomStripTop(p.Placed(Id::Shape_Line01).top(), p.Height()));
}

// Panel_About, Panel_Generator and Panel_Bralo fill the content area.
QRect FillContentArea(const Place& p) {
    return QRect(QPoint(0, 0), p.Placed(Id::Panel_SubWin).size());
}

// The wizard's step list stands right-aligned against the vertical line, each label 8
// pixels below the one before it, whatever that one's height.
template <Id kAbove>
QRect StepLabelBelow(const Place& p) {
    return p.At(p.Placed(Id::Shape_Line04).left() - p.Width() - 20, Bottom(p.Placed(kAbove)) + 8);
}

// The step pages right of the vertical line, all at the same place.
QRect StepPage(const Place& p) {
    const int line = p.Placed(Id::Shape_Line04).left();
    return QRect(line + 1, 0, p.in.W - line - 4, kStepPanelHeight);
}

// The stop and keep buttons keep the tops the wizard gave them.
QRect UnderStepFiveText(const Place& p) {
    return p.At(p.Read(Id::Label10).left(), p.Read(p.self).top());
}

struct Control {
    Id id;
    const char* name;
    // Bounds in the designed window as Resize reads them: a picture button's size is
    // its mask's. The code that creates a control puts it there (Designed), so the
    // window stands as designed before its first Resize.
    QRect designed;
    // Null for a control that is read only.
    Rule rule;
};

// The window's controls: what Resize reads and where it puts each. A rule reads only
// the controls above it, which are placed by then.
constexpr Control kControls[] = {
    {Id::Label_About, "Label_About", {112, 45, 227, 0}, nullptr},
    {Id::Image_ToolLogo, "Image_ToolLogo", {0, 0, 254, 38}, nullptr},
    {Id::Image_ProductPhoto, "Image_ProductPhoto", {0, 45, 84, 97}, nullptr},
    {Id::Label4, "Label4", {15, 45, 390, 0}, nullptr},
    {Id::Label10, "Label10", {18, 45, 390, 0}, nullptr},
    {Id::GroupBox4, "GroupBox4", {22, 192, 550, 43}, nullptr},

    // The white panel inside the one-pixel grey frame.
    {Id::Panel_win,
     "Panel_win",
     {1, 1, 590, 398},
     [](const Place& p) { return QRect(1, 1, p.in.W - 2, p.in.H - 2); }},

    // The about box: the two buttons below the about text, then the box around it all.
    {Id::ImageButton_Bralo,
     "ImageButton_Bralo",
     {0, 0, 82, 25},
     [](const Place& p) {
         const QRect& text = p.Read(Id::Label_About);
         return p.At(text.left(), Bottom(text) + 28);
     }},
    {Id::ImageButton_Generator,
     "ImageButton_Generator",
     {0, 0, 82, 25},
     [](const Place& p) {
         const QRect& bralo = p.Placed(Id::ImageButton_Bralo);
         return p.At(Right(bralo) + 4, bralo.top());
     }},
    {Id::Panel_AboutBox, "Panel_AboutBox", {134, 60, 339, 224}, AboutBox},

    // The title buttons from the right.
    {Id::ImageButton_Close,
     "ImageButton_Close",
     {0, 0, 22, 22},
     [](const Place& p) { return p.At(p.in.W - p.Width() - 8, 5); }},
    {Id::ImageButton_Min,
     "ImageButton_Min",
     {0, 0, 17, 17},
     [](const Place& p) {
         return p.At(p.Placed(Id::ImageButton_Close).left() - p.Width() - 3, 12);
     }},
    {Id::ImageButton_Top,
     "ImageButton_Top",
     {0, 0, 17, 17},
     [](const Place& p) { return p.At(p.Placed(Id::ImageButton_Min).left() - p.Width() - 5, 7); }},
    {Id::Image_logo,
     "Image_logo",
     {400, 0, 105, 64},
     [](const Place& p) { return p.At(p.Placed(Id::ImageButton_Top).left() - p.Width() - 15, 0); }},

    {Id::Shape_Line01,
     "Shape_Line01",
     {0, 366, 590, 1},
     [](const Place& p) {
         const QRect& win = p.Placed(Id::Panel_win);
         return QRect(0, win.height() - kBottomStrip, win.width(), kLineThickness);
     }},
    {Id::Shape_Line02,
     "Shape_Line02",
     {0, 64, 590, 1},
     [](const Place& p) {
         return QRect(0, kTitleHeight, p.Placed(Id::Panel_win).width(), kLineThickness);
     }},

    // The bottom strip. The product document picture is hidden and parked at the
    // window's right edge; the speaker link stands left of it all the same.
    {Id::ImageButton_URL,
     "ImageButton_URL",
     {0, 0, 88, 10},
     [](const Place& p) { return InBottomStrip(p, 10).translated(0, 1); }},
    {Id::Image_ProductDoc,
     "Image_ProductDoc",
     {542, 377, 38, 10},
     [](const Place& p) {
         return InBottomStrip(p, p.in.productDocVisible ? p.in.W - p.Width() - 12 : p.in.W);
     }},
    {Id::ImageButton_Speaker,
     "ImageButton_Speaker",
     {0, 0, 12, 12},
     [](const Place& p) {
         return InBottomStrip(p, p.Placed(Id::Image_ProductDoc).left() - p.Width() - 8);
     }},
    {Id::ImageButton_HeadPhone,
     "ImageButton_HeadPhone",
     {0, 0, 12, 12},
     [](const Place& p) {
         return InBottomStrip(p, p.Placed(Id::ImageButton_Speaker).left() - p.Width() - 5);
     }},

    // The title strip runs up to the always-on-top button.
    {Id::Image_Title,
     "Image_Title",
     {0, 0, 520, 64},
     [](const Place& p) {
         return QRect(0, 0, p.Placed(Id::ImageButton_Top).left(), kTitleHeight);
     }},

    // The tab row. Label02 stands at Label01's width, which equals its right edge only
    // because Label01 stands at 0.
    {Id::Image_Tab, "Image_Tab", {0, 68, 330, 18}, [](const Place& p) { return p.At(0, kTabTop); }},
    {Id::Label01,
     "Label01",
     {0, 68, 102, 18},
     [](const Place& p) {
         const QRect& tab = p.Placed(Id::Image_Tab);
         return p.At(tab.left(), tab.top());
     }},
    {Id::Label02,
     "Label02",
     {102, 68, 110, 18},
     [](const Place& p) {
         return p.At(p.Placed(Id::Label01).width(), p.Placed(Id::Image_Tab).top());
     }},
    {Id::Label03,
     "Label03",
     {212, 68, 110, 18},
     [](const Place& p) {
         return p.At(Right(p.Placed(Id::Label02)), p.Placed(Id::Image_Tab).top());
     }},
    {Id::Shape_Line03,
     "Shape_Line03",
     {330, 85, 262, 1},
     [](const Place& p) {
         const QRect& tab = p.Placed(Id::Image_Tab);
         return QRect(tab.width(), Bottom(tab) - 1, p.in.W - tab.width(), kLineThickness);
     }},
    {Id::ImageButton_ToolName,
     "ImageButton_ToolName",
     {0, 0, 143, 12},
     [](const Place& p) { return p.At(p.in.W - p.Width() - 18, 69); }},

    // The content area between the tab row and the bottom line.
    {Id::Panel_SubWin,
     "Panel_SubWin",
     {0, 86, 590, 367},
     [](const Place& p) {
         return QRect(0, Bottom(p.Placed(Id::Image_Tab)), p.Placed(Id::Panel_win).width(),
                      p.Placed(Id::Shape_Line01).top() - p.Placed(Id::Shape_Line03).top() - 1);
     }},
    {Id::Panel_About, "Panel_About", {0, 0, 590, 367}, FillContentArea},
    {Id::Panel_Generator, "Panel_Generator", {0, 0, 590, 367}, FillContentArea},
    {Id::Panel_Bralo, "Panel_Bralo", {0, 0, 590, 367}, FillContentArea},

    // The wizard: the step list left of the vertical line, the step pages right of it,
    // next and previous below the pages.
    {Id::Shape_Line04,
     "Shape_Line04",
     {160, 0, 1, 400},
     [](const Place& p) { return p.At(160, 0); }},
    {Id::Label_DraloStep01,
     "Label_DraloStep01",
     {82, 20, 58, 14},
     [](const Place& p) { return p.At(p.Placed(Id::Shape_Line04).left() - p.Width() - 20, 20); }},
    {Id::Label_DraloStep02,
     "Label_DraloStep02",
     {65, 42, 75, 14},
     StepLabelBelow<Id::Label_DraloStep01>},
    {Id::Label_DraloStep03,
     "Label_DraloStep03",
     {11, 64, 129, 14},
     StepLabelBelow<Id::Label_DraloStep02>},
    {Id::Label_DraloStep04,
     "Label_DraloStep04",
     {41, 86, 99, 14},
     StepLabelBelow<Id::Label_DraloStep03>},
    {Id::Label_DraloStep05,
     "Label_DraloStep05",
     {30, 108, 110, 14},
     StepLabelBelow<Id::Label_DraloStep04>},
    {Id::Panel_Step01, "Panel_Step01", {161, 0, 428, 250}, StepPage},
    {Id::Panel_Step02, "Panel_Step02", {161, 0, 428, 250}, StepPage},
    {Id::Panel_Step03, "Panel_Step03", {161, 0, 428, 250}, StepPage},
    {Id::Panel_Step04, "Panel_Step04", {161, 0, 428, 250}, StepPage},
    {Id::Panel_Step05, "Panel_Step05", {161, 0, 428, 250}, StepPage},
    {Id::ImageButton_BraloNext,
     "ImageButton_BraloNext",
     {0, 0, 73, 22},
     [](const Place& p) {
         return p.At(Right(p.Placed(Id::Panel_Step01)) - 18 - p.Width(), BraloNextTop(p.Height()));
     }},
    {Id::ImageButton_BraloPrev,
     "ImageButton_BraloPrev",
     {0, 0, 73, 22},
     [](const Place& p) {
         const QRect& next = p.Placed(Id::ImageButton_BraloNext);
         return p.At(next.left() - 8 - next.width(), next.top());
     }},

    // The buttons of the step pages.
    {Id::ImageButton_Test,
     "ImageButton_Test",
     {15, 110, 82, 25},
     [](const Place& p) { return p.At(p.Read(Id::Label4).left(), 110); }},
    {Id::ImageButton_BraloStop, "ImageButton_BraloStop", {18, 160, 82, 25}, UnderStepFiveText},
    {Id::ImageButton_BraloKeep, "ImageButton_BraloKeep", {18, 160, 82, 25}, UnderStepFiveText},

    // The generator's stop and start buttons below the loop group, from the right.
    {Id::ImageButton_Over,
     "ImageButton_Over",
     {0, 0, 82, 25},
     [](const Place& p) {
         const QRect& loop = p.Read(Id::GroupBox4);
         return p.At(Right(loop) - 8 - p.Width(), Bottom(loop) + 8);
     }},
    {Id::ImageButton_Freq,
     "ImageButton_Freq",
     {0, 0, 82, 25},
     [](const Place& p) {
         const QRect& over = p.Placed(Id::ImageButton_Over);
         return p.At(over.left() - 8 - p.Width(), over.top());
     }},
};

constexpr bool RowsFollowTheIds() {
    for (std::size_t i = 0; i < std::size(kControls); ++i) {
        if (static_cast<std::size_t>(kControls[i].id) != i)
            return false;
    }
    return std::size(kControls) == kControlCount;
}
static_assert(RowsFollowTheIds(), "kControls holds one row per Id, in the Ids' order");

const Control& Row(Id id) {
    return kControls[static_cast<std::size_t>(id)];
}

}  // namespace

Bounds Input::DesignedBounds() {
    Bounds b;
    for (const Control& c : kControls)
        b[c.id] = c.designed;
    return b;
}

const char* Name(Id id) {
    return Row(id).name;
}

QRect Designed(Id id) {
    return Row(id).designed;
}

bool IsPlaced(Id id) {
    return Row(id).rule != nullptr;
}

Bounds Compute(const Input& in) {
    Bounds placed = in.bounds;
    for (const Control& c : kControls) {
        if (c.rule)
            placed[c.id] = c.rule(Place{c.id, in, placed});
    }
    return placed;
}

QRect NowPlayingLine(const QRect& siteLink, const QRect& speaker, const QRect& stripLine,
                     int stripBottom, int textHeight) {
    constexpr int kMargin = 16;
    const int left = Right(siteLink) + kMargin;
    const int width = speaker.left() - kMargin - left;
    const int stripTop = Bottom(stripLine);
    if (width <= 0 || textHeight <= 0)
        return {};
    return QRect(left, stripTop + (stripBottom - stripTop - textHeight) / 2, width, textHeight);
}

}  // namespace layout
