#include "guardedwait.h"
#include "kelmoapplication.h"
#include "testsupport.h"

#include <QThread>

namespace {

void failWaitUnderInputEvent()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread() || KelmoApplication::inputEventsInDelivery() == 0)
        return;
    // Fatal, so it also ends a child process that runs the program, whose exit status its test checks.
    qFatal("A guarded wait started under an input event (%s): a close inside the wait deletes the widget that Qt "
           "is still delivering to. Hand the work to a queued call.",
           qPrintable(KelmoApplication::inputEventInDelivery()));
}

} // namespace

namespace testsupport {

void checkWaitsOutsideInputEvents()
{
    GuardedWait::setStartHook(&failWaitUnderInputEvent);
}

} // namespace testsupport
