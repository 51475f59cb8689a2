#ifndef TIMESCALEDRAW_H
#define TIMESCALEDRAW_H

#include <qwt_scale_draw.h>

// Labels a time axis whose values are milliseconds since the epoch with the local time of day.
class TimeScaleDraw : public QwtScaleDraw
{
public:
    QwtText label(double v) const override;
};

#endif // TIMESCALEDRAW_H
