// A click area over a picture of tabs: an invisible label that reports a left click
// inside it, takes the focus from Tab and Shift+Tab (not from a click), and is chosen
// from the keyboard with Space, Enter or Return. While the keyboard has put the focus
// on it, it draws the focus frame over the picture beneath. Its accessible role is a
// page tab, named by accessibleName().
#pragma once

#include <QLabel>

class TTabLabel : public QLabel {
    Q_OBJECT

  public:
    explicit TTabLabel(QWidget* parent);

  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    bool m_keyboardFocus = false;
};
