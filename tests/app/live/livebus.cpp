/*
 * Packs up to 30 values, stamped 4 ms apart, into a zero-filled batch; pairs without a value stay
 * zero.
 */
#include "livebus.h"

#include <cstring>

QByteArray LiveBus::pulseBatch(const QVector<qint32> &values, qint32 firstTimeMs)
{
    QByteArray batch(240, '\0');
    for (int i = 0; i < 30 && i < values.size(); ++i) {
        const qint32 pair[2] = {firstTimeMs + qint32(i) * 4, values.at(i)};
        std::memcpy(batch.data() + 8 * i, pair, sizeof pair);
    }
    return batch;
}
