// The check of every stored session's data against itself: beats, start and
// end times, and the stored level shares.

#include "testsuite.h"

#include "coherence/coherencetypes.h"
#include "samplebound.h"
#include "sessionvalues.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVector>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

QVector<qint16> shorts(const QByteArray &bytes)
{
    QVector<qint16> values;
    const int count = bytes.size() / 2;
    values.reserve(count);
    for (int i = 0; i < count; ++i)
        values.append(qFromLittleEndian<qint16>(bytes.constData() + 2 * i));
    return values;
}

// Columns are found by name without regard to case; a missing one reads as
// an empty value.
QVariant column(const QSqlQuery &query, const char *name)
{
    const int index = query.record().indexOf(QString::fromLatin1(name));
    return index < 0 ? QVariant() : query.value(index);
}

int integer(const QSqlQuery &query, const char *name)
{
    return column(query, name).toInt();
}

QString shortest(double value)
{
    return QString::number(value, 'g', 6);
}

// How a live recording lays out its streams. The coherence scores begin once
// the calculator holds 20 s of resampled beats and then come every 5 s, so
// the pulse wave runs ahead of the first score and may run on for up to one
// spacing after the last. The resampled beats begin when the second live
// beat closes the first, always wait for the next live beat, and are released
// one per 500 ms slot, so they fall short of the live beats by about the
// first two and the last live beat and one slot. These only ever shorten the
// later stream: one longer than its reference keeps the plain tolerance.
constexpr int kScoreWarmUpSeconds = 20;
constexpr int kScoreSpacingSeconds = 5;
constexpr int kPacingSlotMs = 500;

// Whole seconds, rounded up, by which the resampled beats may fall short. A
// beat counts for no more than the longest valid beat, so that a stored
// artifact cannot widen the check.
int resamplingLagSeconds(const QVector<qint16> &live)
{
    if (live.isEmpty())
        return 0;
    const auto beat = [](int ms) { return std::clamp(ms, 0, int(Merivo::ibi_t::kMaxPlausibleMs)); };
    int ms = beat(live.first()) + beat(live.last()) + kPacingSlotMs;
    if (live.size() > 1)
        ms += beat(live.at(1));
    return (ms + 999) / 1000;
}

// A value may fall short of its reference by the tolerance plus what the
// recording explains, and exceed it by the tolerance only.
bool outside(qint64 reference, qint64 value, qint64 tolerance, qint64 shortfall)
{
    return value - reference > tolerance || reference - value > tolerance + shortfall;
}

} // namespace

bool detectSensorRemoved(QByteArray &sampled)
{
    if (sampled.isEmpty())
        return false;
    float previous = 0;
    int run = 0;
    int runs = 0;
    for (const qint16 stored : shorts(sampled)) {
        const float value = stored;
        if (previous > 300 && previous < 2000 && value != previous) {
            if (run >= 5) {
                ++runs;
                qDebug() << "sampled dup" << previous << run << runs;
            }
            run = 0;
        } else {
            ++run;
        }
        qDebug() << "sampled" << value;
        previous = value;
    }
    return runs > 0 || run >= 5;
}

QString Testsuite::rec2String(QSqlQuery &query)
{
    const int start = integer(query, "IBIStartTime");
    // Times read from the file may lie at int's ends: their differences are
    // taken in 64 bits.
    const qint64 duration = qint64(integer(query, "IBIEndTime")) - start;
    return QStringLiteral(" [ID:") + column(query, "SessionUuid").toString() + QLatin1Char(' ') +
           QString::number(duration) + QStringLiteral(" secs ") +
           QDateTime::fromSecsSinceEpoch(start).toString() + QLatin1Char(']');
}

bool Testsuite::databaseConsistency()
{
    qDebug() << "Database Consistency";
    qDebug() << "    1) IBI Durations: callback, sample, start/endTimes...";
    qDebug() << "    2) Start/End times...";
    qDebug() << "    3) Zone scores are 0-2 and Pcts add up correctly...";
    qDebug() << "    4) {Score,Challenge} matches EP...";

    // A row whose sample columns hold more than any recording is named and
    // left unread: its series would fill the memory before any check.
    const SampleBound bound(SampleBound::Layout::Current,
                            m_database.record(QStringLiteral("Session")));
    QSqlQuery oversized(m_database);
    oversized.setForwardOnly(true);
    if (oversized.exec(QStringLiteral("select SessionUuid, IBIStartTime, ") + bound.sizes() +
                       QStringLiteral(" from session where ") + bound.exceeded())) {
        while (oversized.next()) {
            const QString id = oversized.value(0).toString();
            errMsg(SampleBound::refusal(SampleBound::Purpose::Check,
                                        SessionStore::columnInt64(oversized.value(1)), id,
                                        bound.over(oversized, 2, id))
                       .toHtmlEscaped());
        }
    }

    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    query.exec(QStringLiteral("select * from session where not ") + bound.exceeded());
    while (query.next()) {
        const QString summary = rec2String(query);
        // The summary holds database texts: shown as text, never as markup.
        const QString shown = summary.toHtmlEscaped();
        const QString id = column(query, "SessionUuid").toString().toHtmlEscaped();
        qDebug() << "Checking Session: " << summary;

        const int beatStart = integer(query, "ibiStartTime");
        const int beatEnd = integer(query, "ibiEndTime");
        const int scoreStart = integer(query, "ZoneEPStartTime");
        const int scoreEnd = integer(query, "ZoneEPEndTime");
        const int pulseStart = integer(query, "pulseStartTime");
        const int pulseEnd = integer(query, "pulseEndTime");
        if (beatStart == 0 || scoreStart == 0 || pulseStart == 0)
            continue;

        const QDate day = QDate(1970, 1, 1).addDays(scoreStart / 86400);
        const qint64 beatDuration = qint64(beatEnd) - beatStart;
        const qint64 pulseDuration = qint64(pulseEnd) - pulseStart;
        const qint64 scoreDuration = qint64(scoreEnd) - scoreStart;

        const QVector<qint16> live = shorts(column(query, "LiveIBI").toByteArray());
        const int lag = resamplingLagSeconds(live);

        // 1) The live beats against the resampled ones and the beat times.
        if (beatDuration > 60 && day > QDate(2010, 1, 10)) {
            QByteArray sampled = column(query, "SampledIBI").toByteArray();
            const bool removed = detectSensorRemoved(sampled);
            // Bounded series of long beats can still pass int's range.
            qint64 liveSum = 0;
            for (const qint16 beat : live)
                liveSum += beat;
            if (liveSum >= 61000) {
                int interval = integer(query, "IBIIntervalTime");
                if (interval == 0)
                    interval = 500;
                const qint64 liveSeconds = liveSum / 1000;
                const qint64 sampledSeconds = qint64(interval) * (sampled.size() / 2) / 1000;
                const qint64 diff = std::abs(sampledSeconds - liveSeconds);
                if (outside(liveSeconds, sampledSeconds, liveSum / 100000 + 1, lag)) {
                    if (removed)
                        infoMsg(shown + QStringLiteral(" Sensor removed for ") +
                                QString::number(diff) + QStringLiteral(" seconds."));
                    else
                        errMsg(shown +
                               QStringLiteral(
                                   " Sampled Duration and Live Duration diff not within spec: ") +
                               QString::number(sampledSeconds) + QStringLiteral("!=") +
                               QString::number(liveSeconds));
                }
                if (!removed && outside(liveSeconds, beatDuration, beatDuration / 100 + 1, lag))
                    errMsg(
                        shown +
                        QStringLiteral(" IBI Duration and Live Duration diff not within spec: ") +
                        QString::number(beatDuration) + QStringLiteral("!=") +
                        QString::number(liveSeconds));
            }
        }

        // 2) Start and end times.
        if (day <= QDate(2009, 12, 1)) {
            qDebug() << "skipping enddate check" << summary;
        } else {
            const auto number = [](qint64 value) { return QString::number(value); };
            if (pulseStart > scoreStart)
                errMsg(QStringLiteral("Error: pulseStartTime &lt; scoreStartTime:") +
                       number(pulseStart) + QLatin1Char(' ') + number(scoreStart) + shown);
            if (outside(pulseEnd, scoreEnd, 2, kScoreSpacingSeconds))
                errMsg(QStringLiteral("Error: pulseEndTime != scoreEndTime:") + number(pulseEnd) +
                       QLatin1Char(' ') + number(scoreEnd) + QStringLiteral(" ID:") + id);
            if (outside(pulseEnd, beatEnd, 2, lag))
                errMsg(QStringLiteral("Error: pulseEndTime != ibiEndTime:") + number(pulseEnd) +
                       QLatin1Char(' ') + number(beatEnd) + QStringLiteral(" ID:") + id);
            if (outside(pulseDuration, scoreDuration, pulseDuration / 200 + 5,
                        kScoreWarmUpSeconds + kScoreSpacingSeconds + lag))
                errMsg(QStringLiteral("Error: pulse duration &lt; score duration:") +
                       number(pulseDuration) + QLatin1Char(' ') + number(scoreDuration) +
                       QStringLiteral(" ID:") + id);
            if (outside(pulseDuration, beatDuration, 2, lag))
                errMsg(QStringLiteral("Error: pulse duration &lt; ibi duration:") +
                       number(pulseDuration) + QLatin1Char(' ') + number(beatDuration) +
                       QStringLiteral(" ID:") + id);
        }

        // 3) The stored levels against the stored shares.
        const int n = column(query, "EntrainmentParameter").toByteArray().size() / 4;
        const QByteArray levels = column(query, "ZoneScore").toByteArray();
        if (levels.size() != n) {
            qDebug() << "Error: zoneScore data count != EP data count:" << n << levels.size();
            continue;
        }
        int counts[3] = {0, 0, 0};
        for (const char stored : levels) {
            const int level = static_cast<signed char>(stored);
            if (level >= 0 && level <= 2) {
                ++counts[level];
            } else {
                qDebug() << "uh oh" << level;
                errMsg(QStringLiteral("bad zone Score:") + QString::number(level));
            }
        }
        const int t = n / 10;
        if (std::abs(counts[0] - counts[1]) < t && std::abs(counts[1] - counts[2]) < t) {
            qDebug() << "autolevel, skipping";
            continue;
        }
        if (n == 0)
            continue;
        const auto share = [&](const char *name, int count, const char *text) {
            const float stored = column(query, name).toFloat();
            const float part = float(count) / float(n);
            const float d = stored * 0.01f - part;
            // The stored share may be any float: compared as one, which
            // says the same as its whole part would.
            if (std::abs(d) >= 3)
                errMsg(QString::fromLatin1(text) + shortest(stored) + QLatin1Char(' ') +
                       shortest(part));
        };
        share("PctMedium", counts[1], "Error: pctMedium wrong");
        share("PctHigh", counts[2], "Error: pctHigh wrong");
    }
    return false;
}
