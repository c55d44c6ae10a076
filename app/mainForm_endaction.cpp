// Whether the end action "Shut down the computer" will work, asked of logind as soon as
// it is chosen, so that the user learns it on step 4 rather than hours later when the
// run ends. The question goes out without waiting: the window keeps answering while
// logind or a busy bus takes its time.
#include <QLabel>
#include <QRadioButton>

#include "Announce.h"
#include "logind.h"
#include "mainForm.h"
#include "wizard.h"

void TForm_Main::AskPowerOff() {
    // Each question gets a number: an answer that comes after the choice has changed, or
    // after a newer question, is dropped.
    const int question = ++powerOffQuestion_;
    if (!RadioButton11->isChecked()) {
        ShowPowerOffLine({});
        return;
    }
    logind::CanAsync(logind::Action::kPowerOff, this,
                     [this, question](logind::Capability can, const QString& why) {
                         if (question == powerOffQuestion_ && RadioButton11->isChecked())
                             ShowPowerOffLine(wizard::PowerOffCapabilityText(can, why));
                     });
}

void TForm_Main::ShowPowerOffLine(const QString& text) {
    SetAnnouncedText(Label_PowerOffTip, text);
    Label_PowerOffTip->resize(Label_PowerOffTip->width(),
                              Label_PowerOffTip->heightForWidth(Label_PowerOffTip->width()));
    Label_PowerOffTip->setVisible(!text.isEmpty());
}
