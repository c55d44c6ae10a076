#include "KeyboardFocus.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QRadioButton>

#include <algorithm>

bool ShowsKeyboardFocus(bool in, Qt::FocusReason reason, bool shown) {
    switch (reason) {
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
            return shown;
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            return in;
        default:
            return false;
    }
}

void DrawFocusFrame(QPainter& painter, const QRect& rect, const QPalette& palette) {
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(palette.color(QPalette::Highlight));
    pen.setJoinStyle(Qt::MiterJoin);
    if (std::min(rect.width(), rect.height()) < kFullFocusFrameSize) {
        // A wider ring would cover most of a small button's picture.
        pen.setWidth(1);
        painter.setPen(pen);
        painter.drawRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
    } else {
        // A two-pixel pen on a rectangle one pixel in covers the two outer pixel rows.
        pen.setWidth(2);
        painter.setPen(pen);
        painter.drawRect(QRectF(rect).adjusted(1, 1, -1, -1));
        painter.setPen(QPen(palette.color(QPalette::HighlightedText), 1));
        painter.drawRect(QRectF(rect).adjusted(2.5, 2.5, -2.5, -2.5));
    }
    painter.restore();
}

namespace {

// The buttons Qt makes one exclusive group with `radio`: the auto-exclusive radio
// buttons of its parent.
QList<QRadioButton*> GroupOf(QRadioButton* radio) {
    QList<QRadioButton*> group;
    if (!radio->autoExclusive() || !radio->parentWidget())
        return {radio};
    for (QRadioButton* b :
         radio->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
        if (b->autoExclusive())
            group.append(b);
    }
    return group;
}

}  // namespace

RadioTabStops::RadioTabStops(QWidget* root) : QObject(root) {
    for (QRadioButton* radio : root->findChildren<QRadioButton*>()) {
        radio->installEventFilter(this);
        connect(radio, &QAbstractButton::toggled, this, [radio](bool checked) {
            if (checked)
                Apply(radio);
        });
        Apply(radio);
    }
}

void RadioTabStops::Apply(QRadioButton* radio) {
    const QList<QRadioButton*> group = GroupOf(radio);
    QRadioButton* stop = group.constFirst();
    for (QRadioButton* b : group) {
        if (b->isChecked())
            stop = b;
    }
    for (QRadioButton* b : group)
        b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

bool RadioTabStops::eventFilter(QObject* watched, QEvent* event) {
    // Qt gives the Tab stop to whichever button of the group takes the focus, also one a
    // press left unchecked: once the focus has left, the checked one has it again.
    if (event->type() == QEvent::FocusOut)
        Apply(static_cast<QRadioButton*>(watched));
    return QObject::eventFilter(watched, event);
}
