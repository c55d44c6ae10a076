// The window's controls as its parts create them: each with its designed name (also its
// QObject::objectName), caption, font and bounds. Shared by the frame (mainForm_controls.cpp)
// and the three panels (aboutPanel, generatorPanel, wizardPanel); the tooltip of outside
// text also by the menus and the measurement window.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTextDocument>

#include <initializer_list>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QWidget;
class TImage;
class TXImageButton;

namespace make_controls {

// Text from outside the program (a sound server's names, a folder's path from the history)
// as a tooltip that shows it as it is: a tooltip takes text that looks like markup for rich
// text, which could restyle it or load a picture named in it.
inline QString PlainToolTip(const QString& text) {
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

inline const QColor kLineGrey(128, 128, 128);
inline const QColor kRed(255, 0, 0);

template <class T>
T* Named(QWidget* parent, const char* name) {
    T* control = new T(parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

QWidget* Panel(QWidget* parent, const char* name, const QRect& bounds);

// A shape line: a plain filled strip in the pen's colour.
QWidget* Line(QWidget* parent, const char* name, const QRect& bounds, const QColor& color);

// A picture holder; with autoSize it takes its picture's size.
TImage* Image(QWidget* parent, const char* name, const QString& resource, const QRect& bounds,
              bool autoSize, bool visible);

// A picture button with the skin's four pictures :/skin/<skin>_{leave,move,down,mask}.png,
// sized by its mask. Only the normal picture is shown at start; the others are read
// when first needed, which keeps their decoding off the way to the first frame.
TXImageButton* Button(QWidget* parent, const char* name, const char* skin, bool center,
                      const QString& accessibleName, const QString& hint = {});

// A label sized to its text: on one line, or wrapped at `wrapWidth` when it is given.
QLabel* Label(QWidget* parent, const char* name, const QString& text, QPoint pos,
              int wrapWidth = 0);

// A step page's title: the window's font, bold and larger, sized to the text.
QLabel* StepTitle(QWidget* page, const char* name, const QString& text, QPoint pos);

// A radio button at its designed place, 16 pixels high. Where the fallback font draws
// the caption wider than the design allows, the button grows so that its text is not cut.
QRadioButton* Radio(QWidget* parent, const char* name, const QString& caption, int left, int top,
                    int width = 0, bool checked = false);

// A row of radio buttons at their designed lefts, each with its circle and caption
// kept clear of the next button (of `right` for the last). The window was drawn for a
// font with narrow figures: where the fallback font does not fit, the row's captions
// first move closer to their circles, then take a smaller size, all alike so that the
// row stays even. The lefts never move.
void FitRadioRow(QWidget* parent, std::initializer_list<QRadioButton*> row, int right);

QGroupBox* Group(QWidget* parent, const char* name, const QString& caption, const QRect& bounds);

QLineEdit* Edit(QWidget* parent, const char* name, const QString& text, const QRect& bounds);

// Runs `handler` when the user's click (mouse, space key or arrow keys) checks `radio`.
// Qt reports a click also on the button that is already checked, where nothing changes:
// the sine wave's handler would then check its preferred level again over the user's
// choice, and a level's handler would restart the signal. Every click begins with
// pressed, before the button's state changes, so that is where the state is taken.
template <class Handler>
void OnChosen(QAbstractButton* radio, QObject* context, Handler handler) {
    auto wasChecked = std::make_shared<bool>(false);
    QObject::connect(radio, &QAbstractButton::pressed, context,
                     [radio, wasChecked] { *wasChecked = radio->isChecked(); });
    QObject::connect(radio, &QAbstractButton::clicked, context, [wasChecked, handler] {
        if (!*wasChecked)
            handler();
    });
}

}  // namespace make_controls
