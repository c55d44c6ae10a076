// The reference of bench_startup: the least a Qt 6 Widgets program does to show a
// frameless window of bralo's size. Once its first frame is painted it writes
// "main-paint-ns" and the monotonic clock in nanoseconds to stderr, as bralo does under
// BRALO_EXIT_AFTER_FIRST_PAINT, and ends.
#include <QApplication>
#include <QEvent>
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

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.resize(592, 400);
    window.installEventFilter(new ExitAfterFirstPaint(&window));
    window.show();
    return app.exec();
}
