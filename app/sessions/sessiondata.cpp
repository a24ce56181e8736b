/*
 * Turns stored beats and scores into points with times in seconds, along with the ranges and axis
 * steps for drawing them. scoreTiming() supplies the spacing that setScores() needs, and
 * setBeats() must run before findTag(), which uses its beat interval.
 */
#include "sessiondata.h"

#include "formatting.h"

#include <QtGlobal>

#include <algorithm>

QDebug operator<<(QDebug stream, const Merivo::ibi_t &beat)
{
    QDebugStateSaver saver(stream);
    stream.nospace().noquote() << "(IBI)" << QString::fromStdString(beat.toText());
    return stream;
}

void SessionData::HRV::setBeats(const QVector<Merivo::ibi_t> &sampled, time_t ibiStart,
                                time_t ibiEnd)
{
    startTime = ibiStart;
    endTime = ibiEnd;
    // 1200 beats over 600 s lie 500 ms apart, which puts beat 3 at 1.5 s. No beats give 0 and
    // avoid dividing by zero.
    beatInterval = sampled.isEmpty() ? 0 : double(ibiEnd - ibiStart) / sampled.size() * 1000.0;
    for (int j = 0; j < sampled.size(); ++j) {
        const Merivo::ibi_t &beat = sampled.at(j);
        beats.append({beat, j * beatInterval / 1000.0, nullptr});
        if (!beat.isValid())
            continue;
        const double rate = beat.ibi < 0.1 ? 0 : 60000.0 / beat.ibi;
        maxRate = std::max(maxRate, rate);
        minRate = std::min(minRate, rate);
    }
    // Without a counting beat the starting values 0 and 400 remain, and the span stays 0 instead
    // of going negative.
    if (maxRate > minRate)
        rateSpan = maxRate - minRate;
}

const SessionTag *SessionData::HRV::findTag(double t) const
{
    for (const SessionTag &tag : tags) {
        if (t <= tag.time && tag.time * 1000 < beatInterval + t * 1000)
            return &tag;
    }
    return nullptr;
}

SessionData::ScoreTiming SessionData::scoreTiming(time_t ibiStart, time_t ibiEnd, int scoreCount)
{
    const double spanMs = double(ibiEnd - ibiStart) * 1000.0;
    ScoreTiming timing;
    // Ten scores in 60 s keep the 5000 ms step and start at 10000 ms; in 40 s the step shrinks to
    // 4000 ms and the start is 500 ms.
    timing.step = 5000;
    const bool shortened = spanMs < 5000.0 * scoreCount;
    if (shortened)
        timing.step = spanMs / scoreCount;
    // A shortened step fills the span exactly; what rounding leaves of the
    // difference (some 1e-10 ms) must not move the first point to 0 s.
    const double offset = shortened ? 0 : spanMs - scoreCount * timing.step;
    timing.offset = offset > 0 ? offset : 500;
    return timing;
}

SessionData::ACCCUMSCORE::Axis SessionData::ACCCUMSCORE::axisFor(int c)
{
    if (c < 6)
        return {{{1, 1, 1}}, 1};
    if (c < 20)
        return {{{1, 5, 5}}, 1};
    if (c < 50)
        return {{{5, 5, 10}}, 5};
    if (c < 70)
        return {{{5, 20, 20}}, 5};
    if (c <= 100)
        return {{{10, 20, 20}}, 10};
    if (c <= 130)
        return {{{10, 50, 20}}, 10};
    if (c < 160)
        return {{{20, 50, 20}}, 20};
    if (c < 200)
        return {{{20, 50, 40}}, 20};
    return {{{40, 100, 40}}, 40};
}

void SessionData::ACCCUMSCORE::setScores(const QVector<int> &scores, const ScoreTiming &timing)
{
    interval = timing.step;
    // Stays -1 when no step has a score, which makes the axis top 0.
    int highest = -1;
    for (int k = 0; k < scores.size(); ++k) {
        points.append({scores.at(k), timing.timeOf(k), nullptr});
        if (scores.at(k) != -1)
            highest = std::max(highest, scores.at(k));
    }
    const Axis axis = axisFor(highest);
    steps = axis.steps;
    maxScore = highest < 0 ? 0 : roundTo(highest, axis.unit);
}
