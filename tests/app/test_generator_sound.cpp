// The generator with the real engine on ALSA's file plugin: what Start, Stop, a level
// change and a panel switch send to the sound device, byte for byte. The plugin is not
// paced, so a looping tone is stopped as soon as its first two seconds are written.
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "alsa_file.h"
#include "private_dbus.h"
#include "test_generator_support.h"

namespace {

using namespace gentest;
using namespace std::chrono_literals;

constexpr std::size_t kTwoSecondsBytes = 2 * 48000 * 2 * 2;

class GeneratorSound : public ::testing::Test {
  protected:
    void SetUp() override {
        LoadFreqLib::BindEngine();
        form = std::make_unique<TForm_Main>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QTest::mouseClick(form->Label02, Qt::LeftButton);
    }
    void TearDown() override {
        LoadFreqLib::Calls().PlayStop();
        form.reset();
    }

    std::uintmax_t PlayedSize() const {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(sink.path(), ec);
        return ec ? 0 : size;
    }
    // Waits until two seconds of the signal have reached the file.
    bool TwoSecondsPlayed() const {
        return testfx::WaitFor([this] { return PlayedSize() >= kTwoSecondsBytes; }, 10000ms);
    }
    // True when nothing more reaches the file: the device is closed.
    bool Silent() const {
        const std::uintmax_t before = PlayedSize();
        QTest::qWait(150);
        return PlayedSize() == before;
    }
    // The first two seconds written, as interleaved 16-bit samples.
    std::vector<int16_t> FirstTwoSeconds() const {
        const std::string bytes = sink.Played();
        EXPECT_GE(bytes.size(), kTwoSecondsBytes);
        std::vector<int16_t> samples(std::min(bytes.size(), kTwoSecondsBytes) / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    testfx::AlsaFileSink sink;
    testfx::ScopedEnv device{"KALVREN_ALSA_DEVICE", sink.DeviceName()};
    std::unique_ptr<TForm_Main> form;
};

// Both channels carry the same 1000 Hz sine at 48000 Hz and `level` of full scale: 48
// frames to a period, frame 12 at the crest, values truncated toward zero.
void ExpectSine1kHz(const std::vector<int16_t>& samples, double level) {
    ASSERT_EQ(samples.size(), 2 * 96000u);
    const double amplitude = level * 32767;
    const int peak = static_cast<int>(amplitude);
    EXPECT_EQ(samples[2 * 12], peak);
    EXPECT_EQ(samples[2 * 36], -peak);
    EXPECT_EQ(samples[0], 0);
    for (std::size_t n = 0; n < samples.size() / 2; ++n) {
        ASSERT_EQ(samples[2 * n], samples[2 * n + 1]) << "frame " << n;
        const double ideal = amplitude * std::sin(2 * std::numbers::pi * double(n) / 48.0);
        ASSERT_NEAR(samples[2 * n], ideal, 1.0) << "frame " << n;
    }
}

TEST_F(GeneratorSound, StartPlaysTheInitialSineLoopingUntilStop) {
    QTest::mouseClick(form->Panel_Generator()->ImageButton_Freq, Qt::LeftButton);
    ASSERT_TRUE(TwoSecondsPlayed()) << "a looping two-second tone plays past its end";
    QTest::mouseClick(form->Panel_Generator()->ImageButton_Over, Qt::LeftButton);
    EXPECT_TRUE(Silent());
    const std::vector<int16_t> samples = FirstTwoSeconds();
    ExpectSine1kHz(samples, 0.25);

    // The same two seconds as sox reads them. Its frequency estimate needs one channel: on
    // the interleaved pair it reads about 1/sqrt(2) of the tone's frequency.
    const std::string raw = sink.path() + ".2s";
    const std::string log = sink.path() + ".stat";
    testfx::WriteFile(raw, sink.Played().substr(0, kTwoSecondsBytes));
    ASSERT_EQ(testfx::RunCommand({"sox", "-t", "raw", "-r", "48000", "-e", "signed", "-b", "16",
                                  "-c", "2", raw, "-n", "remix", "1", "stat"},
                                 {}, log),
              0);
    const QString stat = QString::fromStdString(testfx::ReadFile(log));
    const auto field = [&stat](const char* name) {
        const QRegularExpression re(QStringLiteral("%1:\\s*(-?[0-9.]+)").arg(name));
        const QRegularExpressionMatch m = re.match(stat);
        EXPECT_TRUE(m.hasMatch()) << name << " in " << stat.toStdString();
        return m.captured(1).toDouble();
    };
    EXPECT_NEAR(field("Rough\\s+frequency"), 1000, 20);
    EXPECT_NEAR(field("Maximum amplitude"), 0.25, 0.001);
    EXPECT_NEAR(field("Minimum amplitude"), -0.25, 0.001);
    EXPECT_NEAR(field("RMS\\s+amplitude"), 0.25 / std::numbers::sqrt2, 0.001);
}

TEST_F(GeneratorSound, MinusThreeDbWhileRunningRestartsAtHalfLevel) {
    QTest::mouseClick(form->Panel_Generator()->ImageButton_Freq, Qt::LeftButton);
    ASSERT_TRUE(TwoSecondsPlayed());
    // The restart closes the device and opens it again, which starts a new file.
    ClickRadio(form->Panel_Generator()->RadioButton_dB02);
    ASSERT_TRUE(form->Panel_Generator()->RadioButton_dB02->isChecked());
    ASSERT_TRUE(TwoSecondsPlayed());
    QTest::mouseClick(form->Panel_Generator()->ImageButton_Over, Qt::LeftButton);
    EXPECT_TRUE(Silent());
    ExpectSine1kHz(FirstTwoSeconds(), 0.5);
}

// Leaving the panel, or closing the window, silences a looping tone.
TEST_F(GeneratorSound, SwitchingPanelsOrClosingStopsTheTone) {
    const std::function<void(TForm_Main&)> silencers[] = {
        [](TForm_Main& f) { QTest::mouseClick(f.Label03, Qt::LeftButton); },
        [](TForm_Main& f) { QTest::mouseClick(f.Label01, Qt::LeftButton); },
        [](TForm_Main& f) { QTest::mouseClick(f.Label02, Qt::LeftButton); },
        [](TForm_Main& f) { f.close(); },
    };
    for (std::size_t i = 0; i < std::size(silencers); ++i) {
        SCOPED_TRACE(i);
        form->show();
        form->Label02Click();
        QTest::mouseClick(form->Panel_Generator()->ImageButton_Freq, Qt::LeftButton);
        ASSERT_TRUE(TwoSecondsPlayed());
        silencers[i](*form);
        EXPECT_TRUE(Silent());
        ExpectSine1kHz(FirstTwoSeconds(), 0.25);
    }
}

}  // namespace

namespace {

// The real engine on an output that does not exist: its message box keeps the engine's
// words and tells below them which output failed and why, as the engine left them.
TEST(GeneratorWithoutOutput, TheMessageBoxNamesTheOutputAndTheReason) {
    testfx::ScopedEnv device{"KALVREN_ALSA_DEVICE", "hw:CARD=NoSuchCard"};
    LoadFreqLib::BindEngine();
    fnKalvrenSetWarningHandler(&ShowEngineWarning);
    TForm_Main form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.Label02, Qt::LeftButton);
    QString text, informative;
    QTimer answerer;
    answerer.setInterval(20);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            informative = box->informativeText();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answerer.start();
    QTest::mouseClick(form.Panel_Generator()->ImageButton_Freq, Qt::LeftButton);
    answerer.stop();
    LoadFreqLib::Calls().PlayStop();
    fnKalvrenSetWarningHandler(nullptr);
    EXPECT_EQ(text.toStdString(), "Failed to open waveform output device.");
    const QString named = QStringLiteral("output \"hw:CARD=NoSuchCard\": ");
    EXPECT_TRUE(informative.startsWith(named)) << informative.toStdString();
    EXPECT_GT(informative.size(), named.size()) << "no reason given";
}

}  // namespace
