// Creation of the frame's controls with their designed names, captions, fonts, initial
// states and bounds, one function for each part of the window; the creation of the
// three panels, which make their own controls; and the wiring of the frame's events to
// the handlers. Resize (mainForm_layout.cpp) places most of them afterwards.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <iterator>

#include "KeyboardFocus.h"
#include "QHint.h"
#include "TabLabel.h"
#include "aboutPanel.h"
#include "generatorPanel.h"
#include "layout.h"
#include "mainForm.h"
#include "make_controls.h"
#include "wizardPanel.h"
#include "xComponent.h"

using layout::Designed;
using layout::Id;
using namespace make_controls;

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
    about_ = new AboutPanel(Panel_SubWin);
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
    // stack in; the bottom strip is created before the panels above it. In the strip the
    // measure button stands in the hidden headphone button's place, left of the speaker.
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
    generator_ = new GeneratorPanel(
        Panel_SubWin,
        [this](std::optional<corvane::PlayingSignal> signal) { ShowPlaying(signal); });
    WizardPanel::Host host;
    host.showPlaying = [this](std::optional<corvane::PlayingSignal> signal, bool run) {
        ShowPlaying(signal, run);
    };
    host.noticesChanged = [this] { ShowTrayToolTip(); };
    host.runOutput = [this] { return RunOutput(); };
    wizard_ = new WizardPanel(Panel_SubWin, std::move(host));
    // Shown by the tabs only.
    generator_->setVisible(false);
    wizard_->setVisible(false);
    // Tab enters each group of radio buttons on its checked one.
    new RadioTabStops(this);
    emit hiddenPanelsCreated();
}

void TForm_Main::AddHiddenPanels() {
    if (generator_)
        return;
    // Created last, they come after the rest of the window in the focus order, as they
    // do when the window is created whole.
    CreateHiddenPanels();
    FocusInScreenOrder();
    layoutControls_.clear();
    // Only the new controls move: everything else stands where the layout has put it,
    // and the title keeps the picture that activation gave it.
    PlaceControls();
    generator_->ShowFrequencyWarning();
    for (QWidget* panel : {static_cast<QWidget*>(generator_), static_cast<QWidget*>(wizard_)}) {
        for (auto* button : panel->findChildren<TXImageButton*>())
            button->ShowLeavePicture();
    }
    wizard_->ImageButton_BraloNextClick(this);
}

void TForm_Main::CreateFrame() {
    // White inside the window's grey: the grey shows as a one-pixel frame.
    Panel_win = Panel(this, "Panel_win", Designed(Id::Panel_win));
    QPalette palette = Panel_win->palette();
    palette.setColor(QPalette::Window, Qt::white);
    Panel_win->setPalette(palette);
    Panel_win->setAutoFillBackground(true);

    // Picture holders first, so that everything visible lies above them.
    Image2 = Image(Panel_win, "Image2", QStringLiteral(":/skin/title.png"), QRect(0, 0, 590, 64),
                   true, false);
    // The tab strip's three pictures, where the strip shows them.
    Image_Tab01 = Image(Panel_win, "Image_Tab01", QStringLiteral(":/skin/tab01.png"),
                        Designed(Id::Image_Tab), true, false);
    Image_Tab02 = Image(Panel_win, "Image_Tab02", QStringLiteral(":/skin/tab02.png"),
                        Designed(Id::Image_Tab), true, false);
    Image_Tab03 = Image(Panel_win, "Image_Tab03", QStringLiteral(":/skin/tab03.png"),
                        Designed(Id::Image_Tab), true, false);
}

void TForm_Main::CreateTitleStrip() {
    Image_Title = Named<TXImage>(Panel_win, "Image_Title");
    Image_Title->setGeometry(Designed(Id::Image_Title));
    Image_logo = Image(Panel_win, "Image_logo", QString(), Designed(Id::Image_logo), false, false);
    Image_logo->setCursor(Qt::PointingHandCursor);
    ImageButton_Top = Button(Panel_win, "ImageButton_Top", "top", false, tr("Always on top"),
                             QStringLiteral("Always On Top"));
    ImageButton_Min = Button(Panel_win, "ImageButton_Min", "min", false, tr("Minimize"),
                             QStringLiteral("Minmize"));
    ImageButton_Close =
        Button(Panel_win, "ImageButton_Close", "close", false, tr("Close"), QStringLiteral("Exit"));
    Shape_Line02 = Line(Panel_win, "Shape_Line02", Designed(Id::Shape_Line02), kLineGrey);
}

void TForm_Main::CreateTabRow() {
    // The strip picture with three invisible click areas over it.
    Image_Tab = Image(Panel_win, "Image_Tab", QString(), Designed(Id::Image_Tab), true, true);
    Label01 = Named<TTabLabel>(Panel_win, "Label01");
    Label01->setGeometry(Designed(Id::Label01));
    Label02 = Named<TTabLabel>(Panel_win, "Label02");
    Label02->setGeometry(Designed(Id::Label02));
    Label03 = Named<TTabLabel>(Panel_win, "Label03");
    Label03->setGeometry(Designed(Id::Label03));
    Label01->setAccessibleName(tr("Break-in"));
    Label02->setAccessibleName(tr("Generator"));
    Label03->setAccessibleName(tr("About"));
    Shape_Line03 = Line(Panel_win, "Shape_Line03", Designed(Id::Shape_Line03), kLineGrey);
    ImageButton_ToolName =
        Button(Panel_win, "ImageButton_ToolName", "toolname", false, tr("About"));
}

void TForm_Main::CreateContentArea() {
    // Its panels fill it once FormCreate has aligned them.
    Panel_SubWin = Panel(Panel_win, "Panel_SubWin", Designed(Id::Panel_SubWin));
}

void TForm_Main::CreateBottomStrip() {
    Shape_Line01 = Line(Panel_win, "Shape_Line01", Designed(Id::Shape_Line01), kLineGrey);
    ImageButton_URL =
        Button(Panel_win, "ImageButton_URL", "url", false, tr("Open the Corvane web site"),
               QStringLiteral("Accessing Corvane WebSite"));
    ImageButton_URL->setCursor(Qt::PointingHandCursor);
    Image_ProductDoc = Image(Panel_win, "Image_ProductDoc", QStringLiteral(":/skin/productdoc.png"),
                             Designed(Id::Image_ProductDoc), true, false);
    Image_ProductDoc->setToolTip(tr("The user's manual of Corvane powered speakers"));
    ImageButton_Speaker = Button(Panel_win, "ImageButton_Speaker", "speaker", false,
                                 tr("Open the Corvane product page"));
    ImageButton_HeadPhone = Button(Panel_win, "ImageButton_HeadPhone", "headphone", false,
                                   tr("Open the Corvane product page"));
    ImageButton_HeadPhone->setVisible(false);
    ImageButton_Measure = Button(Panel_win, "ImageButton_Measure", "measure", false,
                                 tr("Measure speakers"), QStringLiteral("Measure speakers"));
}

void TForm_Main::CreateServices() {
    // Not visual: the tray icon and the hint style.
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
    connect(about_->Image_ProductPhoto, &TImage::clicked, this,
            [this] { Image_ProductDocClick(about_->Image_ProductPhoto); });
    connect(ImageButton_Speaker, &TImage::clicked, this,
            [this] { ImageButton_SpeakerClick(ImageButton_Speaker); });
    connect(ImageButton_HeadPhone, &TImage::clicked, this,
            [this] { ImageButton_HeadPhoneClick(ImageButton_HeadPhone); });
    connect(ImageButton_Measure, &TImage::clicked, this, &TForm_Main::measureRequested);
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
    connect(about_->ImageButton_Bralo, &TImage::clicked, this,
            [this] { Label01Click(about_->ImageButton_Bralo); });
    connect(about_->ImageButton_Generator, &TImage::clicked, this,
            [this] { Label02Click(about_->ImageButton_Generator); });
    connect(ImageButton_ToolName, &TImage::clicked, this,
            [this] { Label03Click(ImageButton_ToolName); });
}
