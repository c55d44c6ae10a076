// The measurement window's views on the real window, offscreen, at the scale the
// environment gives (the suite runs at 100 % and at 200 %): a synthetic measurement folder,
// written with the measure library and listed in a real history, is overlaid from the
// compare list; each tab then draws it, every tick label fits, the picture export goes
// through its file dialog twice and reads back. Screenshots of each view land in
// measure_output/ for people to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "history.h"
#include "keep.h"
#include "measure_window.h"
#include "plot_canvas.h"
#include "plot_fit.h"
#include "process.h"
#include "synthetic.h"

namespace {

namespace test = measure::test;

// Left 4.2 ms, right 5.4 ms after the sweep's place; the left speaker lifted 6 dB at 1 kHz.
constexpr int64_t kLeftDelay = 200, kRightDelay = 260;

class MeasureViews : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new testfx::TempDir;
        measure::MeasurementSetup setup;
        setup.settings.seconds = 1.0;
        setup.settings.levelDb = -18.0;
        setup.layout = measure::BuildLayout(setup.settings);
        setup.stimulusStart = 4800;
        const std::vector<float> sweep =
            test::LogSweep(setup.settings, std::pow(10.0, setup.settings.levelDb / 20));
        test::CaptureSpec spec;
        spec.stimulusStart = setup.stimulusStart;
        spec.left.delay = kLeftDelay;
        spec.left.filter = test::Biquad::Peaking(1000, 6, 2, setup.settings.rate);
        spec.right.delay = kRightDelay;
        spec.noise = 1e-5;
        const std::vector<float> capture = test::Capture(sweep, setup.layout, spec);
        const measure::Analysis analysis =
            measure::Analyze(setup.settings, sweep, setup.layout,
                             {capture, setup.settings.rate, setup.stimulusStart}, nullptr);
        ASSERT_TRUE(analysis.ok) << analysis.error;
        directory_ = new std::string(*folder_ / "2025-03-14_09-26-53");
        std::string error, warning;
        ASSERT_TRUE(measure::WriteMeasurement(*directory_, setup, {capture, 1, {}}, analysis,
                                              &error, &warning))
            << error;
        history::MeasurementRecord record;
        record.time = history::Instant::Now().wall;
        record.output = "room";
        record.outputDescription = "Room stand-in";
        record.input = "corvane.monitor";
        record.settingsJson = measure::HistorySettingsJson(setup.settings, record.input, false);
        record.directory = *directory_;
        ASSERT_EQ(history::RecordMeasurement(record).access, history::Access::kWritable);
    }
    static void TearDownTestSuite() {
        delete directory_;
        delete folder_;
    }

    void SetUp() override {
        window_ = std::make_unique<TMeasureWindow>(&host_);
        window_->resize(900, 640);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Earlier->count() == 1; }, 30000));
        window_->Earlier->item(0)->setCheckState(Qt::Checked);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->Shown().empty(); }, 30000))
            << window_->Status->text().toStdString();
    }

    QString Scale() const {
        const QString scale = QString::fromLocal8Bit(qgetenv("QT_SCALE_FACTOR"));
        return scale.isEmpty() ? QStringLiteral("1") : scale;
    }

    static inline testfx::TempDir* folder_ = nullptr;
    static inline std::string* directory_ = nullptr;
    QWidget host_;
    std::unique_ptr<TMeasureWindow> window_;
};

TEST_F(MeasureViews, EachTabDrawsItsQuantityAndEveryLabelFits) {
    const QStringList tabs{"Response", "Phase", "Impulse", "Distortion", "Decay"};
    ASSERT_EQ(window_->Views->count(), tabs.size());
    const QString name = window_->Earlier->item(0)->data(Qt::UserRole + 1).toString();
    for (int i = 0; i < tabs.size(); ++i) {
        SCOPED_TRACE(tabs[i].toStdString());
        EXPECT_EQ(window_->Views->tabText(i).remove(QLatin1Char('&')), tabs[i]);
        window_->Views->setCurrentIndex(i);
        QApplication::processEvents();
        TPlotCanvas* canvas = window_->CurrentPlot();
        ASSERT_TRUE(canvas->isVisible());
        EXPECT_FALSE(canvas->accessibleName().isEmpty());
        EXPECT_FALSE(canvas->accessibleDescription().isEmpty());
        testfx::ExpectEveryLabelFits(canvas->View(), QRectF(canvas->rect()), canvas->Fonts(),
                                     canvas);
        const QString path = QStringLiteral("/tmp/measure-view-%1-x%2.png").arg(tabs[i], Scale());
        EXPECT_TRUE(window_->grab().save(path)) << path.toStdString();
    }
    // The overlay's curves are named after it; it is the first measurement shown, so the
    // impulse view marks its arrivals where the capture put them, the right 60 frames
    // (1.25 ms) after the left.
    ASSERT_NE(window_->ResponsePlot->Series(QStringLiteral("Left · ") + name), nullptr);
    const plot::Figure& wave = window_->ImpulsePlot->View().figures.at(0);
    double left = NAN, right = NAN;
    for (const plot::Marker& marker : wave.markers) {
        if (marker.label.startsWith(QStringLiteral("Left direct sound")))
            left = marker.x;
        if (marker.label.startsWith(QStringLiteral("Right direct sound")))
            right = marker.x;
    }
    EXPECT_NEAR(right - left, 1000.0 * (kRightDelay - kLeftDelay) / 48000, 0.05);
    EXPECT_TRUE(window_->DecayPlot->View().figures.at(0).map.has_value());
    window_->DecaySpeaker->setCurrentIndex(1);
    EXPECT_TRUE(window_->DecayPlot->View().figures.at(0).map.has_value());
}

// Qt's own dialog, as under Xvfb or wherever no portal runs: it is shown, offers a free
// name, and a second export beside the first works.
TEST_F(MeasureViews, ThePictureExportShowsADialogAndASecondExportWorks) {
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    const testfx::TempDir out;
    // A home of its own: the export offers the desktop's pictures folder, made there.
    const std::string home = out / "home";
    std::filesystem::create_directory(home);
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(out / "home/.config"));
    QStringList offered;
    const auto answer = [&](const QString& file) {
        QTimer::singleShot(0, [&, file] {
            QFileDialog* dialog = nullptr;
            const bool shown = QTest::qWaitFor(
                [&] {
                    dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                    return dialog != nullptr;
                },
                10000);
            ASSERT_TRUE(shown);
            offered << dialog->selectedFiles().value(0);
            dialog->selectFile(file);
            // QDialog's public accept, which the file dialog's own takes over.
            static_cast<QDialog*>(dialog)->accept();
        });
    };
    window_->Views->setCurrentIndex(0);
    for (const char* file : {"one.png", "two.png"}) {
        SCOPED_TRACE(file);
        const QString path = QString::fromStdString(out / file);
        answer(path);
        QTest::mouseClick(window_->ExportPicture, Qt::LeftButton);
        const QImage picture(path);
        ASSERT_FALSE(picture.isNull()) << window_->Status->text().toStdString();
        // Twice the view's pixels, with a title above it.
        EXPECT_EQ(picture.width(), 2 * window_->ResponsePlot->width());
        EXPECT_GT(picture.height(), 2 * window_->ResponsePlot->height());
    }
    qputenv("HOME", realHome);
    qunsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(offered[0].toStdString(), home + "/Pictures/2025-03-14_09-26-53 response.png");
    QImage(QString::fromStdString(out / "one.png"))
        .save(QStringLiteral("/tmp/measure-export-x%1.png").arg(Scale()));
}

}  // namespace
