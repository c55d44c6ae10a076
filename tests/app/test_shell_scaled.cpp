// The main window and the splash on a screen scaled to 200 %, as on most laptops with
// high-density screens: every control stays where the layout puts it at 100 % (the layout
// is in logical pixels), and every skin picture on screen is the one drawn at twice the
// size, shown pixel for pixel, so that the labels in the pictures are as sharp as the text
// Qt draws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <memory>

#include "corvane_resources.h"
#include "flashWin.h"
#include "mainForm.h"
#include "test_shell_expected.h"
#include "window_layout.h"
#include "xComponent.h"

namespace {

QImage Rgb(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage Large(const QString& picture) {
    return Rgb(QImage(QStringLiteral(":/skin/%1@2x.png").arg(picture)));
}

class ScaledWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
        form = std::make_unique<TForm_Main>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QApplication::processEvents();
    }

    // The device pixels the window shows of `widget`'s logical rectangle `part`.
    QImage Shown(const QWidget& widget, QRect part) const {
        const QImage all = Rgb(form->grab().toImage());
        return all.copy(QRect(widget.mapTo(form.get(), part.topLeft()) * 2, part.size() * 2));
    }

    std::unique_ptr<TForm_Main> form;
};

TEST_F(ScaledWindow, ControlsLandWhereTheLayoutSaysInLogicalPixels) {
    EXPECT_EQ(form->size(), QSize(592, 400));
    const layout::Bounds placed = shelltest::LayoutOf(*form);
    for (std::size_t i = 0; i < layout::kControlCount; ++i) {
        const auto id = static_cast<layout::Id>(i);
        SCOPED_TRACE(layout::Name(id));
        const QWidget* w = form->findChild<QWidget*>(QString::fromLatin1(layout::Name(id)));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), placed[id]);
    }
    for (const auto& e : shelltest::kFixedPixels) {
        SCOPED_TRACE(e.name);
        const QWidget* w = form->findChild<QWidget*>(QString::fromLatin1(e.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(shelltest::Mismatch(e, w->geometry()).toStdString(), "");
    }
}

TEST_F(ScaledWindow, EveryPictureHeldIsTheLargeOne) {
    int pictures = 0;
    for (const TImage* image : form->findChildren<TImage*>()) {
        SCOPED_TRACE(image->objectName().toStdString());
        if (image->Picture().isNull())
            continue;
        ++pictures;
        EXPECT_EQ(image->Picture().devicePixelRatio(), 2.0);
        EXPECT_EQ(image->Picture().size(), image->PictureSize() * 2);
        if (const auto* button = qobject_cast<const TXImageButton*>(image)) {
            for (const QPixmap* state : {&button->PictureMouseLeave(), &button->PictureMouseMove(),
                                         &button->PictureMouseDown()}) {
                EXPECT_EQ(state->devicePixelRatio(), 2.0);
                EXPECT_EQ(state->size(), button->MaskSize() * 2);
            }
        }
    }
    EXPECT_GE(pictures, 20);
}

struct ShownPicture {
    const char* control;
    const char* picture;
};

TEST_F(ScaledWindow, TitleTabsAndButtonsShowTheLargePicturesPixelForPixel) {
    // The about panel is the one shown at start; its pictures, the title strip's and the
    // bottom strip's.
    const ShownPicture shown[] = {
        {"Image_Tab", "tab03"},
        {"Image_ToolLogo", "toollogo"},
        {"Image_ProductPhoto", "productphoto"},
        {"ImageButton_Close", "close_leave"},
        {"ImageButton_Min", "min_leave"},
        {"ImageButton_Top", "top_leave"},
        {"ImageButton_URL", "url_leave"},
        {"ImageButton_ToolName", "toolname_leave"},
        {"ImageButton_Speaker", "speaker_leave"},
        {"ImageButton_Bralo", "bralo_leave"},
        {"ImageButton_Generator", "generator_leave"},
    };
    for (const ShownPicture& s : shown) {
        SCOPED_TRACE(s.control);
        const QWidget* control = form->findChild<QWidget*>(QString::fromLatin1(s.control));
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->isVisible());
        const QImage large = Large(QString::fromLatin1(s.picture));
        ASSERT_FALSE(large.isNull());
        EXPECT_EQ(Shown(*control, QRect(QPoint(0, 0), large.size() / 2)), large);
    }
    // The title strip shows the part of the title picture its width leaves.
    const TImage* title = form->Image_Title;
    EXPECT_EQ(Shown(*title, title->rect()), Large(QStringLiteral("title")).copy(0, 0, 1040, 128));
}

TEST(ScaledSplash, ShowsTheLargePictureAtTheSameSize) {
    TflashForm splash;
    EXPECT_EQ(splash.size(), QSize(352, 69));
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    EXPECT_EQ(Rgb(splash.grab().toImage()), Large(QStringLiteral("splash")));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "2");
    if (qEnvironmentVariableIsEmpty("KALVREN_ALSA_DEVICE"))
        qputenv("KALVREN_ALSA_DEVICE", "null");
    QApplication app(argc, argv);
    CorvaneInitResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
