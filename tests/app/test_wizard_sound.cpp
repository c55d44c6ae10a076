// The wizard with the real engine on ALSA's file plugin: what the run and the level test
// send to the sound device, byte for byte. The plugin is not paced, so a looping run is
// stopped at once and only its first bytes are read. Then a run on a private PulseAudio
// server that goes away under it, as a sound server that crashes or restarts does, and
// a run whose device cannot be opened at all.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LoadFreqLib.h"
#include "alsa_file.h"
#include "corvane_resources.h"
#include "fake_logind.h"
#include "mainForm.h"
#include "private_dbus.h"
#include "process.h"
#include "pulse_server.h"
#include "wizard.h"
#include "wizardPanel.h"
#include "xComponent.h"

namespace {

// Interleaved 16-bit stereo frames of a raw capture.
std::vector<int16_t> Samples(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Checks that the right channel is the exact negation of the left, that no sample
// exceeds the pink-noise peak (0.5625 of full scale) at `level`, and that it is noise,
// not silence.
void ExpectOppositePhaseNoise(const std::vector<int16_t>& samples, double level) {
    ASSERT_GE(samples.size(), 2u);
    const double peak = 0.5625 * 32767 * level;
    int maxAbs = 0;
    std::set<int> values;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        const int left = samples[i], right = samples[i + 1];
        ASSERT_EQ(right, -left) << "frame " << i / 2;
        ASSERT_LE(std::abs(left), peak) << "frame " << i / 2;
        maxAbs = std::max(maxAbs, std::abs(left));
        values.insert(left);
    }
    EXPECT_GT(maxAbs, peak / 4);
    EXPECT_GT(values.size(), 500u);
}

// A fresh main window bound to the real engine, shown on the break-in panel.
std::unique_ptr<TForm_Main> ShowOnBreakInPanel() {
    LoadFreqLib::BindEngine();
    auto form = std::make_unique<TForm_Main>();
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->Label01Click();
    return form;
}

class WizardSound : public ::testing::Test {
  public:
    void SetUp() override { form_ = ShowOnBreakInPanel(); }

    void TearDown() override {
        LoadFreqLib::Calls().PlayStop();
        form_.reset();
    }

    void Click(QWidget* control) {
        ASSERT_TRUE(control->isVisible()) << control->objectName().toStdString();
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    }

    void GoToStep(int step) {
        while (form_->Panel_Bralo()->Step() < step)
            Click(form_->Panel_Bralo()->ImageButton_BraloNext);
    }

    testfx::TempDir dir_;
    testfx::AlsaFileSink sink_;
    testfx::ScopedEnv device_{"KALVREN_ALSA_DEVICE", sink_.DeviceName()};
    // No login service here: the run must play all the same.
    testfx::ScopedEnv noBus_{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir_ / "no_bus")};
    std::unique_ptr<TForm_Main> form_;
};

TEST_F(WizardSound, RunPlaysOppositePhasePinkNoiseAtTheChosenLevel) {
    GoToStep(5);
    // The start call returns with its first blocks queued, so they are in the file.
    Click(form_->Panel_Bralo()->ImageButton_BraloStop);
    const std::string bytes = sink_.Played();
    ASSERT_GE(bytes.size(), 24000u);
    ExpectOppositePhaseNoise(Samples(bytes.substr(0, 88200 * 4)), 0.25);
}

TEST_F(WizardSound, LevelTestPlaysTwoSecondsOnceAtItsLevel) {
    GoToStep(2);
    form_->Panel_Bralo()->RadioButton4->click();  // "-12dB"
    Click(form_->Panel_Bralo()->ImageButton_Test);
    constexpr size_t kTwoSeconds = 2 * 44100 * 2 * 2;
    ASSERT_TRUE(testfx::WaitFor([&] { return sink_.Played().size() >= kTwoSeconds; },
                                std::chrono::seconds(10)));
    // Once, not looping: nothing follows the two seconds.
    QTest::qWait(300);
    const std::string bytes = sink_.Played();
    EXPECT_EQ(bytes.size(), kTwoSeconds);
    ExpectOppositePhaseNoise(Samples(bytes), 0.125);
    EXPECT_FALSE(form_->Panel_Bralo()->Timer->isActive());
}

// A run that plays through a private PulseAudio server, reached through ALSA's pulse
// plugin as on a desktop.
class WizardOnPulse : public ::testing::Test {
  public:
    void SetUp() override {
        if (!testfx::PulseServer::Installed())
            GTEST_SKIP() << "pulseaudio is not installed";
        ASSERT_EQ(server_.Start(), "");
        server_.ApplyToThisProcess();
        form_ = ShowOnBreakInPanel();
    }

    void TearDown() override {
        LoadFreqLib::Calls().PlayStop();
        form_.reset();
    }

    TForm_Main& f() { return *form_; }

    bool LineShown() { return f().Panel_Bralo()->Label_OutputTip->isVisible(); }

    testfx::TempDir dir_;
    // Whatever ApplyToThisProcess sets is put back after the test.
    testfx::ScopedEnv pulseServer_{"PULSE_SERVER", ""};
    testfx::ScopedEnv pulseConfig_{"PULSE_CLIENTCONFIG", ""};
    testfx::ScopedEnv device_{"KALVREN_ALSA_DEVICE", ""};
    testfx::ScopedEnv noBus_{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir_ / "no_bus")};
    testfx::PulseServer server_{testfx::PulseSinkFormat{44100, 2, "s16le"}};
    std::unique_ptr<TForm_Main> form_;
};

TEST_F(WizardOnPulse, TheLineTellsOfTheLostSoundServerAfterTwoSecondsAndGoesWhenItIsBack) {
    while (form_->Panel_Bralo()->Step() < 5)
        f().Panel_Bralo()->ImageButton_BraloNextClick();
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return LoadFreqLib::Calls().fnKalvrenGetOutputState() == KALVREN_OUTPUT_PLAYING; },
        5000));
    // Ticks while the noise plays leave the line away.
    QTest::qWait(1500);
    EXPECT_FALSE(LineShown());
    EXPECT_TRUE(f().CoolTrayIcon->toolTip().isEmpty());
    const QDateTime end = form_->Panel_Bralo()->BreakInEnd();

    server_.Kill();
    QElapsedTimer sinceLoss;
    sinceLoss.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LineShown(); }, 10000))
        << "engine output state " << LoadFreqLib::Calls().fnKalvrenGetOutputState();
    EXPECT_GT(sinceLoss.elapsed(), 2000);
    EXPECT_EQ(f().CoolTrayIcon->toolTip(), wizard::NoSoundOutputText());
    // The countdown goes on toward the same end.
    EXPECT_TRUE(f().Panel_Bralo()->Timer->isActive());
    EXPECT_EQ(form_->Panel_Bralo()->BreakInEnd(), end);

    // A server on the same socket again, as after a restart.
    ASSERT_EQ(server_.Start(), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !LineShown(); }, 10000))
        << "engine output state " << LoadFreqLib::Calls().fnKalvrenGetOutputState();
    EXPECT_TRUE(f().CoolTrayIcon->toolTip().isEmpty());
    EXPECT_TRUE(f().Panel_Bralo()->Timer->isActive());
}

// The real engine on an ALSA device that does not exist: its start fails with its own
// message box, which the handler of the program shows, as at a start without a device.
class WizardWithoutDevice : public ::testing::Test {
  public:
    void SetUp() override {
        fnKalvrenSetWarningHandler(&ShowEngineWarning);
        form_ = ShowOnBreakInPanel();
        // Answers every message box the engine shows, noting its text.
        answerer_.setInterval(20);
        QObject::connect(&answerer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes_.push_back(box->text().toStdString());
                box->button(QMessageBox::Ok)->click();
            }
        });
        answerer_.start();
    }

    void TearDown() override {
        answerer_.stop();
        LoadFreqLib::Calls().PlayStop();
        form_.reset();
        fnKalvrenSetWarningHandler(nullptr);
    }

    TForm_Main& f() { return *form_; }

    void Click(QWidget* control) {
        ASSERT_TRUE(control->isVisible()) << control->objectName().toStdString();
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    }

    testfx::ScopedEnv device_{"KALVREN_ALSA_DEVICE", "hw:CARD=NoSuchCard"};
    testfx::PrivateSystemBus bus_;
    testfx::ScopedEnv busEnv_{"DBUS_SYSTEM_BUS_ADDRESS", bus_.address()};
    std::unique_ptr<TForm_Main> form_;
    QTimer answerer_;
    std::vector<std::string> boxes_;
};

TEST_F(WizardWithoutDevice, AFailedStartLeavesNoCountdownAndNoPowerOff) {
    testfx::FakeLogind logind(bus_);
    while (form_->Panel_Bralo()->Step() < 4)
        Click(f().Panel_Bralo()->ImageButton_BraloNext);
    f().Panel_Bralo()->RadioButton11->click();  // "Shut down the computer"
    const struct {
        const char* name;
        TXImageButton* WizardPanel::*button;
    } starts[] = {
        {"entering step 5", &WizardPanel::ImageButton_BraloNext},
        {"Keep, to try again", &WizardPanel::ImageButton_BraloKeep},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        boxes_.clear();
        Click(f().Panel_Bralo()->*start.button);
        EXPECT_EQ(boxes_, std::vector<std::string>{"Failed to open waveform output device."});
        // No run: no countdown, Keep to try again, and the line says so.
        EXPECT_EQ(form_->Panel_Bralo()->Step(), 5);
        EXPECT_FALSE(f().Panel_Bralo()->Timer->isActive());
        EXPECT_TRUE(f().Panel_Bralo()->ImageButton_BraloKeep->isVisible());
        EXPECT_FALSE(f().Panel_Bralo()->ImageButton_BraloStop->isVisible());
        EXPECT_EQ(f().Panel_Bralo()->Label_TimeTip->text(), wizard::NotRunningText());
        EXPECT_EQ(LoadFreqLib::Calls().fnKalvrenGetOutputState(), KALVREN_OUTPUT_IDLE);

        // Hours later, by both clocks, nothing has ticked and nothing asked logind.
        const QDateTime later = QDateTime::currentDateTime().addSecs(4 * 3600);
        f().Panel_Bralo()->Clock = [later] { return later; };
        f().Panel_Bralo()->ElapsedClock = [] { return qint64{1} << 50; };
        QTest::qWait(1500);
        EXPECT_EQ(f().Panel_Bralo()->Label_TimeTip->text(), wizard::NotRunningText());
        EXPECT_EQ(logind.Count("PowerOff"), 0);
        EXPECT_EQ(logind.Count("Inhibit"), 0);
    }
}

}  // namespace
