#ifndef POLLPORTSOURCE_H
#define POLLPORTSOURCE_H

#include "portchangesource.h"

#include <QStringList>
#include <QTimer>

// Where udev does not run: looks at the names of the system's tty devices on a timer and reports when they
// differ. Listing one folder costs far less than the full enumeration, which then runs only after a change.
class PollPortSource : public PortChangeSource
{
    Q_OBJECT

public:
    explicit PollPortSource(QObject* parent = nullptr, const QString& classDir = QStringLiteral("/sys/class/tty"),
                            int intervalMs = 1000);

    void start() override;

private:
    // False when the folder cannot be read: every tick then counts as a change.
    bool listNames(QStringList& names) const;
    void poll();

    QString classDir;
    int intervalMs;
    QStringList lastNames;
    QTimer timer{this};
};

#endif // POLLPORTSOURCE_H
