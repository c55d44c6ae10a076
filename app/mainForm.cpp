// The main window's own behaviour: creation, activation, the frameless window's drag
// by the title and its maximized bounds, the window buttons, the tray icon and the
// links to the maker's web pages.
#include "mainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "LoadFreqLib.h"
#include "aboutPanel.h"
#include "corvane_config.h"
#include "generatorPanel.h"
#include "kalvren.h"
#include "layout.h"
#include "playing_words.h"
#include "wizardPanel.h"
#include "xComponent.h"

namespace {

constexpr int kDesignedWidth = 592;
constexpr int kDesignedHeight = 400;

void OpenLink(const char* address) {
    // Whether a browser opened is not examined: a link that cannot open does nothing.
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(address)));
}

}  // namespace

void ShowEngineWarning(const char* message) {
    QMessageBox box(QMessageBox::Warning, QGuiApplication::applicationDisplayName(),
                    QString::fromUtf8(message), QMessageBox::Ok);
    // The engine's words name neither the output nor the cause; the failing start call,
    // which runs this on its own thread, has left both in its last error before asking.
    if (const QString why = QString::fromUtf8(kalvren_last_error()); !why.isEmpty())
        box.setInformativeText(why);
    // The box may be the only window on screen (the main window hidden to the tray):
    // closing it must not end the program.
    box.setAttribute(Qt::WA_QuitOnClose, false);
    box.exec();
}

TForm_Main::TForm_Main(QWidget* parent, HiddenPanels hiddenPanels)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("Form_Main"));
    setWindowTitle(QStringLiteral("Form_Main"));
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(grey);
    setAutoFillBackground(true);
    QFont windowFont(QStringLiteral("Tahoma"));
    windowFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    windowFont.setStyleHint(QFont::SansSerif);
    windowFont.setPixelSize(12);
    // The window was drawn for Tahoma: its captions stand at fixed places with little
    // room to spare. A fallback family that runs wider takes its condensed face. Asked
    // of the font list rather than of a loaded font, which would load a face that no
    // caption then uses.
    if (!QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        windowFont.setStretch(QFont::SemiCondensed);
    setFont(windowFont);
    resize(kDesignedWidth, kDesignedHeight);

    // Qt tells of no tray going away; asking a few times a second while hidden costs
    // nothing worth noting.
    trayWatch_ = new QTimer(this);
    trayWatch_->setInterval(250);
    connect(trayWatch_, &QTimer::timeout, this, [this] {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            ShowFromTray();
    });

    CreateControls(hiddenPanels);
    ConnectHandlers();
    FormCreate(this);
}

TForm_Main::~TForm_Main() = default;

void TForm_Main::FormCreate(QObject* Sender) {
    Q_UNUSED(Sender);
    for (QWidget* panel : {static_cast<QWidget*>(wizard_), static_cast<QWidget*>(generator_),
                           static_cast<QWidget*>(about_)}) {
        if (panel)
            panel->setGeometry(Panel_SubWin->rect());
    }

    ApplySavedOutput();
    setWindowTitle(QGuiApplication::applicationDisplayName());

    Resize();
    Label03Click(this);
    if (wizard_)
        wizard_->ImageButton_BraloNextClick(this);
}

void TForm_Main::FormActivate(QObject* Sender) {
    Q_UNUSED(Sender);
    // Installing again only moves the filter to the front; it never runs twice.
    qApp->installEventFilter(this);
    Image_Title->setPicture(Image2->Picture());
}

void TForm_Main::FormResize(QObject* Sender) {
    Q_UNUSED(Sender);
    if (Panel_win)
        Resize();
}

bool TForm_Main::AppMessage(QObject* watched, QEvent* event) {
    // Presses reach the window (its QWindow) before any control: consuming one there
    // keeps it from the control under the pointer, as the title strip's drag needs.
    QWindow* const window = windowHandle();
    if (!window || watched != window)
        return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
                return false;
            const QPoint pos = mouse->globalPosition().toPoint();
            const QRect frame = frameGeometry();
            // The title rectangle is measured from the window's outer corner with every
            // bound included.
            if (pos.x() < frame.left() || pos.x() > frame.left() + Image_Title->width() ||
                pos.y() < frame.top() || pos.y() > frame.top() + Image_Title->height())
                return false;
            if (!window->startSystemMove()) {
                dragging_ = true;
                dragOffset_ = pos - frame.topLeft();
            }
            return true;
        }
        case QEvent::MouseMove:
            if (!dragging_)
                return false;
            move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - dragOffset_);
            return true;
        case QEvent::MouseButtonRelease:
            if (!dragging_ || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
                return false;
            dragging_ = false;
            return true;
        default:
            return false;
    }
}

void TForm_Main::WMGetMinMaxInfo() {
    const QScreen* const s = screen();
    if (!s)
        return;
    const QRect bounds = layout::MaximizedGeometry(s->geometry(), s->availableGeometry());
    if (geometry() != bounds)
        setGeometry(bounds);
}

void TForm_Main::ImageButton_MinClick(QObject* Sender) {
    Q_UNUSED(Sender);
    // Hidden, the window comes back only through the tray icon; without a tray it
    // would be lost, so it is minimized as usual instead. A click quicker than the
    // icon's coming after the first frame brings it at once.
    if (!CoolTrayIcon->isVisible() && !isHidden() && QSystemTrayIcon::isSystemTrayAvailable())
        ShowTrayIcon();
    if (QSystemTrayIcon::isSystemTrayAvailable() && CoolTrayIcon->isVisible())
        HideToTray();
    else
        showMinimized();
}

void TForm_Main::ImageButton_CloseClick(QObject* Sender) {
    Q_UNUSED(Sender);
    close();
}

void TForm_Main::ImageButton_TopClick(QObject* Sender) {
    Q_UNUSED(Sender);
    const bool onTop = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, !onTop);
    // Changing a window's flags hides it on some platforms.
    if (wasVisible && !isVisible())
        show();
}

void TForm_Main::Image_TitleDblClick(QObject* Sender) {
    Q_UNUSED(Sender);
}

void TForm_Main::CoolTrayIconClick(QObject* Sender) {
    Q_UNUSED(Sender);
    if (isVisible() && !isMinimized()) {
        HideToTray();
        return;
    }
    ShowFromTray();
}

void TForm_Main::HideToTray() {
    hide();
    trayWatch_->start();
}

void TForm_Main::ShowFromTray() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TForm_Main::ImageButton_URLClick(QObject* Sender) {
    Q_UNUSED(Sender);
    OpenLink(CORVANE_SITE_URL);
}

void TForm_Main::Image_ProductDocClick(QObject* Sender) {
    Q_UNUSED(Sender);
    OpenLink(CORVANE_PRODUCT_URL);
}

void TForm_Main::ImageButton_SpeakerClick(QObject* Sender) {
    Q_UNUSED(Sender);
    OpenLink(CORVANE_PRODUCT_URL);
}

void TForm_Main::ImageButton_HeadPhoneClick(QObject* Sender) {
    Q_UNUSED(Sender);
    OpenLink(CORVANE_PRODUCT_URL);
}

bool TForm_Main::eventFilter(QObject* watched, QEvent* event) {
    return AppMessage(watched, event);
}

void TForm_Main::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize(this);
}

void TForm_Main::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        FormActivate(this);
    } else if (event->type() == QEvent::WindowStateChange && isMaximized()) {
        // After the platform's own handling of the state change.
        QTimer::singleShot(0, this, [this] {
            if (isMaximized())
                WMGetMinMaxInfo();
        });
    }
}

void TForm_Main::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (trayIconDue_) {
        trayIconDue_ = false;
        // Putting the icon in the tray (docking it in an XEmbed tray, or registering it
        // with a StatusNotifier watcher over D-Bus) costs about as much as creating the
        // window's controls; it comes once the window's first frame is on screen, after
        // the panels left until then (HiddenPanels) and the program's own icon. A window
        // closed by then gets no icon.
        QTimer::singleShot(0, this, [this] {
            AddHiddenPanels();
            FirstFrameShown();
            if (!isHidden())
                ShowTrayIcon();
        });
    }
}

void TForm_Main::FirstFrameShown() {
    if (firstFrameDue_) {
        firstFrameDue_ = false;
        emit firstFrameShown();
    }
}

void TForm_Main::ShowTrayIcon() {
    trayIconDue_ = false;
    FirstFrameShown();
    if (CoolTrayIcon->isVisible())
        return;
    CoolTrayIcon->setIcon(QApplication::windowIcon());
    CoolTrayIcon->show();
}

void TForm_Main::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    trayWatch_->stop();
    // A window system without a window manager never activates the window; the title
    // picture and the drag must not depend on it.
    if (!event->spontaneous())
        FormActivate(this);
}

void TForm_Main::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Any hiding but the tray's own (closing, above all) ends the watch: HideToTray
    // starts it after hide() has returned.
    trayWatch_->stop();
}

void TForm_Main::closeEvent(QCloseEvent* event) {
    // Hours of a run are not thrown away by a stray click; a session that ends is not
    // kept waiting for an answer. A run is in progress from its sound's start, when its
    // log opens, to its end.
    if (wizard_ && wizard_->RunInProgress() && !qApp->isSavingSession()) {
        if (!AskToEndRun(playing::QuitDuringRunText(wizard_->RunLeftMs())) || !wizard_->Running()) {
            event->ignore();
            return;
        }
    }
    // A signal may still play (a looping tone, a break-in run): stop the engine and
    // the countdown before the program ends.
    if (wizard_ && wizard_->Running())
        wizard_->EndRun(history::RunEnd::kProgramClosed);
    LoadFreqLib::Calls().PlayStop();
    NowPlayingTimer->stop();
    // A window closed while hidden in the tray must not come back when the tray goes.
    trayWatch_->stop();
    CoolTrayIcon->hide();
    event->accept();
    emit closed();
}
