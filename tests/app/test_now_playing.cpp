// The now-playing line against the real engine on a private PulseAudio null sink, which
// plays in real time: while a 20 s sweep plays, the frequency the line shows is the
// sweep's own at the position the output has played (kalvren_played_frames), within a
// tenth of a second; and the texts around it, as plain functions.
#include <gtest/gtest.h>

#include <QAccessible>

#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include <cmath>
#include <memory>
#include <string>

#include "LoadFreqLib.h"
#include "generatorPanel.h"
#include "kalvren.h"
#include "mainForm.h"
#include "playing_words.h"
#include "private_dbus.h"
#include "process.h"
#include "pulse_server.h"
#include "wizardPanel.h"
#include "xComponent.h"

namespace {

// Turns kalvren_played_frames() into seconds. It must agree with the 48000 given to server_'s
// sink, or the expected frequencies below drift from the real position.
constexpr double kRate = 48000;
// Both sweep laws divide by this, while the texts "of 20 s" in the test are spelled out, so a
// change here needs a change there too.
constexpr double kSweepSeconds = 20;

// The frequency the line shows after "now ", in hertz; NaN when it shows none.
double ShownHertz(const QString& line) {
    // A line without "now ", such as that of a looping tone, gives NaN. Comparisons with NaN are
    // false, so both bounds of the sweep test then fail instead of passing by accident.
    const qsizetype at = line.indexOf(QStringLiteral("now "));
    if (at < 0)
        return NAN;
    // The 4 skips "now " itself: "now 1.25 kHz" splits into "1.25" and "kHz". A number with no
    // unit after it is refused, since it could be a thousandfold off.
    const QStringList words = line.mid(at + 4).split(QLatin1Char(' '));
    if (words.size() < 2)
        return NAN;
    bool ok = false;
    const double value = words[0].toDouble(&ok);
    if (!ok)
        return NAN;
    // "2.5 kHz" becomes 2500; with another unit the value is taken as hertz already.
    return words[1].startsWith(QStringLiteral("kHz")) ? value * 1000 : value;
}

class NowPlayingOnPulse : public ::testing::Test {
  public:
    // The order matters: the server must be up and this process pointed at it before the engine is
    // bound and the window made. A failed ASSERT returns from here at once, and the test body is
    // then not run.
    void SetUp() override {
        if (!testfx::PulseServer::Installed())
            GTEST_SKIP() << "pulseaudio is not installed";
        ASSERT_EQ(server_.Start(), "");
        server_.ApplyToThisProcess();
        LoadFreqLib::BindEngine();
        form_ = std::make_unique<TForm_Main>();
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        form_->Label02Click();
    }

    void TearDown() override {
        // Playback ends while the window still exists; the window goes after it.
        LoadFreqLib::Calls().PlayStop();
        form_.reset();
    }

    TForm_Main& f() { return *form_; }

    // Members are destroyed in reverse order, so the window goes first, then the server, and these
    // environment settings outlast both.
    testfx::ScopedEnv pulseServer_{"PULSE_SERVER", ""};
    testfx::ScopedEnv pulseConfig_{"PULSE_CLIENTCONFIG", ""};
    testfx::ScopedEnv device_{"KALVREN_ALSA_DEVICE", ""};
    testfx::PulseServer server_{testfx::PulseSinkFormat{48000, 2, "s16le"}};
    std::unique_ptr<TForm_Main> form_;
};

TEST_F(NowPlayingOnPulse, TheLineFollowsASweepWithinATenthOfASecond) {
    const struct {
        const char* name;
        QRadioButton* GeneratorPanel::*scan;
        // The generator's two laws from 20 Hz to 20 kHz over T, at t seconds.
        double (*law)(double t);
    } cases[] = {
        {"linear", &GeneratorPanel::RadioButton_Scan01,
         [](double t) { return 20 + 19980 * t / kSweepSeconds; }},
        {"exponential", &GeneratorPanel::RadioButton_Scan02,
         [](double t) { return 20 + std::pow(19980.0, t / kSweepSeconds); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f().Panel_Generator()->RadioButton_TestType02->setChecked(true);
        (f().Panel_Generator()->*c.scan)->setChecked(true);
        // The laws take the played time as it is, without wrapping it at 20 s, so the sweep must
        // run once and not start over.
        f().Panel_Generator()->RadioButton_RepeatNo->setChecked(true);
        f().Panel_Generator()->ImageButton_FreqClick();
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return LoadFreqLib::Calls().fnKalvrenGetOutputState() == KALVREN_OUTPUT_PLAYING; },
            5000));
        // The waits add up to 1.5, 5.2, 9.3 and 12.6 s, which keeps the samples spread over the
        // sweep and well short of its end.
        for (const int afterMs : {1500, 3700, 4100, 3300}) {
            QTest::qWait(afterMs);
            // The text is read before the frame counter, so the output may have moved on slightly
            // in between; the tolerance covers that.
            const QString line = f().Label_NowPlaying->text();
            const double played = static_cast<double>(kalvren_played_frames()) / kRate;
            SCOPED_TRACE(line.toStdString());
            SCOPED_TRACE(testing::Message() << "played " << played << " s");
            ASSERT_TRUE(line.startsWith(QStringLiteral("Sweep 20 Hz \u2192 20 kHz \u00b7 now ")));
            const double shown = ShownHertz(line);
            // Three figures shown: half a unit in the last of them either way.
            const double low = c.law(std::max(0.0, played - 0.1)) * (1 - 0.005);
            // For the linear sweep at played = 10, the bounds are 9910.1 * 0.995, about 9861 Hz,
            // and 10109.9 * 1.005, about 10160 Hz. Both laws rise with t, so the earlier time
            // always gives the lower bound.
            const double high = c.law(played + 0.1) * (1 + 0.005);
            EXPECT_GE(shown, low);
            EXPECT_LE(shown, high);
            // The whole second shown may be one behind the counter: at 5.2 s played, both "5 s"
            // and "4 s" pass. In the first second the clamp makes the two texts the same.
            const QString position = QStringLiteral("\u00b7 %1 s of 20 s").arg(std::floor(played));
            const QString before =
                QStringLiteral("\u00b7 %1 s of 20 s").arg(std::max(0.0, std::floor(played) - 1));
            EXPECT_TRUE(line.contains(position) || line.contains(before));
        }
        // Stopping here lets the next law start from silence, and the line has to empty itself
        // within a second.
        f().Panel_Generator()->ImageButton_OverClick();
        EXPECT_TRUE(QTest::qWaitFor([&] { return f().Label_NowPlaying->text().isEmpty(); }, 1000));
    }
}

TEST_F(NowPlayingOnPulse, ALoopingToneSaysItsLevelAndTheLevelHintsSayThePeak) {
    f().Panel_Generator()->RadioButton_dB02->setChecked(true);
    f().Panel_Generator()->ImageButton_FreqClick();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return f().Label_NowPlaying->text() ==
                   QStringLiteral("Sine 1 kHz \u00b7 \u22126.0 dBFS \u00b7 looping");
        },
        5000))
        << f().Label_NowPlaying->text().toStdString();
    // What a screen reader gets: the line itself as its name, and what the line is.
    QAccessibleInterface* const line = QAccessible::queryAccessibleInterface(f().Label_NowPlaying);
    // Fatal, because the checks after it dereference the pointer.
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(QAccessible::Name),
              QStringLiteral("Sine 1 kHz \u00b7 \u22126.0 dBFS \u00b7 looping"));
    EXPECT_EQ(line->text(QAccessible::Description), QStringLiteral("Now playing"));
    EXPECT_EQ(f().Panel_Generator()->RadioButton_dB02->text(), QStringLiteral("-3dB"));
    EXPECT_EQ(f().Panel_Generator()->RadioButton_dB02->toolTip(),
              QStringLiteral("Peak level \u22126.0 dBFS"));
    EXPECT_EQ(f().Panel_Bralo()->RadioButton3->toolTip(),
              QStringLiteral("Peak level \u221212.0 dBFS"));
    // The line lies in the strip between the site link and the speaker icon.
    const QRect bounds = f().Label_NowPlaying->geometry();
    // QRect::right() is the last column inside the rectangle, so a strict comparison means that
    // the two share no pixel column.
    EXPECT_GT(bounds.left(), f().ImageButton_URL->geometry().right());
    EXPECT_LT(bounds.right(), f().ImageButton_Speaker->geometry().left());
    EXPECT_GT(bounds.top(), f().Shape_Line01->geometry().bottom());
    EXPECT_LE(bounds.bottom(), f().Panel_win->height());
}

TEST(PlayingWords, TotalsQuestionAndTooltip) {
    history::Contents contents;
    contents.outputs = {{"alsa_output.pci.analog-stereo", "Built-in", 26400, 3},
                        {"corvane", "", 90, 1}};
    EXPECT_EQ(26400, playing::OutputTotalSeconds(contents, "alsa_output.pci.analog-stereo"));
    // An output with no entry counts as zero seconds, which in turn selects the "no break-in so
    // far" wording.
    EXPECT_EQ(0, playing::OutputTotalSeconds(contents, "other"));
    // 26400 s is 7 * 3600 + 20 * 60, hence 7 h 20 min.
    EXPECT_EQ(playing::BreakInTotalText(26400),
              QStringLiteral("These speakers have had 7 h 20 min of break-in so far; 20 to 40 "
                             "hours are suggested"));
    EXPECT_EQ(playing::BreakInTotalText(0),
              QStringLiteral("These speakers have had no break-in so far; 20 to 40 hours are "
                             "suggested"));
    // The argument is in milliseconds and is cut, not rounded: 9070.999 s shows as 2:31:10, not
    // 2:31:11.
    EXPECT_EQ(playing::QuitDuringRunText(9070999),
              QStringLiteral("A break-in run is in progress, 2:31:10 left. Stop it and quit?"));

    const QString lost = QStringLiteral("No sound output: waiting for the sound device\u2026");
    const struct {
        bool lostOutput;
        const char *output, *history, *tip;
    } tips[] = {
        {false, "", "", ""},
        {false, "saved gone", "", "saved gone"},
        {false, "", "not kept", "not kept"},
        {false, "saved gone", "not kept", "saved gone\nnot kept"},
    };
    for (const auto& t : tips) {
        SCOPED_TRACE(t.tip);
        // With sound present, the two notes are joined by a newline only if both are there, so a
        // lone note has no blank line around it.
        EXPECT_EQ(playing::TrayToolTip(t.lostOutput, QString::fromUtf8(t.output),
                                       QString::fromUtf8(t.history)),
                  QString::fromUtf8(t.tip));
    }
    // A lost output replaces both notes instead of being added to them.
    EXPECT_EQ(playing::TrayToolTip(true, QStringLiteral("a"), QStringLiteral("b")), lost);
}

}  // namespace
