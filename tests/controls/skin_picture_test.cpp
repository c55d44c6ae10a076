// Which file of a skin picture a screen gets: the small one at 100 %, the one drawn at twice
// the size ("@2x") wherever the screen is scaled and there is one; and pictures read ahead
// on another thread.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <thread>

#include "SkinPicture.h"

namespace {

class SkinPictureFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("theme.v2")));
        Write(QStringLiteral("both.png"), QSize(10, 5), Qt::red);
        Write(QStringLiteral("both@2x.png"), QSize(20, 10), Qt::blue);
        Write(QStringLiteral("small.png"), QSize(10, 5), Qt::red);
        Write(QStringLiteral("theme.v2/plain"), QSize(10, 5), Qt::red);
        Write(QStringLiteral("theme.v2/plain@2x"), QSize(20, 10), Qt::blue);
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    void Write(const QString& name, QSize size, Qt::GlobalColor color) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(Path(name), "PNG"));
    }

    QTemporaryDir dir;
};

struct Choice {
    const char* file;
    double ratio;
    const char* expected;
};

TEST_F(SkinPictureFiles, ScaledScreensGetTheLargePictureWhereThereIsOne) {
    const Choice choices[] = {
        {"both.png", 1.0, "both.png"},
        {"both.png", 0.75, "both.png"},
        {"both.png", 1.25, "both@2x.png"},
        {"both.png", 1.5, "both@2x.png"},
        {"both.png", 2.0, "both@2x.png"},
        {"both.png", 3.0, "both@2x.png"},
        {"small.png", 2.0, "small.png"},
        {"missing.png", 2.0, "missing.png"},
        // Without an extension there is no place for the suffix, even where a directory
        // name has a dot.
        {"theme.v2/plain", 2.0, "theme.v2/plain"},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.ratio));
        EXPECT_EQ(SkinPictureFile(Path(QString::fromLatin1(c.file)), c.ratio),
                  Path(QString::fromLatin1(c.expected)));
    }
}

// The controls' tests run on an unscaled screen.
TEST_F(SkinPictureFiles, AtOneHundredPercentTheSmallPictureIsLoaded) {
    const QPixmap picture = LoadSkinPicture(Path(QStringLiteral("both.png")));
    EXPECT_EQ(picture.size(), QSize(10, 5));
    EXPECT_EQ(picture.devicePixelRatio(), 1.0);
    EXPECT_EQ(picture.toImage().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(LoadSkinPicture(Path(QStringLiteral("missing.png"))).isNull());
}

// Read ahead, a picture is what a read gives, read once: the file may change afterwards
// and the first load still gets what was read; a second load reads the file again.
TEST_F(SkinPictureFiles, APictureReadAheadIsTakenOnce) {
    PlanSkinPictures({Path(QStringLiteral("both.png")), Path(QStringLiteral("missing.png"))});
    std::thread reader(ReadPlannedSkinPictures);
    reader.join();
    EXPECT_EQ(UntakenSkinPictures(), 2);
    Write(QStringLiteral("both.png"), QSize(10, 5), Qt::green);

    const QPixmap ahead = LoadSkinPicture(Path(QStringLiteral("both.png")));
    EXPECT_EQ(ahead.size(), QSize(10, 5));
    EXPECT_EQ(ahead.toImage().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(LoadSkinPicture(Path(QStringLiteral("missing.png"))).isNull());
    EXPECT_EQ(UntakenSkinPictures(), 0);
    EXPECT_EQ(LoadSkinPicture(Path(QStringLiteral("both.png"))).toImage().pixelColor(0, 0),
              QColor(Qt::green));
}

// Whoever comes first reads a planned picture: a load never waits for a reader that has
// not begun it (here none is ever started), and loads racing a reader get every picture.
TEST_F(SkinPictureFiles, APlannedPictureNoReaderHasBegunIsReadByItsCaller) {
    PlanSkinPictures({Path(QStringLiteral("small.png"))});
    EXPECT_EQ(LoadSkinPicture(Path(QStringLiteral("small.png"))).size(), QSize(10, 5));
    EXPECT_EQ(UntakenSkinPictures(), 0);

    for (int round = 0; round < 50; ++round) {
        PlanSkinPictures({Path(QStringLiteral("small.png")), Path(QStringLiteral("both.png"))});
        std::thread reader(ReadPlannedSkinPictures);
        EXPECT_EQ(LoadSkinPicture(Path(QStringLiteral("small.png"))).size(), QSize(10, 5));
        EXPECT_EQ(LoadSkinPicture(Path(QStringLiteral("both.png"))).size(), QSize(10, 5));
        reader.join();
        EXPECT_EQ(UntakenSkinPictures(), 0);
    }
}

}  // namespace
