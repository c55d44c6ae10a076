#include "run_inhibitor.h"

#include <utility>

RunInhibitor::RunInhibitor(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("wizardRunInhibitor"));
}

void RunInhibitor::Take() {
    const quint64 run = ++run_;
    // `this` is the answer's context: once it is gone the answer is dropped, and a lock
    // in it closed.
    logind::InhibitAsync(this, [this, run](logind::InhibitorLock lock) {
        if (run == run_)
            lock_ = std::move(lock);
    });
}

void RunInhibitor::Release() {
    ++run_;
    lock_.Release();
}
