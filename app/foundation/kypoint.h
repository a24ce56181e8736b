#pragma once

#include "coherence/coherencetypes.h"

#include <QDebug>
#include <QList>
#include <QMetaType>

class QGraphicsItem;

// A heart rate in beats per minute.
template <typename T>
using BPM = T;

// A (value, time) point of a session curve. `item` is the graphics item a
// graph draws for the point; it belongs to the graph.
template <typename T>
struct KyPoint
{
    T value{};
    double time = 0; // seconds from the session start
    QGraphicsItem *item = nullptr;

    // The point at `t` (the first of several with that time), else the last
    // point before it; the shared null point when the list is empty or `t`
    // lies before its first point. `points` must be ordered by time.
    static KyPoint &matchTimes(double t, QList<KyPoint> &points);
    static KyPoint &nullPoint();
};

template <typename T>
KyPoint<T> &KyPoint<T>::nullPoint()
{
    static KyPoint<T> point;
    return point;
}

template <typename T>
KyPoint<T> &KyPoint<T>::matchTimes(double t, QList<KyPoint> &points)
{
    if (points.isEmpty() || t < points.first().time)
        return nullPoint();
    for (int i = 1; i < points.size(); ++i) {
        if (points[i].time >= t)
            return points[i].time == t ? points[i] : points[i - 1];
    }
    return points.last();
}

namespace Merivo {

// Beats order by their interval alone.
inline bool operator<(const ibi_t &a, const ibi_t &b)
{
    return a.ibi < b.ibi;
}

} // namespace Merivo

// Beats travel by value in queued signals.
Q_DECLARE_METATYPE(Merivo::ibi_t)

// "(IBI)" directly followed by the beat's text form.
QDebug operator<<(QDebug stream, const Merivo::ibi_t &beat);
