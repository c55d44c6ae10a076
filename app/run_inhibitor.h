// Keeps the machine from sleeping while a break-in run plays: logind's sleep inhibitor,
// asked for without waiting, so that a slow logind never holds the window up. As a child
// of the window it lets go of the lock when the window goes away in the middle of a run;
// hiding the window (to the tray) does not end the run and keeps the lock.
#pragma once

#include <QObject>

#include "logind.h"

class RunInhibitor : public QObject {
    Q_OBJECT

  public:
    explicit RunInhibitor(QObject* parent);

    // Asks for a lock for the run that starts now. A lock still held from an earlier run
    // is kept until the new one arrives, so the machine is never left free to sleep in
    // between.
    void Take();

    // The run ended: lets go of the lock. A lock that was asked for and arrives later
    // belongs to no run any more and is closed as it comes.
    void Release();

    // True while the lock of the current run is held.
    bool held() const { return lock_.held(); }

  private:
    logind::InhibitorLock lock_;
    // Counts the runs' starts and ends: a lock asked for under another count came too
    // late for its run.
    quint64 run_ = 0;
};
