/*
 * Replaces the application's tooltips with boxes composed as images. The TQHint created last acts
 * on application events: a pointer move finds the control with a tooltip and starts a one-shot
 * timer, whose timeout lets the handler change or veto the hint. The hint window then looks up its
 * style, measures the text, captures what lies beneath, composes the image and shows it. Clicks,
 * keys, the wheel or a second timer end the hint through CancelHint. The pending control, its area
 * and both timers are state of the TQHint; the window holds just the finished image and its style.
 */
#include "QHint.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <vector>

#include "SkinText.h"
#include "corvane_config.h"

namespace {

// Where a hint box starts below the pointer, so that the pointer does not cover it.
constexpr int kCursorHeightMargin = 20;

// Text is measured and drawn on an image, so the box and its text agree whatever the
// screen's resolution.
QFontMetrics ImageFontMetrics(const QFont& font) {
    // Metrics take just the resolution from the device, so a single pixel will do.
    static const QImage device(1, 1, QImage::Format_RGB32);
    return QFontMetrics(font, &device);
}

// TQHints alive, in creation order; the last one runs the hints.
std::vector<TQHint*>& Instances() {
    static std::vector<TQHint*> instances;
    return instances;
}

// The nearest widget from `w` up to its window that carries a tooltip.
QWidget* HintControlOf(QWidget* w) {
    // The window's own tooltip still counts, but the walk ends there: a dialog must not show the
    // tooltip of the widget that owns it.
    for (; w; w = w->parentWidget()) {
        if (!w->toolTip().isEmpty()) {
            return w;
        }
        if (w->isWindow()) {
            break;
        }
    }
    return nullptr;
}

}  // namespace

QString HintTextToShow(const QString& hint) {
    if (hint.isEmpty()) {
        return QString();
    }
    return QStringLiteral(CORVANE_SITE_URL) + QStringLiteral("\n\n") + hint;
}

// Text without lines measures 0 by 0. Width is that of the widest wrapped line, which may be well
// below maxWidth.
QSize MeasureHintText(const QFont& font, const QString& text, int maxWidth) {
    const QFontMetrics metrics = ImageFontMetrics(font);
    const QStringList lines = WrapTextLines(metrics, text, maxWidth, false);
    int width = 0;
    for (const QString& line : lines) {
        width = std::max(width, metrics.horizontalAdvance(line));
    }
    return QSize(width, static_cast<int>(lines.size()) * metrics.height());
}

QImage ComposeHintImage(const QImage& capture, QSize size, const THintStyle& style,
                        const QString& text) {
    if (size.isEmpty()) {
        return QImage();
    }
    const int w = size.width();
    const int h = size.height();

    // Starting from white gives the masking loop a defined pixel everywhere, even with a null or
    // smaller capture.
    QImage ground(size, QImage::Format_RGB32);
    ground.fill(Qt::white);
    if (!capture.isNull()) {
        QPainter painter(&ground);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, capture);
    }

    const QRgb mask =
        qRgb(ColorRed(style.ColorMask), ColorGreen(style.ColorMask), ColorBlue(style.ColorMask));
    QImage image(size, QImage::Format_RGB32);
    image.fill(mask);
    const QRgb border = qRgb(ColorRed(style.ColorBorder), ColorGreen(style.ColorBorder),
                             ColorBlue(style.ColorBorder));
    for (int x = 0; x < w; ++x) {
        image.setPixel(x, 0, border);
        image.setPixel(x, h - 1, border);
    }
    for (int y = 0; y < h; ++y) {
        image.setPixel(0, y, border);
        image.setPixel(w - 1, y, border);
    }
    // Inverting the mask once leaves one AND per pixel. With the default mask (64, 64, 0) this is
    // 0xBFBFFF: white turns into (191, 191, 255), and a grey of (100, 100, 100) into (36, 36,
    // 100).
    const QRgb cleared = ~mask & 0x00FFFFFFu;
    // Rows and columns start at 1 and stop one short of the end, so the frame drawn above
    // survives.
    for (int y = 1; y < h - 1; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(ground.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 1; x < w - 1; ++x) {
            out[x] = 0xFF000000u | (in[x] & cleared);
        }
    }

    // Text goes on after the masking, so ColorFont appears undarkened.
    if (!text.isEmpty()) {
        QPainter painter(&image);
        painter.setFont(style.Font.Font);
        painter.setPen(ToQColor(style.ColorFont));
        DrawWrappedText(painter, QPoint(5, 5), w - 10, text);
    }
    return image;
}

// --- TQHintWindow ---

TQHintWindow::TQHintWindow(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The composed image covers the whole window.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TQHintWindow::~TQHintWindow() = default;

// The search starts from the parent's window, so the parent itself may be a nested widget. The
// TQHint found need not be the one that asked for the hint.
TQHint* TQHintWindow::FindHintStyle() const {
    QWidget* owner = parentWidget();
    if (!owner) {
        return nullptr;
    }
    for (QObject* child : owner->window()->children()) {
        if (auto* hint = qobject_cast<TQHint*>(child)) {
            return hint;
        }
    }
    return nullptr;
}

// Just the top-left of `rect` is used; the size comes from the text. The title gets the bare hint,
// without the site line.
void TQHintWindow::ActivateHint(const QRect& rect, const QString& hint) {
    const QString text = HintTextToShow(hint);
    setWindowTitle(hint);
    m_hintStyle = FindHintStyle();
    const THintStyle style = m_hintStyle ? m_hintStyle->Style() : THintStyle{};

    // The 15 added pixels hold the 5-pixel offset and leave slack for the second wrapping. A block
    // measured 100 by 48 gives a 115 by 63 box, where ComposeHintImage wraps at 105, so the
    // measured lines fit again.
    const QSize measured = MeasureHintText(style.Font.Font, text, style.MaxHintWidth - 22);
    const QRect bounds(rect.topLeft(), measured + QSize(15, 15));

    // The previous hint must not end up in the capture of this one.
    hide();
    setGeometry(bounds);
    m_hintImage = ComposeHintImage(CaptureScreen(bounds), bounds.size(), style, text);
    // Tool-tip windows stay above the others by their type; show() is enough.
    show();
    update();
}

QImage TQHintWindow::CaptureScreen(const QRect& rect) const {
    // A box whose corner lies on no screen falls back to the primary one.
    QScreen* screen = QGuiApplication::screenAt(rect.topLeft());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen) {
        // grabWindow counts from the screen's corner, while `rect` is global: on a screen starting
        // at x = 1920, a box at x = 2000 is grabbed from x = 80.
        const QPoint origin = screen->geometry().topLeft();
        const QPixmap grabbed = screen->grabWindow(0, rect.x() - origin.x(), rect.y() - origin.y(),
                                                   rect.width(), rect.height());
        if (!grabbed.isNull()) {
            QImage image(rect.size(), QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.drawPixmap(0, 0, grabbed);
            return image;
        }
    }

    // No screen capture here (offscreen, Wayland): the application's own window under
    // the box stands in for the screen, the main window first.
    std::vector<QWidget*> candidates;
    // The main window comes up again among the top-level widgets, which does no harm: the first
    // candidate that overlaps the box ends the search.
    if (parentWidget()) {
        candidates.push_back(parentWidget()->window());
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        candidates.push_back(top);
    }
    for (QWidget* top : candidates) {
        if (top == this || !top->isVisible() || top->windowType() == Qt::ToolTip) {
            continue;
        }
        const QRect area(top->mapToGlobal(QPoint(0, 0)), top->size());
        // Just the overlap is grabbed and put at its place in the box. For a window at (100, 100)
        // and a 100 by 50 box at (80, 120), the window's pixels from (0, 20) on land at (20, 0),
        // and the 20 columns to the left stay white.
        const QRect covered = area & rect;
        if (covered.isEmpty()) {
            continue;
        }
        QImage image(rect.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.drawPixmap(covered.topLeft() - rect.topLeft(),
                           top->grab(QRect(covered.topLeft() - area.topLeft(), covered.size())));
        return image;
    }
    // A null image makes ComposeHintImage mask a plain white ground.
    return QImage();
}

void TQHintWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, m_hintImage);
}

// --- TQHint ---

TQHint::TQHint(QObject* parent) : QObject(parent) {
    m_showTimer.setSingleShot(true);
    m_showTimer.setTimerType(Qt::PreciseTimer);
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_showTimer, &QTimer::timeout, this, &TQHint::ShowPendingHint);
    connect(&m_hideTimer, &QTimer::timeout, this, &TQHint::CancelHint);

    // The former TQHint stops receiving moves and clicks through InCharge, so a hint it has
    // pending or showing must end now.
    if (!Instances().empty()) {
        Instances().back()->CancelHint();
    }
    Instances().push_back(this);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

TQHint::~TQHint() {
    auto& instances = Instances();
    // Removal works at any position, since TQHints may die in any order.
    instances.erase(std::remove(instances.begin(), instances.end(), this), instances.end());
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
    // The window belongs to parent(), not to this object. If the parent has already deleted it,
    // the QPointer is null and nothing happens here.
    delete m_window.data();
}

TColor TQHint::ColorByIndex(int index) const {
    switch (index) {
        case 1:
            return m_style.ColorBorder;
        case 2:
            return m_style.ColorMask;
        case 3:
            return m_style.ColorFont;
        default:
            return clBlack;
    }
}

// A new colour shows from the next ActivateHint on; a box already composed keeps its image.
// Unknown indexes are ignored here and read as black in ColorByIndex.
void TQHint::setColorByIndex(int index, TColor color) {
    switch (index) {
        case 1:
            m_style.ColorBorder = color;
            break;
        case 2:
            m_style.ColorMask = color;
            break;
        case 3:
            m_style.ColorFont = color;
            break;
        default:
            break;
    }
}

void TQHint::HandleShowHint(QString& hintStr, bool& canShow, THintInfo& hintInfo) {
    if (m_onShowHint) {
        m_onShowHint(hintStr, canShow, hintInfo);
    }
}

// A parent that is not a widget yields a parentless window, which finds no style and uses the
// defaults.
TQHintWindow* TQHint::HintWindow() {
    if (!m_window) {
        m_window = new TQHintWindow(qobject_cast<QWidget*>(parent()));
    }
    return m_window;
}

bool TQHint::HintShowing() const {
    return m_window && m_window->isVisible();
}

// With the control forgotten, the next move over it counts as a new one. After the hide timer has
// run out, moving the pointer therefore brings the hint back after the full pause.
void TQHint::CancelHint() {
    m_showTimer.stop();
    m_hideTimer.stop();
    if (m_window) {
        m_window->hide();
    }
    m_hintControl = nullptr;
    m_hintActive = false;
}

bool TQHint::InCharge() const {
    return !Instances().empty() && Instances().back() == this;
}

bool TQHint::eventFilter(QObject* watched, QEvent* event) {
    if (!InCharge()) {
        return false;
    }
    switch (event->type()) {
        case QEvent::ToolTip:
            // Qt's own tooltip never shows while the skin's hints are in charge.
            return true;
        case QEvent::MouseMove:
            if (watched->isWidgetType()) {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                // Moves with a button held are drags and start no hint.
                if (mouse->buttons() == Qt::NoButton) {
                    HintMouseMove(static_cast<QWidget*>(watched),
                                  mouse->globalPosition().toPoint());
                }
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::ApplicationDeactivate:
            CancelHint();
            break;
        case QEvent::Leave:
            // The pointer left one of the application's windows.
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() &&
                watched != m_window) {
                CancelHint();
            }
            break;
        default:
            break;
    }
    return false;
}

void TQHint::HintMouseMove(QWidget* receiver, QPoint globalPos) {
    QWidget* top = receiver->window();
    // Moves over the hint box itself leave the current hint as it is.
    if (top == m_window) {
        return;
    }
    m_lastCursorPos = globalPos;
    // A move Qt hands on to the parents arrives here again; the widget under the
    // pointer is the same every time, so each repetition is a no-op.
    const QPoint local = top->mapFromGlobal(globalPos);
    QWidget* under = nullptr;
    if (top->rect().contains(local)) {
        under = top->childAt(local);
        // childAt gives null over bare window ground, where the window's own tooltip applies.
        if (!under) {
            under = top;
        }
    }
    QWidget* control = under ? HintControlOf(under) : nullptr;
    if (!control) {
        CancelHint();
        return;
    }
    if (control != m_hintControl || !m_hintCursorRect.contains(globalPos)) {
        // CancelHint clears m_hintActive, so it is saved around the call: going from a showing
        // hint to another control waits 25 ms by default, otherwise 500.
        const bool wasActive = m_hintActive;
        CancelHint();
        m_hintActive = wasActive;
        m_hintControl = control;
        // Provisional area; ShowPendingHint replaces it with the one the handler settles on.
        m_hintCursorRect = QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
        m_showTimer.start(wasActive ? m_hintShortPause : m_hintPause);
    }
}

void TQHint::ShowPendingHint() {
    QWidget* control = m_hintControl;
    // The control may have been deleted or hidden during the pause.
    if (!control || !control->isVisible()) {
        CancelHint();
        return;
    }
    THintInfo info;
    info.HintControl = control;
    info.CursorPos = control->mapFromGlobal(m_lastCursorPos);
    info.CursorRect = control->rect();
    info.HintPos = m_lastCursorPos + QPoint(0, kCursorHeightMargin);
    info.HideTimeout = m_hintHidePause;
    QString text = control->toolTip();
    bool canShow = true;

    // The handler may delete this TQHint, after which no member may be touched.
    QPointer<TQHint> alive(this);
    HandleShowHint(text, canShow, info);
    if (!alive) {
        return;
    }
    // m_hintControl is tested again because the handler may have deleted the control or called
    // CancelHint; the raw `control` must not be used from here on.
    if (!canShow || text.isEmpty() || !m_hintControl) {
        // Vetoed: nothing shows until the pointer moves to another control.
        m_hintActive = false;
        if (m_window) {
            m_window->hide();
        }
        return;
    }
    m_hintCursorRect =
        QRect(m_hintControl->mapToGlobal(info.CursorRect.topLeft()), info.CursorRect.size());
    HintWindow()->ActivateHint(QRect(info.HintPos, QSize()), text);
    m_hintActive = true;
    // A timeout of zero or less starts no timer, and the hint stays until an event cancels it.
    if (info.HideTimeout > 0) {
        m_hideTimer.start(info.HideTimeout);
    }
}
