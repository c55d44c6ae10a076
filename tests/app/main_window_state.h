// The main window's state lives beside it, once per process; each window test starts it
// from the values it has when the program starts.
#pragma once

#include <QDateTime>

#include "mainForm.h"

inline void ResetMainWindowState() {
    GeneratorRunning = false;
    WizardStep = 0;
    BreakInLevel = 0.0;
    BreakInHours = 0;
    BreakInStart = QDateTime();
    BreakInEnd = QDateTime();
    CloseAtEnd = false;
    ShutDownAtEnd = false;
}
