#include "corvane_resources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE declares the registration function of corvane.qrc; it has to be expanded
// outside every namespace.
static void RegisterCorvaneQrc() {
    Q_INIT_RESOURCE(corvane);
}

void CorvaneInitResources() {
    RegisterCorvaneQrc();
}
