/*
 * Writes stored beats, scores and pulse samples as binary records for the playback threads, and
 * works out the timing of the pulse wave. The fields have no labels, so whoever reads the stream
 * must take them in the same order and with the same types. feedPulse goes round the stream and
 * hands batches straight to a callback.
 */
#include "replayrecords.h"

#include "sensormanager.h"

#include <QDataStream>
#include <QtEndian>

#include <algorithm>

void ReplayRecords::writeBeat(QDataStream &out, const KyPoint<Merivo::ibi_t> &beat, bool zeroMark)
{
    out << beat.value.ibi << qint32(zeroMark ? 0 : beat.value.artifact) << qint32(0) << beat.time;
}

void ReplayRecords::writeScore(QDataStream &out, int level, int accumulated, double ratio,
                               const OneSpectrum *spectrum, double time)
{
    out << float(level) << float(accumulated) << float(ratio) << kScoreConstant;
    // All bins are written even without a spectrum, as zeros, so that every score record has the
    // same length.
    for (int k = 0; k < OneSpectrum::kBinCount; ++k)
        out << qint32(spectrum ? spectrum->bins[k] : 0);
    out << time;
}

void ReplayRecords::writePulse(QDataStream &out, qint32 timeMs, qint32 value)
{
    // One write per record: an hour's pulse wave is close to a million.
    char record[kPulseBytes];
    // Big-endian is the default byte order of QDataStream, so a reader can take the two values out
    // as ordinary qint32.
    qToBigEndian(timeMs, record);
    qToBigEndian(value, record + 4);
    out.writeRawData(record, kPulseBytes);
}

const OneSpectrum *ReplayRecords::matchingSpectrum(const QList<OneSpectrum> &spectra, double time,
                                                   double intervalMs)
{
    for (const OneSpectrum &spectrum : spectra) {
        // With an interval of 5000 ms, a spectrum at 60 s matches times from 60 up to, but not
        // including, 65. The first match in list order wins.
        if (spectrum.time <= time && (time - spectrum.time) * 1000.0 < intervalMs)
            return &spectrum;
    }
    return nullptr;
}

double ReplayRecords::pulseInterval(double seconds, int samples)
{
    return samples > 0 ? seconds / samples * 1000.0 : 0.0;
}

ReplayRecords::PulseBounds
ReplayRecords::feedPulse(const QVector<short> &samples, double intervalMs,
                         const std::function<void(const QByteArray &, bool)> &sink)
{
    PulseBounds bounds;
    SensorManager::PulseBatch batch;
    bool first = true;
    for (int j = 0; j < samples.size(); ++j) {
        const int value = samples.at(j);
        bounds.highest = std::max(bounds.highest, value);
        bounds.lowest = std::min(bounds.lowest, value);
        // A result of 0 is the cue to hand the batch on; only the first one delivered is flagged
        // as first.
        if (batch.add(unsigned(int(j * intervalMs)), value) == 0) {
            sink(batch.array, first);
            first = false;
        }
    }
    return bounds;
}
