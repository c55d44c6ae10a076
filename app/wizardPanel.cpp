// The break-in wizard's controls and its steps: Next, Previous, the level test, and the
// question to logind whether the end action "Shut down the computer" will work, asked
// as soon as it is chosen so that the user learns it on step 4 rather than hours later
// when the run ends.
#include "wizardPanel.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>

#include <utility>

#include "Announce.h"
#include "LoadFreqLib.h"
#include "layout.h"
#include "levels.h"
#include "logind.h"
#include "make_controls.h"
#include "run_inhibitor.h"
#include "xComponent.h"

using layout::Designed;
using layout::Id;

// Builds the controls in the order they depend on each other: CreateStepList makes the pages that
// the five steps use as parents, CreateBreakInTotals reads the positions of Label2 and Label10,
// and ApplyLevelHints needs the four level buttons. ConnectHandlers comes last because it
// dereferences the buttons and Timer; it also means that no handler runs for a state set while the
// controls are being made.
WizardPanel::WizardPanel(QWidget* parent, Host host) : QWidget(parent), host_(std::move(host)) {
    setObjectName(QString::fromLatin1(layout::Name(Id::Panel_Bralo)));
    setGeometry(Designed(Id::Panel_Bralo));
    CreateStepList();
    CreateStep1();
    CreateStep2();
    CreateStep3();
    CreateStep4();
    CreateStep5();
    ImageButton_BraloNext =
        make_controls::Button(this, "ImageButton_BraloNext", "bralonext", false, tr("Next"));
    ImageButton_BraloPrev =
        make_controls::Button(this, "ImageButton_BraloPrev", "braloprev", false, tr("Previous"));
    CreateBreakInTotals();
    ApplyLevelHints();
    // Previous is made after Next, which stands right of it.
    setTabOrder(ImageButton_BraloPrev, ImageButton_BraloNext);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    // One tick a second once started; the constructor only sets the interval and leaves the timer
    // stopped.
    Timer->setInterval(1000);
    runInhibitor_ = new RunInhibitor(this);
    ConnectHandlers();
}

// Waits for the reader to finish before the members are destroyed, so closing the panel can take
// as long as the read still under way. The joinable test covers a panel whose reader was never
// started or has been joined already.
WizardPanel::~WizardPanel() {
    if (totalReader_.joinable())
        totalReader_.join();
}

// Fills the label and page members through tables of their addresses, so a new step needs a row in
// both tables, a layout id for each and a member to point at. It must run before CreateStep1 to
// CreateStep5, which put their controls on these pages.
void WizardPanel::CreateStepList() {
    using namespace make_controls;
    // The step list left of a vertical line, the step pages right of it.
    Shape_Line04 = Line(this, "Shape_Line04", Designed(Id::Shape_Line04), kLineGrey);
    const struct {
        QLabel** label;
        Id id;
        const char* text;
    } steps[] = {
        {&Label_DraloStep01, Id::Label_DraloStep01, "First Step"},
        {&Label_DraloStep02, Id::Label_DraloStep02, "Adjust volume"},
        {&Label_DraloStep03, Id::Label_DraloStep03, "Set up breaking in time"},
        {&Label_DraloStep04, Id::Label_DraloStep04, "Set up how to end"},
        {&Label_DraloStep05, Id::Label_DraloStep05, "Starting breaking in"},
    };
    for (const auto& s : steps) {
        *s.label =
            Label(this, layout::Name(s.id), QString::fromLatin1(s.text), Designed(s.id).topLeft());
    }
    // Takes its x and width from the first step's label, so the loop above must have made that
    // label.
    Shape_Line = Line(this, "Shape_Line",
                      QRect(Label_DraloStep01->x(), 35, Label_DraloStep01->width(), 2), kRed);

    const struct {
        QWidget** page;
        Id id;
    } pages[] = {
        {&Panel_Step01, Id::Panel_Step01}, {&Panel_Step02, Id::Panel_Step02},
        {&Panel_Step03, Id::Panel_Step03}, {&Panel_Step04, Id::Panel_Step04},
        {&Panel_Step05, Id::Panel_Step05},
    };
    for (const auto& p : pages)
        *p.page = Panel(this, layout::Name(p.id), Designed(p.id));
}

void WizardPanel::CreateStep1() {
    using namespace make_controls;
    Label1 = StepTitle(Panel_Step01, "Label1", QStringLiteral("Why break in speakers?"), {18, 18});
    // The bottom edge of this text sets where CreateBreakInTotals puts the total: a longer text
    // here moves the total down with it.
    Label2 = Label(Panel_Step01, "Label2",
                   QStringLiteral("Like the brand new car, speakers need a period of breaking "
                                  "in to produce perfect sound. Playing different music will "
                                  "do the same thing, but takes longer time. It will be "
                                  "faster using this software. "),
                   {18, 45}, 390);
}

void WizardPanel::CreateStep2() {
    using namespace make_controls;
    Label3 = StepTitle(Panel_Step02, "Label3", QStringLiteral("Set up breaking in time"), {15, 18});
    // Only the position and the width come from the layout; the designed height is not passed on.
    const QRect text = Designed(Id::Label4);
    Label4 = Label(Panel_Step02, "Label4",
                   QStringLiteral("It is not good using maximum power to break in the "
                                  "speaker. -6db signal is suggested."),
                   text.topLeft(), text.width());
    // These four buttons stand for levels 0 to 3 in ApplyLevelHints, which pairs them with
    // wizard::LevelFactor by position. Their order and captions must stay in step with it.
    RadioButton1 = Radio(Panel_Step02, "RadioButton1", QStringLiteral("0dB"), 15, 84);
    RadioButton2 = Radio(Panel_Step02, "RadioButton2", QStringLiteral("-3dB"), 60, 84);
    RadioButton3 = Radio(Panel_Step02, "RadioButton3", QStringLiteral("-6dB,Suggested,safe"), 117,
                         84, 0, true);
    RadioButton4 = Radio(Panel_Step02, "RadioButton4", QStringLiteral("-12dB"), 258, 84);
    ImageButton_Test = Button(Panel_Step02, "ImageButton_Test", "test", true, tr("Test"));
    ImageButton_Test->move(Designed(Id::ImageButton_Test).topLeft());
}

void WizardPanel::CreateStep3() {
    using namespace make_controls;
    Label5 = StepTitle(Panel_Step03, "Label5", QStringLiteral("Set up breaking in time"), {18, 18});
    Label6 = Label(Panel_Step03, "Label6",
                   QStringLiteral("It takes 40-200 hours to break in a speaker. We don't think "
                                  "it is appropriate to review a speaker before fully broken "
                                  "in. Do not break in speakers continually. Using this "
                                  "software, you can break in speakers for maximum 3 hours "
                                  "each time. The total time is between 20 to 40 hours."),
                   {18, 45}, 396);
    RadioButton5 = Radio(Panel_Step03, "RadioButton5", QStringLiteral("1hour"), 19, 129);
    RadioButton6 = Radio(Panel_Step03, "RadioButton6", QStringLiteral("2hours"), 71, 129);
    RadioButton7 =
        Radio(Panel_Step03, "RadioButton7", QStringLiteral("3hours(Prefered)"), 130, 129, 0, true);
    RadioButton8 = Radio(Panel_Step03, "RadioButton8", QStringLiteral("4hours"), 245, 129);
    RadioButton9 = Radio(Panel_Step03, "RadioButton9", QStringLiteral("5hours"), 304, 129);
    RadioButton10 = Radio(Panel_Step03, "RadioButton10", QStringLiteral("6hours"), 361, 129);
    // The row is handed over from left to right, by rising x from 19 to 361, with the page's
    // width. A button added to this step must be added to the list too, or it is left out of the
    // fitting.
    FitRadioRow(
        Panel_Step03,
        {RadioButton5, RadioButton6, RadioButton7, RadioButton8, RadioButton9, RadioButton10},
        Panel_Step03->width());
}

void WizardPanel::CreateStep4() {
    using namespace make_controls;
    Label7 = StepTitle(Panel_Step04, "Label7", QStringLiteral("Set up how to end this breaking in"),
                       {18, 18});
    Label8 = Label(Panel_Step04, "Label8",
                   QStringLiteral("Like the brand new car, speakers need a period of breaking "
                                  "in to produce perfect sound. Playing different music will "
                                  "do the same thing, but takes longer time. It will be "
                                  "faster using this software."),
                   {18, 45}, 390);
    // The frame's edges also place the power-off line below. QRect::bottom() is the last row
    // inside, 96 + 37 - 1 = 132, so adding 1 gives the first row under the frame and adding 8
    // leaves a gap: the line starts at y 141, if the frame keeps this geometry.
    RadioGroup2 = Group(Panel_Step04, "RadioGroup2", QStringLiteral("When breaking in ends"),
                        QRect(18, 96, 400, 37));
    // The end buttons lie over the frame but belong to the page, like the page's other
    // buttons; created after the frame, they are drawn above it.
    RadioButton11 =
        Radio(Panel_Step04, "RadioButton11", QStringLiteral("Shut down the computer"), 27, 114);
    RadioButton12 = Radio(Panel_Step04, "RadioButton12", QStringLiteral("Close this software"), 190,
                          114, 0, true);
    // The three end buttons share the page as their parent, and Qt makes radio buttons of one
    // parent exclude each other. Choosing this one or "Close this software" therefore unchecks
    // "Shut down the computer", whose toggled signal then clears the power-off line through
    // AskPowerOff.
    RadioButton13 = Radio(Panel_Step04, "RadioButton13", QStringLiteral("Do nothing"), 320, 114);
    // Under the frame, as wide as it; written like the run's lines of step 5.
    Label_PowerOffTip =
        Label(Panel_Step04, "Label_PowerOffTip", QString(),
              {RadioGroup2->x(), RadioGroup2->geometry().bottom() + 1 + 8}, RadioGroup2->width());
    // Works on a copy of the label's palette, so that only the text colour differs and the other
    // roles stay as they were.
    QPalette tipPalette = Label_PowerOffTip->palette();
    tipPalette.setColor(QPalette::WindowText, kRed);
    Label_PowerOffTip->setPalette(tipPalette);
    // Empty and hidden until ShowPowerOffLine has something to say.
    Label_PowerOffTip->setVisible(false);
}

void WizardPanel::CreateStep5() {
    using namespace make_controls;
    Label9 = StepTitle(Panel_Step05, "Label9", QStringLiteral("Starting breaking in"), {18, 18});
    const QRect text = Designed(Id::Label10);
    Label10 = Label(Panel_Step05, "Label10",
                    QStringLiteral("Tips: we use pink-noise from the two channels with "
                                   "opposite phases. Please place the speakers face to face. "
                                   "Now we can break in the speakers in silence."),
                    text.topLeft(), text.width());
    Label_BraloTip = Label(Panel_Step05, "Label_BraloTip", QString(), {18, 96});
    Label_TimeTip = Label(Panel_Step05, "Label_TimeTip", QString(), {18, 123});
    // The font and palette set here are copied to Label_OutputTip further down, so these steps
    // must come before that label is styled.
    QFont timeFont = Label_TimeTip->font();
    timeFont.setBold(true);
    Label_TimeTip->setFont(timeFont);
    QPalette timePalette = Label_TimeTip->palette();
    timePalette.setColor(QPalette::WindowText, Qt::red);
    Label_TimeTip->setPalette(timePalette);
    ImageButton_BraloStop =
        Button(Panel_Step05, "ImageButton_BraloStop", "bralostop", false, tr("Stop"));
    ImageButton_BraloStop->move(Designed(Id::ImageButton_BraloStop).topLeft());
    ImageButton_BraloKeep =
        Button(Panel_Step05, "ImageButton_BraloKeep", "bralokeep", false, tr("Keep"));
    ImageButton_BraloKeep->move(Designed(Id::ImageButton_BraloKeep).topLeft());
    // The page starts with Stop shown and Keep hidden; the click handlers of the two swap them.
    ImageButton_BraloKeep->setVisible(false);
    // Written like the countdown line above it; the wizard places it under the buttons
    // when it shows it.
    Label_OutputTip =
        Label(Panel_Step05, "Label_OutputTip", wizard::NoSoundOutputText(), {18, 193});
    Label_OutputTip->setFont(Label_TimeTip->font());
    Label_OutputTip->setPalette(Label_TimeTip->palette());
    // Sized after the font is set, since bold text needs more room than the font the label was
    // made with.
    Label_OutputTip->adjustSize();
    Label_OutputTip->setVisible(false);
}

// Makes one empty total label on step 1 and one on step 5, each owned by its page. It reads Label2
// and Label10, so both pages must be filled first.
void WizardPanel::CreateBreakInTotals() {
    const auto make = [](QWidget* page, const char* name, QPoint pos) {
        auto* label = new QLabel(page);
        label->setObjectName(QString::fromLatin1(name));
        // Plain text keeps Qt from guessing the format, so characters such as "<" in a total are
        // shown as they are.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The width is fixed at 390 for wrapping, while the height stays 0 until there is text to
        // measure: a label given text but no new height would show nothing.
        label->setGeometry(pos.x(), pos.y(), 390, 0);
        return label;
    };
    // Step 1 below its text, step 5 beside its buttons (ShowBreakInTotal).
    Label_BraloTotal01 = make(Panel_Step01, "Label_BraloTotal01",
                              {Label2->x(), Label2->geometry().bottom() + 1 + 16});
    Label_BraloTotal05 = make(Panel_Step05, "Label_BraloTotal05", {Label10->x(), 0});
}

// Gives each level button a tooltip worked out from its own factor. The position in the array is
// the level's index: i = 2 is RadioButton3, the -6dB choice, and gets the hint for
// wizard::LevelFactor(2). A further level needs an entry in the array, a higher loop bound and a
// factor for its index.
void WizardPanel::ApplyLevelHints() {
    QRadioButton* const levels[] = {RadioButton1, RadioButton2, RadioButton3, RadioButton4};
    // The run's signal has 16-bit samples.
    constexpr int kBits = 16;
    for (int i = 0; i < 4; ++i) {
        levels[i]->setToolTip(
            QString::fromStdString(corvane::LevelHint(wizard::LevelFactor(i), kBits)));
    }
}

// Ties the signals to handlers that take the sending object as an argument, which the lambdas
// supply. With `this` as the context object, Qt drops these connections when the panel goes, so no
// lambda is called on a destroyed one. It must be called once only: a second call would run each
// handler twice per signal.
void WizardPanel::ConnectHandlers() {
    connect(ImageButton_BraloNext, &TImage::clicked, this,
            [this] { ImageButton_BraloNextClick(ImageButton_BraloNext); });
    connect(ImageButton_BraloPrev, &TImage::clicked, this,
            [this] { ImageButton_BraloPrevClick(ImageButton_BraloPrev); });
    connect(ImageButton_Test, &TImage::clicked, this,
            [this] { ImageButton_TestClick(ImageButton_Test); });
    connect(ImageButton_BraloStop, &TImage::clicked, this,
            [this] { ImageButton_BraloStopClick(ImageButton_BraloStop); });
    connect(ImageButton_BraloKeep, &TImage::clicked, this,
            [this] { ImageButton_BraloKeepClick(ImageButton_BraloKeep); });
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(Timer); });
    // By mouse, keyboard or code alike, so that the line never speaks of a choice gone.
    connect(RadioButton11, &QAbstractButton::toggled, this, [this] { AskPowerOff(); });
}

// Ends the run before the step changes, whichever step is shown, so EndRun has to cope with there
// being no run. On step 5 the press still ends the run but the page stays, which keeps step_
// within 1 to 5.
void WizardPanel::ImageButton_BraloNextClick(QObject* Sender) {
    Q_UNUSED(Sender);
    EndRun();
    if (step_ != 5)
        SetBraloSetp(step_ + 1);
}

// Mirrors Next: from step 5 the run is ended first and step 4 follows, while on step 1 the page
// stays.
void WizardPanel::ImageButton_BraloPrevClick(QObject* Sender) {
    Q_UNUSED(Sender);
    EndRun();
    if (step_ != 1)
        SetBraloSetp(step_ - 1);
}

// Ends the run but leaves step_ at 5, and puts Keep in the place of Stop so that the user can go
// on from the same page.
void WizardPanel::ImageButton_BraloStopClick(QObject* Sender) {
    Q_UNUSED(Sender);
    EndRun();
    ImageButton_BraloKeep->setVisible(true);
    ImageButton_BraloStop->setVisible(false);
}

// Goes back into step 5 by the same SetBraloSetp call that Next makes from step 4, so whatever
// entering that step does is done again. The buttons are swapped back before it.
void WizardPanel::ImageButton_BraloKeepClick(QObject* Sender) {
    Q_UNUSED(Sender);
    ImageButton_BraloKeep->setVisible(false);
    ImageButton_BraloStop->setVisible(true);
    SetBraloSetp(5);
}

void WizardPanel::AskPowerOff() {
    // Each question gets a number: an answer that comes after the choice has changed, or
    // after a newer question, is dropped. The question goes out without waiting: the
    // window keeps answering while logind or a busy bus takes its time.
    const int question = ++powerOffQuestion_;
    // The number has gone up before this test, so unchecking the button also outdates a question
    // still open. Say question 1 is asked, another choice makes the number 2 and clears the line,
    // and choosing the shutdown again asks question 3: a late answer to 1 is dropped although the
    // button is checked once more.
    if (!RadioButton11->isChecked()) {
        ShowPowerOffLine({});
        return;
    }
    logind::CanAsync(logind::Action::kPowerOff, this,
                     [this, question](logind::Capability can, const QString& why) {
                         // The number catches changes that arrive through toggled; the test of the
                         // button also catches one made while its signals were blocked.
                         if (question == powerOffQuestion_ && RadioButton11->isChecked())
                             ShowPowerOffLine(wizard::PowerOffCapabilityText(can, why));
                     });
}

// Shows `text` under the end buttons, or hides the line when it is empty, as AskPowerOff asks when
// another end action is chosen. The text is set first because heightForWidth measures what the
// label holds at that moment.
void WizardPanel::ShowPowerOffLine(const QString& text) {
    SetAnnouncedText(Label_PowerOffTip, text);
    // The width stays that of the frame and only the height follows the text, so a long reason
    // wraps downwards and is not cut off at the label's old height.
    Label_PowerOffTip->resize(Label_PowerOffTip->width(),
                              Label_PowerOffTip->heightForWidth(Label_PowerOffTip->width()));
    Label_PowerOffTip->setVisible(!text.isEmpty());
}
