// The reference of bench_startup: the least a Qt 6 Widgets program does to show a
// frameless window of bralo's size. Once its first frame is painted it writes
// "main-paint-ns" and the monotonic clock in nanoseconds to stderr, as bralo does under
// BRALO_EXIT_AFTER_FIRST_PAINT, and ends.
// With --about-text the window also shows the one text of bralo's first frame, its about
// text, in bralo's font at its place: what drawing that text costs any program (the font
// list, the faces, the fallback face of its full-width colon, the layout).
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace {

class ExitAfterFirstPaint : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QTimer::singleShot(0, this, [] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::fprintf(stderr, "main-paint-ns %lld\n",
                             static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool painted_ = false;
};

// bralo's about text and font, as its main window sets them.
void AddAboutText(QWidget* window) {
    QFont font(QStringLiteral("Tahoma"));
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    if (!QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        font.setStretch(QFont::SemiCondensed);
    window->setFont(font);
    auto* label = new QLabel(window);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(QStringLiteral("This tool is free software: you may use and share it at no "
                                  "charge, and it comes without any warranty.\nVersion") +
                   QChar(0xFF1A) +
                   QStringLiteral("V 1.01\n\n\n\nCopyright (C) 2026\nCorvane Audio"));
    label->setGeometry(247, 192, 227, label->heightForWidth(227));
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.resize(592, 400);
    if (argc > 1 && QByteArray(argv[1]) == "--about-text")
        AddAboutText(&window);
    window.installEventFilter(new ExitAfterFirstPaint(&window));
    window.show();
    return app.exec();
}
