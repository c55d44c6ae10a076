// The window's layout arithmetic and the maximized-bounds rule, without a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>

#include "layout.h"
#include "test_shell_expected.h"

namespace {

using layout::Bounds;
using layout::Edges;
using layout::Id;
using layout::Input;

// The rectangles of the controls the layout places, by objectName.
std::map<std::string, QRect> ByName(const Bounds& r) {
    std::map<std::string, QRect> out;
    for (std::size_t i = 0; i < layout::kControlCount; ++i) {
        const auto id = static_cast<Id>(i);
        if (layout::IsPlaced(id))
            out[layout::Name(id)] = r[id];
    }
    return out;
}

Id StepLabel(int index) {
    return static_cast<Id>(static_cast<int>(Id::Label_DraloStep01) + index);
}

void SetAboutPanelHeight(Input& in, int height) {
    in.bounds[Id::Panel_About].setHeight(height);
}

TEST(ShellLayout, DesignedSizeKeepsTheDesignsFixedPixels) {
    const auto rects = ByName(layout::Compute(Input{}));
    for (const auto& e : shelltest::kFixedPixels) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(rects.count(e.name));
        EXPECT_EQ(shelltest::Mismatch(e, rects.at(e.name)).toStdString(), "");
    }
}

// The designed bounds are where the window's controls are created: at the designed size
// the layout leaves there every control it places, but for the picture buttons, whose
// rows give only their mask's size, the about box, which follows its contents, the
// product document, parked at the edge, and the content area with its panels, which
// reach down to the bottom strip.
TEST(ShellLayout, DesignedSizeLeavesTheDesignedBoundsAlone) {
    const Bounds placed = layout::Compute(Input{});
    const Id moved[] = {
        Id::ImageButton_Bralo,     Id::ImageButton_Generator, Id::Panel_AboutBox,
        Id::ImageButton_Close,     Id::ImageButton_Min,       Id::ImageButton_Top,
        Id::ImageButton_URL,       Id::Image_ProductDoc,      Id::ImageButton_Speaker,
        Id::ImageButton_HeadPhone, Id::ImageButton_ToolName,  Id::Panel_SubWin,
        Id::Panel_About,           Id::Panel_Generator,       Id::Panel_Bralo,
        Id::ImageButton_BraloNext, Id::ImageButton_BraloPrev, Id::ImageButton_Over,
        Id::ImageButton_Freq};
    for (std::size_t i = 0; i < layout::kControlCount; ++i) {
        const auto id = static_cast<Id>(i);
        SCOPED_TRACE(layout::Name(id));
        const bool moves = std::find(std::begin(moved), std::end(moved), id) != std::end(moved);
        EXPECT_EQ(placed[id] != layout::Designed(id), moves)
            << placed[id].x() << "," << placed[id].y() << " " << placed[id].width() << "x"
            << placed[id].height();
    }
}

TEST(ShellLayout, StepLabelsStackRightAlignedLeftOfTheLine) {
    Input in;
    const QSize sizes[] = {{58, 14}, {75, 14}, {129, 14}, {99, 20}, {110, 14}};
    for (int i = 0; i < 5; ++i)
        in.bounds[StepLabel(i)].setSize(sizes[i]);
    const Bounds r = layout::Compute(in);
    // Each label 8 pixels below the previous one, whatever its own height.
    const int tops[] = {20, 42, 64, 86, 114};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const QRect& label = r[StepLabel(i)];
        EXPECT_EQ(label.top(), tops[i]);
        EXPECT_EQ(label.left() + label.width(), 140);
        EXPECT_EQ(label.size(), sizes[i]);
    }
}

TEST(ShellLayout, StopAndKeepKeepTheTopsTheWizardGaveThem) {
    Input in;
    in.bounds[Id::ImageButton_BraloStop].moveTop(171);
    in.bounds[Id::ImageButton_BraloKeep].moveTop(93);
    const Bounds r = layout::Compute(in);
    EXPECT_EQ(r[Id::ImageButton_BraloStop], QRect(18, 171, 82, 25));
    EXPECT_EQ(r[Id::ImageButton_BraloKeep], QRect(18, 93, 82, 25));
}

// How a control's rectangle changes when the window grows: (dx, dy, dw, dh).
struct Delta {
    const char* name;
    int dx, dy, dw, dh;
};

void ExpectDeltas(const Bounds& before, const Bounds& after, const std::vector<Delta>& changes) {
    const auto a = ByName(before);
    const auto b = ByName(after);
    for (const auto& [name, rect] : a) {
        SCOPED_TRACE(name);
        Delta d{name.c_str(), 0, 0, 0, 0};
        for (const Delta& c : changes) {
            if (name == c.name)
                d = c;
        }
        const QRect& moved = b.at(name);
        EXPECT_EQ(moved.x() - rect.x(), d.dx);
        EXPECT_EQ(moved.y() - rect.y(), d.dy);
        EXPECT_EQ(moved.width() - rect.width(), d.dw);
        EXPECT_EQ(moved.height() - rect.height(), d.dh);
    }
}

TEST(ShellLayout, WiderWindowMovesTheRightSideAndWidensTheStrips) {
    Input in;
    SetAboutPanelHeight(in, 280);
    const Bounds before = layout::Compute(in);
    in.W += 100;
    const Bounds after = layout::Compute(in);
    // Everything not listed stays: the web-site link, the tab row, the step list, the
    // generator's buttons, the test, stop and keep buttons.
    ExpectDeltas(before, after,
                 {
                     {"Panel_win", 0, 0, 100, 0},
                     {"Panel_AboutBox", 50, 0, 0, 0},
                     {"ImageButton_Close", 100, 0, 0, 0},
                     {"ImageButton_Min", 100, 0, 0, 0},
                     {"ImageButton_Top", 100, 0, 0, 0},
                     {"Image_logo", 100, 0, 0, 0},
                     {"Shape_Line01", 0, 0, 100, 0},
                     {"Shape_Line02", 0, 0, 100, 0},
                     {"Image_ProductDoc", 100, 0, 0, 0},
                     {"ImageButton_Speaker", 100, 0, 0, 0},
                     {"ImageButton_HeadPhone", 100, 0, 0, 0},
                     {"Image_Title", 0, 0, 100, 0},
                     {"Shape_Line03", 0, 0, 100, 0},
                     {"ImageButton_ToolName", 100, 0, 0, 0},
                     {"Panel_SubWin", 0, 0, 100, 0},
                     {"Panel_About", 0, 0, 100, 0},
                     {"Panel_Generator", 0, 0, 100, 0},
                     {"Panel_Bralo", 0, 0, 100, 0},
                     {"Panel_Step01", 0, 0, 100, 0},
                     {"Panel_Step02", 0, 0, 100, 0},
                     {"Panel_Step03", 0, 0, 100, 0},
                     {"Panel_Step04", 0, 0, 100, 0},
                     {"Panel_Step05", 0, 0, 100, 0},
                     {"ImageButton_BraloNext", 100, 0, 0, 0},
                     {"ImageButton_BraloPrev", 100, 0, 0, 0},
                 });
}

TEST(ShellLayout, TallerWindowMovesTheBottomStripAndGrowsTheContentArea) {
    Input in;
    SetAboutPanelHeight(in, 280);
    const Bounds before = layout::Compute(in);
    in.H += 100;
    // First run after the change: the about box is centred against the old height.
    const Bounds first = layout::Compute(in);
    const std::vector<Delta> moved = {
        {"Panel_win", 0, 0, 0, 100},           {"Shape_Line01", 0, 100, 0, 0},
        {"ImageButton_URL", 0, 100, 0, 0},     {"Image_ProductDoc", 0, 100, 0, 0},
        {"ImageButton_Speaker", 0, 100, 0, 0}, {"ImageButton_HeadPhone", 0, 100, 0, 0},
        {"Panel_SubWin", 0, 0, 0, 100},        {"Panel_About", 0, 0, 0, 100},
        {"Panel_Generator", 0, 0, 0, 100},     {"Panel_Bralo", 0, 0, 0, 100},
    };
    ExpectDeltas(before, first, moved);
    // From the second run on it is centred against the new one.
    SetAboutPanelHeight(in, first[Id::Panel_About].height());
    const Bounds second = layout::Compute(in);
    std::vector<Delta> withBox = moved;
    withBox.push_back({"Panel_AboutBox", 0, 50, 0, 0});
    ExpectDeltas(before, second, withBox);
}

TEST(ShellLayout, AboutBoxIsCentredAgainstThePanelHeightOfTheRunBefore) {
    Input in;
    in.bounds[Id::Label_About] = QRect(112, 45, 227, 100);
    // Contents: the logo (254 x 38), the photo down to 142, the text down to 145 and
    // the two buttons 28 below it, down to 198; the text reaches furthest right, 339.
    const QSize box(339, 198);
    struct Run {
        int panelHeight;
        QRect box;
    };
    const Run runs[] = {
        {367, QRect(QPoint(134, 84), box)},  // from the creation handler: designed height
        {280, QRect(QPoint(134, 41), box)},  // the first resize: the final height
        {280, QRect(QPoint(134, 41), box)},  // nothing changes any more
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.panelHeight);
        SetAboutPanelHeight(in, run.panelHeight);
        const Bounds r = layout::Compute(in);
        EXPECT_EQ(r[Id::Panel_AboutBox], run.box);
        EXPECT_EQ(r[Id::ImageButton_Bralo], QRect(112, 173, 82, 25));
        EXPECT_EQ(r[Id::ImageButton_Generator], QRect(198, 173, 82, 25));
        EXPECT_EQ(r[Id::Panel_About].height(), 280);
    }
}

TEST(ShellLayout, BottomStripCentresByMaskHeight) {
    // Line01 stands at 366; the web-site link sits one pixel lower than the others.
    struct Case {
        int height;
        int top;
    };
    const Case cases[] = {{10, 377}, {12, 376}, {31, 366}, {32, 366},
                          {33, 366}, {34, 365}, {36, 364}, {0, 382}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        Input in;
        for (Id id : {Id::ImageButton_URL, Id::ImageButton_Speaker, Id::ImageButton_HeadPhone,
                      Id::Image_ProductDoc})
            in.bounds[id].setSize(QSize(12, c.height));
        const Bounds r = layout::Compute(in);
        EXPECT_EQ(r[Id::Shape_Line01].top(), 366);
        EXPECT_EQ(r[Id::ImageButton_URL].top(), c.top + 1);
        EXPECT_EQ(r[Id::ImageButton_Speaker].top(), c.top);
        EXPECT_EQ(r[Id::ImageButton_HeadPhone].top(), c.top);
        EXPECT_EQ(r[Id::Image_ProductDoc].top(), c.top);
    }
}

TEST(ShellLayout, VisibleProductDocStandsInsideTheWindow) {
    Input in;
    in.productDocVisible = true;
    const Bounds r = layout::Compute(in);
    EXPECT_EQ(r[Id::Image_ProductDoc].left(), 592 - 38 - 12);
    EXPECT_EQ(r[Id::ImageButton_Speaker].left(), 592 - 38 - 12 - 12 - 8);
}

TEST(ShellLayout, NextButtonTopByMaskHeight) {
    struct Range {
        int from, to, top;
    };
    const Range ranges[] = {{0, 0, 250},   {1, 1, 280},   {10, 10, 253},
                            {11, 15, 252}, {16, 30, 251}, {31, 120, 250}};
    for (const Range& range : ranges) {
        for (int h = range.from; h <= range.to; ++h) {
            SCOPED_TRACE(h);
            EXPECT_EQ(layout::BraloNextTop(h), range.top);
            Input in;
            in.bounds[Id::ImageButton_BraloNext].setSize(QSize(73, h));
            const Bounds r = layout::Compute(in);
            EXPECT_EQ(r[Id::ImageButton_BraloNext].top(), range.top);
            EXPECT_EQ(r[Id::ImageButton_BraloPrev].top(), range.top);
        }
    }
}

TEST(ShellMaximize, TaskbarRule) {
    struct Case {
        const char* what;
        std::optional<Edges> bar;
        QRect bounds;
    };
    const QSize screen(1024, 768);
    const Case cases[] = {
        {"bottom", Edges{0, 728, 1024, 768}, QRect(0, 0, 1024, 728)},
        {"top", Edges{0, 0, 1024, 40}, QRect(0, 40, 1024, 728)},
        {"left", Edges{0, 0, 60, 768}, QRect(60, 0, 964, 768)},
        {"right", Edges{964, 0, 1024, 768}, QRect(0, 0, 964, 768)},
        {"no taskbar", std::nullopt, QRect(0, 0, 1024, 768)},
        // A bar as large as the screen takes nothing away in either direction.
        {"whole screen", Edges{0, 0, 1024, 768}, QRect(0, 0, 1024, 768)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(layout::MaximizedBounds(screen, c.bar), c.bounds);
    }
}

TEST(ShellMaximize, TaskbarFromTheScreensAvailableArea) {
    struct Case {
        const char* what;
        QRect screen, available;
        std::optional<QRect> bar;  // as left, top, right - left, bottom - top
        QRect maximized;
    };
    const QRect s(0, 0, 1024, 768);
    const QRect second(1024, 0, 1280, 1024);  // a screen right of the first
    const Case cases[] = {
        {"none", s, s, std::nullopt, s},
        {"bottom", s, QRect(0, 0, 1024, 728), QRect(0, 728, 1024, 40), QRect(0, 0, 1024, 728)},
        {"top", s, QRect(0, 40, 1024, 728), QRect(0, 0, 1024, 40), QRect(0, 40, 1024, 728)},
        {"left", s, QRect(60, 0, 964, 768), QRect(0, 0, 60, 768), QRect(60, 0, 964, 768)},
        {"right", s, QRect(0, 0, 964, 768), QRect(964, 0, 60, 768), QRect(0, 0, 964, 768)},
        // Two panels: no single taskbar; the available area is used as it is.
        {"top and left", s, QRect(48, 32, 976, 736), std::nullopt, QRect(48, 32, 976, 736)},
        {"second screen, top", second, QRect(1024, 30, 1280, 994), QRect(0, 0, 1280, 30),
         QRect(1024, 30, 1280, 994)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Edges> bar = layout::TaskbarFromAvailable(c.screen, c.available);
        ASSERT_EQ(bar.has_value(), c.bar.has_value());
        if (bar) {
            EXPECT_EQ(QRect(bar->left, bar->top, bar->right - bar->left, bar->bottom - bar->top),
                      *c.bar);
        }
        EXPECT_EQ(layout::MaximizedGeometry(c.screen, c.available), c.maximized);
    }
}

// The now-playing line takes the bottom strip's free space between the site link and the
// speaker icon, whatever the window's width, and nothing where none is left.
TEST(NowPlayingLine, FillsTheStripBetweenTheLinkAndTheIcon) {
    const struct {
        const char* what;
        int W;
        int textHeight;
        QRect line;
    } cases[] = {
        {"designed window", 592, 14, QRect(114, 375, 442, 14)},
        {"wider window", 900, 14, QRect(114, 375, 750, 14)},
        {"taller text", 592, 18, QRect(114, 373, 442, 18)},
        {"no room", 120, 14, QRect()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        layout::Input in;
        in.W = c.W;
        const layout::Bounds placed = layout::Compute(in);
        const QRect line = layout::NowPlayingLine(
            placed[Id::ImageButton_URL], placed[Id::ImageButton_Speaker], placed[Id::Shape_Line01],
            placed[Id::Panel_win].height(), c.textHeight);
        EXPECT_EQ(line, c.line);
        if (!line.isEmpty()) {
            EXPECT_GT(line.left(), placed[Id::ImageButton_URL].right());
            EXPECT_LT(line.right(), placed[Id::ImageButton_Speaker].left());
            EXPECT_GT(line.top(), placed[Id::Shape_Line01].bottom());
            EXPECT_LE(line.bottom(), placed[Id::Panel_win].height() - 1);
        }
    }
}

}  // namespace
