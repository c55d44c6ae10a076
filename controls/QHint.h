// The skin's hints: TQHint takes over the application's tooltips and carries their
// look; TQHintWindow is the frameless box that shows the screen beneath it darkened
// by a colour mask, a one-pixel frame and the hint text under the site line.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "SkinGraphics.h"

// What the hint window needs to compose a hint.
struct THintStyle {
    TColor ColorBorder = clWhite;
    TColor ColorMask = ColorFromRGB(64, 64, 0);
    TColor ColorFont = clWhite;
    int MaxHintWidth = 200;
    TFont Font;  // its colour is not used; the text takes ColorFont
};

// About the hint about to show; a show-hint handler may change it.
struct THintInfo {
    QWidget* HintControl = nullptr;
    QPoint CursorPos;        // pointer, in the control's coordinates
    QRect CursorRect;        // moving inside it (control coordinates) keeps the hint
    QPoint HintPos;          // global top-left of the hint box
    int HideTimeout = 5000;  // ms until the hint hides
};

// Text to show for a hint: the site line, an empty line, then the hint; nothing for
// an empty hint.
QString HintTextToShow(const QString& hint);

// Size of the text block of `text` wrapped at `maxWidth` pixels with `font`
// (ampersands counted as ordinary characters). A word wider than maxWidth widens it.
QSize MeasureHintText(const QFont& font, const QString& text, int maxWidth);

// The hint box of `size`: inside the one-pixel frame of style.ColorBorder each pixel
// is capture AND NOT style.ColorMask; the text is drawn at (5, 5) in
// style.ColorFont, wrapping at width - 10, '&' underlining the next character.
// Parts of the box the capture does not cover count as white.
QImage ComposeHintImage(const QImage& capture, QSize size, const THintStyle& style,
                        const QString& text);

class TQHint;

class TQHintWindow : public QWidget {
    Q_OBJECT

  public:
    // `parent` is normally the main window; the hint stays a window of its own.
    explicit TQHintWindow(QWidget* parent);
    ~TQHintWindow() override;

    // The first TQHint that is a direct child of the main window (the parent's
    // top-level window), or null.
    TQHint* FindHintStyle() const;

    // Composes the hint for `hint` at rect's top-left and shows it without taking the
    // focus. Without a TQHint in the main window the default look is used.
    void ActivateHint(const QRect& rect, const QString& hint);

    TQHint* HintStyle() const { return m_hintStyle; }
    const QImage& HintImage() const { return m_hintImage; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage CaptureScreen(const QRect& rect) const;

    QPointer<TQHint> m_hintStyle;
    QImage m_hintImage;
};

// Installed on creation as the application's hint mechanism (an application event
// filter that replaces Qt's tooltips); the most recently created live TQHint is the
// one in charge, and destroying it gives the mechanism back to the one before, or
// to Qt's tooltips.
class TQHint : public QObject {
    Q_OBJECT

  public:
    using TShowHintEvent =
        std::function<void(QString& hintStr, bool& canShow, THintInfo& hintInfo)>;

    // `parent` is normally the main window: the hint window belongs to it.
    explicit TQHint(QObject* parent);
    ~TQHint() override;

    // Colour properties share one writer: 1 ColorBorder, 2 ColorMask, 3 ColorFont.
    TColor ColorByIndex(int index) const;
    void setColorByIndex(int index, TColor color);

    TColor ColorBorder() const { return m_style.ColorBorder; }
    void setColorBorder(TColor c) { setColorByIndex(1, c); }
    TColor ColorMask() const { return m_style.ColorMask; }
    void setColorMask(TColor c) { setColorByIndex(2, c); }
    TColor ColorFont() const { return m_style.ColorFont; }
    void setColorFont(TColor c) { setColorByIndex(3, c); }
    int MaxHintWidth() const { return m_style.MaxHintWidth; }
    void setMaxHintWidth(int width) { m_style.MaxHintWidth = width; }
    const TFont& Font() const { return m_style.Font; }
    void setFont(const TFont& font) { m_style.Font = font; }
    const THintStyle& Style() const { return m_style; }

    const TShowHintEvent& OnShowHint() const { return m_onShowHint; }
    void setOnShowHint(TShowHintEvent handler) { m_onShowHint = std::move(handler); }
    // Calls OnShowHint, when assigned, with the same references.
    void HandleShowHint(QString& hintStr, bool& canShow, THintInfo& hintInfo);

    // Hint timings in ms (application-wide while this TQHint is in charge).
    int HintPause() const { return m_hintPause; }
    void setHintPause(int ms) { m_hintPause = ms; }
    int HintShortPause() const { return m_hintShortPause; }
    void setHintShortPause(int ms) { m_hintShortPause = ms; }
    int HintHidePause() const { return m_hintHidePause; }
    void setHintHidePause(int ms) { m_hintHidePause = ms; }

    // The window hints show in (created on first use), and whether one is showing.
    TQHintWindow* HintWindow();
    bool HintShowing() const;
    // Hides a showing hint and forgets the pending one.
    void CancelHint();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool InCharge() const;
    void HintMouseMove(QWidget* receiver, QPoint globalPos);
    void ShowPendingHint();

    THintStyle m_style;
    TShowHintEvent m_onShowHint;
    int m_hintPause = 500;
    int m_hintShortPause = 25;
    int m_hintHidePause = 5000;

    QPointer<TQHintWindow> m_window;
    QPointer<QWidget> m_hintControl;
    QRect m_hintCursorRect;  // global
    QPoint m_lastCursorPos;  // global, of the last move without buttons
    bool m_hintActive = false;
    QTimer m_showTimer;
    QTimer m_hideTimer;
};
