#include "timescaledraw.h"

#include <QDateTime>

#include <cmath>
#include <limits>

QwtText TimeScaleDraw::label(double v) const
{
    // The axis may be asked for any double; converting one outside qint64 to an integer is undefined.
    qint64 ms = 0;
    if (v >= 9.2e18)
        ms = std::numeric_limits<qint64>::max();
    else if (v <= -9.2e18)
        ms = std::numeric_limits<qint64>::min();
    else if (!std::isnan(v))
        ms = qint64(v);
    return QwtText(QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("hh:mm:ss")));
}
