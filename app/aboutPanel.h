// The about panel (Panel_About): the tool's logo, the product photo, the about text and
// the buttons to the other two panels, in a box the layout centres in the panel. The
// window connects the buttons and the photo, which lead elsewhere.
#pragma once

#include <QWidget>

class QLabel;
class TImage;
class TXImageButton;

class AboutPanel : public QWidget {
    Q_OBJECT

  public:
    // Creates the panel's controls, with the about text, in the content area `parent`.
    explicit AboutPanel(QWidget* parent);

    QWidget* Panel_AboutBox = nullptr;
    TImage* Image_ToolLogo = nullptr;
    TImage* Image_ProductPhoto = nullptr;
    QLabel* Label_About = nullptr;
    TXImageButton* ImageButton_Bralo = nullptr;      // to the break-in panel
    TXImageButton* ImageButton_Generator = nullptr;  // to the generator panel
};
