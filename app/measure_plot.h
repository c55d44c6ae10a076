// The measurement window's plot, with Qt Charts: magnitude in dB over a logarithmic
// frequency axis from 20 Hz to 20 kHz with a grid every 6 dB and at 1-2-5 steps of each
// decade, the phase (degrees) and the harmonic distortion (%) on axes of their own at the
// right when shown. Curves come whole from measure_view::Curves; each is one line series
// named as its legend entry, so that tests read the plotted points back by name.
#pragma once

#include <QChartView>
#include <QString>

#include <vector>

#include "measure_view.h"

class QLineSeries;
class QLogValueAxis;
class QValueAxis;

class TMeasurePlot : public QChartView {
    Q_OBJECT

  public:
    explicit TMeasurePlot(QWidget* parent);

    // Replaces every curve by `curves`.
    void SetCurves(const std::vector<measure_view::Curve>& curves);
    // The series named `name`, or null.
    QLineSeries* Series(const QString& name) const;

  private:
    QValueAxis* AxisFor(measure_view::Quantity quantity) const;

    QLogValueAxis* frequency_ = nullptr;
    QValueAxis* db_ = nullptr;
    QValueAxis* phase_ = nullptr;
    QValueAxis* percent_ = nullptr;
};
