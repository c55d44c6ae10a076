// The picture controls on a screen scaled to 200 %: they show the pictures drawn at twice
// the size, pixel for pixel, and keep the logical sizes and places of the small ones, so
// the window's layout does not change with the scale.
#define QTEST_QPA_MOUSE_HANDLING
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "SkinPicture.h"
#include "controls_test_util.h"
#include "xComponent.h"

namespace {

const QSize kSmall(10, 5);

// A picture that tells its pixels apart: each pixel's colour comes from its place, and the
// large one's from a pattern finer than a logical pixel.
QImage Pattern(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           qRgb((x * 23 + seed) % 256, (y * 41 + seed) % 256,
                                ((x + y) % 2) * 200 + seed % 50));
    }
    return image;
}

class ScaledPictures : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
        ASSERT_TRUE(dir.isValid());
        for (const char* state : {"leave", "move", "down", "mask"}) {
            const int seed = static_cast<int>(qHash(QByteArray(state)) % 200);
            const QString base = dir.filePath(QStringLiteral("b_%1").arg(QLatin1String(state)));
            ASSERT_TRUE(Pattern(kSmall, seed).save(base + ".png"));
            ASSERT_TRUE(Pattern(kSmall * 2, seed + 7).save(base + "@2x.png"));
        }
    }

    QString File(const char* state) const {
        return dir.filePath(QStringLiteral("b_%1.png").arg(QLatin1String(state)));
    }
    QImage LargeImage(const char* state) const {
        return QImage(dir.filePath(QStringLiteral("b_%1@2x.png").arg(QLatin1String(state))))
            .convertToFormat(QImage::Format_RGB32);
    }

    // The device pixels the top-level window shows of `widget`.
    static QImage Shown(QWidget& widget, QRect logical) {
        QWidget* top = widget.window();
        const QImage all = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect device(widget.mapTo(top, logical.topLeft()) * 2, logical.size() * 2);
        return all.copy(device);
    }

    QTemporaryDir dir;
};

TEST_F(ScaledPictures, LoadedPictureIsTheLargeOneAtTheSmallOnesLogicalSize) {
    const QPixmap picture = LoadSkinPicture(File("leave"));
    EXPECT_EQ(picture.devicePixelRatio(), 2.0);
    EXPECT_EQ(picture.size(), kSmall * 2);
    EXPECT_EQ(picture.deviceIndependentSize(), QSizeF(kSmall));
    EXPECT_EQ(picture.toImage().convertToFormat(QImage::Format_RGB32), LargeImage("leave"));
}

struct Placement {
    const char* name;
    bool center;
    QSize control;
    QPoint pictureAt;  // logical
};

TEST_F(ScaledPictures, ImageTakesTheLogicalSizeAndShowsEveryDevicePixel) {
    const Placement placements[] = {
        {"auto-sized", false, QSize(), QPoint(0, 0)},
        {"top-left", false, QSize(30, 15), QPoint(0, 0)},
        {"centred", true, QSize(30, 15), QPoint(10, 5)},
        {"centred, odd room", true, QSize(31, 16), QPoint(10, 5)},
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.name);
        auto host = ShownHost();
        auto* image = new TImage(host.get());
        image->move(20, 10);
        image->setAutoSize(!p.control.isValid());
        if (p.control.isValid())
            image->resize(p.control);
        image->setCenter(p.center);
        image->setPicture(LoadSkinPicture(File("leave")));
        EXPECT_EQ(image->PictureSize(), kSmall);
        EXPECT_EQ(image->size(), p.control.isValid() ? p.control : kSmall);
        ASSERT_TRUE(Expose(*host));
        EXPECT_EQ(Shown(*image, QRect(p.pictureAt, kSmall)), LargeImage("leave"));
    }
}

TEST_F(ScaledPictures, ButtonKeepsItsMaskSizeAndShowsEachStatesLargePicture) {
    auto host = ShownHost();
    auto* button = new TXImageButton(host.get());
    button->setPictureMouseLeave(LoadSkinPicture(File("leave")));
    button->setPictureFileByIndex(TXImageButton::piMouseMove, File("move"));
    button->setPictureFileByIndex(TXImageButton::piMouseDown, File("down"));
    button->setPictureFileByIndex(TXImageButton::piMask, File("mask"));
    // Before the mask is read (from the file's header) and after.
    EXPECT_EQ(button->MaskSize(), kSmall);
    EXPECT_EQ(button->PictureMask().devicePixelRatio(), 2.0);
    EXPECT_EQ(button->MaskSize(), kSmall);
    button->setGeometry(QRect(QPoint(40, 20), button->MaskSize()));
    button->ShowLeavePicture();
    ASSERT_TRUE(Expose(*host));
    const QRect all(QPoint(0, 0), kSmall);
    EXPECT_EQ(Shown(*button, all), LargeImage("leave"));

    QTest::mouseMove(host.get(), QPoint(180, 90));
    QTest::mouseMove(button, QPoint(5, 2));
    EXPECT_EQ(Shown(*button, all), LargeImage("move"));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 2));
    EXPECT_EQ(Shown(*button, all), LargeImage("down"));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 2));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The whole program scaled, as a desktop at 200 % scales it.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
