// The caption strip's picture, pixel by pixel: fade strip, band, stretch, borders and
// caption, and when the displayed picture is rebuilt.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls_test_util.h"
#include "xComponent.h"

namespace {

QRgb Grey(int v) {
    return qRgb(v, v, v);
}

// A strip on a white host, of the given size, borders off unless a case sets them.
struct Strip {
    // The control is created as a child of the host, so the host deletes it and the raw pointer
    // stays good as long as the Strip lives. Its defaults are left alone, black borders included:
    // a case that wants a bare ground has to call BordersOff itself.
    explicit Strip(QSize size) : host(ShownHost(QSize(300, 200))) {
        image = new TXImage(host.get());
        image->setGeometry(QRect(QPoint(0, 0), size));
    }
    // Indexes 1 to 4 are the top, bottom, left and right border colours; the fade colours sit at 6
    // and 7 and are not touched.
    void BordersOff() {
        for (int index = 1; index <= 4; ++index) {
            image->setColorByIndex(index, TXImage::NoBorder);
        }
    }
    std::unique_ptr<QWidget> host;
    TXImage* image = nullptr;
};

// Checks every pixel of `picture` against want(x, y).
void ExpectPixels(const QImage& picture, const std::function<QRgb(int, int)>& want) {
    // A null picture has no pixels, so the loops below would pass without checking anything. A
    // failed ASSERT returns from this helper only; the calling test goes on to its next case.
    ASSERT_FALSE(picture.isNull());
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // The mask drops the alpha byte on both sides, so just red, green and blue are
            // compared. Stopping at the first wrong pixel keeps a shifted band from printing
            // thousands of messages.
            const QRgb got = picture.pixel(x, y) & 0xFFFFFF;
            const QRgb expected = want(x, y) & 0xFFFFFF;
            ASSERT_EQ(got, expected) << "at (" << x << ", " << y << "): got " << std::hex << got
                                     << " expected " << expected;
        }
    }
}

// The defaults as a whole: a black border one pixel wide around a fade from grey 235 to white that
// takes six tenths of the width and leaves the rest white.
TEST(XImageBuild, DefaultsOnA100By20Control) {
    Strip s(QSize(100, 20));
    ExpectPixels(s.image->BuildPicture(), [](int x, int y) -> QRgb {
        if (x == 0 || y == 0 || x == 99 || y == 19) {
            return Grey(0);
        }
        // The 20 grey steps from 235 to 255 share 60 columns, three columns each: column 3 is 236
        // and column 59 is 235 + 19 = 254. White itself begins at column 60, where the band ends.
        return x < 60 ? Grey(235 + x / 3) : Grey(255);
    });
}

struct FadeCase {
    const char* name;
    QSize size;
    TColor start;
    TColor end;
    // Length of the band in tenths of the control's width, or of its height when the fade is
    // vertical: 6 on 100 pixels is a band of 60.
    int range;
    bool horizontal;
    // The expected colour at a place counted from the control's corner, not from where the band
    // begins.
    std::function<QRgb(int x, int y)> want;
};

// Where the band lies and how it is stretched. Grey 235 to white sits at the near edge; white to
// grey 235, and two equal colours, sit at the far edge. What the band does not cover is white.
TEST(XImageBuild, FadeBand) {
    const TColor grey235 = ColorFromRGB(235, 235, 235);
    const TColor mid = ColorFromRGB(128, 128, 128);
    // The formulas sample a strip of 20 steps at pixel centres: step = floor((x + 0.5) * 20 /
    // band), written in integers as (2x + 1) * 20 / (2 * band). With a band of 100, column 4 gives
    // 9 / 10 = 0 and column 5 gives 11 / 10 = 1. With range 15 the band is 150 long: from the near
    // edge it is cut off at column 99, step 13, grey 248; from the far edge it begins at 100 - 150
    // = -50, hence the x + 50.
    const std::vector<FadeCase> cases = {
        {"EqualColoursLieOnTheFarSide",
         {100, 20},
         mid,
         mid,
         6,
         true,
         [](int x, int) { return x < 40 ? Grey(255) : Grey(128); }},
        {"BothWhiteIsAllWhite",
         {100, 20},
         clWhite,
         clWhite,
         6,
         true,
         [](int, int) { return Grey(255); }},
        {"ReversedStartsWhiteAtTheBandsLeftEdge",
         {100, 20},
         clWhite,
         grey235,
         6,
         true,
         [](int x, int) { return x < 40 ? Grey(255) : Grey(255 - (x - 40) / 3); }},
        {"RangeZeroHasNoBand",
         {100, 20},
         grey235,
         clWhite,
         0,
         true,
         [](int, int) { return Grey(255); }},
        {"RangeTenCoversTheControl",
         {100, 20},
         grey235,
         clWhite,
         10,
         true,
         [](int x, int) { return Grey(235 + (2 * x + 1) / 10); }},
        {"RangeAboveTenOvershootsTheFarEdge",
         {100, 20},
         grey235,
         clWhite,
         15,
         true,
         [](int x, int) { return Grey(235 + (2 * x + 1) * 20 / 300); }},
        {"RangeAboveTenReversedStartsBeforeTheNearEdge",
         {100, 20},
         clWhite,
         grey235,
         15,
         true,
         [](int x, int) { return Grey(255 - (2 * (x + 50) + 1) * 20 / 300); }},
        {"NegativeRangeHasNoBand",
         {100, 20},
         grey235,
         clWhite,
         -5,
         true,
         [](int, int) { return Grey(255); }},
        {"VerticalRunsTopToBottom",
         {20, 100},
         grey235,
         clWhite,
         6,
         false,
         [](int, int y) { return y < 60 ? Grey(235 + y / 3) : Grey(255); }},
        {"VerticalReversedLiesAtTheBottom",
         {20, 100},
         clWhite,
         grey235,
         6,
         false,
         [](int, int y) { return y < 40 ? Grey(255) : Grey(255 - (y - 40) / 3); }},
        // 0.4 * 50 = 20 and 0.6 * 50 = 30: a strip of 20 stretched over 30 columns.
        {"UnevenStretchSamplesPixelCentres",
         {50, 4},
         grey235,
         clWhite,
         6,
         true,
         [](int x, int) { return x < 30 ? Grey(235 + (2 * x + 1) * 20 / 60) : Grey(255); }},
    };
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new control for each case, so that no colour, range or direction carries over from the
        // case before.
        Strip s(c.size);
        s.BordersOff();
        s.image->setFadeStartColor(c.start);
        s.image->setFadeEndColor(c.end);
        s.image->setFadeRange(c.range);
        s.image->setHorizontal(c.horizontal);
        // BuildPicture works from the current settings and size, so no refresh is needed before
        // it.
        ExpectPixels(s.image->BuildPicture(), c.want);
    }
}

// The channel with the largest difference sets the number of steps, and the others are spread over
// it: green moves by half a unit a step, which makes its rounding visible.
TEST(XImageBuild, ChannelsMovingInOppositeDirectionsFadeSeparately) {
    // Red falls by 100, green rises by 50, blue stays: 100 steps, one per column.
    Strip s(QSize(100, 3));
    s.BordersOff();
    s.image->setFadeStartColor(ColorFromRGB(200, 10, 50));
    s.image->setFadeEndColor(ColorFromRGB(100, 60, 50));
    // Range 10 makes the band 100 columns wide, as many as there are steps, so each column shows
    // one step and no stretching blurs the rounding.
    s.image->setFadeRange(10);
    const QImage picture = s.image->BuildPicture();
    // Green is 10 plus half the column, with halves rounded to the even number: columns 3 and 5
    // both give 12, from 1.5 and 2.5. Red is 200 minus the column, so the last column has 101: the
    // end colour's 100 would be step 100, one past the edge.
    const struct {
        int x;
        QRgb rgb;
    } columns[] = {
        {0, qRgb(200, 10, 50)},  {1, qRgb(199, 10, 50)},   // 0.5 rounds to even 0
        {3, qRgb(197, 12, 50)},  {5, qRgb(195, 12, 50)},   // 1.5 -> 2, 2.5 -> 2
        {7, qRgb(193, 14, 50)},  {50, qRgb(150, 35, 50)},  // 3.5 -> 4
        {99, qRgb(101, 60, 50)},                           // 49.5 -> 50
    };
    for (const auto& c : columns) {
        SCOPED_TRACE(c.x);
        // A horizontal fade has the same colour all the way down a column, so all three rows are
        // compared.
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(picture.pixel(c.x, y) & 0xFFFFFF, c.rgb & 0xFFFFFF);
        }
    }
}

struct BorderCase {
    const char* name;
    int borderWidth;
    TColor top, bottom, left, right;
    // The picture as text, one string for each pixel row. The control's size is taken from it, so
    // the strings of a case must all have the same length.
    std::vector<const char*> rows;  // R G B Y K: red green blue yellow black; '.': white
};

// Who owns the corners: the top border runs the full width, the left one runs the full height and
// is drawn over it, the right one starts below the top, and the bottom one fills the room between
// left and right. A side that is off leaves its corners to its neighbours: without a top, the
// right border begins at row 0.
TEST(XImageBuild, BordersInOrderWithSidesSwitchedOff) {
    const TColor r = ColorFromRGB(255, 0, 0);
    const TColor g = ColorFromRGB(0, 255, 0);
    const TColor b = ColorFromRGB(0, 0, 255);
    const TColor y = ColorFromRGB(255, 255, 0);
    // Off needs a value of its own, because colour 0 is black and is drawn, as the ZeroIsBlack
    // case shows.
    const TColor off = TXImage::NoBorder;
    // Each side is a rectangle outlined with a line of one pixel. At width 2 the outline leaves no
    // inside and looks solid; at width 3 there is a hollow one pixel wide. In the last drawing the
    // R at row 2, column 1 is the top border's lower line, showing through the hollow of the left
    // border.
    const std::vector<BorderCase> cases = {
        {"CornerOwnership", 1, r, g, b, y, {"BRRRRR", "B....Y", "B....Y", "BGGGGY"}},
        {"TopOff", 1, off, g, b, y, {"B....Y", "B....Y", "B....Y", "BGGGGY"}},
        {"LeftOff", 1, r, g, off, y, {"RRRRRR", ".....Y", ".....Y", "GGGGGY"}},
        {"AllOff", 1, off, off, off, off, {"......", "......", "......", "......"}},
        {"ZeroIsBlack", 1, 0, 0, 0, 0, {"KKKKKK", "K....K", "K....K", "KKKKKK"}},
        {"WidthTwoIsSolid", 2, 0, 0, 0, 0, {"KKKKKK", "KKKKKK", "KK..KK", "KKKKKK", "KKKKKK"}},
        {"WidthThreeIsHollow",
         3,
         r,
         g,
         b,
         y,
         {
             "BBBRRRRRRRRRRRRRRRRR",
             "B.B................R",
             "BRBRRRRRRRRRRRRRRRRR",
             "B.B..............YYY",
             "B.B..............Y.Y",
             "B.B..............Y.Y",
             "B.B..............Y.Y",
             "B.B..............Y.Y",
             "B.B..............Y.Y",
             "B.BGGGGGGGGGGGGGGY.Y",
             "B.BG............GY.Y",
             "BBBGGGGGGGGGGGGGGYYY",
         }},
    };
    for (const BorderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The drawing decides the size of the strip: six characters by four strings make a control
        // of 6 by 4.
        const int w = static_cast<int>(std::string(c.rows[0]).size());
        const int h = static_cast<int>(c.rows.size());
        Strip s(QSize(w, h));
        // White to white gives an all-white ground, so whatever colour is found belongs to a
        // border.
        s.image->setFadeStartColor(clWhite);
        s.image->setFadeEndColor(clWhite);
        s.image->setBorderWidth(c.borderWidth);
        s.image->setBorderTopColor(c.top);
        s.image->setBorderBottomColor(c.bottom);
        s.image->setBorderLeftColor(c.left);
        s.image->setBorderRightColor(c.right);
        ExpectPixels(s.image->BuildPicture(), [&](int x, int yy) -> QRgb {
            // The row is called yy because y is already the yellow border colour here.
            switch (c.rows[static_cast<size_t>(yy)][x]) {
                case 'R':
                    return qRgb(255, 0, 0);
                case 'G':
                    return qRgb(0, 255, 0);
                case 'B':
                    return qRgb(0, 0, 255);
                case 'Y':
                    return qRgb(255, 255, 0);
                case 'K':
                    return qRgb(0, 0, 0);
                default:
                    return qRgb(255, 255, 255);
            }
        });
    }
}

// Each index gets a value of its own, 1001 to 1007, so a colour that lands in a neighbour's field
// is noticed.
TEST(XImageBuild, ColourIndexesSelectTheirFields) {
    Strip s(QSize(10, 10));
    for (int index : {1, 2, 3, 4, 6, 7}) {
        s.image->setColorByIndex(index, 1000 + index);
    }
    // Written last, so that a 42 stored in one of the six fields would show up in the checks
    // below.
    s.image->setColorByIndex(5, 42);  // there is no colour 5
    EXPECT_EQ(s.image->BorderTopColor(), 1001);
    EXPECT_EQ(s.image->BorderBottomColor(), 1002);
    EXPECT_EQ(s.image->BorderLeftColor(), 1003);
    EXPECT_EQ(s.image->BorderRightColor(), 1004);
    EXPECT_EQ(s.image->FadeStartColor(), 1006);
    EXPECT_EQ(s.image->FadeEndColor(), 1007);
}

TEST(XImageBuild, EmptyControlGivesEmptyPicture) {
    // One side of zero is enough to leave nothing to draw; the result is a null image and not one
    // with zero rows.
    for (QSize size : {QSize(0, 20), QSize(20, 0)}) {
        Strip s(size);
        EXPECT_TRUE(s.image->BuildPicture().isNull());
    }
}

// --- caption ---

// Rows of `picture` with any non-white pixel.
std::vector<bool> InkRows(const QImage& picture) {
    // One flag for each row. The control must have a white ground and no borders, or the rows
    // would count as inked without any caption.
    std::vector<bool> rows(static_cast<size_t>(picture.height()), false);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if ((picture.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                rows[static_cast<size_t>(y)] = true;
            }
        }
    }
    return rows;
}

// The rightmost column with a non-white pixel, or -1 when the picture is all white.
int InkRight(const QImage& picture) {
    int right = -1;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if ((picture.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                right = std::max(right, x);
            }
        }
    }
    return right;
}

TEST(XImageCaption, WrapsAtSpacesAndLineBreaks) {
    QFont font;
    font.setPixelSize(12);
    // The metrics are taken for an image as paint device, because the caption is painted into an
    // image; measured for a screen of another resolution they could differ.
    const QImage device(1, 1, QImage::Format_RGB32);
    const QFontMetrics metrics(font, &device);
    const int lineHeight = metrics.height();
    const int wordWidth = metrics.horizontalAdvance(QStringLiteral("word"));
    const int captionX = 8;
    const int captionY = 3;
    struct Case {
        const char* name;
        const char* caption;
        int width;
        int lines;
        bool overflows;  // ink beyond the box's right edge
    };
    // The widths are multiples of the measured word, so the cases do not depend on which font is
    // found. A box of wordWidth + 2 holds one word but not a second one; the long word has no
    // space to break at and runs out of a box a third of its length.
    const Case cases[] = {
        {"FitsOnOneLine", "word word", 3 * wordWidth, 1, false},
        {"BreaksAtTheSpace", "word word", wordWidth + 2, 2, false},
        {"KeepsLineBreaks", "word\nword\r\nword", 10 * wordWidth, 3, false},
        {"LongWordIsNotBroken", "wordwordword", wordWidth, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tall enough for the four line slots checked below, which begin at captionY: 3 + 4 *
        // lineHeight has to stay within 5 * lineHeight, or the row index would run past the end of
        // ink.
        Strip s(QSize(300, 5 * lineHeight));
        s.BordersOff();
        s.image->setFadeStartColor(clWhite);
        s.image->setFadeEndColor(clWhite);
        s.image->setFont(TFont{font, clBlack});
        s.image->setCaption(QString::fromUtf8(c.caption));
        s.image->setCaptionX(captionX);
        s.image->setCaptionY(captionY);
        s.image->setCaptionWidth(c.width);
        const QImage picture = s.image->BuildPicture();
        const std::vector<bool> ink = InkRows(picture);
        // Four slots, one more than the longest case has lines, so a line too many is caught as
        // well as one that is missing.
        for (int line = 0; line < 4; ++line) {
            bool any = false;
            for (int y = captionY + line * lineHeight; y < captionY + (line + 1) * lineHeight;
                 ++y) {
                any = any || ink[static_cast<size_t>(y)];
            }
            EXPECT_EQ(any, line < c.lines) << "line " << line;
        }
        for (int y = 0; y < captionY; ++y) {
            EXPECT_FALSE(ink[static_cast<size_t>(y)]) << "ink above the box at row " << y;
        }
        // The box covers the columns from captionX up to captionX + width - 1, so ink at captionX
        // + width is the first that lies outside.
        EXPECT_EQ(InkRight(picture) >= captionX + c.width, c.overflows);
    }
}

TEST(XImageCaption, AmpersandUnderlinesAndIsNotDrawn) {
    QFont font;
    font.setPixelSize(12);
    // Both captions are built with the same font, size and place, so their pictures can be
    // compared pixel by pixel. The image is returned by value and outlives the strip it came from.
    auto build = [&](const char* caption) {
        Strip s(QSize(120, 30));
        s.BordersOff();
        s.image->setFadeStartColor(clWhite);
        s.image->setFadeEndColor(clWhite);
        s.image->setFont(TFont{font, clBlack});
        s.image->setCaptionWidth(100);
        s.image->setCaption(QString::fromUtf8(caption));
        return s.image->BuildPicture();
    };
    const QImage plain = build("Go");
    const QImage marked = build("&Go");
    // Same glyphs, plus an underline: every ink pixel of "Go" is ink in "&Go".
    int extra = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const bool inkPlain = (plain.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
            const bool inkMarked = (marked.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
            if (inkPlain) {
                EXPECT_TRUE(inkMarked) << "at " << x << "," << y;
            } else if (inkMarked) {
                ++extra;
            }
        }
    }
    // Ink that the plain caption does not have: the underline beneath the G.
    EXPECT_GT(extra, 0);
    // A doubled ampersand draws one ampersand and underlines nothing.
    EXPECT_GT(InkRight(build("a&&b")), InkRight(build("ab")));
}

TEST(XImageCaption, CaptionInTheFontColour) {
    QFont font;
    font.setPixelSize(14);
    // solidMaroon below needs at least one pixel that a stroke covers completely; bold strokes are
    // wide enough to give one.
    font.setBold(true);
    // Grey-scale antialiasing keeps every drawn pixel a blend of the one colour.
    font.setStyleStrategy(QFont::NoSubpixelAntialias);
    Strip s(QSize(120, 30));
    s.BordersOff();
    s.image->setFadeStartColor(clWhite);
    s.image->setFadeEndColor(clWhite);
    // Start from the control's own font value so that its default colour, maroon, is kept; just
    // the typeface is replaced.
    TFont maroonFont = s.image->Font();
    EXPECT_EQ(maroonFont.Color, clMaroon);
    maroonFont.Font = font;
    s.image->setFont(maroonFont);
    s.image->setCaption(QStringLiteral("HIH"));
    s.image->setCaptionWidth(100);
    const QImage picture = s.image->BuildPicture();
    bool solidMaroon = false;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y) & 0xFFFFFF;
            solidMaroon = solidMaroon || p == (qRgb(128, 0, 0) & 0xFFFFFF);
            // Anything drawn is a blend of maroon into white: no green or blue of its own.
            EXPECT_EQ(qGreen(p), qBlue(p));
            // Blending moves green and blue from 255 towards 0 together, while red goes only down
            // to 128: halfway the pixel is about (191, 127, 127).
            EXPECT_GE(qRed(p), qGreen(p));
        }
    }
    EXPECT_TRUE(solidMaroon);
}

// --- when the displayed picture changes ---

TEST(XImageRefresh, NothingChangesUntilRefreshPicture) {
    Strip s(QSize(100, 20));
    ASSERT_TRUE(Expose(*s.host));
    // Being shown on screen does not build the picture either; it stays null until RefreshPicture
    // is called.
    EXPECT_TRUE(s.image->Picture().isNull()) << "empty until the first refresh";
    s.image->RefreshPicture();
    const QImage first = s.image->Picture().toImage();
    ASSERT_EQ(first.size(), QSize(100, 20));
    // Comparing two QImages takes their format into account, so the pixmap's image is first
    // brought to the RGB32 of BuildPicture.
    EXPECT_EQ(first.convertToFormat(QImage::Format_RGB32), s.image->BuildPicture());
    const QImage screenBefore = s.host->grab().toImage();

    s.image->setFadeStartColor(ColorFromRGB(0, 0, 255));
    s.image->setBorderTopColor(ColorFromRGB(255, 0, 0));
    s.image->setBorderWidth(3);
    s.image->setFadeRange(10);
    s.image->setCaption(QStringLiteral("Title"));
    s.image->setHorizontal(false);
    // Growing the control is one of the changes that must not rebuild the picture, along with the
    // six setters above.
    s.image->resize(120, 30);
    // Lets repaints that are waiting run now, so a rebuild hidden in a paint or resize event would
    // show in the two checks that follow.
    QCoreApplication::processEvents();
    EXPECT_EQ(s.image->Picture().toImage(), first);
    // The comparison is cut to the 100 by 20 pixels the old picture covers, because the control is
    // larger by now.
    EXPECT_EQ(s.host->grab().toImage().copy(0, 0, 100, 20), screenBefore.copy(0, 0, 100, 20));

    s.image->RefreshPicture();
    EXPECT_EQ(s.image->Picture().size(), QSize(120, 30));
    EXPECT_EQ(s.image->Picture().toImage().convertToFormat(QImage::Format_RGB32),
              s.image->BuildPicture());
}

// The order matters to whoever handles the signal: resized is raised first, while the picture
// still has the old size, and the rebuild comes after it.
TEST(XImageRefresh, NotifyResizeSignalsThenRebuilds) {
    Strip s(QSize(100, 20));
    s.image->RefreshPicture();
    // The slot is connected after this, so the count of 1 comes from NotifyResize alone.
    s.image->resize(40, 10);
    QSize sizeSeenBySignal;
    int count = 0;
    QObject::connect(s.image, &TXImage::resized, s.image, [&] {
        ++count;
        sizeSeenBySignal = s.image->Picture().size();
    });
    s.image->NotifyResize();
    EXPECT_EQ(count, 1);
    // The control is 40 by 10 already, but the handler still finds the picture of 100 by 20 from
    // the first refresh.
    EXPECT_EQ(sizeSeenBySignal, QSize(100, 20));
    EXPECT_EQ(s.image->Picture().size(), QSize(40, 10));
}

TEST(XImageLeave, LeaveRaisesMouseLeave) {
    Strip s(QSize(100, 20));
    int leaves = 0;
    QObject::connect(s.image, &TXImage::mouseLeave, s.image, [&] { ++leaves; });
    QEvent leave(QEvent::Leave);
    // sendEvent calls the control directly and returns once the event is handled, so the count can
    // be read at once and no pointer has to move.
    QApplication::sendEvent(s.image, &leave);
    EXPECT_EQ(leaves, 1);
}

}  // namespace
