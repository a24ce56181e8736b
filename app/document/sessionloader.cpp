// Loading a stored session into the value the views draw from.

#include "sessionloader.h"

#include "documentcontroller.h"
#include "filtobj.h"
#include "hrv.h"
#include "inspectormodel.h"
#include "journaltable.h"
#include "primarytable.h"

#include <algorithm>
#include <cmath>

namespace {

// Beats per minute from an interval in milliseconds: 800 ms gives 75. An interval below 0.1 ms,
// zero included, gives 0, so there is no division by zero.
double rateOf(const Merivo::ibi_t &beat)
{
    return beat.ibi >= 0.1 ? 60000.0 / beat.ibi : 0.0;
}

} // namespace

// Rounds outward to whole tens so that the curve fits between the bounds. A high of 83.0 becomes
// int(92.9) = 92 and then 90, and a low of 57.8 becomes 50, which leaves a span of 40.
void SessionLoader::setAxisBounds(SessionData::HRV &hrv, double high, double low)
{
    const int whole = int(high);
    // A rate less than 0.1 above a multiple of ten keeps that ten as its top: 80.05 stays 80,
    // while 80.5 goes up to 90.
    hrv.axisHigh = whole % 10 == 0 && high - whole < 0.1 ? whole : int(high + 9.9) / 10 * 10;
    hrv.axisLow = int(low) / 10 * 10;
    hrv.axisSpan = hrv.axisHigh - hrv.axisLow;
}

// Rounds up to a multiple of the unit. Taking off 0.1 keeps a score that is already a multiple
// from gaining another step: with a unit of 50, a score of 100 gives int(2.998) = 2 and a top of
// 100, while 101 gives 3 and a top of 150. A score of 0 gives 0.
int SessionLoader::maxScore(int highest, int unit)
{
    return unit * int((highest - 0.1 + unit) / unit);
}

void SessionLoader::loadBeats(const QVector<Merivo::ibi_t> &sampled, SessionData &data, bool filter)
{
    SessionData::HRV &hrv = data.hrv;
    // The whole session so far is the range's window: it starts from the
    // widest possible inversion, so the first beats that count set it.
    HRVRangeCalc range{
        0, HRVRangeCalc::duration(0), 0, 0, &hrv.beats, {200, 0, nullptr}, {20, 0, nullptr}};
    FiltObj smoothing(FiltObj::Beats);
    for (int j = 0; j < sampled.size(); ++j) {
        const Merivo::ibi_t &stored = sampled.at(j);
        const bool clean = stored.isValid();
        // Beats that are not valid bypass the smoothing and are drawn as stored, so they do not
        // enter the filter's running state either.
        const Merivo::ibi_t beat = filter && clean ? smoothing.filter(stored) : stored;
        const double rate = rateOf(beat);
        if (clean) {
            if (rate > hrv.maxRate) {
                hrv.maxRate = rate;
                // The span is taken only once the two extremes differ in the right direction;
                // until then it keeps the value it had.
                if (hrv.maxRate > hrv.minRate)
                    hrv.rateSpan = hrv.maxRate - hrv.minRate;
            }
            if (rate < hrv.minRate) {
                hrv.minRate = rate;
                if (hrv.maxRate > hrv.minRate)
                    hrv.rateSpan = hrv.maxRate - hrv.minRate;
            }
        }
        // Beats are spread evenly by their index instead of by adding up their own intervals: with
        // a spacing of 500 ms, beat 3 lies at 1.5 s. A zero spacing puts all of them at 0.
        const double time = j * hrv.beatInterval / 1000.0;
        // The range calculation was given a pointer to this list, so the beat is appended before
        // the range is updated with it.
        hrv.beats.append({beat, time, nullptr});
        if (clean && stored.artifact != -1)
            range.setHighLowVals(beat, HRVRangeCalc::duration(time), HRVRangeCalc::duration(time));
    }
    setAxisBounds(hrv, range.high.value, range.low.value);
}

void SessionLoader::load(const SessionRecord &session, SessionData &data, bool filter)
{
    data.hasPulse = !session.pulse.isEmpty();
    data.spectra = session.powerSpectrum;
    data.hrv.startTime = session.ibiStartTime;
    data.hrv.endTime = session.ibiEndTime;
    data.accumScore.startTime = session.zoneEPStartTime;
    data.accumScore.endTime = session.zoneEPEndTime;
    data.hrv.avgRate = session.avgHRWithoutArtifacts;
    data.liveBeats = session.liveIbi;
    data.device = session.deviceDescription;

    // The beats and the scores have separate counts, and each is spread over the same recording
    // span.
    const int n = session.sampledIbi.size();
    const int d = session.zoneScore.size();
    const double span = double(session.ibiEndTime - session.ibiStartTime);
    // Without beats there is no spacing; a zero interval tells the replay
    // to choose its own.
    data.hrv.beatInterval = n > 0 ? span / n * 1000.0 : 0.0;
    data.accumScore.duration = double(session.zoneEPEndTime - session.zoneEPStartTime);
    // The step comes from the beat times and the number of zone scores, not from the score times
    // stored above, so beats and scores share one time axis.
    const SessionData::ScoreTiming timing =
        SessionData::scoreTiming(session.ibiStartTime, session.ibiEndTime, d);
    data.accumScore.interval = timing.step;
    if (n > 0)
        data.hrv.tags = session.tags;

    // Reads the beat spacing set above, so it cannot move before that assignment.
    loadBeats(session.sampledIbi, data, filter);

    int highest = 0;
    float achievement = 0;
    // Accumulated scores beyond the end of their column are not made up; the
    // replay's score records follow these points.
    const int accumulated = std::min(d, session.accumZoneScore.size());
    // The zone scores set the number of rounds. The other columns may be shorter, so each is
    // checked against its own length before it is read.
    for (int j = 0; j < d; ++j) {
        const double t = timing.timeOf(j);
        // The scores are stored as bytes. The cast makes a byte of 0xFF read as -1 on every
        // platform, where a plain char may be unsigned and give 255.
        data.score.points.append(
            {int(static_cast<signed char>(session.zoneScore.at(j))), t, nullptr});
        if (j < session.entrainmentParameter.size()) {
            const float ratio = session.entrainmentParameter.at(j);
            data.ratios.append({double(ratio), t, nullptr});
            const float score = float(PrimaryTable::Gamification::coherenceScore(ratio, false));
            data.coherenceScores.append({double(score), t, nullptr});
            achievement += score;
            // Achievement is the running sum of the coherence scores: scores of 1, 2 and 3 are
            // drawn as 1, 3 and 6.
            data.achievement.append({double(achievement), t, nullptr});
        } else {
            // Past the end of the ratio column a placeholder of 0.1 keeps one ratio for each
            // score. The coherence and achievement series get no point here, so they can end
            // earlier than the score series.
            data.ratios.append({0.1, t, nullptr});
        }
        if (j < accumulated) {
            const int value = session.accumZoneScore.at(j);
            data.accumScore.points.append({value, t, nullptr});
            if (value > highest && value != -1)
                highest = value;
        }
    }
    // The step count and the rounding unit come from the same choice of axis, so the top below has
    // to be computed with this unit.
    const SessionData::ACCCUMSCORE::Axis axis = SessionData::ACCCUMSCORE::axisFor(highest);
    data.accumScore.steps = axis.steps;
    data.accumScore.maxScore = maxScore(highest, axis.unit);
    data.challengeLevel = session.challengeLevel;
}

void DocumentController::setupSessionData(SessionId id, SessionData &data, bool filter)
{
    // A row that is missing, deleted or not valid leaves the emptied record,
    // which loads as an empty session.
    m_primaryTable->fromDatabase(id);
    JournalTable journals(&m_database);
    data.journal = journals.getJournal(id);

    // This is whatever record the table loaded last, so the load by id above has to come first.
    const Session &session = m_primaryTable->currentSession();
    SessionLoader::load(session, data, filter);
    // The summary figures are asked for only when there are beats; otherwise the percentages,
    // averages and duration keep what the caller passed in. The mean rate is received but not
    // used, since the average rate already came from the record.
    if (!session.sampledIbi.isEmpty()) {
        double meanRate = 0;
        InspectorModel::duration length(0);
        m_inspectorModel->getStatusValues(id, data.score.pctLow, data.score.pctMedium,
                                          data.score.pctHigh, meanRate, length, data.avgCoherence,
                                          data.achievementTotal);
        data.hrv.duration = length.count();
    }
}
