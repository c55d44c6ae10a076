// Switching among the break-in, generator and about panels. Every switch silences the
// program first: the engine's signal stops, and a break-in run ends with its countdown.
#include "mainForm.h"
#include "xComponent.h"

void TForm_Main::Label01Click(QObject* Sender) {
    Q_UNUSED(Sender);
    EndRun();
    Image_Tab->setPicture(Image_Tab01->Picture());
    Panel_About->setVisible(false);
    Panel_Generator->setVisible(false);
    Panel_Bralo->setVisible(true);
    // A run left at step 5 is found stopped, with Keep offered.
    ImageButton_BraloStopClick(this);
}

void TForm_Main::Label02Click(QObject* Sender) {
    Q_UNUSED(Sender);
    EndRun();
    Image_Tab->setPicture(Image_Tab02->Picture());
    Panel_About->setVisible(false);
    Panel_Generator->setVisible(true);
    Panel_Bralo->setVisible(false);
}

void TForm_Main::Label03Click(QObject* Sender) {
    Q_UNUSED(Sender);
    EndRun();
    Image_Tab->setPicture(Image_Tab03->Picture());
    Panel_About->setVisible(true);
    Panel_Generator->setVisible(false);
    Panel_Bralo->setVisible(false);
}
