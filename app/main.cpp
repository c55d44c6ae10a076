// Start of the program: the splash window while the main window is built, one running
// copy per user, and the engine's warnings shown as message boxes.
#include <QApplication>
#include <QIcon>
#include <QScreen>

#include "corvane_resources.h"
#include "flashWin.h"
#include "kalvren.h"
#include "mainForm.h"
#include "single_instance.h"

namespace {

QIcon ApplicationIcon() {
    QIcon icon;
    for (const int size : {72, 64, 48, 32, 16})
        icon.addFile(QStringLiteral(":/icons/corvane-speaker-tool-%1.png").arg(size),
                     QSize(size, size));
    return icon;
}

void BringToFront(QWidget* window) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    CorvaneInitResources();
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    QApplication::setApplicationDisplayName(QString::fromLatin1(kApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral("1.0.1.2"));
    QApplication::setWindowIcon(ApplicationIcon());

    // Before any window: a second start only brings the running copy's window forward.
    TForm_Main* mainWindow = nullptr;
    SingleInstance instance(QStringLiteral("corvane-speaker-tool"));
    if (!instance.Claim([&mainWindow] {
            if (mainWindow)
                BringToFront(mainWindow);
        }))
        return 0;

    auto* flashForm = new TflashForm();
    flashForm->show();
    flashForm->repaint();
    QApplication::processEvents();

    fnKalvrenSetWarningHandler(&ShowEngineWarning);

    TForm_Main formMain;
    mainWindow = &formMain;
    delete flashForm;

    if (const QScreen* s = formMain.screen())
        formMain.move(s->availableGeometry().center() - formMain.rect().center());
    formMain.show();
    const int result = app.exec();
    mainWindow = nullptr;
    return result;
}
