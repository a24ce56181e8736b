#pragma once

#include "powerspectrum.h"
#include "sessiontag.h"

#include "devicedescription.h"
#include "kyuuid.h"

#include "coherence/coherencetypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

#include <ctime>

// The in-memory form of one row of the Session table.
class SessionRecord
{
public:
    // Null session and user ids, everything else as reset() leaves it.
    SessionRecord();

    // Empties the record; sessionId and userId keep their values.
    void reset();

    // One byte per beat: the low 8 bits of its artifact mark.
    static QByteArray createArtifactsFromSampled(const QVector<Merivo::ibi_t> &beats);

    // Puts stored artifact flags back onto resampled beats. Flags that do not
    // match the beats one to one are ignored; a 0 flag means the range rule.
    static void setArtifacts(QVector<Merivo::ibi_t> *beats, const QByteArray &flags);

    DeviceDescription deviceDescription;
    time_t pulseStartTime;
    time_t pulseEndTime;
    time_t ibiStartTime;
    time_t ibiEndTime;
    time_t zoneEPStartTime;
    time_t zoneEPEndTime;
    Merivo::ibi_t pulseInterval;    // milliseconds between pulse samples
    Merivo::ibi_t ibiInterval;      // milliseconds between resampled beats
    double entrainmentInterval;     // seconds between the first two score events
    QVector<Merivo::ibi_t> liveIbi; // accepted raw beats, in order of arrival
    QVector<Merivo::ibi_t> sampledIbi;
    QVector<short> accumZoneScore;
    QByteArray zoneScore; // signed level byte per score event
    QList<OneSpectrum> powerSpectrum;
    QVector<short> pulse;
    QVector<float> entrainmentParameter;
    float pctMedium;
    float pctHigh;
    int challengeLevel;
    time_t dateCreated;
    time_t lastModified;
    QList<SessionTag> tags;
    time_t ky2StartTime;
    QString ky2DevID;
    QString ky2FWVer;
    bool deleteFlag;
    SessionId sessionId;
    UserId userId;
    int validStatus; // 1 valid, -1 not valid, 0 not decided
    int avgHRWithoutArtifacts;
    float latitude;
    float longitude;
    int achievement;
    float avgCoherence;
};
