#include "kelmoapplication.h"

#include <QEvent>
#include <QMetaEnum>
#include <QPointer>

namespace {
// Touched by notify on the GUI thread only: widgets live there, and so do the actions their shortcuts trigger.
int depth = 0;
// Kept cheap on the way in; the text is made only when a message asks for it.
QEvent::Type outerType = QEvent::None;
const char* outerClass = "";
QPointer<QObject> outerReceiver;
} // namespace

KelmoApplication::KelmoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KelmoApplication::isInputEvent(const QObject* receiver, const QEvent* event)
{
    switch (event->type()) {
    case QEvent::Shortcut: // to the action or shortcut object that a key combination triggers
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
        return receiver->isWidgetType();
    default:
        return false;
    }
}

bool KelmoApplication::notify(QObject* receiver, QEvent* event)
{
    if (!receiver || !event || !isInputEvent(receiver, event))
        return QApplication::notify(receiver, event);
    if (depth++ == 0) {
        outerType = event->type();
        outerClass = receiver->metaObject()->className();
        outerReceiver = receiver;
    }
    const bool accepted = QApplication::notify(receiver, event);
    --depth;
    return accepted;
}

int KelmoApplication::inputEventsInDelivery()
{
    return depth;
}

QString KelmoApplication::inputEventInDelivery()
{
    if (depth == 0)
        return QString();
    const char* name = QMetaEnum::fromType<QEvent::Type>().valueToKey(outerType);
    QString to = QString::fromLatin1(outerClass);
    if (outerReceiver && !outerReceiver->objectName().isEmpty())
        to += QStringLiteral(" \"%1\"").arg(outerReceiver->objectName());
    return QStringLiteral("%1 to %2").arg(name ? QString::fromLatin1(name) : QString::number(outerType), to);
}
