// Creation of every control of the main window with its designed name, caption, font,
// initial state and bounds, one function for each part of the window, and the wiring of
// the controls' events to the handlers.
// Resize (mainForm_layout.cpp) places most of them afterwards; the bounds given here
// are those it does not touch.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QRadioButton>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <initializer_list>
#include <memory>

#include "KeyboardFocus.h"
#include "QHint.h"
#include "SkinPicture.h"
#include "TabLabel.h"
#include "mainForm.h"
#include "run_inhibitor.h"
#include "wizard.h"
#include "xComponent.h"

namespace {

const QColor kLineGrey(128, 128, 128);
const QColor kStepLineRed(255, 0, 0);

template <class T>
T* Make(QWidget* parent, const char* name) {
    T* control = new T(parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

QWidget* MakePanel(QWidget* parent, const char* name, const QRect& bounds) {
    QWidget* panel = Make<QWidget>(parent, name);
    panel->setGeometry(bounds);
    return panel;
}

// A shape line: a plain filled strip in the pen's colour.
QWidget* MakeLine(QWidget* parent, const char* name, const QRect& bounds, const QColor& color) {
    QWidget* line = MakePanel(parent, name, bounds);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color);
    line->setPalette(palette);
    line->setAutoFillBackground(true);
    return line;
}

// A picture holder; with autoSize it takes its picture's size.
TImage* MakeImage(QWidget* parent, const char* name, const QString& resource, const QRect& bounds,
                  bool autoSize, bool visible) {
    TImage* image = Make<TImage>(parent, name);
    image->setGeometry(bounds);
    image->setAutoSize(autoSize);
    if (!resource.isEmpty())
        image->setPicture(LoadSkinPicture(resource));
    image->setVisible(visible);
    return image;
}

// A picture button with the skin's four pictures :/skin/<skin>_{leave,move,down,mask}.png,
// sized by its mask. Only the normal picture is shown at start; the others are read
// when first needed, which keeps their decoding off the way to the first frame.
TXImageButton* MakeButton(QWidget* parent, const char* name, const char* skin, bool center,
                          const QString& accessibleName, const QString& hint = {}) {
    TXImageButton* button = Make<TXImageButton>(parent, name);
    const QString base = QStringLiteral(":/skin/") + QString::fromLatin1(skin);
    button->setPictureMouseLeave(LoadSkinPicture(base + QStringLiteral("_leave.png")));
    button->setPictureFileByIndex(TXImageButton::piMouseMove, base + QStringLiteral("_move.png"));
    button->setPictureFileByIndex(TXImageButton::piMouseDown, base + QStringLiteral("_down.png"));
    button->setPictureFileByIndex(TXImageButton::piMask, base + QStringLiteral("_mask.png"));
    button->setCenter(center);
    button->setAccessibleName(accessibleName);
    if (!hint.isEmpty())
        button->setToolTip(hint);
    button->resize(button->MaskSize());
    return button;
}

// A label sized to its text: on one line, or wrapped at `wrapWidth` when it is given.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QPoint pos,
                  int wrapWidth = 0) {
    QLabel* label = Make<QLabel>(parent, name);
    label->setText(text);
    label->setTextFormat(Qt::PlainText);
    label->move(pos);
    if (wrapWidth > 0) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->resize(wrapWidth, label->heightForWidth(wrapWidth));
    } else {
        label->adjustSize();
    }
    return label;
}

// A radio button at its designed place, 16 pixels high. Where the fallback font draws
// the caption wider than the design allows, the button grows so that its text is not cut.
QRadioButton* MakeRadio(QWidget* parent, const char* name, const QString& caption, int left,
                        int top, int width = 0, bool checked = false) {
    QRadioButton* radio = Make<QRadioButton>(parent, name);
    radio->setText(caption);
    radio->setChecked(checked);
    radio->setGeometry(left, top, std::max(width, radio->sizeHint().width()), 16);
    return radio;
}

// The platform style with less room between a radio button's circle and its caption.
class TightCaptionStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_RadioButtonLabelSpacing)
            return 2;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// A row of radio buttons at their designed lefts, each with its circle and caption
// kept clear of the next button (of `right` for the last). The window was drawn for a
// font with narrow figures: where the fallback font does not fit, the row's captions
// first move closer to their circles, then take a smaller size, all alike so that the
// row stays even. The lefts never move.
void FitRadioRow(QWidget* parent, std::initializer_list<QRadioButton*> row, int right) {
    constexpr int kGap = 3;
    constexpr int kSmallestPixelSize = 9;
    const auto fits = [&] {
        for (auto it = row.begin(); it != row.end(); ++it) {
            const int next = it + 1 != row.end() ? (*(it + 1))->x() : right;
            if ((*it)->x() + (*it)->sizeHint().width() + kGap > next)
                return false;
        }
        return true;
    };
    if (!fits()) {
        // Made after the buttons and owned by their parent, so it outlives them.
        auto* tight = new TightCaptionStyle(QApplication::style()->name());
        tight->setParent(parent);
        for (QRadioButton* radio : row)
            radio->setStyle(tight);
        QFont font = (*row.begin())->font();
        while (!fits() && font.pixelSize() > kSmallestPixelSize) {
            font.setPixelSize(font.pixelSize() - 1);
            for (QRadioButton* radio : row)
                radio->setFont(font);
        }
    }
    for (QRadioButton* radio : row)
        radio->resize(radio->sizeHint().width(), radio->height());
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& caption,
                     const QRect& bounds) {
    QGroupBox* group = Make<QGroupBox>(parent, name);
    group->setTitle(caption);
    group->setGeometry(bounds);
    return group;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, const QRect& bounds) {
    QLineEdit* edit = Make<QLineEdit>(parent, name);
    edit->setText(text);
    edit->setGeometry(bounds);
    return edit;
}

// Runs `handler` when the user's click (mouse, space key or arrow keys) checks `radio`.
// Qt reports a click also on the button that is already checked, where nothing changes:
// the sine wave's handler would then check its preferred level again over the user's
// choice, and a level's handler would restart the signal. Every click begins with
// pressed, before the button's state changes, so that is where the state is taken.
template <class Handler>
void OnChosen(QRadioButton* radio, QObject* context, Handler handler) {
    auto wasChecked = std::make_shared<bool>(false);
    QObject::connect(radio, &QAbstractButton::pressed, context,
                     [radio, wasChecked] { *wasChecked = radio->isChecked(); });
    QObject::connect(radio, &QAbstractButton::clicked, context, [wasChecked, handler] {
        if (!*wasChecked)
            handler();
    });
}

// A step page's title: the window's font, bold and larger, sized to the text.
QLabel* MakeStepTitle(QWidget* page, const char* name, const QString& text, QPoint pos) {
    QLabel* title = MakeLabel(page, name, text, pos);
    QFont font = page->window()->font();
    font.setBold(true);
    font.setPixelSize(15);
    title->setFont(font);
    title->adjustSize();
    return title;
}

}  // namespace

QStringList TForm_Main::FirstFramePictures() {
    QStringList files;
    for (const char* image : {"title", "tab01", "tab02", "tab03"})
        files << QStringLiteral(":/skin/%1.png").arg(QLatin1String(image));
    for (const char* button : {"top", "min", "close", "toolname", "url"})
        files << QStringLiteral(":/skin/%1_leave.png").arg(QLatin1String(button));
    files << QStringLiteral(":/skin/productdoc.png");
    for (const char* button : {"speaker", "headphone", "measure"})
        files << QStringLiteral(":/skin/%1_leave.png").arg(QLatin1String(button));
    files << QStringLiteral(":/skin/toollogo.png") << QStringLiteral(":/skin/productphoto.png");
    for (const char* button : {"bralo", "generator"})
        files << QStringLiteral(":/skin/%1_leave.png").arg(QLatin1String(button));
    return files;
}

// The parts are created in this order, each control after the ones it lies above; the
// keyboard focus also passes from control to control in this order.
void TForm_Main::CreateControls(HiddenPanels hiddenPanels) {
    CreateFrame();
    CreateTitleStrip();
    CreateTabRow();
    CreateContentArea();
    CreateBottomStrip();
    CreateNowPlayingLine();
    CreateAboutPanel();
    if (hiddenPanels == HiddenPanels::kAtOnce)
        CreateHiddenPanels();
    CreateServices();
    CreateOutputMenu();
    TrayMenu->setAccessibleName(QString::fromLatin1(kApplicationTitle));
    TrayMenu->setTitle(QString::fromLatin1(kApplicationTitle));
    CreatePlayingControls();
    FocusInScreenOrder();
}

void TForm_Main::FocusInScreenOrder() {
    // Controls take the focus in the order they are created, which is the order they
    // stack in; the bottom strip is created before the panels above it, and Previous
    // after Next, which stands right of it. In the strip the measure button stands in the
    // hidden headphone button's place, left of the speaker.
    if (ImageButton_BraloPrev)
        setTabOrder(ImageButton_BraloPrev, ImageButton_BraloNext);
    const QWidget* const strip[] = {ImageButton_URL, ImageButton_HeadPhone, ImageButton_Measure,
                                    ImageButton_Speaker};
    // The last control Tab reaches before the strip: a label made last (one that takes no
    // focus) is no anchor for setTabOrder.
    QWidget* last = nullptr;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) &&
            std::find(std::begin(strip), std::end(strip), w) == std::end(strip))
            last = w;
    }
    if (last == nullptr)
        return;
    for (QWidget* control :
         {static_cast<QWidget*>(ImageButton_URL), static_cast<QWidget*>(ImageButton_HeadPhone),
          static_cast<QWidget*>(ImageButton_Measure), static_cast<QWidget*>(ImageButton_Speaker)}) {
        if (last == control)
            continue;
        setTabOrder(last, control);
        last = control;
    }
}

void TForm_Main::CreateHiddenPanels() {
    hiddenPanelsCreated_ = true;
    CreateGeneratorPanel();
    CreateWizardPanel();
    CreateBreakInTotals();
    // Tab enters each group of radio buttons on its checked one.
    new RadioTabStops(this);
}

void TForm_Main::AddHiddenPanels() {
    if (hiddenPanelsCreated_)
        return;
    // Created last, they come after the rest of the window in the focus order, as they
    // do when the window is created whole.
    CreateHiddenPanels();
    FocusInScreenOrder();
    ConnectHiddenPanelHandlers();
    layoutControls_.clear();
    // Only the new controls move: everything else stands where the layout has put it,
    // and the title keeps the picture that activation gave it.
    PlaceControls();
    ShowFrequencyWarning();
    for (QWidget* panel : {Panel_Generator, Panel_Bralo}) {
        for (auto* button : panel->findChildren<TXImageButton*>())
            button->ShowLeavePicture();
    }
    ImageButton_BraloNextClick(this);
}

void TForm_Main::CreateFrame() {
    // White inside the window's grey: the grey shows as a one-pixel frame.
    Panel_win = MakePanel(this, "Panel_win", QRect(1, 1, 590, 398));
    QPalette palette = Panel_win->palette();
    palette.setColor(QPalette::Window, Qt::white);
    Panel_win->setPalette(palette);
    Panel_win->setAutoFillBackground(true);

    // Picture holders first, so that everything visible lies above them.
    Image2 = MakeImage(Panel_win, "Image2", QStringLiteral(":/skin/title.png"),
                       QRect(0, 0, 590, 64), true, false);
    Image_Tab01 = MakeImage(Panel_win, "Image_Tab01", QStringLiteral(":/skin/tab01.png"),
                            QRect(0, 68, 330, 18), true, false);
    Image_Tab02 = MakeImage(Panel_win, "Image_Tab02", QStringLiteral(":/skin/tab02.png"),
                            QRect(0, 68, 330, 18), true, false);
    Image_Tab03 = MakeImage(Panel_win, "Image_Tab03", QStringLiteral(":/skin/tab03.png"),
                            QRect(0, 68, 330, 18), true, false);
}

void TForm_Main::CreateTitleStrip() {
    Image_Title = Make<TXImage>(Panel_win, "Image_Title");
    Image_Title->setGeometry(0, 0, 520, 64);
    Image_logo =
        MakeImage(Panel_win, "Image_logo", QString(), QRect(400, 0, 105, 64), false, false);
    Image_logo->setCursor(Qt::PointingHandCursor);
    ImageButton_Top = MakeButton(Panel_win, "ImageButton_Top", "top", false, tr("Always on top"),
                                 QStringLiteral("Always On Top"));
    ImageButton_Min = MakeButton(Panel_win, "ImageButton_Min", "min", false, tr("Minimize"),
                                 QStringLiteral("Minmize"));
    ImageButton_Close = MakeButton(Panel_win, "ImageButton_Close", "close", false, tr("Close"),
                                   QStringLiteral("Exit"));
    Shape_Line02 = MakeLine(Panel_win, "Shape_Line02", QRect(0, 64, 590, 1), kLineGrey);
}

void TForm_Main::CreateTabRow() {
    // The strip picture with three invisible click areas over it.
    Image_Tab = MakeImage(Panel_win, "Image_Tab", QString(), QRect(0, 68, 330, 18), true, true);
    Label01 = Make<TTabLabel>(Panel_win, "Label01");
    Label01->setGeometry(0, 68, 102, 18);
    Label02 = Make<TTabLabel>(Panel_win, "Label02");
    Label02->setGeometry(102, 68, 110, 18);
    Label03 = Make<TTabLabel>(Panel_win, "Label03");
    Label03->setGeometry(212, 68, 110, 18);
    Label01->setAccessibleName(tr("Break-in"));
    Label02->setAccessibleName(tr("Generator"));
    Label03->setAccessibleName(tr("About"));
    Shape_Line03 = MakeLine(Panel_win, "Shape_Line03", QRect(330, 85, 262, 1), kLineGrey);
    ImageButton_ToolName =
        MakeButton(Panel_win, "ImageButton_ToolName", "toolname", false, tr("About"));
}

void TForm_Main::CreateContentArea() {
    // Its panels fill it once FormCreate has aligned them.
    Panel_SubWin = MakePanel(Panel_win, "Panel_SubWin", QRect(0, 86, 590, 367));
    Panel_About = MakePanel(Panel_SubWin, "Panel_About", QRect(0, 0, 590, 367));
    Panel_Generator = MakePanel(Panel_SubWin, "Panel_Generator", QRect(0, 0, 590, 367));
    Panel_Bralo = MakePanel(Panel_SubWin, "Panel_Bralo", QRect(0, 0, 590, 367));
}

void TForm_Main::CreateBottomStrip() {
    Shape_Line01 = MakeLine(Panel_win, "Shape_Line01", QRect(0, 366, 590, 1), kLineGrey);
    ImageButton_URL =
        MakeButton(Panel_win, "ImageButton_URL", "url", false, tr("Open the Corvane web site"),
                   QStringLiteral("Accessing Corvane WebSite"));
    ImageButton_URL->setCursor(Qt::PointingHandCursor);
    Image_ProductDoc =
        MakeImage(Panel_win, "Image_ProductDoc", QStringLiteral(":/skin/productdoc.png"),
                  QRect(542, 377, 38, 10), true, false);
    Image_ProductDoc->setToolTip(tr("The user's manual of Corvane powered speakers"));
    ImageButton_Speaker = MakeButton(Panel_win, "ImageButton_Speaker", "speaker", false,
                                     tr("Open the Corvane product page"));
    ImageButton_HeadPhone = MakeButton(Panel_win, "ImageButton_HeadPhone", "headphone", false,
                                       tr("Open the Corvane product page"));
    ImageButton_HeadPhone->setVisible(false);
    ImageButton_Measure = MakeButton(Panel_win, "ImageButton_Measure", "measure", false,
                                     tr("Measure speakers"), QStringLiteral("Measure speakers"));
}

void TForm_Main::CreateAboutPanel() {
    Panel_AboutBox = MakePanel(Panel_About, "Panel_AboutBox", QRect(134, 60, 339, 224));
    Image_ToolLogo =
        MakeImage(Panel_AboutBox, "Image_ToolLogo", QStringLiteral(":/skin/toollogo.png"),
                  QRect(0, 0, 254, 38), true, true);
    Image_ProductPhoto =
        MakeImage(Panel_AboutBox, "Image_ProductPhoto", QStringLiteral(":/skin/productphoto.png"),
                  QRect(0, 45, 84, 97), true, true);
    Image_ProductPhoto->setToolTip(
        tr("Corvane powered speakers: active monitors with their own amplifiers, made for "
           "music at the desk and in the home studio. Click to see them on the Corvane web "
           "site."));
    Image_ProductPhoto->setCursor(Qt::PointingHandCursor);
    Label_About = MakeLabel(Panel_AboutBox, "Label_About", QString(), QPoint(112, 45), 227);
    ImageButton_Bralo =
        MakeButton(Panel_AboutBox, "ImageButton_Bralo", "bralo", true, tr("Break-in"));
    ImageButton_Generator =
        MakeButton(Panel_AboutBox, "ImageButton_Generator", "generator", true, tr("Generator"));
}

void TForm_Main::CreateGeneratorPanel() {
    GroupBox1 = MakeGroup(Panel_Generator, "GroupBox1", QStringLiteral("Wave Type"),
                          QRect(22, 12, 550, 43));
    RadioButton_WaveType01 = MakeRadio(GroupBox1, "RadioButton_WaveType01",
                                       QStringLiteral("Sine Wave"), 9, 18, 76, true);
    RadioButton_WaveType02 = MakeRadio(GroupBox1, "RadioButton_WaveType02",
                                       QStringLiteral("Triangle Wave"), 108, 18, 106);
    RadioButton_WaveType03 =
        MakeRadio(GroupBox1, "RadioButton_WaveType03", QStringLiteral("Square Wave"), 228, 18, 109);

    GroupBox2 = MakeGroup(Panel_Generator, "GroupBox2", QStringLiteral("Form of signal"),
                          QRect(22, 57, 272, 43));
    RadioButton_TestType01 = MakeRadio(GroupBox2, "RadioButton_TestType01",
                                       QStringLiteral("Single Frequency"), 9, 18, 124, true);
    RadioButton_TestType02 = MakeRadio(GroupBox2, "RadioButton_TestType02",
                                       QStringLiteral("Scanning signal"), 141, 18, 121);

    GroupBox_Scan = MakeGroup(Panel_Generator, "GroupBox_Scan", QStringLiteral("Scan mode"),
                              QRect(300, 57, 272, 43));
    RadioButton_Scan01 = MakeRadio(GroupBox_Scan, "RadioButton_Scan01",
                                   QStringLiteral("Linear Scan"), 9, 18, 85, true);
    RadioButton_Scan02 = MakeRadio(GroupBox_Scan, "RadioButton_Scan02",
                                   QStringLiteral("Exponential scan"), 114, 18, 118);
    GroupBox_Scan->setVisible(false);

    GroupBox3 = MakeGroup(Panel_Generator, "GroupBox3", QStringLiteral("Set up Frequency"),
                          QRect(22, 102, 550, 43));
    Panel_FreqOne = MakePanel(GroupBox3, "Panel_FreqOne", QRect(9, 15, 295, 22));
    Label11 = MakeLabel(Panel_FreqOne, "Label11", QStringLiteral("Single Frequency"), {0, 1});
    Edit_Freq = MakeEdit(Panel_FreqOne, "Edit_Freq", QStringLiteral("1000"), {105, 0, 76, 21});
    Edit_Freq->setAccessibleName(tr("Single frequency in Hz"));
    Label13 = MakeLabel(Panel_FreqOne, "Label13", QStringLiteral("Hz"), {192, 3});
    Panel_FreqScan = MakePanel(GroupBox3, "Panel_FreqScan", QRect(0, 15, 379, 22));
    Label12 = MakeLabel(Panel_FreqScan, "Label12", QStringLiteral("Scanning signal: From"), {9, 1});
    Edit_FreqFrom =
        MakeEdit(Panel_FreqScan, "Edit_FreqFrom", QStringLiteral("20"), {132, 0, 76, 21});
    Edit_FreqFrom->setAccessibleName(tr("Scan from, in Hz"));
    Label14 = MakeLabel(Panel_FreqScan, "Label14", QStringLiteral("Hz to"), {213, 3});
    Edit_FreqTo =
        MakeEdit(Panel_FreqScan, "Edit_FreqTo", QStringLiteral("20000"), {243, 0, 76, 21});
    Edit_FreqTo->setAccessibleName(tr("Scan to, in Hz"));
    Label15 = MakeLabel(Panel_FreqScan, "Label15", QStringLiteral("Hz"), {321, 3});
    Panel_FreqScan->setVisible(false);

    GroupBox5 = MakeGroup(Panel_Generator, "GroupBox5", QStringLiteral("Signal intensity"),
                          QRect(22, 147, 550, 43));
    RadioButton_dB01 = MakeRadio(GroupBox5, "RadioButton_dB01", QStringLiteral("0dB"), 9, 18, 67);
    RadioButton_dB02 = MakeRadio(GroupBox5, "RadioButton_dB02", QStringLiteral("-3dB"), 90, 18, 67);
    RadioButton_dB03 = MakeRadio(GroupBox5, "RadioButton_dB03", QStringLiteral("-6dB(Prefered)"),
                                 174, 18, 112, true);
    RadioButton_dB04 =
        MakeRadio(GroupBox5, "RadioButton_dB04", QStringLiteral("-12dB"), 306, 18, 167);

    GroupBox4 = MakeGroup(Panel_Generator, "GroupBox4", QStringLiteral("Playing is a loop"),
                          QRect(22, 192, 550, 43));
    RadioButton_RepeatYes =
        MakeRadio(GroupBox4, "RadioButton_RepeatYes", QStringLiteral("Yes"), 9, 18, 67, true);
    RadioButton_RepeatNo =
        MakeRadio(GroupBox4, "RadioButton_RepeatNo", QStringLiteral("No"), 90, 18, 67);

    ImageButton_Freq = MakeButton(Panel_Generator, "ImageButton_Freq", "freq", true, tr("Start"));
    ImageButton_Over = MakeButton(Panel_Generator, "ImageButton_Over", "over", true, tr("Stop"));
    // Placed and filled by ShowFrequencyWarning; the one red line of the panel.
    Label_FreqWarning = MakeLabel(Panel_Generator, "Label_FreqWarning", QString(), {31, 240});
    QFont warningFont = Label_FreqWarning->font();
    warningFont.setPixelSize(11);
    Label_FreqWarning->setFont(warningFont);
    Label_FreqWarning->setWordWrap(true);
    Label_FreqWarning->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette warningPalette = Label_FreqWarning->palette();
    warningPalette.setColor(QPalette::WindowText, kStepLineRed);
    Label_FreqWarning->setPalette(warningPalette);
    Label_FreqWarning->setVisible(false);
}

void TForm_Main::CreateWizardPanel() {
    // The step list left of a vertical line, the step pages right of it.
    Shape_Line04 = MakeLine(Panel_Bralo, "Shape_Line04", QRect(160, 0, 1, 400), kLineGrey);
    Label_DraloStep01 =
        MakeLabel(Panel_Bralo, "Label_DraloStep01", QStringLiteral("First Step"), {82, 20});
    Label_DraloStep02 =
        MakeLabel(Panel_Bralo, "Label_DraloStep02", QStringLiteral("Adjust volume"), {65, 42});
    Label_DraloStep03 = MakeLabel(Panel_Bralo, "Label_DraloStep03",
                                  QStringLiteral("Set up breaking in time"), {11, 64});
    Label_DraloStep04 =
        MakeLabel(Panel_Bralo, "Label_DraloStep04", QStringLiteral("Set up how to end"), {41, 86});
    Label_DraloStep05 = MakeLabel(Panel_Bralo, "Label_DraloStep05",
                                  QStringLiteral("Starting breaking in"), {30, 108});
    Shape_Line =
        MakeLine(Panel_Bralo, "Shape_Line",
                 QRect(Label_DraloStep01->x(), 35, Label_DraloStep01->width(), 2), kStepLineRed);

    const QRect stepPage(161, 0, 428, 250);
    Panel_Step01 = MakePanel(Panel_Bralo, "Panel_Step01", stepPage);
    Panel_Step02 = MakePanel(Panel_Bralo, "Panel_Step02", stepPage);
    Panel_Step03 = MakePanel(Panel_Bralo, "Panel_Step03", stepPage);
    Panel_Step04 = MakePanel(Panel_Bralo, "Panel_Step04", stepPage);
    Panel_Step05 = MakePanel(Panel_Bralo, "Panel_Step05", stepPage);
    CreateWizardStep1();
    CreateWizardStep2();
    CreateWizardStep3();
    CreateWizardStep4();
    CreateWizardStep5();

    ImageButton_BraloNext =
        MakeButton(Panel_Bralo, "ImageButton_BraloNext", "bralonext", false, tr("Next"));
    ImageButton_BraloPrev =
        MakeButton(Panel_Bralo, "ImageButton_BraloPrev", "braloprev", false, tr("Previous"));
}

void TForm_Main::CreateWizardStep1() {
    Label1 =
        MakeStepTitle(Panel_Step01, "Label1", QStringLiteral("Why break in speakers?"), {18, 18});
    Label2 = MakeLabel(Panel_Step01, "Label2",
                       QStringLiteral("Like the brand new car, speakers need a period of breaking "
                                      "in to produce perfect sound. Playing different music will "
                                      "do the same thing, but takes longer time. It will be "
                                      "faster using this software. "),
                       {18, 45}, 390);
}

void TForm_Main::CreateWizardStep2() {
    Label3 =
        MakeStepTitle(Panel_Step02, "Label3", QStringLiteral("Set up breaking in time"), {15, 18});
    Label4 = MakeLabel(Panel_Step02, "Label4",
                       QStringLiteral("It is not good using maximum power to break in the "
                                      "speaker. -6db signal is suggested."),
                       {15, 45}, 390);
    RadioButton1 = MakeRadio(Panel_Step02, "RadioButton1", QStringLiteral("0dB"), 15, 84);
    RadioButton2 = MakeRadio(Panel_Step02, "RadioButton2", QStringLiteral("-3dB"), 60, 84);
    RadioButton3 = MakeRadio(Panel_Step02, "RadioButton3", QStringLiteral("-6dB,Suggested,safe"),
                             117, 84, 0, true);
    RadioButton4 = MakeRadio(Panel_Step02, "RadioButton4", QStringLiteral("-12dB"), 258, 84);
    ImageButton_Test = MakeButton(Panel_Step02, "ImageButton_Test", "test", true, tr("Test"));
    ImageButton_Test->move(15, 110);
}

void TForm_Main::CreateWizardStep3() {
    Label5 =
        MakeStepTitle(Panel_Step03, "Label5", QStringLiteral("Set up breaking in time"), {18, 18});
    Label6 = MakeLabel(Panel_Step03, "Label6",
                       QStringLiteral("It takes 40-200 hours to break in a speaker. We don't think "
                                      "it is appropriate to review a speaker before fully broken "
                                      "in. Do not break in speakers continually. Using this "
                                      "software, you can break in speakers for maximum 3 hours "
                                      "each time. The total time is between 20 to 40 hours."),
                       {18, 45}, 396);
    RadioButton5 = MakeRadio(Panel_Step03, "RadioButton5", QStringLiteral("1hour"), 19, 129);
    RadioButton6 = MakeRadio(Panel_Step03, "RadioButton6", QStringLiteral("2hours"), 71, 129);
    RadioButton7 = MakeRadio(Panel_Step03, "RadioButton7", QStringLiteral("3hours(Prefered)"), 130,
                             129, 0, true);
    RadioButton8 = MakeRadio(Panel_Step03, "RadioButton8", QStringLiteral("4hours"), 245, 129);
    RadioButton9 = MakeRadio(Panel_Step03, "RadioButton9", QStringLiteral("5hours"), 304, 129);
    RadioButton10 = MakeRadio(Panel_Step03, "RadioButton10", QStringLiteral("6hours"), 361, 129);
    FitRadioRow(
        Panel_Step03,
        {RadioButton5, RadioButton6, RadioButton7, RadioButton8, RadioButton9, RadioButton10},
        Panel_Step03->width());
}

void TForm_Main::CreateWizardStep4() {
    Label7 = MakeStepTitle(Panel_Step04, "Label7",
                           QStringLiteral("Set up how to end this breaking in"), {18, 18});
    Label8 = MakeLabel(Panel_Step04, "Label8",
                       QStringLiteral("Like the brand new car, speakers need a period of breaking "
                                      "in to produce perfect sound. Playing different music will "
                                      "do the same thing, but takes longer time. It will be "
                                      "faster using this software."),
                       {18, 45}, 390);
    RadioGroup2 = MakeGroup(Panel_Step04, "RadioGroup2", QStringLiteral("When breaking in ends"),
                            QRect(18, 96, 400, 37));
    // The end buttons lie over the frame but belong to the page, like the page's other
    // buttons; created after the frame, they are drawn above it.
    RadioButton11 =
        MakeRadio(Panel_Step04, "RadioButton11", QStringLiteral("Shut down the computer"), 27, 114);
    RadioButton12 = MakeRadio(Panel_Step04, "RadioButton12", QStringLiteral("Close this software"),
                              190, 114, 0, true);
    RadioButton13 =
        MakeRadio(Panel_Step04, "RadioButton13", QStringLiteral("Do nothing"), 320, 114);
    // Under the frame, as wide as it; written like the run's lines of step 5.
    Label_PowerOffTip = MakeLabel(Panel_Step04, "Label_PowerOffTip", QString(),
                                  {RadioGroup2->x(), RadioGroup2->geometry().bottom() + 1 + 8},
                                  RadioGroup2->width());
    QPalette tipPalette = Label_PowerOffTip->palette();
    tipPalette.setColor(QPalette::WindowText, kStepLineRed);
    Label_PowerOffTip->setPalette(tipPalette);
    Label_PowerOffTip->setVisible(false);
}

void TForm_Main::CreateWizardStep5() {
    Label9 =
        MakeStepTitle(Panel_Step05, "Label9", QStringLiteral("Starting breaking in"), {18, 18});
    Label10 = MakeLabel(Panel_Step05, "Label10",
                        QStringLiteral("Tips: we use pink-noise from the two channels with "
                                       "opposite phases. Please place the speakers face to face. "
                                       "Now we can break in the speakers in silence."),
                        {18, 45}, 390);
    Label_BraloTip = MakeLabel(Panel_Step05, "Label_BraloTip", QString(), {18, 96});
    Label_TimeTip = MakeLabel(Panel_Step05, "Label_TimeTip", QString(), {18, 123});
    QFont timeFont = Label_TimeTip->font();
    timeFont.setBold(true);
    Label_TimeTip->setFont(timeFont);
    QPalette timePalette = Label_TimeTip->palette();
    timePalette.setColor(QPalette::WindowText, Qt::red);
    Label_TimeTip->setPalette(timePalette);
    ImageButton_BraloStop =
        MakeButton(Panel_Step05, "ImageButton_BraloStop", "bralostop", false, tr("Stop"));
    ImageButton_BraloStop->move(18, 160);
    ImageButton_BraloKeep =
        MakeButton(Panel_Step05, "ImageButton_BraloKeep", "bralokeep", false, tr("Keep"));
    ImageButton_BraloKeep->move(18, 160);
    ImageButton_BraloKeep->setVisible(false);
    // Written like the countdown line above it; the wizard places it under the buttons
    // when it shows it.
    Label_OutputTip =
        MakeLabel(Panel_Step05, "Label_OutputTip", wizard::NoSoundOutputText(), {18, 193});
    Label_OutputTip->setFont(Label_TimeTip->font());
    Label_OutputTip->setPalette(Label_TimeTip->palette());
    Label_OutputTip->adjustSize();
    Label_OutputTip->setVisible(false);
}

void TForm_Main::CreateServices() {
    // Not visual: the countdown timer, the tray icon and the hint style.
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(1000);
    runInhibitor_ = new RunInhibitor(this);

    CoolTrayIcon = new QSystemTrayIcon(this);
    CoolTrayIcon->setObjectName(QStringLiteral("CoolTrayIcon"));

    QHint1 = new TQHint(this);
    QHint1->setObjectName(QStringLiteral("QHint1"));
    QHint1->setColorBorder(clBlack);
    QHint1->setColorMask(6935281);
    QHint1->setColorFont(clWhite);
    TFont hintFont;
    hintFont.Font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans")});
    hintFont.Font.setPixelSize(11);
    hintFont.Color = clBlack;
    QHint1->setFont(hintFont);
}

void TForm_Main::ConnectHandlers() {
    connect(ImageButton_Min, &TImage::clicked, this,
            [this] { ImageButton_MinClick(ImageButton_Min); });
    connect(ImageButton_Close, &TImage::clicked, this,
            [this] { ImageButton_CloseClick(ImageButton_Close); });
    connect(ImageButton_Top, &TImage::clicked, this,
            [this] { ImageButton_TopClick(ImageButton_Top); });
    connect(Image_Title, &TImage::doubleClicked, this,
            [this] { Image_TitleDblClick(Image_Title); });
    connect(ImageButton_URL, &TImage::clicked, this,
            [this] { ImageButton_URLClick(ImageButton_URL); });
    connect(Image_logo, &TImage::clicked, this, [this] { ImageButton_URLClick(Image_logo); });
    connect(Image_ProductDoc, &TImage::clicked, this,
            [this] { Image_ProductDocClick(Image_ProductDoc); });
    connect(Image_ProductPhoto, &TImage::clicked, this,
            [this] { Image_ProductDocClick(Image_ProductPhoto); });
    connect(ImageButton_Speaker, &TImage::clicked, this,
            [this] { ImageButton_SpeakerClick(ImageButton_Speaker); });
    connect(ImageButton_HeadPhone, &TImage::clicked, this,
            [this] { ImageButton_HeadPhoneClick(ImageButton_HeadPhone); });
    connect(ImageButton_Measure, &TImage::clicked, this, &TForm_Main::measureRequested);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(Timer); });
    connect(CoolTrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    CoolTrayIconClick(CoolTrayIcon);
            });

    // Panel navigation, by the tabs, the about panel's buttons and the keyboard.
    connect(Label01, &TTabLabel::clicked, this, [this] { Label01Click(Label01); });
    connect(Label02, &TTabLabel::clicked, this, [this] { Label02Click(Label02); });
    connect(Label03, &TTabLabel::clicked, this, [this] { Label03Click(Label03); });
    const struct {
        QKeySequence keys;
        int step;
    } panelKeys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
    };
    for (const auto& k : panelKeys) {
        auto* shortcut = new QShortcut(k.keys, this);
        connect(shortcut, &QShortcut::activated, this,
                [this, step = k.step] { SwitchPanel(step); });
    }
    connect(ImageButton_Bralo, &TImage::clicked, this, [this] { Label01Click(ImageButton_Bralo); });
    connect(ImageButton_Generator, &TImage::clicked, this,
            [this] { Label02Click(ImageButton_Generator); });
    connect(ImageButton_ToolName, &TImage::clicked, this,
            [this] { Label03Click(ImageButton_ToolName); });

    if (hiddenPanelsCreated_)
        ConnectHiddenPanelHandlers();
}

void TForm_Main::ConnectHiddenPanelHandlers() {
    // Generator. A radio button's handler runs for the user's new choice (mouse or
    // keyboard) only; checking one from code does not run the handlers again.
    connect(ImageButton_Freq, &TImage::clicked, this,
            [this] { ImageButton_FreqClick(ImageButton_Freq); });
    connect(ImageButton_Over, &TImage::clicked, this,
            [this] { ImageButton_OverClick(ImageButton_Over); });
    for (QRadioButton* radio : {RadioButton_WaveType01, RadioButton_Scan01, RadioButton_Scan02})
        OnChosen(radio, this, [this, radio] { RadioButton_WaveType01Click(radio); });
    for (QLineEdit* edit : {Edit_Freq, Edit_FreqFrom, Edit_FreqTo}) {
        connect(edit, &QLineEdit::textChanged, this,
                [this, edit] { RadioButton_WaveType01Click(edit); });
    }
    for (QRadioButton* radio : {RadioButton_WaveType02, RadioButton_WaveType03})
        OnChosen(radio, this, [this, radio] { RadioButton_WaveType02Click(radio); });
    for (QRadioButton* radio : {RadioButton_TestType01, RadioButton_TestType02,
                                RadioButton_RepeatYes, RadioButton_RepeatNo, RadioButton_dB01,
                                RadioButton_dB02, RadioButton_dB03, RadioButton_dB04})
        OnChosen(radio, this, [this, radio] { RadioButton_TestType02Click(radio); });

    // Break-in wizard.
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
    // By mouse, keyboard or code alike, so that the line never speaks of a choice gone.
    connect(RadioButton11, &QAbstractButton::toggled, this, [this] { AskPowerOff(); });
}
