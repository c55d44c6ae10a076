// The plain picture control: where its picture is painted, AutoSize, and which
// pointer sequences end in a click.
#define QTEST_QPA_MOUSE_HANDLING
#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "controls_test_util.h"
#include "xComponent.h"

namespace {

// Every pixel differs, so an offset by one shows.
QPixmap PatternPixmap(QSize size) {
    // Red tells the column and green the row. For the 10 x 6 picture used below they reach 190 and
    // 160, so neither overflows its byte, and the blue of 100 keeps every pixel different from the
    // white host.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixel(x, y, qRgb(10 + 20 * x, 10 + 30 * y, 100));
        }
    }
    return QPixmap::fromImage(image);
}

struct PlacementCase {
    const char* name;
    QSize control;
    bool center;
    // Negative when a centred picture is larger than the control and its edges are cut off.
    QPoint expectedOffset;  // of the picture's top-left in the control
};

// Centring halves the space left over and drops the fraction towards zero: (15 - 10) / 2 = 2 and
// (9 - 6) / 2 = 1. For the larger picture (7 - 10) / 2 is -1; rounding down would give -2 and
// shift it by a pixel.
TEST(ImagePaint, TopLeftOrCentredNeverStretched) {
    const QSize picture(10, 6);
    const PlacementCase cases[] = {
        {"TopLeft", QSize(30, 20), false, QPoint(0, 0)},
        {"Centred", QSize(30, 20), true, QPoint(10, 7)},
        {"CentredOddRemainder", QSize(15, 9), true, QPoint(2, 1)},
        {"CentredLargerThanControl", QSize(7, 3), true, QPoint(-1, -1)},
        {"TopLeftLargerThanControl", QSize(7, 3), false, QPoint(0, 0)},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = ShownHost();
        auto* image = new TImage(host.get());
        image->setGeometry(QRect(QPoint(20, 20), c.control));
        image->setCenter(c.center);
        const QPixmap pixmap = PatternPixmap(picture);
        image->setPicture(pixmap);
        ASSERT_TRUE(Expose(*host));
        const QImage expected = pixmap.toImage();
        const QImage shown = host->grab().toImage();
        for (int y = 0; y < c.control.height(); ++y) {
            for (int x = 0; x < c.control.width(); ++x) {
                // Maps a control pixel back into the picture. A point outside the picture must
                // show the host's white, which proves that the control neither stretches the
                // picture nor paints a ground of its own.
                const QPoint p = QPoint(x, y) - c.expectedOffset;
                const QColor want = QRect(QPoint(0, 0), picture).contains(p)
                                        ? expected.pixelColor(p)
                                        : QColor(Qt::white);
                // The grab covers the whole host, so the control's position of 20, 20 is added.
                // The assertion ends the test at the first wrong pixel instead of reporting
                // hundreds.
                ASSERT_EQ(shown.pixelColor(QPoint(20 + x, 20 + y)), want) << "at " << x << "," << y;
            }
        }
    }
}

TEST(ImageAutoSize, TakesTheSizeOfANonEmptyPicture) {
    struct Case {
        const char* name;
        bool autoSize;
        // Turning AutoSize on has to resize to a picture that is already there, not just affect
        // the next one set.
        bool setAutoSizeAfterPicture;
        QSize picture;  // empty: a null picture
        QSize expected;
    };
    const Case cases[] = {
        {"On", true, false, QSize(38, 10), QSize(38, 10)},
        {"TurnedOnAfterPicture", true, true, QSize(84, 97), QSize(84, 97)},
        {"Off", false, false, QSize(38, 10), QSize(50, 40)},
        {"NullPictureKeepsSize", true, false, QSize(), QSize(50, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = ShownHost();
        // On the stack with a parent: declared after the host, it is destroyed first and leaves
        // the host's child list, so the host does not delete it again.
        TImage image(host.get());
        // The size that must survive when AutoSize is off or the picture is null; a null picture
        // would otherwise shrink the control to nothing.
        image.resize(50, 40);
        if (!c.setAutoSizeAfterPicture) {
            image.setAutoSize(c.autoSize);
        }
        image.setPicture(c.picture.isEmpty() ? QPixmap() : SolidPixmap(c.picture, Qt::red));
        if (c.setAutoSizeAfterPicture) {
            image.setAutoSize(c.autoSize);
        }
        EXPECT_EQ(image.size(), c.expected);
    }
}

TEST(ImageClick, LeftPressAndReleaseInsideClicks) {
    enum class Gesture { LeftClick, RightClick, LeftReleasedOutside, DoubleClick };
    struct Case {
        const char* name;
        Gesture gesture;
        int clicks;
        int doubleClicks;
        bool pictureButton = false;
    };
    const Case cases[] = {
        {"LeftClick", Gesture::LeftClick, 1, 0},
        {"RightClick", Gesture::RightClick, 0, 0},
        {"LeftReleasedOutside", Gesture::LeftReleasedOutside, 0, 0},
        {"DoubleClickIsOneClickAndOneDoubleClick", Gesture::DoubleClick, 1, 1},
        // On a picture button both presses are clicks.
        {"ButtonLeftClick", Gesture::LeftClick, 1, 0, true},
        {"ButtonLeftReleasedOutside", Gesture::LeftReleasedOutside, 0, 0, true},
        {"ButtonDoubleClickIsTwoClicks", Gesture::DoubleClick, 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = ShownHost();
        // Both kinds are driven through the TImage interface, so the same signals are counted for
        // each.
        TImage* image = c.pictureButton ? new TXImageButton(host.get()) : new TImage(host.get());
        image->setGeometry(40, 40, 30, 20);
        int clicks = 0;
        int doubleClicks = 0;
        QObject::connect(image, &TImage::clicked, image, [&] { ++clicks; });
        QObject::connect(image, &TImage::doubleClicked, image, [&] { ++doubleClicks; });
        ASSERT_TRUE(Expose(*host));
        const QPoint inside(5, 5);
        switch (c.gesture) {
            case Gesture::LeftClick:
                QTest::mouseClick(image, Qt::LeftButton, {}, inside);
                break;
            case Gesture::RightClick:
                QTest::mouseClick(image, Qt::RightButton, {}, inside);
                break;
            case Gesture::LeftReleasedOutside:
                QTest::mousePress(image, Qt::LeftButton, {}, inside);
                // The press made the control the mouse grabber, so it still receives this release
                // although the host is named here. The point 5, 5 of the host lies outside the
                // control, which starts at 40, 40, so no click may follow.
                QTest::mouseRelease(host.get(), Qt::LeftButton, {}, QPoint(5, 5));
                break;
            case Gesture::DoubleClick:
                // Sends two presses and two releases. A plain picture reports the second press as
                // a double click only, a button as a click as well.
                QTest::mouseDClick(image, Qt::LeftButton, {}, inside);
                break;
        }
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(doubleClicks, c.doubleClicks);
    }
}

TEST(ImageClick, HandlerMayDeleteTheControl) {
    auto host = ShownHost();
    // On the heap, because the handler deletes it while it is still emitting its own signal.
    auto* image = new TImage(host.get());
    image->setGeometry(40, 40, 30, 20);
    bool released = false;
    QObject::connect(image, &TImage::clicked, host.get(), [&] { delete image; });
    // The click is emitted before mouseUp. Once the click handler has deleted the control, the
    // release handling must stop without touching members or emitting mouseUp, so this flag stays
    // false.
    QObject::connect(image, &TImage::mouseUp, host.get(), [&] { released = true; });
    ASSERT_TRUE(Expose(*host));
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(host->findChildren<TImage*>().isEmpty());
    EXPECT_FALSE(released);
}

}  // namespace
