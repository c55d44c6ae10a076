// The records module: measure and history, with the libraries they bring (FFTW,
// libsndfile, SQLite), which only these two commands load (module.h).
#include "commands.h"
#include "module.h"

KALVREN_MODULE_INTERFACE;

KALVREN_MODULE_ENTRY int kalvren_measure_run(const cli::MeasureRequest& request,
                                             cli::StopSignals& stop) {
    return cli::RunMeasure(request, stop);
}

KALVREN_MODULE_ENTRY int kalvren_history_run(const cli::HistoryRequest& request,
                                             cli::StopSignals&) {
    return cli::RunHistory(request);
}
