// Switching among the break-in, generator and about panels. Every switch silences the
// program first: the engine's signal stops, and a break-in run ends with its countdown.
#include "LoadFreqLib.h"
#include "TabLabel.h"
#include "aboutPanel.h"
#include "generatorPanel.h"
#include "mainForm.h"
#include "wizardPanel.h"
#include "xComponent.h"

#include <algorithm>
#include <iterator>

void TForm_Main::Silence() {
    if (wizard_) {
        wizard_->EndRun();
    } else {
        // No run can have started: the wizard is yet to come (AddHiddenPanels).
        LoadFreqLib::Calls().PlayStop();
        ShowTrayToolTip();
    }
}

void TForm_Main::Label01Click(QObject* Sender) {
    Q_UNUSED(Sender);
    AddHiddenPanels();
    Silence();
    Image_Tab->setPicture(Image_Tab01->Picture());
    about_->setVisible(false);
    generator_->setVisible(false);
    wizard_->setVisible(true);
    // A run left at step 5 is found stopped, with Keep offered.
    wizard_->ImageButton_BraloStopClick(this);
}

void TForm_Main::Label02Click(QObject* Sender) {
    Q_UNUSED(Sender);
    AddHiddenPanels();
    Silence();
    Image_Tab->setPicture(Image_Tab02->Picture());
    about_->setVisible(false);
    generator_->setVisible(true);
    wizard_->setVisible(false);
}

void TForm_Main::Label03Click(QObject* Sender) {
    Q_UNUSED(Sender);
    Silence();
    Image_Tab->setPicture(Image_Tab03->Picture());
    about_->setVisible(true);
    if (generator_) {
        generator_->setVisible(false);
        wizard_->setVisible(false);
    }
}

void TForm_Main::SwitchPanel(int step) {
    // In the order of the tab row.
    QWidget* const panels[] = {wizard_, generator_, about_};
    TTabLabel* const tabs[] = {Label01, Label02, Label03};
    constexpr int count = static_cast<int>(std::size(panels));
    int shown = 0;
    // The two panels still to come are hidden.
    while (shown < count - 1 && (!panels[shown] || panels[shown]->isHidden()))
        ++shown;
    const int next = ((shown + step) % count + count) % count;

    QWidget* const focused = focusWidget();
    const bool onTab = std::find(std::begin(tabs), std::end(tabs), focused) != std::end(tabs);
    const bool inPanel = focused && Panel_SubWin->isAncestorOf(focused);
    switch (next) {
        case 0:
            Label01Click(this);
            break;
        case 1:
            Label02Click(this);
            break;
        default:
            Label03Click(this);
            break;
    }
    // As a tab widget does: the focus stays on the row of tabs, or moves from the page
    // it was on to the first control of the new one.
    if (onTab) {
        tabs[next]->setFocus(Qt::ShortcutFocusReason);
    } else if (inPanel || !focused) {
        // Made by the switch, when it was one of the panels still to come.
        const QWidget* const panel = next == 0   ? static_cast<QWidget*>(wizard_)
                                     : next == 1 ? static_cast<QWidget*>(generator_)
                                                 : static_cast<QWidget*>(about_);
        // The focus chain runs in the order of creation, which is not the order of the
        // widget tree: the whole chain is searched for the panel's first stop.
        QWidget* w = nextInFocusChain();
        for (; w != this; w = w->nextInFocusChain()) {
            if (panel->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
                (w->focusPolicy() & Qt::TabFocus))
                break;
        }
        if (w != this)
            w->setFocus(Qt::ShortcutFocusReason);
    }
}
