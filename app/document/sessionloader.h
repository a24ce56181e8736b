#pragma once

#include "sessiondata.h"

#include <QVector>

class SessionRecord;

// Turns one stored session record into what the views draw. Everything here
// works on the record alone; the document controller adds what comes from
// the database beside it (the journal entry and the summary cache's figures).
class SessionLoader
{
public:
    SessionLoader() = delete;

    // Fills `data` from `session`: times, beats with their range and axis,
    // the score series on one time axis with the accumulated-score axis, the
    // spectra, live beats, device description and challenge level. Lists are
    // appended to, so `data` must be freshly constructed.
    static void load(const SessionRecord &session, SessionData &data, bool filter);

    // The beat curve over `sampled`, one beat every `data.hrv.beatInterval`
    // ms; `filter` smooths the clean beats.
    static void loadBeats(const QVector<Merivo::ibi_t> &sampled, SessionData &data, bool filter);

    // The heart-rate axis from the range's highest and lowest rate.
    static void setAxisBounds(SessionData::HRV &hrv, double high, double low);

    // The top of the accumulated-score axis for the highest score `highest`
    // and the axis unit.
    static int maxScore(int highest, int unit);
};
