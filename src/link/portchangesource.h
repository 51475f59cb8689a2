#ifndef PORTCHANGESOURCE_H
#define PORTCHANGESOURCE_H

#include <QObject>

// Tells the port watcher that serial devices may have come or gone; the watcher finds out which by a rescan.
class PortChangeSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Begins watching. Runs in the thread the source lives in, which is where its signal comes from.
    virtual void start() = 0;

    // udev's events where udev runs, else a poll.
    static PortChangeSource* forSystem();

signals:
    void changed();
};

#endif // PORTCHANGESOURCE_H
