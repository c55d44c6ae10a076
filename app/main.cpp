// Start of the program: the splash window while the main window is built, one running
// copy per user, and the engine's warnings shown as message boxes.
#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QIcon>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <thread>

#include "command_line.h"

#include "SkinPicture.h"
#include "corvane_config.h"
#include "corvane_resources.h"
#include "flashWin.h"
#include "kalvren.h"
#include "mainForm.h"
#include "measure_window.h"
#include "single_instance.h"
#include "wizardPanel.h"

namespace {

// The window's and the tray's icon. The 256-pixel picture is for the desktop's icon theme
// alone: on X11 every window carries each size of its icon as a property, and that one
// alone is a quarter of a megabyte.
QIcon ApplicationIcon() {
    QIcon icon;
    for (const int size : {128, 72, 64, 48, 32, 16})
        icon.addFile(QStringLiteral(":/icons/corvane-speaker-tool-%1.png").arg(size),
                     QSize(size, size));
    return icon;
}

void BringToFront(QWidget* window) {
    // Wayland lets a program minimize its window but neither take it back nor raise it,
    // and does not even tell it when the window is minimized: a window that is not the
    // active one is made anew instead, which the compositor shows as a new window, in
    // front.
    if (!window->isActiveWindow() && QGuiApplication::platformName() == QLatin1String("wayland"))
        window->hide();
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

// Start-up measurement: once the watched window's first frame is painted, writes
// "<name>-paint-ns" and the monotonic clock in nanoseconds to stderr; for the main window
// it then ends the program.
class ReportFirstPaint : public QObject {
  public:
    ReportFirstPaint(const char* name, bool exitAfter, QObject* parent)
        : QObject(parent), name_(name), exitAfter_(exitAfter) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            // Queued behind the paint, so it runs once the whole frame is drawn and flushed.
            QTimer::singleShot(0, this, [this] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::fprintf(stderr, "%s-paint-ns %lld\n", name_,
                             static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                if (exitAfter_)
                    QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    const char* name_;
    bool exitAfter_;
    bool painted_ = false;
};

// The wizard's clocks, wall and monotonic, run `scale` times faster than the real ones
// from now on, so that tests can watch a run of hours end in seconds.
void ScaleClocks(WizardPanel& wizard, double scale) {
    const QDateTime origin = QDateTime::currentDateTime();
    QElapsedTimer elapsed;
    elapsed.start();
    const auto scaled = [elapsed, scale] {
        return static_cast<qint64>(static_cast<double>(elapsed.elapsed()) * scale);
    };
    wizard.Clock = [origin, scaled] { return origin.addMSecs(scaled()); };
    wizard.ElapsedClock = scaled;
}

// Writes what `answer` has for the terminal; true when the program is to go on.
bool Answered(const command_line::Answer& answer) {
    std::fputs(answer.out.toLocal8Bit().constData(), stdout);
    std::fputs(answer.err.toLocal8Bit().constData(), stderr);
    return !answer.run;
}

QStringList Arguments(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

}  // namespace

int main(int argc, char* argv[]) {
    // --help and --version need no window system: answered before Qt looks for one, and
    // before the single-instance check could hand them to a running copy.
    if (const auto answer = command_line::BeforeApplication(Arguments(argc, argv));
        Answered(answer))
        return answer.exitCode;
    QApplication app(argc, argv);
    const auto answer = command_line::AfterApplication(QCoreApplication::arguments());
    if (Answered(answer))
        return answer.exitCode;
    // Decoding the first frame's pictures and reading the system's font list are the
    // longest steps before the main window can be built, and nothing up to then draws
    // text: both are done on a thread of their own beside the lock and the splash
    // window, the pictures first, since the splash window shows one at once. QImage and
    // QFontDatabase may be used from any thread.
    CorvaneInitResources();
    PlanSkinPictures(QStringList{QStringLiteral(":/skin/splash.png")} +
                     TForm_Main::FirstFramePictures());
    std::thread startReader([] {
        ReadPlannedSkinPictures();
        QFontDatabase::families();
    });
    // The one id the desktop entry, the metainfo and the icon go by: Qt gives it to the
    // window as its Wayland app id and, as the application name, as the class of its X11
    // WM_CLASS, so that docks and task switchers find the entry and its icon.
    QApplication::setApplicationName(QStringLiteral(CORVANE_APP_ID));
    QGuiApplication::setDesktopFileName(QStringLiteral(CORVANE_APP_ID));
    QApplication::setApplicationDisplayName(QString::fromLatin1(kApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));

    // Before any window: a second start only brings the running copy's window forward.
    TForm_Main* mainWindow = nullptr;
    QPointer<TMeasureWindow> measureWindow;
    const auto showMeasureWindow = [&mainWindow, &measureWindow] {
        if (!mainWindow)
            return;
        if (!measureWindow) {
            measureWindow = new TMeasureWindow(mainWindow);
            QObject::connect(
                measureWindow, &TMeasureWindow::measuring, mainWindow->Panel_SubWin,
                [panels = mainWindow->Panel_SubWin](bool busy) { panels->setEnabled(!busy); });
            if (const QScreen* s = mainWindow->screen())
                measureWindow->move(s->availableGeometry().center() -
                                    measureWindow->rect().center());
        }
        BringToFront(measureWindow);
    };
    SingleInstance instance(QStringLiteral("bralo"));
    if (answer.measure)
        instance.setRequest(QByteArrayLiteral("measure"));
    instance.setOnRequest([&showMeasureWindow](const QByteArray& request) {
        if (request == "measure")
            showMeasureWindow();
    });
    if (!instance.Claim([&mainWindow] {
            if (mainWindow)
                BringToFront(mainWindow);
        })) {
        startReader.join();
        return 0;
    }

    const bool measureStart = qEnvironmentVariableIsSet("BRALO_EXIT_AFTER_FIRST_PAINT");
    auto* flashForm = new TflashForm();
    if (measureStart)
        flashForm->installEventFilter(new ReportFirstPaint("splash", false, flashForm));
    flashForm->show();
    flashForm->repaint();
    QApplication::processEvents();

    fnKalvrenSetWarningHandler(&ShowEngineWarning);

    TForm_Main formMain(nullptr, TForm_Main::HiddenPanels::kAfterFirstFrame);
    mainWindow = &formMain;
    QObject::connect(&formMain, &TForm_Main::measureRequested, &formMain, showMeasureWindow);
    // Closed while hidden in the tray, the window would leave the program running with
    // nothing on screen, still holding the single-instance lock.
    QObject::connect(&formMain, &TForm_Main::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // Reading the icon's pictures and handing them to the window system costs as much as
    // a third of the window's controls, and nothing needs the icon before the window is
    // on screen: it comes with the first frame, before the tray icon that shows it.
    QObject::connect(&formMain, &TForm_Main::firstFrameShown, &app,
                     [] { QApplication::setWindowIcon(ApplicationIcon()); });
    if (const double scale = qEnvironmentVariable("BRALO_CLOCK_SCALE").toDouble(); scale > 0) {
        QObject::connect(&formMain, &TForm_Main::hiddenPanelsCreated, &formMain,
                         [&formMain, scale] { ScaleClocks(*formMain.Panel_Bralo(), scale); });
    }
    startReader.join();
    delete flashForm;

    if (const QScreen* s = formMain.screen())
        formMain.move(s->availableGeometry().center() - formMain.rect().center());
    if (measureStart)
        formMain.installEventFilter(new ReportFirstPaint("main", true, &formMain));
    formMain.show();
    if (answer.measure)
        showMeasureWindow();
    const int result = app.exec();
    mainWindow = nullptr;
    return result;
}
