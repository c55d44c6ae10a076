/*
 * Builds child widgets in one call each: the caller passes a parent, a name and its settings, and
 * gets back a widget that the parent owns. Each builder starts from Named, directly or through
 * Panel or Label, and then applies its settings, in an order that matters where a size comes from
 * text, font or picture. FitRadioRow works last, on buttons that already have their place, because
 * it measures their lefts and size hints against each other.
 */
#include "make_controls.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QRadioButton>

#include <algorithm>

#include "SkinPicture.h"
#include "xComponent.h"

namespace make_controls {

namespace {

// The platform style with less room between a radio button's circle and its caption.
class TightCaptionStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        // Only this spacing changes; other metrics go on to the base style, so the buttons
        // otherwise keep their look.
        if (metric == PM_RadioButtonLabelSpacing)
            return 2;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

QWidget* Panel(QWidget* parent, const char* name, const QRect& bounds) {
    QWidget* panel = Named<QWidget>(parent, name);
    panel->setGeometry(bounds);
    return panel;
}

QWidget* Line(QWidget* parent, const char* name, const QRect& bounds, const QColor& color) {
    QWidget* line = Panel(parent, name, bounds);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color);
    line->setPalette(palette);
    // A plain child widget does not paint its Window colour by itself; without this the strip
    // would not show.
    line->setAutoFillBackground(true);
    return line;
}

TImage* Image(QWidget* parent, const char* name, const QString& resource, const QRect& bounds,
              bool autoSize, bool visible) {
    TImage* image = Named<TImage>(parent, name);
    image->setGeometry(bounds);
    image->setAutoSize(autoSize);
    // An empty resource name leaves the holder without a picture.
    if (!resource.isEmpty())
        image->setPicture(LoadSkinPicture(resource));
    image->setVisible(visible);
    return image;
}

TXImageButton* Button(QWidget* parent, const char* name, const char* skin, bool center,
                      const QString& accessibleName, const QString& hint) {
    TXImageButton* button = Named<TXImageButton>(parent, name);
    const QString base = QStringLiteral(":/skin/") + QString::fromLatin1(skin);
    button->setPictureMouseLeave(LoadSkinPicture(base + QStringLiteral("_leave.png")));
    button->setPictureFileByIndex(TXImageButton::piMouseMove, base + QStringLiteral("_move.png"));
    button->setPictureFileByIndex(TXImageButton::piMouseDown, base + QStringLiteral("_down.png"));
    button->setPictureFileByIndex(TXImageButton::piMask, base + QStringLiteral("_mask.png"));
    button->setCenter(center);
    button->setAccessibleName(accessibleName);
    if (!hint.isEmpty())
        button->setToolTip(hint);
    // Comes after the mask's file is set, since the size is taken from it.
    button->resize(button->MaskSize());
    return button;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text, QPoint pos, int wrapWidth) {
    QLabel* label = Named<QLabel>(parent, name);
    label->setText(text);
    label->setTextFormat(Qt::PlainText);
    label->move(pos);
    if (wrapWidth > 0) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The height holds for the text, font and wrapping set so far; a caller that changes the
        // font must size the label again, as StepTitle does.
        label->resize(wrapWidth, label->heightForWidth(wrapWidth));
    } else {
        label->adjustSize();
    }
    return label;
}

QLabel* StepTitle(QWidget* page, const char* name, const QString& text, QPoint pos) {
    QLabel* title = Label(page, name, text, pos);
    QFont font = page->window()->font();
    font.setBold(true);
    font.setPixelSize(15);
    title->setFont(font);
    // Label sized the text in its former font, so the bold one is measured anew.
    title->adjustSize();
    return title;
}

QRadioButton* Radio(QWidget* parent, const char* name, const QString& caption, int left, int top,
                    int width, bool checked) {
    QRadioButton* radio = Named<QRadioButton>(parent, name);
    radio->setText(caption);
    radio->setChecked(checked);
    // With a width of 60 and a hint of 74 the button becomes 74 wide; with a width of 90 it stays
    // 90. The default width of 0 always gives the hint.
    radio->setGeometry(left, top, std::max(width, radio->sizeHint().width()), 16);
    return radio;
}

void FitRadioRow(QWidget* parent, std::initializer_list<QRadioButton*> row, int right) {
    constexpr int kGap = 3;
    constexpr int kSmallestPixelSize = 9;
    // Measures by size hint, not by present width. A button at 10 with a hint of 50 needs 10 + 50
    // + 3 = 63: a next button at 63 fits, one at 62 does not. An empty row counts as fitting.
    const auto fits = [&] {
        for (auto it = row.begin(); it != row.end(); ++it) {
            const int next = it + 1 != row.end() ? (*(it + 1))->x() : right;
            if ((*it)->x() + (*it)->sizeHint().width() + kGap > next)
                return false;
        }
        return true;
    };
    if (!fits()) {
        // Made after the buttons and owned by their parent, so it outlives them.
        auto* tight = new TightCaptionStyle(QApplication::style()->name());
        tight->setParent(parent);
        for (QRadioButton* radio : row)
            radio->setStyle(tight);
        // Some button failed the test, so the row has a first one; its font is the starting size
        // for all.
        QFont font = (*row.begin())->font();
        // Goes down one pixel at a time and measures again with the tighter style in place. It
        // ends at 9 even if the row is still too wide.
        while (!fits() && font.pixelSize() > kSmallestPixelSize) {
            font.setPixelSize(font.pixelSize() - 1);
            for (QRadioButton* radio : row)
                radio->setFont(font);
        }
    }
    // Done for rows that fitted at once too: Radio may have made a button wider than its hint,
    // which could reach over the next one.
    for (QRadioButton* radio : row)
        radio->resize(radio->sizeHint().width(), radio->height());
}

QGroupBox* Group(QWidget* parent, const char* name, const QString& caption, const QRect& bounds) {
    QGroupBox* group = Named<QGroupBox>(parent, name);
    group->setTitle(caption);
    group->setGeometry(bounds);
    return group;
}

QLineEdit* Edit(QWidget* parent, const char* name, const QString& text, const QRect& bounds) {
    QLineEdit* edit = Named<QLineEdit>(parent, name);
    edit->setText(text);
    edit->setGeometry(bounds);
    return edit;
}

}  // namespace make_controls
