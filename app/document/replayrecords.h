#pragma once

#include "kypoint.h"
#include "powerspectrum.h"

#include <QByteArray>
#include <QList>
#include <QVector>

#include <functional>

class QDataStream;

// The fixed-size records through which a stored session reaches the three
// replay threads, and the pulse batches of a session drawn at once. Every
// number goes big-endian through a data stream of default settings, so the
// floats of a score record are written widened to doubles.
class ReplayRecords
{
public:
    ReplayRecords() = delete;

    static constexpr int kBeatBytes = 24;
    static constexpr int kScoreBytes = 168;
    // What a score thread's buffer is made with; the stream grows it.
    static constexpr int kScoreBufferBytes = 152;
    static constexpr int kPulseBytes = 8;
    // The fourth value of every score record.
    static constexpr float kScoreConstant = 0.15f;

    // Interval (ms), mark, 0, time (s). `zeroMark` writes mark 0.
    static void writeBeat(QDataStream &out, const KyPoint<Merivo::ibi_t> &beat, bool zeroMark);
    // Level, accumulated score, ratio and the constant as widened floats,
    // the 32 bins (zeros without a spectrum), time (s).
    static void writeScore(QDataStream &out, int level, int accumulated, double ratio,
                           const OneSpectrum *spectrum, double time);
    static void writePulse(QDataStream &out, qint32 timeMs, qint32 value);

    // The first spectrum, in list order, that lies at or before `time` and
    // less than one score interval (ms) before it; null when none does.
    static const OneSpectrum *matchingSpectrum(const QList<OneSpectrum> &spectra, double time,
                                               double intervalMs);

    // Milliseconds between the pulse samples of a span of `seconds`.
    static double pulseInterval(double seconds, int samples);

    struct PulseBounds
    {
        int highest = 0;
        int lowest = 1000;
    };
    // Hands the samples, placed every `intervalMs`, to `sink` in complete
    // batches of 30; `first` is set for the first batch only. A last
    // incomplete batch is not handed over.
    static PulseBounds feedPulse(const QVector<short> &samples, double intervalMs,
                                 const std::function<void(const QByteArray &, bool)> &sink);
};
