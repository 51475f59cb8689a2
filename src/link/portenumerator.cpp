#include "portenumerator.h"

#include "portchangesource.h"
#include "portwatcher.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSerialPortInfo>
#include <QThread>

Q_LOGGING_CATEGORY(lcPorts, "kelmo.link.ports")

namespace {

QList<PortInfo> scanSystemPorts()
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

std::function<QList<PortInfo>()> systemScan = scanSystemPorts;
std::function<PortChangeSource*()> systemSource = PortChangeSource::forSystem;

// Long enough for a slow enumeration on a loaded machine; only the first getPorts() of a process waits at all.
constexpr int FirstScanWaitMs = 10000;

class PortBackend : public QObject
{
    Q_OBJECT

public:
    static PortBackend* instance()
    {
        // Never destroyed: links may still hold enumerators while static objects go away.
        static PortBackend* backend = new PortBackend;
        return backend;
    }

    QList<PortInfo> allPorts() const
    {
        // A thread already stopped with the application will not scan any more.
        watcher->waitForFirstScan(thread->isFinished() ? 0 : FirstScanWaitMs);
        QList<PortInfo> out = watcher->ports();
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

signals:
    void discovered(const PortInfo& info);
    void removed(const PortInfo& info);

private:
    PortBackend()
    {
        thread = new QThread;
        thread->setObjectName(QStringLiteral("kelmo-ports"));
        watcher = new PortWatcher(systemScan, systemSource());
        watcher->moveToThread(thread);
        // Passed on in the watcher's thread; each enumerator receives them in its own.
        connect(watcher, &PortWatcher::discovered, this, &PortBackend::discovered, Qt::DirectConnection);
        connect(watcher, &PortWatcher::removed, this, &PortBackend::removed, Qt::DirectConnection);
        thread->start();
        QMetaObject::invokeMethod(watcher, &PortWatcher::start, Qt::QueuedConnection);
        // The thread ends with the application; the list keeps its last state for anyone still asking.
        qAddPostRoutine(stopWatching);
    }

    static void stopWatching()
    {
        QThread* t = instance()->thread;
        t->quit();
        t->wait();
    }

    QThread* thread = nullptr;
    PortWatcher* watcher = nullptr;
    mutable QMutex mutex;
    QMap<QString, PortInfo> virtualPorts;
};

} // namespace

PortEnumerator::PortEnumerator(QObject* parent) : QObject(parent) {}

PortEnumerator::~PortEnumerator()
{
    // Explicitly: QObject's own teardown can lose a connection's slot object while the watcher's thread emits.
    if (notifying)
        disconnect(PortBackend::instance(), nullptr, this, nullptr);
}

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
}

void PortEnumerator::addVirtualPort(const PortInfo& info)
{
    PortBackend::instance()->addVirtual(info);
}

void PortEnumerator::removeVirtualPort(const QString& portName)
{
    PortBackend::instance()->removeVirtual(portName);
}

void PortEnumerator::setSystemWatch(std::function<QList<PortInfo>()> scan, std::function<PortChangeSource*()> source)
{
    systemScan = std::move(scan);
    systemSource = std::move(source);
}

#include "portenumerator.moc"
