#include "Announce.h"

#include <QAccessible>
#include <QLabel>

void SetAnnouncedText(QLabel* label, const QString& text) {
    if (label->text() == text)
        return;
    label->setText(text);
    // A label's accessible name is its text unless the window gave it one; Qt's label
    // tells of a new text only as a text change, which AT-SPI readers do not speak for an
    // object without the focus.
    QAccessibleEvent event(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}
