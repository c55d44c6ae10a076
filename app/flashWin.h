// The splash window shown while the program starts: a frameless 352 x 69 window filled
// by the splash picture, centred on the screen.
#pragma once

#include <QPixmap>
#include <QWidget>

class TflashForm : public QWidget {
  public:
    explicit TflashForm(QWidget* parent = nullptr);

    const QPixmap& picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap picture_;
};
