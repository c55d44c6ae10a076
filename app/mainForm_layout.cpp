// TForm_Main::Resize: reads what the layout depends on from the controls, lets
// layout::Compute place everything and applies the result.
#include <QGroupBox>
#include <QLabel>

#include "layout.h"
#include "mainForm.h"
#include "xComponent.h"

void TForm_Main::Resize() {
    layout::Input in;
    in.W = width();
    in.H = height();

    in.close = ImageButton_Close->MaskSize();
    in.min = ImageButton_Min->MaskSize();
    in.top = ImageButton_Top->MaskSize();
    in.url = ImageButton_URL->MaskSize();
    in.speaker = ImageButton_Speaker->MaskSize();
    in.headPhone = ImageButton_HeadPhone->MaskSize();
    in.toolName = ImageButton_ToolName->MaskSize();
    in.bralo = ImageButton_Bralo->MaskSize();
    in.generator = ImageButton_Generator->MaskSize();
    in.freq = ImageButton_Freq->MaskSize();
    in.over = ImageButton_Over->MaskSize();
    in.test = ImageButton_Test->MaskSize();
    in.braloStop = ImageButton_BraloStop->MaskSize();
    in.braloKeep = ImageButton_BraloKeep->MaskSize();
    in.braloNext = ImageButton_BraloNext->MaskSize();
    in.braloPrev = ImageButton_BraloPrev->MaskSize();

    in.logo = Image_logo->size();
    in.productDoc = Image_ProductDoc->size();
    in.productDocVisible = !Image_ProductDoc->isHidden();

    in.labelAbout = Label_About->geometry();
    in.toolLogo = Image_ToolLogo->geometry();
    in.productPhoto = Image_ProductPhoto->geometry();
    in.aboutPanelHeight = Panel_About->height();

    in.tab = Image_Tab->size();
    in.label01 = Label01->size();
    in.label02 = Label02->size();
    in.label03 = Label03->size();

    in.line04 = Shape_Line04->size();
    const QLabel* const stepLabels[] = {Label_DraloStep01, Label_DraloStep02, Label_DraloStep03,
                                        Label_DraloStep04, Label_DraloStep05};
    for (size_t i = 0; i < in.stepLabels.size(); ++i)
        in.stepLabels[i] = stepLabels[i]->size();
    in.label4Left = Label4->x();
    in.label10Left = Label10->x();
    in.braloStopTop = ImageButton_BraloStop->y();
    in.braloKeepTop = ImageButton_BraloKeep->y();
    in.groupBox4 = GroupBox4->geometry();

    const layout::Result r = layout::Compute(in);

    Panel_win->setGeometry(r.panelWin);
    ImageButton_Bralo->setGeometry(r.imageButtonBralo);
    ImageButton_Generator->setGeometry(r.imageButtonGenerator);
    Panel_AboutBox->setGeometry(r.panelAboutBox);
    ImageButton_Close->setGeometry(r.imageButtonClose);
    ImageButton_Min->setGeometry(r.imageButtonMin);
    ImageButton_Top->setGeometry(r.imageButtonTop);
    Image_logo->setGeometry(r.imageLogo);
    Shape_Line01->setGeometry(r.shapeLine01);
    Shape_Line02->setGeometry(r.shapeLine02);
    ImageButton_URL->setGeometry(r.imageButtonURL);
    Image_ProductDoc->setGeometry(r.imageProductDoc);
    ImageButton_Speaker->setGeometry(r.imageButtonSpeaker);
    ImageButton_HeadPhone->setGeometry(r.imageButtonHeadPhone);

    // The title strip is rebuilt all white; activation puts the title picture back.
    Image_Title->setGeometry(r.imageTitle);
    Image_Title->setFadeEndColor(clWhite);
    Image_Title->setFadeStartColor(Image_Title->FadeEndColor());
    Image_Title->setBorderTopColor(TXImage::NoBorder);
    Image_Title->setBorderLeftColor(TXImage::NoBorder);
    Image_Title->setBorderRightColor(TXImage::NoBorder);
    Image_Title->setBorderBottomColor(Image_Title->FadeEndColor());
    Image_Title->RefreshPicture();

    Image_Tab->setGeometry(r.imageTab);
    Label01->setGeometry(r.label01);
    Label02->setGeometry(r.label02);
    Label03->setGeometry(r.label03);
    Shape_Line03->setGeometry(r.shapeLine03);
    ImageButton_ToolName->setGeometry(r.imageButtonToolName);

    // The content panels fill the content area, as their alignment asks.
    Panel_SubWin->setGeometry(r.panelSubWin);
    for (QWidget* panel : {Panel_About, Panel_Generator, Panel_Bralo})
        panel->setGeometry(r.contentPanel);

    for (TXImageButton* button :
         {ImageButton_Close, ImageButton_Min, ImageButton_Top, ImageButton_URL, ImageButton_Freq,
          ImageButton_Over, ImageButton_Speaker, ImageButton_HeadPhone, ImageButton_ToolName,
          ImageButton_Bralo, ImageButton_Generator})
        button->ShowLeavePicture();

    Shape_Line04->setGeometry(r.shapeLine04);
    QLabel* const labels[] = {Label_DraloStep01, Label_DraloStep02, Label_DraloStep03,
                              Label_DraloStep04, Label_DraloStep05};
    for (size_t i = 0; i < r.stepLabels.size(); ++i)
        labels[i]->setGeometry(r.stepLabels[i]);
    for (QWidget* page : {Panel_Step01, Panel_Step02, Panel_Step03, Panel_Step04, Panel_Step05})
        page->setGeometry(r.stepPanel);

    ImageButton_BraloNext->setGeometry(r.imageButtonBraloNext);
    ImageButton_BraloPrev->setGeometry(r.imageButtonBraloPrev);
    ImageButton_Test->setGeometry(r.imageButtonTest);
    ImageButton_BraloStop->setGeometry(r.imageButtonBraloStop);
    ImageButton_BraloKeep->setGeometry(r.imageButtonBraloKeep);
    for (TXImageButton* button : {ImageButton_BraloNext, ImageButton_BraloPrev, ImageButton_Test,
                                  ImageButton_BraloStop, ImageButton_BraloKeep})
        button->ShowLeavePicture();

    ImageButton_Over->setGeometry(r.imageButtonOver);
    ImageButton_Freq->setGeometry(r.imageButtonFreq);
}
