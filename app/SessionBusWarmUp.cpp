#include "app/SessionBusWarmUp.h"

#include <QDBusConnection>

#include "app/ThreadPlacement.h"

// At the usual priority: Qt's bus thread, started from here, keeps it for the process.
TSessionBusWarmUp::TSessionBusWarmUp() : FThread([] { QDBusConnection::sessionBus(); }) {
  MoveOffCallingCpu(FThread);
}
