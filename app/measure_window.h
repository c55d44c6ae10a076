// "Measure speakers": the measurement window. It plays the logarithmic sweep on the
// chosen output while the chosen input records, through measure::RunSession, the code
// kalvren measure runs; keeps the measurement as kalvren measure does
// (measure::KeepMeasurement); and shows its verdict lines and its curves, with earlier
// measurements from the history overlaid.
//
// Threads. A session, and the analysis again after a change of smoothing or overlays,
// run on one worker thread at a time; the worker reports back by queued calls, and the
// window applies every result in one place on its own thread. The history is read for
// the compare list on a thread of its own, as a large or locked one takes seconds, and
// handed back the same way. While a session runs the
// engine is the worker's: the window makes no engine call of its own. Stop sets a flag
// the session reads every few tens of milliseconds, which silences the output at once.
//
// Look. A frameless window in the skin's colours with its own caption strip (drag it to
// move the window, the skin's close button), resizable from its lower right corner.
// Every control has an accessible name and a place in the Tab order.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "measure_figures.h"
#include "measure_view.h"
#include "session.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSizeGrip;
class QTabWidget;
class TPlotCanvas;
class TXImageButton;

class TMeasureWindow : public QWidget {
    Q_OBJECT

  public:
    // `parent` owns it; it is a window of its own all the same.
    explicit TMeasureWindow(QWidget* parent);
    ~TMeasureWindow() override;

    // Lists the outputs, inputs and earlier measurements again (each time it is shown);
    // the earlier ones come later, from the history (earlierListed).
    void Refresh();
    // Selects the output or input named `name` in its chooser; false when not listed.
    bool SelectOutput(const QString& name);
    bool SelectInput(const QString& name);
    // The sweep's length, one of measure_view::LengthChoices.
    void SelectLength(double seconds);

    // Starts a measurement with the choices made (Measure's click).
    void StartMeasure();
    // Stops it: the sound ends at once and nothing is kept (Stop's click).
    void StopMeasure();
    bool Busy() const { return worker_.joinable() && !finished_; }

    // The directory of the measurement shown, empty before the first.
    QString CurrentDirectory() const { return currentDir_; }
    // The views' data: the measurement shown first (when there is one), then each overlay.
    const std::vector<measure_figures::Measured>& Shown() const { return shown_; }
    // The canvas of the tab shown.
    TPlotCanvas* CurrentPlot() const;
    // The picture "Export picture…" writes of the view shown: `scale` device pixels a
    // logical one, with its title and legend.
    QImage Picture(qreal scale) const;

    QComboBox* Output = nullptr;
    QComboBox* Input = nullptr;
    QComboBox* Level = nullptr;
    QComboBox* Length = nullptr;
    QPushButton* Measure = nullptr;
    QPushButton* Stop = nullptr;
    QProgressBar* Progress = nullptr;
    QLabel* Status = nullptr;
    QLabel* Verdict = nullptr;
    // The views, one quantity each, in the order of their tabs.
    QTabWidget* Views = nullptr;
    TPlotCanvas* ResponsePlot = nullptr;
    TPlotCanvas* PhasePlot = nullptr;
    TPlotCanvas* ImpulsePlot = nullptr;
    TPlotCanvas* DistortionPlot = nullptr;
    TPlotCanvas* DecayPlot = nullptr;
    QComboBox* Smoothing = nullptr;
    QComboBox* PhaseMode = nullptr;       // phase or group delay
    QComboBox* DistortionUnit = nullptr;  // dB or %
    QComboBox* DecaySpeaker = nullptr;    // left or right
    QListWidget* Earlier = nullptr;
    QPushButton* ExportPicture = nullptr;
    QPushButton* ExportFiles = nullptr;
    TXImageButton* CloseButton = nullptr;

  signals:
    // A measurement has been shown (or has ended without one): the status line says which.
    void measurementFinished(bool kept);
    // A sweep starts or has ended: meanwhile the engine is the worker's, and whatever
    // else could start a signal (the main window's panels) must wait.
    void measuring(bool busy);
    // The compare list has been filled from the history.
    void earlierListed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // What a worker hands back: the session's result, or the analyses again, with the
    // views' data made from them (the decay maps take a while).
    struct Done {
        measure::SessionResult result;
        std::vector<std::pair<QString, measure::SessionResult>> earlier;  // name, result
        std::vector<measure_figures::Measured> views;                     // what the views draw
        QString directory;
        QString keepError;      // the files could not be written
        QString historyNotice;  // the history could not record it
        bool measured = false;  // a new measurement, not an analysis again
    };
    void RunOnWorker(std::function<Done()> work);
    // Reads the history for the compare list; a read asked for while one runs follows it.
    void ListEarlier();
    void ShowEarlier(std::vector<measure_view::Earlier> earlier);
    void Apply(Done done);
    void Reanalyse();
    void RedrawViews();
    void SetBusy(bool busy);
    void SaveImage();
    void SaveFiles();

    QRect CaptionRect() const;

    std::thread worker_;
    // Joined when it has handed its list back, or by the destructor.
    std::thread earlierReader_;
    bool readingEarlier_ = false;
    bool earlierDue_ = false;
    std::atomic<bool> stop_{false};
    bool finished_ = true;
    bool reanalyseDue_ = false;
    QString currentDir_;
    QString currentOutput_;  // the output it played on, as the chooser named it
    QString currentDate_;    // when it was made, in the locale's short format
    QStringList verdictLines_;
    std::vector<measure_figures::Measured> shown_;
    QSizeGrip* grip_ = nullptr;
    bool dragging_ = false;
    QPoint dragOffset_;
};
