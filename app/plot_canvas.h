// A plot view on screen: holds a plot::View and draws it in paintEvent. Its accessible
// description is the view's summary in words, for a screen reader.
#pragma once

#include <QWidget>

#include "plot_figure.h"
#include "plot_layout.h"

class TPlotCanvas : public QWidget {
    Q_OBJECT

  public:
    TPlotCanvas(QWidget* parent, const QString& accessibleName);

    void SetView(plot::View view);
    const plot::View& View() const { return view_; }
    // The series named `name` in any of the view's figures, or null.
    const plot::Series* Series(const QString& name) const;
    // The layout as paintEvent draws it at the widget's size.
    plot::ViewLayout Layout() const;
    plot::Fonts Fonts() const;

    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    plot::View view_;
};
