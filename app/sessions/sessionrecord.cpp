/*
 * Sets a session record to its empty state and converts the artifact marks of beats to and from a
 * byte string. The constructor takes its values from reset(), so a fresh record and a reused one
 * differ only in their two ids. The two artifact functions touch no record: the bytes that one
 * makes are the flags that the other puts back.
 */
#include "sessionrecord.h"

SessionRecord::SessionRecord()
{
    reset();
}

void SessionRecord::reset()
{
    // sessionId and userId are left alone: they say whose record this is.
    deviceDescription = DeviceDescription();
    pulseStartTime = 0;
    pulseEndTime = 0;
    ibiStartTime = 0;
    ibiEndTime = 0;
    zoneEPStartTime = 0;
    zoneEPEndTime = 0;
    pulseInterval = Merivo::ibi_t(0.0, Merivo::ibi_t::kResampled, Merivo::ibi_t::kOutOfRange);
    ibiInterval = pulseInterval;
    entrainmentInterval = 0.0;
    liveIbi.clear();
    sampledIbi.clear();
    accumZoneScore.clear();
    zoneScore.clear();
    powerSpectrum.clear();
    pulse.clear();
    entrainmentParameter.clear();
    pctMedium = 0.0f;
    pctHigh = 0.0f;
    challengeLevel = 1;
    dateCreated = 0;
    lastModified = 0;
    tags.clear();
    ky2StartTime = 0;
    ky2DevID = QString();
    ky2FWVer = QString();
    deleteFlag = false;
    validStatus = 0;
    avgHRWithoutArtifacts = 0;
    latitude = 0.0f;
    longitude = 0.0f;
    achievement = 0;
    avgCoherence = 0.0f;
}

QByteArray SessionRecord::createArtifactsFromSampled(const QVector<Merivo::ibi_t> &beats)
{
    const int n = beats.size();
    // The bytes start undefined, so the loop below has to write all n of them.
    QByteArray flags(n, Qt::Uninitialized);
    // Both sides through plain pointers: no detach check per element, and
    // the beats' place is read once rather than again after every byte
    // written.
    char *out = flags.data();
    const Merivo::ibi_t *in = beats.constData();
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<char>(static_cast<int>(in[i].artifact) & 0xff);
    return flags;
}

void SessionRecord::setArtifacts(QVector<Merivo::ibi_t> *beats, const QByteArray &flags)
{
    if (!beats || flags.size() != beats->size())
        return;
    for (int i = 0; i < beats->size(); ++i) {
        Merivo::ibi_t &beat = (*beats)[i];
        // Signed, so that a mark stored as the byte 0xff comes back as -1 and not as 255.
        const auto flag = static_cast<signed char>(flags.at(i));
        beat.type = Merivo::ibi_t::kResampled;
        // The range rule reads beat.ibi, so the intervals must be filled in before this is called.
        beat.artifact = flag != 0 ? static_cast<Merivo::ibi_t::ArtifactType>(flag)
                                  : Merivo::ibi_t::rangeArtifact(beat.ibi);
    }
}
