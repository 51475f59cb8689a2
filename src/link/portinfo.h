#ifndef PORTINFO_H
#define PORTINFO_H

#include <QMetaType>
#include <QString>

// One serial port as the enumerator lists it. The port name is the system location (/dev/ttyUSB0).
struct PortInfo {
    QString portName;
    QString friendName;
    int vendorId = 0;
    int productId = 0;

    bool operator==(const PortInfo& o) const
    {
        return portName == o.portName && friendName == o.friendName && vendorId == o.vendorId &&
               productId == o.productId;
    }
    bool operator!=(const PortInfo& o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(PortInfo)

#endif // PORTINFO_H
