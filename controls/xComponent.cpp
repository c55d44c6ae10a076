#include "xComponent.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "KeyboardFocus.h"
#include "SkinPicture.h"
#include "SkinText.h"

// --- TImage ---

TImage::TImage(QWidget* parent) : QWidget(parent) {
    // Picture buttons change their look on plain moves, not only while dragging.
    setMouseTracking(true);
}

TImage::~TImage() = default;

QSize TImage::PictureSize() const {
    return m_picture.deviceIndependentSize().toSize();
}

void TImage::setPicture(const QPixmap& picture) {
    m_picture = picture;
    if (m_autoSize && !m_picture.isNull()) {
        resize(PictureSize());
    }
    update();
}

void TImage::setCenter(bool center) {
    if (m_center != center) {
        m_center = center;
        update();
    }
}

void TImage::setAutoSize(bool autoSize) {
    m_autoSize = autoSize;
    if (m_autoSize && !m_picture.isNull()) {
        resize(PictureSize());
    }
}

void TImage::paintEvent(QPaintEvent*) {
    if (m_picture.isNull()) {
        return;
    }
    QPainter painter(this);
    // A picture denser than the screen (the large one on a screen scaled to 150 %) is
    // drawn smaller; without smoothing, every other pixel column of a label would be
    // dropped. A picture drawn larger keeps its hard edges.
    if (m_picture.devicePixelRatio() > devicePixelRatioF()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    QPoint at(0, 0);
    if (m_center) {
        // Integer halves toward zero, so a picture larger than the control is cut
        // evenly on both sides.
        const QSize size = PictureSize();
        at = QPoint((width() - size.width()) / 2, (height() - size.height()) / 2);
    }
    painter.drawPixmap(at, m_picture);
}

void TImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_leftPressed = true;
    }
    event->accept();
    const QPoint pos = event->position().toPoint();
    QPointer<TImage> alive(this);
    emit mouseDown(event->button(), event->modifiers(), pos);
    if (alive) {
        MouseDown(event->button(), event->modifiers(), pos);
    }
}

void TImage::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const QPoint pos = event->position().toPoint();
    QPointer<TImage> alive(this);
    emit mouseMove(event->modifiers(), pos);
    if (alive) {
        MouseMove(event->modifiers(), pos);
    }
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const QPoint pos = event->position().toPoint();
    const bool click = event->button() == Qt::LeftButton && m_leftPressed && rect().contains(pos);
    if (event->button() == Qt::LeftButton) {
        m_leftPressed = false;
    }
    // The click comes before the release is handed on: a button's handler runs while
    // its pressed picture is still shown. A handler may delete the control.
    QPointer<TImage> alive(this);
    if (click) {
        emit clicked();
    }
    if (alive) {
        emit mouseUp(event->button(), event->modifiers(), pos);
    }
    if (alive) {
        MouseUp(event->button(), event->modifiers(), pos);
    }
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
    // Widgets get the double click in place of the second press. Unless the control
    // takes that press as one of its own, the double click stands for it.
    event->accept();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (!SecondPressClicks()) {
        m_leftPressed = false;
        emit doubleClicked();
        return;
    }
    QPointer<TImage> alive(this);
    if (!m_leftPressed) {
        mousePressEvent(event);
    }
    if (alive) {
        emit doubleClicked();
    }
}

void TImage::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {}
void TImage::MouseMove(Qt::KeyboardModifiers, QPoint) {}
void TImage::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {}

// --- TXImage ---

namespace {

// The integer nearest to x, halves to even (the default rounding mode).
int Nearest(double x) {
    return static_cast<int>(std::nearbyint(x));
}

QRgb ToRgb(TColor c) {
    return qRgb(ColorRed(c), ColorGreen(c), ColorBlue(c));
}

// Outline of the rectangle covering columns x1..x2-1 and rows y1..y2-1, clipped to
// the image; an empty rectangle draws nothing.
void DrawOutline(QImage& image, int x1, int y1, int x2, int y2, QRgb color) {
    if (x2 <= x1 || y2 <= y1) {
        return;
    }
    const auto put = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < image.width() && y < image.height()) {
            image.setPixel(x, y, color);
        }
    };
    for (int x = x1; x < x2; ++x) {
        put(x, y1);
        put(x, y2 - 1);
    }
    for (int y = y1; y < y2; ++y) {
        put(x1, y);
        put(x2 - 1, y);
    }
}

}  // namespace

TXImage::TXImage(QWidget* parent) : TImage(parent) {}

TXImage::~TXImage() = default;

TColor TXImage::ColorByIndex(int index) const {
    switch (index) {
        case 1:
            return m_borderTopColor;
        case 2:
            return m_borderBottomColor;
        case 3:
            return m_borderLeftColor;
        case 4:
            return m_borderRightColor;
        case 6:
            return m_fadeStartColor;
        case 7:
            return m_fadeEndColor;
        default:
            return clBlack;
    }
}

void TXImage::setColorByIndex(int index, TColor color) {
    switch (index) {
        case 1:
            m_borderTopColor = color;
            break;
        case 2:
            m_borderBottomColor = color;
            break;
        case 3:
            m_borderLeftColor = color;
            break;
        case 4:
            m_borderRightColor = color;
            break;
        case 6:
            m_fadeStartColor = color;
            break;
        case 7:
            m_fadeEndColor = color;
            break;
        default:
            break;
    }
}

QImage TXImage::BuildPicture() const {
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0) {
        return QImage();
    }

    // The fade strip: position 0 always holds the start colour, and the strip runs
    // towards the end colour without reaching it.
    const bool ascending = m_fadeStartColor < m_fadeEndColor;
    const TColor low = std::min(m_fadeStartColor, m_fadeEndColor);
    const TColor high = std::max(m_fadeStartColor, m_fadeEndColor);
    const int dr = ColorRed(high) - ColorRed(low);
    const int dg = ColorGreen(high) - ColorGreen(low);
    const int db = ColorBlue(high) - ColorBlue(low);
    int n = std::max({std::abs(dr), std::abs(dg), std::abs(db)});
    if (n == 0) {
        n = 1;
    }
    std::vector<QRgb> strip(static_cast<size_t>(n));
    for (int i = 0; i <= n; ++i) {
        const int pos = ascending ? i : n - i;
        if (pos >= n) {
            continue;
        }
        strip[static_cast<size_t>(pos)] =
            qRgb(ColorRed(low) + Nearest(static_cast<double>(i) * dr / n),
                 ColorGreen(low) + Nearest(static_cast<double>(i) * dg / n),
                 ColorBlue(low) + Nearest(static_cast<double>(i) * db / n));
    }

    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);

    // The band: single-precision range, the product taken exactly.
    const double f = static_cast<double>(static_cast<float>(m_fadeRange) / 10.0f);
    int left = 0;
    int top = 0;
    int right = w;
    int bottom = h;
    if (m_horizontal) {
        if (ascending) {
            right = Nearest(f * w);
        } else {
            left = Nearest((1.0 - f) * w);
        }
    } else {
        if (ascending) {
            bottom = Nearest(f * h);
        } else {
            top = Nearest((1.0 - f) * h);
        }
    }
    // Nearest-pixel stretch: each target pixel takes the strip pixel under its centre.
    const int along = m_horizontal ? right - left : bottom - top;
    if (along > 0) {
        const int from = m_horizontal ? left : top;
        const int limit = m_horizontal ? w : h;
        for (int t = std::max(from, 0); t < std::min(from + along, limit); ++t) {
            const qint64 index = (2 * static_cast<qint64>(t - from) + 1) * n / (2 * qint64{along});
            const QRgb color = strip[static_cast<size_t>(index)];
            if (m_horizontal) {
                for (int y = 0; y < h; ++y) {
                    image.setPixel(t, y, color);
                }
            } else {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(t));
                std::fill(line, line + w, color);
            }
        }
    }

    if (!m_caption.isEmpty()) {
        QPainter painter(&image);
        painter.setFont(m_font.Font);
        painter.setPen(ToQColor(m_font.Color));
        DrawWrappedText(painter, QPoint(m_captionX, m_captionY), m_captionWidth, m_caption);
    }

    const auto thickness = [this](TColor c) { return c == NoBorder ? 0 : m_borderWidth; };
    const int tt = thickness(m_borderTopColor);
    const int tb = thickness(m_borderBottomColor);
    const int tl = thickness(m_borderLeftColor);
    const int tr = thickness(m_borderRightColor);
    DrawOutline(image, 0, 0, w, tt, ToRgb(m_borderTopColor));
    DrawOutline(image, tl, h - tb, w - tr, h, ToRgb(m_borderBottomColor));
    DrawOutline(image, 0, 0, tl, h, ToRgb(m_borderLeftColor));
    DrawOutline(image, w - tr, tt, w, h, ToRgb(m_borderRightColor));
    return image;
}

void TXImage::RefreshPicture() {
    setPicture(QPixmap::fromImage(BuildPicture()));
}

void TXImage::NotifyResize() {
    QPointer<TXImage> alive(this);
    emit resized();
    if (alive) {
        RefreshPicture();
    }
}

void TXImage::leaveEvent(QEvent* event) {
    TImage::leaveEvent(event);
    emit mouseLeave();
}

// --- TXImageButton ---

namespace {

// Presents a picture button to assistive tools as a push button. Its name is the
// one the window gives it, or else its tooltip, since the label is only in pixels.
class TXImageButtonAccessible : public QAccessibleWidget {
  public:
    explicit TXImageButtonAccessible(TXImageButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QWidget* w = widget();
            if (!w->accessibleName().isEmpty()) {
                return w->accessibleName();
            }
            return w->toolTip();
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override {
        if (actionName == pressAction()) {
            static_cast<TXImageButton*>(widget())->click();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }
};

QAccessibleInterface* ButtonAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TXImageButton") && object && object->isWidgetType()) {
        return new TXImageButtonAccessible(static_cast<TXImageButton*>(object));
    }
    return nullptr;
}

}  // namespace

TXImageButton::TXImageButton(QWidget* parent) : TImage(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(ButtonAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::StrongFocus);
}

TXImageButton::~TXImageButton() = default;

const QPixmap& TXImageButton::PictureByIndex(int index) const {
    // Any other index reads the background, as the writer's fields are laid out.
    PictureSlot& slot =
        m_pictures[index >= piMouseLeave && index <= piMask ? index - 1 : piBackGround - 1];
    if (!slot.pendingFile.isEmpty()) {
        slot.picture = LoadSkinPicture(slot.pendingFile);
        slot.pendingFile.clear();
    }
    return slot.picture;
}

void TXImageButton::setPictureByIndex(int index, const QPixmap& picture) {
    if (index < piMouseLeave || index > piBackGround) {
        return;
    }
    m_pictures[index - 1] = {picture, QString()};
}

void TXImageButton::setPictureFileByIndex(int index, const QString& fileName) {
    if (index < piMouseLeave || index > piBackGround) {
        return;
    }
    m_pictures[index - 1] = {QPixmap(), fileName};
}

QSize TXImageButton::MaskSize() const {
    const PictureSlot& mask = m_pictures[piMask - 1];
    if (mask.pendingFile.isEmpty()) {
        return mask.picture.deviceIndependentSize().toSize();
    }
    // The header of the file as named (the small picture) gives the size; a file that
    // cannot be read has none.
    QImageReader reader;
    OpenSkinPicture(reader, mask.pendingFile);
    const QSize size = reader.size();
    return size.isValid() ? size : PictureMask().deviceIndependentSize().toSize();
}

void TXImageButton::ShowLeavePicture() {
    setPicture(PictureMouseLeave());
}

void TXImageButton::click() {
    emit clicked();
}

void TXImageButton::MouseMove(Qt::KeyboardModifiers, QPoint) {
    if (m_mouseOutside) {
        setPicture(PictureMouseMove());
        m_mouseOutside = false;
    }
}

void TXImageButton::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {
    setPicture(PictureMouseDown());
}

void TXImageButton::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {
    setPicture(PictureMouseMove());
}

void TXImageButton::leaveEvent(QEvent* event) {
    TImage::leaveEvent(event);
    QPointer<TXImageButton> alive(this);
    emit mouseLeave();
    if (alive && !m_mouseOutside) {
        setPicture(PictureMouseLeave());
        m_mouseOutside = true;
    }
}

void TXImageButton::ShowRestingPicture() {
    setPicture(m_mouseOutside ? PictureMouseLeave() : PictureMouseMove());
}

void TXImageButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
            if (!event->isAutoRepeat()) {
                m_spaceDown = true;
                setPicture(PictureMouseDown());
            }
            event->accept();
            return;
        case Qt::Key_Enter:
        case Qt::Key_Return:
            if (!event->isAutoRepeat()) {
                click();
            }
            event->accept();
            return;
        default:
            TImage::keyPressEvent(event);
    }
}

void TXImageButton::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && m_spaceDown) {
        m_spaceDown = false;
        event->accept();
        QPointer<TXImageButton> alive(this);
        click();
        if (alive) {
            ShowRestingPicture();
        }
        return;
    }
    TImage::keyReleaseEvent(event);
}

void TXImageButton::focusInEvent(QFocusEvent* event) {
    m_keyboardFocus = ShowsKeyboardFocus(true, event->reason(), m_keyboardFocus);
    TImage::focusInEvent(event);
    update();
}

void TXImageButton::focusOutEvent(QFocusEvent* event) {
    if (m_spaceDown) {
        // Focus went elsewhere while Space held the button: no click, as with Qt's
        // own buttons.
        m_spaceDown = false;
        ShowRestingPicture();
    }
    m_keyboardFocus = ShowsKeyboardFocus(false, event->reason(), m_keyboardFocus);
    TImage::focusOutEvent(event);
    update();
}

void TXImageButton::paintEvent(QPaintEvent* event) {
    TImage::paintEvent(event);
    if (m_keyboardFocus && hasFocus()) {
        QPainter painter(this);
        DrawFocusFrame(painter, rect(), palette());
    }
}
