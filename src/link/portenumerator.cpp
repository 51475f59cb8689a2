#include "portenumerator.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSerialPortInfo>
#include <QThread>
#include <QTimer>

Q_LOGGING_CATEGORY(lcEnum, "kelmo.link.ports")

namespace {

class PortBackend : public QObject
{
    Q_OBJECT

public:
    static PortBackend* instance()
    {
        // Never destroyed: links may still hold enumerators while static objects go away.
        static PortBackend* backend = [] {
            auto* b = new PortBackend;
            if (QCoreApplication* app = QCoreApplication::instance())
                b->moveToThread(app->thread());
            return b;
        }();
        return backend;
    }

    QList<PortInfo> systemPorts() const
    {
        QList<PortInfo> out;
        const auto infos = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo& spi : infos) {
            PortInfo pi;
            pi.portName = spi.systemLocation();
            pi.friendName = spi.description();
            pi.vendorId = spi.hasVendorIdentifier() ? spi.vendorIdentifier() : 0;
            pi.productId = spi.hasProductIdentifier() ? spi.productIdentifier() : 0;
            out.append(pi);
        }
        return out;
    }

    QList<PortInfo> allPorts() const
    {
        QList<PortInfo> out = systemPorts();
        QMutexLocker lock(&mutex);
        out.append(virtualPorts.values());
        return out;
    }

    void addVirtual(const PortInfo& info)
    {
        {
            QMutexLocker lock(&mutex);
            virtualPorts.insert(info.portName, info);
        }
        emit discovered(info);
    }

    void removeVirtual(const QString& name)
    {
        PortInfo gone;
        {
            QMutexLocker lock(&mutex);
            if (!virtualPorts.contains(name))
                return;
            gone = virtualPorts.take(name);
        }
        emit removed(gone);
    }

    void startPolling()
    {
        // The timer belongs to the backend's (GUI) thread; start it there whoever asks first.
        QMetaObject::invokeMethod(this, [this] {
            if (timer.isActive())
                return;
            for (const PortInfo& pi : systemPorts())
                known.insert(pi.portName, pi);
            timer.start(1000);
        });
    }

signals:
    void discovered(const PortInfo& info);
    void removed(const PortInfo& info);

private:
    PortBackend()
    {
        connect(&timer, &QTimer::timeout, this, &PortBackend::poll);
    }

    void poll()
    {
        QMap<QString, PortInfo> now;
        for (const PortInfo& pi : systemPorts())
            now.insert(pi.portName, pi);
        // A removal carries the ids last seen: the device itself is gone.
        for (auto it = known.cbegin(); it != known.cend(); ++it) {
            if (!now.contains(it.key())) {
                qCDebug(lcEnum) << "removed" << it.key();
                emit removed(it.value());
            }
        }
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            if (!known.contains(it.key())) {
                qCDebug(lcEnum) << "discovered" << it.key();
                emit discovered(it.value());
            }
        }
        known = now;
    }

    mutable QMutex mutex;
    QMap<QString, PortInfo> virtualPorts;
    QMap<QString, PortInfo> known;
    // A child, so it follows the backend to the GUI thread even when the backend is first asked for elsewhere.
    QTimer timer{this};
};

} // namespace

PortEnumerator::PortEnumerator(QObject* parent)
    : QObject(parent)
{
}

PortEnumerator::~PortEnumerator() = default;

QList<PortInfo> PortEnumerator::getPorts()
{
    return PortBackend::instance()->allPorts();
}

void PortEnumerator::setUpNotifications()
{
    if (notifying)
        return;
    notifying = true;
    PortBackend* b = PortBackend::instance();
    connect(b, &PortBackend::discovered, this, &PortEnumerator::deviceDiscovered);
    connect(b, &PortBackend::removed, this, &PortEnumerator::deviceRemoved);
    b->startPolling();
}

void PortEnumerator::addVirtualPort(const PortInfo& info)
{
    PortBackend::instance()->addVirtual(info);
}

void PortEnumerator::removeVirtualPort(const QString& portName)
{
    PortBackend::instance()->removeVirtual(portName);
}

#include "portenumerator.moc"
