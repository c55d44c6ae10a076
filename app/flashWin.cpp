/*
 * Loads the splash picture once and paints it in a small centred window.
 */
#include "flashWin.h"

#include <QPainter>
#include <QScreen>

#include "SkinPicture.h"

TflashForm::TflashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint),
      picture_(LoadSkinPicture(QStringLiteral(":/skin/splash.png"))) {
    setObjectName(QStringLiteral("flashForm"));
    // Closing the splash alone must not count as closing the last window and end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(352, 69);
    if (const QScreen* s = screen())
        move(s->geometry().center() - rect().center());
}

void TflashForm::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}
