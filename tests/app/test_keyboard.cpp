// The real main window (offscreen) used from the keyboard alone: key events go in
// through the window, as a window system delivers them, to whatever has the focus.
#include <QWindow>

#include <string>

#include "KeyboardFocus.h"
#include "TabLabel.h"
#include "aboutPanel.h"
#include "test_generator_support.h"
#include "wizardPanel.h"

namespace {

using namespace gentest;

// The break-in panel on wizard step `step`.
void ShowStep(TForm_Main& f, int step) {
    f.Label01Click();
    f.Panel_Bralo()->SetBraloSetp(step);
}

class Keyboard : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(form->windowHandle(), key, modifiers);
    }
    QWidget* Focused() const { return QApplication::focusWidget(); }
    std::string FocusedName() const {
        return Focused() ? Focused()->objectName().toStdString() : "(none)";
    }
    QString VisiblePanel() const {
        for (QWidget* p : std::initializer_list<QWidget*>{
                 form->Panel_About(), form->Panel_Generator(), form->Panel_Bralo()}) {
            if (p->isVisible())
                return p->objectName();
        }
        return {};
    }
    // The colours of `control` as drawn, with what lies beneath it.
    QImage Drawn(QWidget* control) const {
        return form->grab(QRect(control->mapTo(form.get(), QPoint(0, 0)), control->size()))
            .toImage();
    }
    // The program fell silent, as a click on a tab makes it, and did nothing else.
    bool OnlyStops() const {
        for (const EngineEvent& e : engine.events) {
            if (!e.stop)
                return false;
        }
        return !engine.events.empty();
    }
    QColor Highlight() const { return form->palette().color(QPalette::Highlight); }
};

TEST_F(Keyboard, TabReachesTheThreePanelTabsAndTheirKeysChooseThem) {
    form->ImageButton_Close->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focused(), form->Label01) << FocusedName();
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focused(), form->Label02) << FocusedName();
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focused(), form->Label03) << FocusedName();
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Focused(), form->Label02) << FocusedName();

    const struct {
        TTabLabel* TForm_Main::*tab;
        Qt::Key key;
        const char* panel;
    } choices[] = {
        {&TForm_Main::Label02, Qt::Key_Space, "Panel_Generator"},
        {&TForm_Main::Label01, Qt::Key_Return, "Panel_Bralo"},
        {&TForm_Main::Label03, Qt::Key_Enter, "Panel_About"},
    };
    for (const auto& c : choices) {
        SCOPED_TRACE(c.panel);
        TTabLabel* tab = (*form).*c.tab;
        tab->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(Focused(), tab);
        engine.events.clear();
        Press(c.key);
        EXPECT_EQ(VisiblePanel(), c.panel);
        // As a click on the tab: the program falls silent first.
        EXPECT_TRUE(OnlyStops()) << ::testing::PrintToString(engine.events);
        EXPECT_EQ(Focused(), tab) << FocusedName();
    }
}

TEST_F(Keyboard, APanelTabShowsTheFocusFrameOnlyWhileTheKeyboardPutTheFocusThere) {
    const QImage before = Drawn(form->Label02);
    form->Label01->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Tab);
    ASSERT_EQ(Focused(), form->Label02);
    const QImage framed = Drawn(form->Label02);
    for (const QPoint p : {QPoint(0, 0), QPoint(1, 1), QPoint(framed.width() - 1, 9)})
        EXPECT_EQ(framed.pixelColor(p), Highlight()) << p.x() << "," << p.y();
    // Inside the frame the tab picture is left as it was.
    EXPECT_EQ(framed.pixelColor(framed.width() / 2, 9), before.pixelColor(before.width() / 2, 9));

    // A click on a tab neither takes the focus nor draws a frame.
    QTest::mouseClick(form->Label03, Qt::LeftButton);
    EXPECT_EQ(Focused(), form->Label02);
    EXPECT_NE(Drawn(form->Label03).pixelColor(0, 0), Highlight());
    Press(Qt::Key_Tab);
    EXPECT_EQ(Drawn(form->Label02), before) << "the frame goes with the focus";
}

TEST_F(Keyboard, CtrlTabAndCtrlPageKeysSwitchPanelsRoundTheRow) {
    // The row runs break-in, generator, about; the window starts on about.
    const struct {
        const char* keys;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* after[3];
    } cases[] = {
        {"Ctrl+Tab",
         Qt::Key_Tab,
         Qt::ControlModifier,
         {"Panel_Bralo", "Panel_Generator", "Panel_About"}},
        {"Ctrl+PgDn",
         Qt::Key_PageDown,
         Qt::ControlModifier,
         {"Panel_Bralo", "Panel_Generator", "Panel_About"}},
        {"Ctrl+PgUp",
         Qt::Key_PageUp,
         Qt::ControlModifier,
         {"Panel_Generator", "Panel_Bralo", "Panel_About"}},
        {"Ctrl+Shift+Tab",
         Qt::Key_Backtab,
         Qt::ControlModifier | Qt::ShiftModifier,
         {"Panel_Generator", "Panel_Bralo", "Panel_About"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        form->Label03Click();
        ASSERT_EQ(VisiblePanel(), "Panel_About");
        for (const char* expected : c.after) {
            engine.events.clear();
            Press(c.key, c.modifiers);
            EXPECT_EQ(VisiblePanel(), expected);
            EXPECT_TRUE(OnlyStops()) << expected << ::testing::PrintToString(engine.events);
        }
    }
}

TEST_F(Keyboard, PanelKeysWorkFromAFieldAndTheFocusFollows) {
    OpenGenerator();
    form->Panel_Generator()->Edit_Freq->setFocus(Qt::MouseFocusReason);
    Press(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(VisiblePanel(), "Panel_About");
    EXPECT_EQ(form->Panel_Generator()->Edit_Freq->text(), "1000")
        << "the keys reach the window, not the field";
    // From a control of the page left, the focus moves to the new page's first control.
    EXPECT_EQ(Focused(), form->Panel_About()->ImageButton_Bralo) << FocusedName();

    // From the row of tabs it stays on the row, on the new panel's tab.
    form->Label03->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(VisiblePanel(), "Panel_Bralo");
    EXPECT_EQ(Focused(), form->Label01) << FocusedName();

    // From the title strip it stays where it is.
    form->ImageButton_Top->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(VisiblePanel(), "Panel_About");
    EXPECT_EQ(Focused(), form->ImageButton_Top) << FocusedName();
}

TEST_F(Keyboard, TabThenSpaceInTheLevelGroupKeepsTheLevelChosen) {
    ShowStep(*form, 2);
    ASSERT_TRUE(form->Panel_Bralo()->Panel_Step02->isVisible());
    ASSERT_TRUE(form->Panel_Bralo()->RadioButton3->isChecked());  // -6 dB
    form->Panel_Bralo()->ImageButton_Test->setFocus(Qt::TabFocusReason);

    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Focused(), form->Panel_Bralo()->RadioButton3) << FocusedName();
    Press(Qt::Key_Space);
    EXPECT_TRUE(form->Panel_Bralo()->RadioButton3->isChecked());
    EXPECT_FALSE(form->Panel_Bralo()->RadioButton1->isChecked())
        << "full level picked by Tab and Space";
}

TEST_F(Keyboard, TabEntersEveryRadioGroupOnItsCheckedButtonAndPassesItAsOneStop) {
    struct Group {
        const char* name;
        std::function<void(TForm_Main&)> show;
        // Checked before Tab comes in, from the code as the window's defaults are, so
        // that the group has never had the focus.
        QRadioButton* (*checked)(TForm_Main&);
    };
    const Group groups[] = {
        {"wave type", [](TForm_Main& f) { f.Label02Click(); },
         [](TForm_Main& f) { return f.Panel_Generator()->RadioButton_WaveType03; }},
        {"form of signal", [](TForm_Main& f) { f.Label02Click(); },
         [](TForm_Main& f) { return f.Panel_Generator()->RadioButton_TestType02; }},
        {"scan mode",
         [](TForm_Main& f) {
             f.Label02Click();
             f.Panel_Generator()->RadioButton_TestType02->setChecked(true);
             f.Panel_Generator()->RadioButton_TestType02Click();
         },
         [](TForm_Main& f) { return f.Panel_Generator()->RadioButton_Scan02; }},
        {"generator level", [](TForm_Main& f) { f.Label02Click(); },
         [](TForm_Main& f) { return f.Panel_Generator()->RadioButton_dB03; }},
        {"loop", [](TForm_Main& f) { f.Label02Click(); },
         [](TForm_Main& f) { return f.Panel_Generator()->RadioButton_RepeatNo; }},
        {"break-in level", [](TForm_Main& f) { ShowStep(f, 2); },
         [](TForm_Main& f) { return f.Panel_Bralo()->RadioButton4; }},
        {"break-in hours", [](TForm_Main& f) { ShowStep(f, 3); },
         [](TForm_Main& f) { return f.Panel_Bralo()->RadioButton7; }},
        {"end action", [](TForm_Main& f) { ShowStep(f, 4); },
         [](TForm_Main& f) { return f.Panel_Bralo()->RadioButton13; }},
    };
    for (const Group& g : groups) {
        SCOPED_TRACE(g.name);
        g.show(*form);
        QRadioButton* checked = g.checked(*form);
        checked->setChecked(true);
        ASSERT_TRUE(checked->isVisible());
        const QList<QRadioButton*> group =
            checked->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);

        // Out of the group forward and back in; out backward and forward in.
        checked->setFocus(Qt::TabFocusReason);
        Press(Qt::Key_Tab);
        EXPECT_FALSE(group.contains(Focused())) << "Tab stayed in the group: " << FocusedName();
        Press(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(Focused(), checked) << FocusedName();
        Press(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_FALSE(group.contains(Focused()))
            << "Shift+Tab stayed in the group: " << FocusedName();
        Press(Qt::Key_Tab);
        EXPECT_EQ(Focused(), checked) << FocusedName();
    }
}

TEST_F(Keyboard, ArrowsMoveTheChoiceAndTabFollowsIt) {
    OpenGenerator();
    form->Panel_Generator()->RadioButton_dB03->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Left);
    EXPECT_TRUE(form->Panel_Generator()->RadioButton_dB02->isChecked());
    // A press that ends off the button leaves it unchecked, but with the focus.
    QTest::mousePress(form->Panel_Generator()->RadioButton_dB04, Qt::LeftButton, {}, QPoint(4, 8));
    QTest::mouseRelease(form->Panel_Generator()->RadioButton_dB04, Qt::LeftButton, {},
                        QPoint(-40, -40));
    ASSERT_FALSE(form->Panel_Generator()->RadioButton_dB04->isChecked());
    Press(Qt::Key_Tab);
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Focused(), form->Panel_Generator()->RadioButton_dB02) << FocusedName();
}

TEST_F(Keyboard, EveryPictureButtonShowsAFrameWhenTheKeyboardFocusesIt) {
    const std::function<void(TForm_Main&)> panels[] = {
        [](TForm_Main& f) { f.Label03Click(); },
        [](TForm_Main& f) { f.Label02Click(); },
        [](TForm_Main& f) { ShowStep(f, 2); },
        [](TForm_Main& f) { ShowStep(f, 5); },
    };
    int checked = 0;
    for (const auto& show : panels) {
        show(*form);
        for (TXImageButton* button : form->findChildren<TXImageButton*>()) {
            if (!button->isVisible())
                continue;
            SCOPED_TRACE(button->objectName().toStdString());
            ++checked;
            button->clearFocus();
            const QImage plain = Drawn(button);
            button->setFocus(Qt::TabFocusReason);
            const QImage framed = Drawn(button);
            // A ring in the highlight colour on all four sides, two pixels wide where
            // the button is not one of the small ones.
            const int w = framed.width(), h = framed.height();
            std::vector<QPoint> ring = {{0, 0}, {w - 1, h - 1}, {w - 1, h / 2}, {w / 2, 0}};
            if (std::min(w, h) >= kFullFocusFrameSize)
                ring.insert(ring.end(), {{1, 1}, {w - 2, h / 2}, {w / 2, h - 2}});
            for (const QPoint p : ring)
                EXPECT_EQ(framed.pixelColor(p), Highlight()) << p.x() << "," << p.y();
            EXPECT_NE(framed, plain);
        }
    }
    EXPECT_GE(checked, 10) << "the panels' buttons were not all found";
}

}  // namespace

namespace {

// Tab goes round each panel's controls as they stand on screen: down the window, and
// left to right along a row (controls whose heights overlap), the bottom strip last.
TEST_F(Keyboard, TabFollowsTheControlsAsTheyStandOnScreen) {
    const struct {
        const char* name;
        std::function<void(TForm_Main&)> show;
    } panels[] = {
        {"about", [](TForm_Main& f) { f.Label03Click(); }},
        {"generator", [](TForm_Main& f) { f.Label02Click(); }},
        {"scan",
         [](TForm_Main& f) {
             f.Label02Click();
             f.Panel_Generator()->RadioButton_TestType02->setChecked(true);
             f.Panel_Generator()->RadioButton_TestType02Click();
         }},
        {"step 1", [](TForm_Main& f) { ShowStep(f, 1); }},
        {"step 2", [](TForm_Main& f) { ShowStep(f, 2); }},
        {"step 3", [](TForm_Main& f) { ShowStep(f, 3); }},
        {"step 4", [](TForm_Main& f) { ShowStep(f, 4); }},
    };
    for (const auto& p : panels) {
        SCOPED_TRACE(p.name);
        p.show(*form);
        form->ImageButton_Top->setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> cycle{form->ImageButton_Top};
        for (int i = 0; i < 80; ++i) {
            Press(Qt::Key_Tab);
            if (Focused() == form->ImageButton_Top)
                break;
            cycle.push_back(Focused());
        }
        ASSERT_EQ(Focused(), form->ImageButton_Top) << "Tab did not come round";
        EXPECT_EQ(cycle.back(), form->ImageButton_Speaker);
        for (std::size_t i = 1; i < cycle.size(); ++i) {
            const QRect a(cycle[i - 1]->mapTo(form.get(), QPoint()), cycle[i - 1]->size());
            const QRect b(cycle[i]->mapTo(form.get(), QPoint()), cycle[i]->size());
            const bool sameRow = a.top() <= b.bottom() && b.top() <= a.bottom();
            EXPECT_TRUE(sameRow ? b.left() > a.left() : b.top() > a.top())
                << cycle[i - 1]->objectName().toStdString() << " then "
                << cycle[i]->objectName().toStdString();
        }
    }
}

}  // namespace
