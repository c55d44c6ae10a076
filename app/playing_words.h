// The texts of the now-playing line's neighbours, as plain functions of values: the
// break-in an output has had, the question before quitting during a run, the tray icon's
// tooltip and the tray menu's entries.
#pragma once

#include <QString>

#include <string>

#include "history.h"

namespace playing {

// The heard seconds the history holds for `output`; 0 when it holds none.
long long OutputTotalSeconds(const history::Contents& contents, const std::string& output);

// Steps 1 and 5: "These speakers have had 7 h 20 min of break-in so far; 20 to 40 hours are
// suggested", or that they have had none yet.
QString BreakInTotalText(long long heardSeconds);

// Asked when the window closes during a run with `leftMs` to go: "A break-in run is in
// progress, 2:31:10 left. Stop it and quit?"
QString QuitDuringRunText(qint64 leftMs);

// The tray icon's tooltip: the lost output's line alone while it is lost, else the saved
// output's notice and the history's, one a line; empty when there is nothing to tell.
QString TrayToolTip(bool outputLost, const QString& outputNotice, const QString& historyNotice);

// The tray menu's first entry as the window stands.
QString ShowHideText(bool windowShown);

}  // namespace playing
