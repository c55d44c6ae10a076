// The skin's hints: composition of the box (pixels, sizes), the style lookup, and the
// application-wide mechanism that replaces Qt's tooltips with the hint window.
#define QTEST_QPA_MOUSE_HANDLING
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QHint.h"
#include "controls_test_util.h"
#include "corvane_config.h"

namespace {

const QString kSite = QStringLiteral(CORVANE_SITE_URL);

// The look the main window gives its hints.
THintStyle MainWindowStyle() {
    THintStyle style;
    style.ColorBorder = clBlack;
    // Red is in the lowest byte, so this is red 241, green 210, blue 105. Its complement, 14, 45,
    // 150, is the colour the tests expect over white.
    style.ColorMask = 6935281;
    style.ColorFont = clWhite;
    style.Font.Font = QFont(QStringLiteral("MS Sans Serif"));
    // A size in pixels keeps the text's measure free of the screen's resolution.
    style.Font.Font.setPixelSize(11);
    return style;
}

QFontMetrics Metrics(const QFont& font) {
    // Gives the expected sizes an image as their device rather than whatever screen the test runs
    // on.
    static const QImage device(1, 1, QImage::Format_RGB32);
    return QFontMetrics(font, &device);
}

// Polls until `done` holds or `ms` pass; returns the time it took, or -1.
qint64 WaitUntil(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the first wait, so one that already holds returns at once.
    // qWait runs the event loop, without which the hint's timers would never fire. Callers check
    // for a result of 0 or more, as -1 means the time ran out.
    while (!done()) {
        if (timer.elapsed() > ms) {
            return -1;
        }
        QTest::qWait(5);
    }
    return timer.elapsed();
}

TEST(HintText, SiteLineThenEmptyLineThenHint) {
    // Three lines in all, the middle one empty; the line counts and heights in the tests below
    // build on this.
    EXPECT_EQ(HintTextToShow(QStringLiteral("Exit")), kSite + QStringLiteral("\n\nExit"));
    EXPECT_EQ(HintTextToShow(QString()), QString()) << "an empty hint gets no site line";
}

struct MeasureCase {
    const char* name;
    QString hint;
    int lines;  // of the text to show, site line included
    // A range, since the width of a wrapped line depends on the font found on the machine; equal
    // bounds demand an exact width.
    int widthAtLeast;
    int widthAtMost;
};

TEST(HintMeasure, WrapsAt178AndWidensForLongWords) {
    const THintStyle style = MainWindowStyle();
    const QFontMetrics m = Metrics(style.Font.Font);
    // 22 pixels of the maximum width are not available to the text: 200 - 22 = 178.
    const int budget = style.MaxHintWidth - 22;
    ASSERT_EQ(budget, 178);
    const int siteWidth = m.horizontalAdvance(kSite);
    const int pairWidth = m.horizontalAdvance(QStringLiteral("word word"));
    // How many "word"s fit on a line of 178 pixels.
    int perLine = 1;
    // Tries one word more than is known to fit, so the loop ends with the largest count that fits
    // in the budget.
    while (m.horizontalAdvance(QStringList(perLine + 1, QStringLiteral("word")).join(u' ')) <=
           budget) {
        ++perLine;
    }
    // No place to break in it, so it can't be wrapped. The assertion below makes sure that it
    // really exceeds the budget with the font in use.
    const QString longWord(60, u'W');
    const int longWidth = m.horizontalAdvance(longWord);
    ASSERT_GT(longWidth, budget);

    // Every hint that isn't empty adds two lines, the site and the empty one. Twice perLine words
    // fill two lines, so 2 + 2 = 4; the long word pushes "a" onto a line of its own, again 4;
    // three lines of hint make 5, with "\r\n" counted as one break. The site line is never broken,
    // so it sets the least width of the short hints.
    const std::vector<MeasureCase> cases = {
        {"Exit", QStringLiteral("Exit"), 3, siteWidth, siteWidth},
        {"WrapsAtWordBoundaries", QStringList(perLine * 2, QStringLiteral("word")).join(u' '), 4,
         std::min(siteWidth, pairWidth), std::max(siteWidth, budget)},
        {"LongWordWidens", QStringLiteral("a ") + longWord, 4, longWidth, longWidth},
        {"LineBreaksKept", QStringLiteral("one\ntwo\r\nthree"), 5, siteWidth, siteWidth},
        {"Empty", QString(), 0, 0, 0},
    };
    for (const MeasureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QSize size =
            MeasureHintText(style.Font.Font, HintTextToShow(c.hint), style.MaxHintWidth - 22);
        // Lines are stacked at the font's height with no extra space between them.
        EXPECT_EQ(size.height(), c.lines * m.height());
        EXPECT_GE(size.width(), c.widthAtLeast);
        EXPECT_LE(size.width(), c.widthAtMost);
    }
}

// --- composition ---

QImage Ground(QSize size, const std::function<QRgb(int, int)>& pixel) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixel(x, y, pixel(x, y));
        }
    }
    return image;
}

struct ComposeCase {
    const char* name;
    TColor mask;
    TColor border;
    std::function<QRgb(int, int)> ground;
    // Takes the pixel's own coordinates, so that a ground which varies can be checked pixel by
    // pixel.
    std::function<QRgb(int, int)> inside;  // expected inside the frame
};

// Each bit set in the mask is cleared in the ground: 255 & ~241 = 14 for red, and with a mask of
// 64, 255 & ~64 = 191. Black has no bits to lose and stays black. The frame is the outermost pixel
// on each side and takes the border colour unmasked.
TEST(HintCompose, InsideIsGroundAndNotMaskFrameInBorderColour) {
    const QSize size(40, 30);
    const auto white = [](int, int) { return qRgb(255, 255, 255); };
    // In a picture of 40 x 30 red reaches 234 and green 232, so only blue needs the remainder to
    // stay within a byte.
    const auto photo = [](int x, int y) { return qRgb(x * 6, y * 8, (x * y) % 256); };
    const std::vector<ComposeCase> cases = {
        {"WhiteUnderMainWindowMask", 6935281, clBlack, white,
         [](int, int) { return qRgb(14, 45, 150); }},
        {"BlackStaysBlack", 6935281, clBlack, [](int, int) { return qRgb(0, 0, 0); },
         [](int, int) { return qRgb(0, 0, 0); }},
        {"PhotographLosesTheMaskBits", 6935281, clBlack, photo,
         [&](int x, int y) {
             const QRgb p = photo(x, y);
             return qRgb(qRed(p) & 14, qGreen(p) & 45, qBlue(p) & 150);
         }},
        {"DefaultMaskClearsBitSixOfRedAndGreen", ColorFromRGB(64, 64, 0), clWhite, white,
         [](int, int) { return qRgb(191, 191, 255); }},
    };
    for (const ComposeCase& c : cases) {
        SCOPED_TRACE(c.name);
        THintStyle style = MainWindowStyle();
        style.ColorMask = c.mask;
        style.ColorBorder = c.border;
        // An empty text leaves just the ground, the mask and the frame to compare.
        const QImage image = ComposeHintImage(Ground(size, c.ground), size, style, QString());
        ASSERT_EQ(image.size(), size);
        const QRgb border = ToQColor(c.border).rgb();
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const bool frame =
                    x == 0 || y == 0 || x == size.width() - 1 || y == size.height() - 1;
                const QRgb want = frame ? border : c.inside(x, y);
                // Compares the colour alone; the top byte is masked off on both sides.
                ASSERT_EQ(image.pixel(x, y) & 0xFFFFFF, want & 0xFFFFFF) << "at " << x << "," << y;
            }
        }
    }
}

TEST(HintCompose, TextInFontColourFromFiveFive) {
    const THintStyle style = MainWindowStyle();
    const QString text = HintTextToShow(QStringLiteral("Exit"));
    const QSize measured = MeasureHintText(style.Font.Font, text, style.MaxHintWidth - 22);
    // The box is 15 pixels larger than the text in each direction. The text starts at 5, 5, which
    // leaves 10 to the right and below.
    const QSize size = measured + QSize(15, 15);
    const QImage image = ComposeHintImage(
        Ground(size, [](int, int) { return qRgb(255, 255, 255); }), size, style, text);
    const QRgb blue = qRgb(14, 45, 150) & 0xFFFFFF;
    // One pixel wider than the measured text on either side, since glyphs may reach slightly past
    // their advance width. Outside it the box has to be plain.
    const QRect textArea(QPoint(4, 5), measured + QSize(2, 0));
    bool fontColour = false;
    for (int y = 1; y < size.height() - 1; ++y) {
        for (int x = 1; x < size.width() - 1; ++x) {
            const QRgb p = image.pixel(x, y) & 0xFFFFFF;
            if (!textArea.contains(x, y)) {
                ASSERT_EQ(p, blue) << "at " << x << "," << y;
            }
            // One pixel in the full font colour is enough; smoothed glyph edges have shades
            // between the two colours.
            fontColour = fontColour || p == 0xFFFFFF;
        }
    }
    EXPECT_TRUE(fontColour);
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0u);
    // The last of the three lines ("Exit") has ink; a fourth would start below the box.
    const int lineHeight = Metrics(style.Font.Font).height();
    bool lastLineInk = false;
    // The third line covers the rows from 5 + 2 x height up to 5 + 3 x height. Any colour other
    // than the ground counts as ink here, smoothed edges included.
    for (int y = 5 + 2 * lineHeight; y < 5 + 3 * lineHeight; ++y) {
        for (int x = 5; x < size.width() - 5; ++x) {
            lastLineInk = lastLineInk || (image.pixel(x, y) & 0xFFFFFF) != blue;
        }
    }
    EXPECT_TRUE(lastLineInk);
}

// --- the hint window in a main window ---

struct MainWindow {
    // ShownHost only prepares the window, so nothing is visible until the test calls Expose. The
    // controls belong to the window and go with it; the pointers to them own nothing.
    MainWindow() : window(ShownHost(QSize(400, 300))) {
        exitButton = new QWidget(window.get());
        exitButton->setGeometry(20, 20, 40, 20);
        exitButton->setToolTip(QStringLiteral("Exit"));
        minButton = new QWidget(window.get());
        minButton->setGeometry(80, 20, 40, 20);
        minButton->setToolTip(QStringLiteral("Minmize"));
        plain = new QWidget(window.get());
        plain->setGeometry(140, 20, 40, 20);
    }
    // Qt drops a move to where the pointer already is, and an earlier test may have
    // left it over a control: start every sequence from a corner without a hint.
    void Park() { QTest::mouseMove(window.get(), QPoint(390, 290)); }

    // The hint is a child of the window, which is where the style lookup finds it and what deletes
    // it in the end.
    TQHint* AddHint() {
        auto* hint = new TQHint(window.get());
        const THintStyle style = MainWindowStyle();
        hint->setColorBorder(style.ColorBorder);
        hint->setColorMask(style.ColorMask);
        hint->setColorFont(style.ColorFont);
        hint->setFont(style.Font);
        return hint;
    }
    std::unique_ptr<QWidget> window;
    QWidget* exitButton = nullptr;
    QWidget* minButton = nullptr;
    QWidget* plain = nullptr;
};

TEST(HintWindow, ExitHintOverTheMainWindow) {
    MainWindow main;
    TQHint* hint = main.AddHint();
    ASSERT_TRUE(Expose(*main.window));
    main.Park();
    TQHintWindow window(main.window.get());
    EXPECT_EQ(window.FindHintStyle(), hint);

    // Below the row of controls, so that the ground under the box is the window's plain white.
    const QPoint at = main.window->mapToGlobal(QPoint(30, 60));
    // Only the rectangle's top-left corner counts; the window works out its own size from the
    // text, as the geometry check shows.
    window.ActivateHint(QRect(at, QSize(1, 1)), QStringLiteral("Exit"));
    const QFontMetrics m = Metrics(MainWindowStyle().Font.Font);
    const int siteWidth = m.horizontalAdvance(kSite);
    EXPECT_EQ(window.geometry(),
              QRect(at, QSize(std::max(siteWidth, m.horizontalAdvance(QStringLiteral("Exit"))) + 15,
                              3 * m.height() + 15)));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Exit"));
    EXPECT_EQ(window.HintStyle(), hint);
    EXPECT_TRUE(window.isVisible());
    // A hint must not take activation from the window the user is working in.
    EXPECT_FALSE(window.isActiveWindow());

    const QImage& image = window.HintImage();
    ASSERT_EQ(image.size(), window.size());
    // Over the white main window the inside is the mask's complement; the frame black.
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1) & 0xFFFFFF, 0u);
    // Both points are two pixels in from the frame and outside the text, which starts at 5, 5, so
    // they show the masked ground.
    EXPECT_EQ(image.pixel(2, image.height() - 3) & 0xFFFFFF, qRgb(14, 45, 150) & 0xFFFFFF);
    EXPECT_EQ(image.pixel(image.width() - 3, 2) & 0xFFFFFF, qRgb(14, 45, 150) & 0xFFFFFF);
    // The window paints the kept image, also on a later repaint.
    window.repaint();
    // Converted to the kept image's format first, as images of different formats do not compare
    // equal.
    EXPECT_EQ(window.grab().toImage().convertToFormat(QImage::Format_RGB32), image);
}

// The lookup goes through the hint window's parent: without a parent, or without a TQHint in it,
// it returns null and the box gets the default look with its white frame.
TEST(HintWindow, StyleLookupAndDefaultLook) {
    struct Case {
        const char* name;
        int hints;  // TQHints in the main window
        bool parented;
        TColor expectedFrame;
    };
    const Case cases[] = {
        {"OneHint", 1, true, clBlack},
        {"FirstOfTwo", 2, true, clBlack},
        {"NoneGivesDefaultLook", 0, true, clWhite},
        {"NoMainWindow", 1, false, clWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow main;
        TQHint* first = nullptr;
        for (int i = 0; i < c.hints; ++i) {
            TQHint* h = main.AddHint();
            if (i > 0) {
                // A red frame on the second hint would show at once if the lookup took the wrong
                // one, since the expected frame is black.
                h->setColorBorder(ColorFromRGB(255, 0, 0));
            }
            first = first ? first : h;
        }
        ASSERT_TRUE(Expose(*main.window));
        main.Park();
        TQHintWindow window(c.parented ? main.window.get() : nullptr);
        // With no hints added, first is still null, so this also covers the empty lookup.
        EXPECT_EQ(window.FindHintStyle(), c.parented ? first : nullptr);
        window.ActivateHint(QRect(main.window->mapToGlobal(QPoint(30, 60)), QSize()),
                            QStringLiteral("Exit"));
        EXPECT_EQ(window.HintImage().pixel(0, 0) & 0xFFFFFF,
                  ToQColor(c.expectedFrame).rgb() & 0xFFFFFF);
        window.hide();
    }
}

TEST(HintWindow, ReachesOverTheScreenEdge) {
    MainWindow main;
    main.AddHint();
    ASSERT_TRUE(Expose(*main.window));
    main.Park();
    TQHintWindow window(main.window.get());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Ten pixels from the corner, while the box is at least 15 wide, so it has to cross the right
    // edge. The position must stay as asked, not be moved back onto the screen.
    const QPoint at = screen.bottomRight() - QPoint(10, 10);
    window.ActivateHint(QRect(at, QSize()), QStringLiteral("Exit"));
    EXPECT_EQ(window.pos(), at);
    EXPECT_GT(window.geometry().right(), screen.right());
}

// --- the application-wide mechanism ---

TEST(HintMechanism, ShowsAfterThePauseAndReplacesQtToolTips) {
    MainWindow main;
    TQHint* hint = main.AddHint();
    ASSERT_TRUE(Expose(*main.window));
    main.Park();

    QElapsedTimer sinceMove;
    QTest::mouseMove(main.exitButton, QPoint(10, 10));
    // Started once the move has been sent, so it can read slightly less than the pause itself; the
    // lower bound of 490 leaves room for that.
    sinceMove.start();
    const QPoint cursor = main.exitButton->mapToGlobal(QPoint(10, 10));
    EXPECT_FALSE(hint->HintShowing());
    ASSERT_GE(WaitUntil([&] { return hint->HintShowing(); }), 0);
    EXPECT_GE(sinceMove.elapsed(), 490);
    TQHintWindow* window = hint->HintWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Exit"));
    // Twenty pixels below the pointer, so the box does not open under it.
    EXPECT_EQ(window->pos(), cursor + QPoint(0, 20));
    EXPECT_EQ(window->HintStyle(), hint);

    // Qt's own tooltip event is swallowed while the skin's hints are in charge.
    QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), cursor);
    // Sent directly, so the outcome is known when the call returns, without waiting for Qt's own
    // tooltip delay.
    QApplication::sendEvent(main.exitButton, &help);
    EXPECT_FALSE(QToolTip::isVisible());

    // From one hinted control straight to another: the short pause.
    QElapsedTimer sinceSecondMove;
    QTest::mouseMove(main.minButton, QPoint(10, 10));
    sinceSecondMove.start();
    // The same window is used again and may still carry the first title, so showing alone would
    // not prove that the second hint has come up.
    ASSERT_GE(WaitUntil([&] {
                  return hint->HintShowing() && window->windowTitle() == QStringLiteral("Minmize");
              }),
              0);
    // Below the 490 demanded of a full pause, so the two pauses can't be mistaken for each other.
    EXPECT_LT(sinceSecondMove.elapsed(), 450);

    // A control without a hint cancels it; coming back needs the full pause again.
    QTest::mouseMove(main.plain, QPoint(10, 10));
    // Checked without running the event loop for a while: leaving for a control without a hint
    // takes the box down at once, not after a timer.
    EXPECT_FALSE(hint->HintShowing());
    QTest::mouseMove(main.exitButton, QPoint(12, 10));
    sinceMove.restart();
    ASSERT_GE(WaitUntil([&] { return hint->HintShowing(); }), 0);
    EXPECT_GE(sinceMove.elapsed(), 490);

    // A press hides it.
    QTest::mousePress(main.exitButton, Qt::LeftButton, {}, QPoint(12, 10));
    EXPECT_FALSE(hint->HintShowing());
    // Leaves no button held down for the sequences of later tests.
    QTest::mouseRelease(main.exitButton, Qt::LeftButton, {}, QPoint(12, 10));
}

TEST(HintMechanism, HidesAfterTheHidePause) {
    MainWindow main;
    TQHint* hint = main.AddHint();
    EXPECT_EQ(hint->HintHidePause(), 5000);
    // Shortens the default of 5 s so that the test does not have to sit through it.
    hint->setHintHidePause(200);
    ASSERT_TRUE(Expose(*main.window));
    main.Park();
    QTest::mouseMove(main.exitButton, QPoint(10, 10));
    ASSERT_GE(WaitUntil([&] { return hint->HintShowing(); }), 0);
    QElapsedTimer shown;
    shown.start();
    ASSERT_GE(WaitUntil([&] { return !hint->HintShowing(); }), 0);
    // The clock starts only when polling notices the hint, some milliseconds after it appeared, so
    // the bound is 50 below the pause.
    EXPECT_GE(shown.elapsed(), 150);
}

// The handler gets the text and the permission by reference and may change either. An empty text
// suppresses the hint just as clearing the permission does.
TEST(HintMechanism, ShowHintHandlerChangesTextOrVetoes) {
    struct Case {
        const char* name;
        std::function<void(QString&, bool&, THintInfo&)> handler;
        bool shows;
        const char* title;
    };
    const std::vector<Case> cases = {
        {"Unassigned", nullptr, true, "Exit"},
        {"ChangesText", [](QString& s, bool&, THintInfo&) { s = QStringLiteral("Quit"); }, true,
         "Quit"},
        {"Vetoes", [](QString&, bool& canShow, THintInfo&) { canShow = false; }, false, ""},
        {"EmptiesText", [](QString& s, bool&, THintInfo&) { s.clear(); }, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow main;
        TQHint* hint = main.AddHint();
        QWidget* seenControl = nullptr;
        if (c.handler) {
            // Wraps the case's handler to record which control it was asked about. In the
            // unassigned case nothing is set, which tests the hint without a handler.
            hint->setOnShowHint([&, h = c.handler](QString& s, bool& show, THintInfo& info) {
                seenControl = info.HintControl;
                h(s, show, info);
            });
        }
        ASSERT_TRUE(Expose(*main.window));
        main.Park();
        QTest::mouseMove(main.exitButton, QPoint(10, 10));
        if (c.shows) {
            ASSERT_GE(WaitUntil([&] { return hint->HintShowing(); }), 0);
            EXPECT_EQ(hint->HintWindow()->windowTitle(), QString::fromUtf8(c.title));
        } else {
            // Longer than the full pause, so a hint that was going to appear would be up by now.
            QTest::qWait(700);
            EXPECT_FALSE(hint->HintShowing());
        }
        if (c.handler) {
            // Shows in the suppressed cases that the handler did run and the hint was not merely
            // missed.
            EXPECT_EQ(seenControl, main.exitButton);
        }
    }
}

TEST(HintMechanism, DestroyingTheHintGivesTooltipsBack) {
    MainWindow main;
    TQHint* older = main.AddHint();
    // Without a parent, so it can be destroyed in the middle of the test. Being the newest is
    // enough to run the hints, even though it is outside the main window.
    auto newer = std::make_unique<TQHint>(nullptr);
    ASSERT_TRUE(Expose(*main.window));
    main.Park();

    // The newest TQHint runs the hints.
    QTest::mouseMove(main.exitButton, QPoint(10, 10));
    ASSERT_GE(WaitUntil([&] { return newer->HintShowing(); }), 0);
    EXPECT_FALSE(older->HintShowing());

    // Destroying the newest hands the hints back to the one before it, which must then work
    // without being set up again.
    newer.reset();
    QTest::mouseMove(main.minButton, QPoint(10, 10));
    ASSERT_GE(WaitUntil([&] { return older->HintShowing(); }), 0);
    older->CancelHint();

    // Deleting the child also takes it off the window's list, so the window does not delete it
    // twice. With no TQHint left, tooltip events have to reach Qt again.
    delete older;
    const QPoint cursor = main.exitButton->mapToGlobal(QPoint(10, 10));
    QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), cursor);
    QApplication::sendEvent(main.exitButton, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Exit"));
    // The tooltip is shared by the whole application; left visible, it would upset a later check
    // that none is shown.
    QToolTip::hideText();
}

}  // namespace
