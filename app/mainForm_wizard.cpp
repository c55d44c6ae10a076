// The break-in wizard's handlers, its countdown and its end actions. The texts and
// decisions come from wizard.h; the shutdown request and the sleep inhibitor from
// logind.h.
#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QTimer>

#include <initializer_list>

#include "LoadFreqLib.h"
#include "logind.h"
#include "mainForm.h"
#include "wizard.h"
#include "xComponent.h"

namespace {

constexpr quint16 EWX_LOGOFF = 0;
constexpr quint16 EWX_SHUTDOWN = 1;
constexpr quint16 EWX_REBOOT = 2;
constexpr quint16 EWX_POWEROFF = 8;

// Index of the checked button of an exclusive set, or -1 when none is checked.
int CheckedIndex(std::initializer_list<const QAbstractButton*> buttons) {
    int index = 0;
    for (const QAbstractButton* b : buttons) {
        if (b->isChecked())
            return index;
        ++index;
    }
    return -1;
}

// Keeps the machine awake while a run plays. It is a child of the window, so the lock
// is also lifted when the window goes away in the middle of a run. A switch to another
// panel ends the run without passing through the wizard's handlers; it hides the
// break-in panel, which lifts the lock too. Hiding the whole window (to the tray) does
// not end the run and keeps the lock.
class RunInhibitor : public QObject {
  public:
    RunInhibitor(QObject* window, QWidget* panel) : QObject(window), panel_(panel) {
        setObjectName(QStringLiteral("wizardRunInhibitor"));
        panel_->installEventFilter(this);
    }

    logind::InhibitorLock lock;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == panel_ && event->type() == QEvent::Hide && panel_->isHidden()) {
            lock.Release();
        }
        return false;
    }

  private:
    QWidget* panel_;
};

logind::InhibitorLock& RunLock(TForm_Main* window) {
    auto* holder = dynamic_cast<RunInhibitor*>(window->findChild<QObject*>(
        QStringLiteral("wizardRunInhibitor"), Qt::FindDirectChildrenOnly));
    if (!holder)
        holder = new RunInhibitor(window, window->Panel_Bralo);
    return holder->lock;
}

void StartRunSignal(double level, int loop) {
    LoadFreqLib::fnKalvrenCreateAndPlay(4, 2, 3, 16, 0, loop, level, 1, 1000, 2, 20000, nullptr);
}

}  // namespace

void TForm_Main::SetBraloSetp(int Step) {
    Q_UNUSED(Step);
    const int step = WizardStep;
    QWidget* const panels[] = {Panel_Step01, Panel_Step02, Panel_Step03, Panel_Step04,
                               Panel_Step05};
    QLabel* const labels[] = {Label_DraloStep01, Label_DraloStep02, Label_DraloStep03,
                              Label_DraloStep04, Label_DraloStep05};
    for (int i = 0; i < 5; ++i)
        panels[i]->setVisible(i + 1 == step);
    ImageButton_BraloPrev->setVisible(step != 1);
    ImageButton_BraloNext->setVisible(step != 5);
    if (step >= 1 && step <= 5) {
        const QLabel* label = labels[step - 1];
        Shape_Line->setGeometry(label->x(), label->y() + label->height() + 1, label->width(),
                                Shape_Line->height());
    }
    if (step != 5)
        return;

    BreakInLevel =
        wizard::LevelFactor(CheckedIndex({RadioButton1, RadioButton2, RadioButton3, RadioButton4}));
    BreakInHours = wizard::HoursFromChoice(CheckedIndex(
        {RadioButton5, RadioButton6, RadioButton7, RadioButton8, RadioButton9, RadioButton10}));
    const int endChoice = CheckedIndex({RadioButton11, RadioButton12, RadioButton13});
    const wizard::EndAction endAction = wizard::EndActionFromChoice(endChoice);
    ShutDownAtEnd = endAction == wizard::EndAction::ShutDown;
    CloseAtEnd = endAction == wizard::EndAction::Close;
    const QAbstractButton* endButtons[] = {RadioButton11, RadioButton12, RadioButton13};
    const QString endText = endButtons[static_cast<int>(endAction)]->text();

    BreakInStart = Clock();
    BreakInEnd = BreakInStart.addSecs(qint64{BreakInHours} * 3600);

    Label_BraloTip->setText(
        wizard::ScheduleText(BreakInStart, BreakInEnd, BreakInHours, endText, QLocale::system()));
    Label_BraloTip->adjustSize();
    Label_TimeTip->move(Label_TimeTip->x(), Label_BraloTip->y() + Label_BraloTip->height() + 8);
    Label_TimeTip->setText(wizard::StartCountdownText(BreakInHours));
    Label_TimeTip->adjustSize();
    const int buttonTop = Label_TimeTip->y() + Label_TimeTip->height() + 18;
    ImageButton_BraloStop->move(ImageButton_BraloStop->x(), buttonTop);
    ImageButton_BraloKeep->setVisible(false);
    ImageButton_BraloStop->setVisible(true);
    ImageButton_BraloKeep->move(ImageButton_BraloKeep->x(), buttonTop);

    StartRunSignal(BreakInLevel, 1);
    // The new lock is taken before a previous one is let go, leaving no gap.
    RunLock(this) = logind::Inhibit();
    Timer->start();
}

void TForm_Main::ImageButton_BraloNextClick(QObject* Sender) {
    Q_UNUSED(Sender);
    LoadFreqLib::PlayStop();
    Timer->stop();
    RunLock(this).Release();
    if (WizardStep != 5) {
        ++WizardStep;
        SetBraloSetp(WizardStep);
    }
}

void TForm_Main::ImageButton_BraloPrevClick(QObject* Sender) {
    Q_UNUSED(Sender);
    LoadFreqLib::PlayStop();
    Timer->stop();
    RunLock(this).Release();
    if (WizardStep != 1) {
        --WizardStep;
        SetBraloSetp(WizardStep);
    }
}

void TForm_Main::ImageButton_TestClick(QObject* Sender) {
    Q_UNUSED(Sender);
    LoadFreqLib::PlayStop();
    StartRunSignal(
        wizard::LevelFactor(CheckedIndex({RadioButton1, RadioButton2, RadioButton3, RadioButton4})),
        0);
}

void TForm_Main::ImageButton_BraloStopClick(QObject* Sender) {
    Q_UNUSED(Sender);
    LoadFreqLib::PlayStop();
    Timer->stop();
    RunLock(this).Release();
    ImageButton_BraloKeep->setVisible(true);
    ImageButton_BraloStop->setVisible(false);
}

void TForm_Main::ImageButton_BraloKeepClick(QObject* Sender) {
    Q_UNUSED(Sender);
    ImageButton_BraloKeep->setVisible(false);
    ImageButton_BraloStop->setVisible(true);
    SetBraloSetp(5);
}

void TForm_Main::TimerTimer(QObject* Sender) {
    Q_UNUSED(Sender);
    const QDateTime now = Clock();
    if (wizard::RunHasEnded(now, BreakInEnd)) {
        LoadFreqLib::PlayStop();
        Timer->stop();
        RunLock(this).Release();
        if (CloseAtEnd)
            close();
        if (ShutDownAtEnd)
            ExitWin(EWX_SHUTDOWN);
    }
    Label_TimeTip->setText(wizard::TickText(now, BreakInStart, BreakInEnd));
    Label_TimeTip->adjustSize();
}

bool TForm_Main::ExitWin(quint16 flags) {
    // logind knows no privilege to enable first: polkit decides whether the caller may.
    if (flags & EWX_REBOOT)
        return logind::Reboot();
    if (flags & (EWX_SHUTDOWN | EWX_POWEROFF))
        return logind::PowerOff();
    static_assert(EWX_LOGOFF == 0);
    return logind::LogOff();
}
