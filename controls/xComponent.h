// Picture controls of the skin: a plain picture (TImage), the caption strip that
// builds its own fade, caption and border picture (TXImage), and the picture button
// that swaps among normal, hover and pressed pictures (TXImageButton).
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "SkinGraphics.h"

// Shows one picture, unscaled: at the top-left corner, or centred when Center is set.
// Mouse events are reported as signals before derived controls react to them, so
// that a handler sees the control as it was when the event arrived.
class TImage : public QWidget {
    Q_OBJECT

  public:
    explicit TImage(QWidget* parent);
    ~TImage() override;

    const QPixmap& Picture() const { return m_picture; }
    // Copies the picture and repaints; with AutoSize on, a non-empty picture also
    // gives the control its size. Sizes are logical: a picture with a device pixel
    // ratio of 2 (SkinPicture.h) covers half its pixel count.
    void setPicture(const QPixmap& picture);
    QSize PictureSize() const;

    bool Center() const { return m_center; }
    void setCenter(bool center);

    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool autoSize);

  signals:
    // Left button pressed and released inside the control. A double click's second
    // press ends in a click only where SecondPressClicks says so.
    void clicked();
    void doubleClicked();
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseMove(Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

    // Hooks for derived controls, run after the matching signal.
    virtual void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    virtual void MouseMove(Qt::KeyboardModifiers modifiers, QPoint pos);
    virtual void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    // Whether the second press of a double click, once released inside, is a click of
    // its own as well; by default the double click stands for it.
    virtual bool SecondPressClicks() const { return false; }

  private:
    QPixmap m_picture;
    bool m_center = false;
    bool m_autoSize = false;
    bool m_leftPressed = false;
};

// The caption and border values the caption strip and the picture button both carry,
// with their values at creation (the font maroon). Only the caption strip draws them.
class TCaptionProperties {
  public:
    int BorderWidth() const { return m_borderWidth; }
    void setBorderWidth(int width) { m_borderWidth = width; }
    int CaptionX() const { return m_captionX; }
    void setCaptionX(int x) { m_captionX = x; }
    int CaptionY() const { return m_captionY; }
    void setCaptionY(int y) { m_captionY = y; }
    int CaptionWidth() const { return m_captionWidth; }
    void setCaptionWidth(int width) { m_captionWidth = width; }
    const TFont& Font() const { return m_font; }
    void setFont(const TFont& font) { m_font = font; }
    const QString& Caption() const { return m_caption; }
    void setCaption(const QString& caption) { m_caption = caption; }

  protected:
    int m_borderWidth = 1;
    int m_captionX = 8;
    int m_captionY = 3;
    int m_captionWidth = 20;
    TFont m_font{QFont(), clMaroon};
    QString m_caption;
};

// The caption strip: a white ground with a colour fade band over part of it, an
// optional word-wrapped caption and a border on each side. The picture is built
// only on RefreshPicture (or NotifyResize); property writers and size changes leave
// the displayed picture as it is.
class TXImage : public TImage, public TCaptionProperties {
    Q_OBJECT

  public:
    // The value that switches a border side off.
    static constexpr TColor NoBorder = 1;

    explicit TXImage(QWidget* parent);
    ~TXImage() override;

    // Colour properties share one writer; indexes 1 top, 2 bottom, 3 left, 4 right
    // border, 6 fade start, 7 fade end (there is no 5). Other indexes are ignored.
    TColor ColorByIndex(int index) const;
    void setColorByIndex(int index, TColor color);

    TColor BorderTopColor() const { return m_borderTopColor; }
    void setBorderTopColor(TColor c) { setColorByIndex(1, c); }
    TColor BorderBottomColor() const { return m_borderBottomColor; }
    void setBorderBottomColor(TColor c) { setColorByIndex(2, c); }
    TColor BorderLeftColor() const { return m_borderLeftColor; }
    void setBorderLeftColor(TColor c) { setColorByIndex(3, c); }
    TColor BorderRightColor() const { return m_borderRightColor; }
    void setBorderRightColor(TColor c) { setColorByIndex(4, c); }
    TColor FadeStartColor() const { return m_fadeStartColor; }
    void setFadeStartColor(TColor c) { setColorByIndex(6, c); }
    TColor FadeEndColor() const { return m_fadeEndColor; }
    void setFadeEndColor(TColor c) { setColorByIndex(7, c); }

    // Length of the fade band in tenths of the width (height when not Horizontal).
    int FadeRange() const { return m_fadeRange; }
    void setFadeRange(int range) { m_fadeRange = range; }
    using QWidget::setFont;
    using TCaptionProperties::setFont;
    bool Horizontal() const { return m_horizontal; }
    void setHorizontal(bool horizontal) { m_horizontal = horizontal; }

    // A new picture of the control's current size (null when either side is 0).
    QImage BuildPicture() const;
    // Builds the picture and makes it the displayed one.
    void RefreshPicture();
    // Emits resized(), then RefreshPicture(). Nothing calls it on size changes.
    virtual void NotifyResize();

  signals:
    void mouseLeave();
    void resized();

  protected:
    void leaveEvent(QEvent* event) override;

  private:
    TColor m_borderTopColor = clBlack;
    TColor m_borderBottomColor = clBlack;
    TColor m_borderLeftColor = clBlack;
    TColor m_borderRightColor = clBlack;
    TColor m_fadeStartColor = ColorFromRGB(235, 235, 235);
    TColor m_fadeEndColor = clWhite;
    int m_fadeRange = 6;
    bool m_horizontal = true;
};

// The skin's button: shows the leave (normal), move (hover) or down (pressed)
// picture. Its label is part of the pictures; Caption, Font and the border values
// are stored only. Its size is the mask picture's size (MaskSize), which the owner
// applies.
//
// Keyboard: reachable with Tab; Space (on release) and Enter/Return click it; a
// focus frame shows while it has keyboard focus. Its accessible role is Button,
// named by accessibleName() or else by its tooltip.
class TXImageButton : public TImage, public TCaptionProperties {
    Q_OBJECT

  public:
    enum PictureIndex {
        piMouseLeave = 1,
        piMouseMove = 2,
        piMouseDown = 3,
        piMask = 4,
        piBackGround = 5,
    };

    explicit TXImageButton(QWidget* parent);
    ~TXImageButton() override;

    // Picture properties share one writer that copies into the field the index
    // selects (1 to 5); the displayed picture is not refreshed by it.
    const QPixmap& PictureByIndex(int index) const;
    void setPictureByIndex(int index, const QPixmap& picture);
    // Gives the picture of `index` as an image file (or resource), read only when the
    // picture is first asked for: most buttons' hover and pressed pictures are never
    // needed while a window starts. A file that cannot be read gives a null picture.
    // On a scaled screen the file's "@2x" companion is read where there is one.
    void setPictureFileByIndex(int index, const QString& fileName);

    const QPixmap& PictureMouseLeave() const { return PictureByIndex(piMouseLeave); }
    void setPictureMouseLeave(const QPixmap& p) { setPictureByIndex(piMouseLeave, p); }
    const QPixmap& PictureMouseMove() const { return PictureByIndex(piMouseMove); }
    void setPictureMouseMove(const QPixmap& p) { setPictureByIndex(piMouseMove, p); }
    const QPixmap& PictureMouseDown() const { return PictureByIndex(piMouseDown); }
    void setPictureMouseDown(const QPixmap& p) { setPictureByIndex(piMouseDown, p); }
    const QPixmap& PictureMask() const { return PictureByIndex(piMask); }
    void setPictureMask(const QPixmap& p) { setPictureByIndex(piMask, p); }
    const QPixmap& PictureBackGround() const { return PictureByIndex(piBackGround); }
    void setPictureBackGround(const QPixmap& p) { setPictureByIndex(piBackGround, p); }

    // The button's size: the logical size of PictureMask (a mask given as a file is
    // not decoded for it).
    QSize MaskSize() const;

    TColor BorderColor() const { return m_borderColor; }
    void setBorderColor(TColor c) { m_borderColor = c; }
    using QWidget::setFont;
    using TCaptionProperties::setFont;

    // Whether the pointer is regarded as outside (true at creation).
    bool MouseOutside() const { return m_mouseOutside; }

    // Shows the normal picture; MouseOutside is left as it is.
    void ShowLeavePicture();

    // Clicks the button as the keyboard and assistive tools do.
    void click();

  signals:
    void mouseLeave();

  protected:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos) override;
    void MouseMove(Qt::KeyboardModifiers modifiers, QPoint pos) override;
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos) override;
    // Two quick presses on a button are two clicks: pressing Next twice goes two steps.
    bool SecondPressClicks() const override { return true; }
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // The picture the pointer state calls for when no key holds the button down.
    void ShowRestingPicture();

    TColor m_borderColor = clBlack;
    // One picture property: the picture, or the file it is still to be read from.
    struct PictureSlot {
        QPixmap picture;
        QString pendingFile;
    };
    // Indexed by PictureIndex - 1; reading a pending file is no change of the value.
    mutable PictureSlot m_pictures[5];
    bool m_mouseOutside = true;
    bool m_spaceDown = false;
    bool m_keyboardFocus = false;
};
