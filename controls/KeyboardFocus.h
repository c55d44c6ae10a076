// What the skin's own controls share to be used from the keyboard: the focus frame of a
// control whose look is all pictures, and a rule for groups of radio buttons.
#pragma once

#include <QObject>
#include <QRect>
#include <Qt>

class QPainter;
class QPalette;
class QRadioButton;
class QWidget;

// Whether a control shows its keyboard focus frame after gaining (`in`) or losing the
// focus for `reason`, given whether it showed it before: the frame is for focus the
// keyboard moved (Tab, Shift+Tab, a shortcut), not for a click, and coming back to the
// window keeps what it was.
bool ShowsKeyboardFocus(bool in, Qt::FocusReason reason, bool shown);

// Draws the keyboard focus frame inside `rect`: a two-pixel ring in the highlight
// colour around a one-pixel light one, plain to see on the skin's white, grey and dark
// pictures alike, at any screen scale (sizes are logical pixels). Where `rect` is less
// than kFullFocusFrameSize wide or high (the small icon and link buttons) the ring is
// one pixel, which leaves their pictures readable.
inline constexpr int kFullFocusFrameSize = 16;
void DrawFocusFrame(QPainter& painter, const QRect& rect, const QPalette& palette);

// Makes the checked button of each group of radio buttons under `root` (the buttons of
// one parent, which Qt makes exclusive) the group's one stop for Tab and Shift+Tab: the
// keyboard enters a group on the choice it holds, arrows move within it. A group with
// no checked button is entered on its first. Owned by `root`.
class RadioTabStops : public QObject {
    Q_OBJECT

  public:
    explicit RadioTabStops(QWidget* root);

    // Gives the Tab stop of the group `radio` belongs to to its checked button.
    static void Apply(QRadioButton* radio);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
