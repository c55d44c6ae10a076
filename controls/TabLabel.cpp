/*
 * Turns a left release inside the label, a fresh press of Space, Enter or Return, and an assistive
 * tool's press action into the same clicked() signal. The focus handlers update m_keyboardFocus
 * and request a repaint, and paintEvent reads it to decide on the frame. Constructing the first
 * label installs the accessible factory.
 */
#include "TabLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "KeyboardFocus.h"

namespace {

class TabLabelAccessible : public QAccessibleWidget {
  public:
    explicit TabLabelAccessible(QWidget* label) : QAccessibleWidget(label, QAccessible::PageTab) {
        addControllingSignal(QStringLiteral("clicked()"));
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& actionName) override {
        if (actionName == pressAction())
            emit static_cast<TTabLabel*>(widget())->clicked();
    }
};

QAccessibleInterface* TabLabelAccessibleFactory(const QString& className, QObject* object) {
    // Qt tries the class names up the inheritance chain, so a subclass without an interface of its
    // own matches here too.
    if (className == QLatin1String("TTabLabel") && object && object->isWidgetType())
        return new TabLabelAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

TTabLabel::TTabLabel(QWidget* parent) : QLabel(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(TabLabelAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::TabFocus);
}

void TTabLabel::mousePressEvent(QMouseEvent* event) {
    // Taken, so that the release comes here as well.
    event->accept();
}

void TTabLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside cancels the click. QWidget handles a double click as another press, so its
    // release clicks as well.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void TTabLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Enter:
        case Qt::Key_Return:
            event->accept();
            // Repeats are accepted but ignored: a held key clicks once, and its repeats do not
            // reach the parent.
            if (!event->isAutoRepeat())
                emit clicked();
            return;
        default:
            QLabel::keyPressEvent(event);
    }
}

void TTabLabel::focusInEvent(QFocusEvent* event) {
    m_keyboardFocus = ShowsKeyboardFocus(true, event->reason(), m_keyboardFocus);
    QLabel::focusInEvent(event);
    update();
}

void TTabLabel::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = ShowsKeyboardFocus(false, event->reason(), m_keyboardFocus);
    QLabel::focusOutEvent(event);
    update();
}

void TTabLabel::paintEvent(QPaintEvent* event) {
    // The label paints first, so the frame ends up on top.
    QLabel::paintEvent(event);
    if (m_keyboardFocus && hasFocus()) {
        QPainter painter(this);
        DrawFocusFrame(painter, rect(), palette());
    }
}
