// Switching among the three panels of the real main window (offscreen): every switch
// silences the engine and the countdown, then shows its panel and tab picture.
#include <QTimer>

#include <functional>

#include "aboutPanel.h"
#include "test_generator_support.h"
#include "wizardPanel.h"
#include "xComponent.h"

namespace {

using namespace gentest;

// Tests here drive the real window with mouse clicks and judge each switch by two records: the
// events logged in engine.events, and which panel and tab picture the form shows. Because the log
// accumulates, a test clears it after setting up sound and just before the action under test, so
// that OnlyStops sees that action's events alone.
class Navigation : public WindowTest {
  protected:
    // The panel shown, by its name, or "" when not exactly one panel is visible.
    QString VisiblePanel() const {
        // Each visible panel overwrites the name, so the count decides: with none or two showing,
        // the result is empty and a comparison with a real panel name fails.
        QString shown;
        int count = 0;
        for (QWidget* p : std::initializer_list<QWidget*>{
                 form->Panel_About(), form->Panel_Generator(), form->Panel_Bralo()}) {
            if (p->isVisible()) {
                shown = p->objectName();
                ++count;
            }
        }
        return count == 1 ? shown : QString();
    }
    // Converted to QImage because its comparison goes by size and pixels, so two separate image
    // widgets holding the same picture compare equal.
    static QImage PictureOf(const TImage* image) { return image->Picture().toImage(); }
    // An empty log gives false, so a switch that never reached the engine fails just as one that
    // started a sound does.
    bool OnlyStops() const {
        for (const EngineEvent& e : engine.events) {
            if (!e.stop)
                return false;
        }
        return !engine.events.empty();
    }
};

struct Switch {
    const char* name;
    std::function<void(TForm_Main&)> click;
    const char* panel;
    // A pointer to member, since the table is built before any test has a form; the test applies
    // it to its own form with .*.
    TImage* TForm_Main::*tabPicture;
    bool onAboutPanel;  // the control sits on the about panel
};

const Switch kSwitches[] = {
    {"break-in tab", [](TForm_Main& f) { QTest::mouseClick(f.Label01, Qt::LeftButton); },
     "Panel_Bralo", &TForm_Main::Image_Tab01, false},
    {"generator tab", [](TForm_Main& f) { QTest::mouseClick(f.Label02, Qt::LeftButton); },
     "Panel_Generator", &TForm_Main::Image_Tab02, false},
    {"about tab", [](TForm_Main& f) { QTest::mouseClick(f.Label03, Qt::LeftButton); },
     "Panel_About", &TForm_Main::Image_Tab03, false},
    {"tool name button",
     [](TForm_Main& f) { QTest::mouseClick(f.ImageButton_ToolName, Qt::LeftButton); },
     "Panel_About", &TForm_Main::Image_Tab03, false},
    {"break-in button on the about panel",
     [](TForm_Main& f) { QTest::mouseClick(f.Panel_About()->ImageButton_Bralo, Qt::LeftButton); },
     "Panel_Bralo", &TForm_Main::Image_Tab01, true},
    {"generator button on the about panel",
     [](TForm_Main& f) {
         QTest::mouseClick(f.Panel_About()->ImageButton_Generator, Qt::LeftButton);
     },
     "Panel_Generator", &TForm_Main::Image_Tab02, true},
};

TEST_F(Navigation, StartsOnTheAboutPanel) {
    EXPECT_EQ(VisiblePanel(), "Panel_About");
    EXPECT_EQ(PictureOf(form->Image_Tab), PictureOf(form->Image_Tab03));
}

TEST_F(Navigation, EverySwitchSilencesThenShowsItsPanelAndTab) {
    // The check of the tab picture means something only if the three differ.
    ASSERT_NE(PictureOf(form->Image_Tab01), PictureOf(form->Image_Tab02));
    ASSERT_NE(PictureOf(form->Image_Tab02), PictureOf(form->Image_Tab03));
    ASSERT_NE(PictureOf(form->Image_Tab01), PictureOf(form->Image_Tab03));

    // The about panel must stay at index 0: the loop below relies on it to skip controls that
    // can't be clicked from elsewhere. Four switches run from all three panels and two from the
    // about panel only, 14 cases in all.
    const std::function<void(TForm_Main&)> goTo[] = {
        [](TForm_Main& f) { f.Label03Click(); },
        [](TForm_Main& f) { f.Label02Click(); },
        [](TForm_Main& f) { f.Label01Click(); },
    };
    for (const Switch& s : kSwitches) {
        for (std::size_t from = 0; from < std::size(goTo); ++from) {
            if (s.onAboutPanel && from != 0)
                continue;
            SCOPED_TRACE(std::string(s.name) + " from panel " + std::to_string(from));
            goTo[from](*form);
            // Called directly rather than clicked, as the generator panel may be hidden at this
            // point. The form is shared by all cases, so the flag may already be set from the case
            // before; the call must leave it set either way.
            form->Panel_Generator()->ImageButton_FreqClick();
            ASSERT_TRUE(form->Panel_Generator()->Running());
            // Started by hand, so that every case has a live countdown to silence without stepping
            // through a break-in run.
            form->Panel_Bralo()->Timer->start(1000);
            engine.events.clear();

            s.click(*form);

            EXPECT_TRUE(OnlyStops()) << ::testing::PrintToString(engine.events);
            EXPECT_FALSE(form->Panel_Bralo()->Timer->isActive());
            EXPECT_EQ(VisiblePanel(), s.panel);
            EXPECT_EQ(PictureOf(form->Image_Tab), PictureOf((*form).*s.tabPicture));
            EXPECT_TRUE(form->Panel_Generator()->Running())
                << "a switch leaves the generator's flag alone";
            // Arriving at the break-in panel must leave it in its halted state, offering Keep
            // rather than Stop, even though its timer was running before the click.
            if (QString(s.panel) == "Panel_Bralo") {
                EXPECT_FALSE(form->Panel_Bralo()->ImageButton_BraloKeep->isHidden());
                EXPECT_TRUE(form->Panel_Bralo()->ImageButton_BraloStop->isHidden());
            }
        }
    }
}

TEST_F(Navigation, GeneratorTabWhilePlayingStopsAndShowsTheSamePanel) {
    // The generator panel is already open, so the later click on its own tab changes no panel, yet
    // it must still silence the engine.
    OpenGenerator();
    QTest::mouseClick(form->Panel_Generator()->ImageButton_Freq, Qt::LeftButton);
    ASSERT_EQ(engine.events, (std::vector{Stop(), Play(InitialCall())}));
    engine.events.clear();

    QTest::mouseClick(form->Label02, Qt::LeftButton);
    EXPECT_TRUE(OnlyStops());
    EXPECT_EQ(VisiblePanel(), "Panel_Generator");

    // The flag is still set, so the first setting change plays again.
    engine.events.clear();
    ClickRadio(form->Panel_Generator()->RadioButton_dB02);
    EXPECT_EQ(engine.events, (std::vector{Stop(), Play(Call(0, 2, 1, 0.5, 0, 1000, 20, 20000))}));
}

TEST_F(Navigation, BreakInRunLeftAndResumedKeepsItsStep) {
    QTest::mouseClick(form->Label01, Qt::LeftButton);
    // Four clicks on Next bring the run to step 5, with its timer going.
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(form->Panel_Bralo()->ImageButton_BraloNext, Qt::LeftButton);
    ASSERT_EQ(form->Panel_Bralo()->Step(), 5);
    ASSERT_TRUE(form->Panel_Bralo()->Timer->isActive());
    // Taken before leaving, so the comparison at the end shows that the round trip neither resets
    // the countdown nor moves it on.
    const QString countdown = form->Panel_Bralo()->Label_TimeTip->text();
    engine.events.clear();

    QTest::mouseClick(form->Label03, Qt::LeftButton);
    EXPECT_TRUE(OnlyStops());
    EXPECT_FALSE(form->Panel_Bralo()->Timer->isActive());

    engine.events.clear();
    QTest::mouseClick(form->Label01, Qt::LeftButton);
    // Coming back does not restart the sound or the timer: the step and its panel are restored,
    // and Keep is shown for the user to go on.
    EXPECT_TRUE(OnlyStops());
    EXPECT_EQ(form->Panel_Bralo()->Step(), 5);
    EXPECT_TRUE(form->Panel_Bralo()->Panel_Step05->isVisible());
    EXPECT_TRUE(form->Panel_Bralo()->ImageButton_BraloKeep->isVisible());
    EXPECT_FALSE(form->Panel_Bralo()->ImageButton_BraloStop->isVisible());
    EXPECT_EQ(form->Panel_Bralo()->Label_TimeTip->text(), countdown);
    EXPECT_FALSE(form->Panel_Bralo()->Timer->isActive());
}

TEST_F(Navigation, ClosingTheWindowWhilePlayingStopsTheEngine) {
    OpenGenerator();
    QTest::mouseClick(form->Panel_Generator()->ImageButton_Freq, Qt::LeftButton);
    ASSERT_EQ(engine.events, (std::vector{Stop(), Play(InitialCall())}));
    engine.events.clear();
    form->close();
    // Checked while the form still exists, so the stop has to come from closing the window and not
    // from its destruction.
    EXPECT_TRUE(OnlyStops()) << ::testing::PrintToString(engine.events);
}

}  // namespace
