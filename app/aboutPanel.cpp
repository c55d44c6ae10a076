/*
 * Builds the about panel in one pass of its constructor and has no further logic. The constructor
 * names and places the panel, makes the box first and then creates the pictures, text and buttons
 * with that box as their parent. AboutText supplies the label's text as one string.
 */
#include "aboutPanel.h"

#include <QLabel>
#include <QStringList>

#include "layout.h"
#include "make_controls.h"
#include "xComponent.h"

using layout::Designed;
using layout::Id;

namespace {

// Lines separated by a single line feed; the fourth line is empty by design.
QString AboutText() {
    const QStringList lines = {
        QStringLiteral("This tool is free software: you may use and share it at no charge, "
                       "and it comes without any warranty."),
        QStringLiteral("Version") + QChar(0xFF1A) + QStringLiteral("V 1.01"),
        QString(),
        QString(),
        QString(),
        QStringLiteral("Copyright (C) 2026"),
        QStringLiteral("Corvane Audio"),
    };
    // The join puts a line feed between entries and none after the last, so each empty entry shows
    // as a blank line.
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

AboutPanel::AboutPanel(QWidget* parent) : QWidget(parent) {
    using namespace make_controls;
    setObjectName(QString::fromLatin1(layout::Name(Id::Panel_About)));
    setGeometry(Designed(Id::Panel_About));

    Panel_AboutBox = Panel(this, "Panel_AboutBox", Designed(Id::Panel_AboutBox));
    Image_ToolLogo = Image(Panel_AboutBox, "Image_ToolLogo", QStringLiteral(":/skin/toollogo.png"),
                           Designed(Id::Image_ToolLogo), true, true);
    Image_ProductPhoto =
        Image(Panel_AboutBox, "Image_ProductPhoto", QStringLiteral(":/skin/productphoto.png"),
              Designed(Id::Image_ProductPhoto), true, true);
    Image_ProductPhoto->setToolTip(
        tr("Corvane powered speakers: active monitors with their own amplifiers, made for "
           "music at the desk and in the home studio. Click to see them on the Corvane web "
           "site."));
    Image_ProductPhoto->setCursor(Qt::PointingHandCursor);
    // The label takes the top left corner and the width of its designed rectangle; the designed
    // height is not passed on.
    const QRect text = Designed(Id::Label_About);
    Label_About = Label(Panel_AboutBox, "Label_About", AboutText(), text.topLeft(), text.width());
    ImageButton_Bralo = Button(Panel_AboutBox, "ImageButton_Bralo", "bralo", true, tr("Break-in"));
    ImageButton_Generator =
        Button(Panel_AboutBox, "ImageButton_Generator", "generator", true, tr("Generator"));
}
