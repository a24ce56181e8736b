#pragma once

// Stored sessions of a chosen shape, written into a real database file
// through the session table of a document controller, as a recording's save
// leaves them. Header-only, so benchmarks can use it as well.

#include "documentcontroller.h"
#include "primarytable.h"
#include "session.h"

#include <QString>
#include <QUuid>

#include <cmath>
#include <functional>

namespace KyTest {

struct SessionShape
{
    int seconds = 600;
    int beats = 1200;
    int scores = 120;
    int pulseSamples = 0;
    // One stored spectrum per score when set.
    bool spectra = false;
    time_t start = 1700000000;
};

// A plausible session: beats swinging around 800 ms with the breath, the
// levels low, medium, high in turn with a growing accumulated score, ratios
// between 0.5 and 1.7, a pulse wave between 200 and 800, all marks clean.
inline void fillSession(Session &s, const SessionShape &shape)
{
    s.reset();
    s.sessionId = SessionId();
    s.userId = UserId(QUuid::createUuid().toString());
    s.ibiStartTime = shape.start;
    s.ibiEndTime = shape.start + shape.seconds;
    s.pulseStartTime = shape.start;
    s.pulseEndTime = shape.start + shape.seconds;
    s.zoneEPStartTime = shape.start;
    s.zoneEPEndTime = shape.start + shape.seconds;
    const double beatSeconds = double(shape.seconds) / std::max(1, shape.beats);
    for (int j = 0; j < shape.beats; ++j) {
        const double swing = 80 * std::sin(2 * M_PI * 0.1 * j * beatSeconds);
        s.sampledIbi << Merivo::ibi_t(std::round(800 + swing), Merivo::ibi_t::kResampled, 0);
    }
    for (int j = 0; j < shape.beats / 2; ++j)
        s.liveIbi << Merivo::ibi_t(800, Merivo::ibi_t::kLive, 0);
    const double scoreSeconds = double(shape.seconds) / std::max(1, shape.scores);
    int accumulated = 0;
    for (int j = 0; j < shape.scores; ++j) {
        const int level = j % 3;
        accumulated += level;
        s.zoneScore.append(char(level));
        s.accumZoneScore << short(accumulated);
        s.entrainmentParameter << float(0.5 + 0.3 * (j % 5));
        if (shape.spectra) {
            int bins[OneSpectrum::kBinCount];
            for (int k = 0; k < OneSpectrum::kBinCount; ++k)
                bins[k] = 100 * (k + 1) + j;
            s.powerSpectrum << OneSpectrum(0.5 + j * scoreSeconds, bins);
        }
    }
    for (int j = 0; j < shape.pulseSamples; ++j)
        s.pulse << short(500 + std::lround(300 * std::sin(2 * M_PI * j / 64.0)));
    s.pctMedium = 40;
    s.pctHigh = 30;
    s.challengeLevel = 2;
    s.avgHRWithoutArtifacts = 75;
    s.deviceDescription.softwareType = 1;
    s.validStatus = 1;
}

// Writes one session into the database at `path` (made when missing):
// `fill` sets the record, which starts as fillSession leaves it for the
// default shape unless `fill` resets it. Returns the stored id.
inline SessionId storeSession(const QString &path, const std::function<void(Session &)> &fill)
{
    DocumentController writer(path, nullptr);
    if (!writer.isOpen())
        return SessionId();
    Session &s = writer.primaryTable()->currentSession();
    fillSession(s, SessionShape());
    fill(s);
    return s.toDatabase(true, false, true, true);
}

// Writes `count` sessions of the default shape for `user` through
// `database`, starting at `firstStart` and `step` seconds apart. False when
// one was not stored.
inline bool storeSessions(QSqlDatabase *database, const UserId &user, int count,
                          time_t firstStart = 1700000000, time_t step = 1000)
{
    for (int i = 0; i < count; ++i) {
        Session s;
        SessionShape shape;
        shape.start = firstStart + step * i;
        fillSession(s, shape);
        s.userId = user;
        s.database = database;
        if (s.toDatabase(true, false, true, true).isNull())
            return false;
    }
    return true;
}

} // namespace KyTest
