// Helpers shared by the controls' tests: solid pictures, a shown top-level host and
// the colour a widget shows on screen.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <memory>

inline QPixmap SolidPixmap(QSize size, QColor color) {
    QPixmap pixmap(size);
    pixmap.fill(color);
    return pixmap;
}

// A white top-level window on the offscreen screen, shown and exposed.
inline std::unique_ptr<QWidget> ShownHost(QSize size = QSize(200, 100)) {
    auto host = std::make_unique<QWidget>(nullptr);
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, Qt::white);
    host->setPalette(palette);
    host->setAutoFillBackground(true);
    host->resize(size);
    host->move(100, 100);
    return host;
}

inline bool Expose(QWidget& host) {
    host.show();
    return QTest::qWaitForWindowExposed(&host);
}

// What the window shows at `pos` of `widget`, as painted now.
inline QColor ScreenColor(QWidget& widget, QPoint pos) {
    QWidget* top = widget.window();
    const QImage image = top->grab().toImage();
    return image.pixelColor(widget.mapTo(top, pos));
}
