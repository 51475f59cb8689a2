#ifndef KELMOAPPLICATION_H
#define KELMOAPPLICATION_H

#include <QApplication>
#include <QString>

// The program's application object. It keeps count of the user's input events (mouse, key, wheel, shortcut)
// while Qt delivers them to a widget or to the action a shortcut triggers, so a test can tell that a wait which
// lets events flow was begun inside such a delivery: a close inside it deletes the widget under Qt's own code.
class KelmoApplication : public QApplication
{
    Q_OBJECT

public:
    KelmoApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // On the GUI thread: how many input events are being delivered now (nested deliveries count each).
    static int inputEventsInDelivery();
    // The outermost of them, for a message: its type and receiver; empty when none is.
    static QString inputEventInDelivery();

    static bool isInputEvent(const QObject* receiver, const QEvent* event);
};

#endif // KELMOAPPLICATION_H
