// Turning the records of a parsed handheld dump into stored sessions, one
// record per call.

#include "kyrona2transfercontroller.h"

#include "kylog.h"
#include "kyrona2transferhost.h"
#include "kyuuid.h"
#include "primarytable.h"
#include "usermodel.h"

#include "drivers/kyrv2info.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace {

// Both limits belong to the good range; beatOf marks what lies outside them.
constexpr double kShortestBeatMs = 333.0;
constexpr double kLongestBeatMs = 2000.0;

// Wraps one stored interval in milliseconds and marks it 1 when it is outside 333 to 2000: 333
// gives 0, 300 gives 1. A marked beat is kept, not dropped.
Merivo::ibi_t beatOf(int32_t value)
{
    const double interval = double(float(value));
    const int mark = interval < kShortestBeatMs || interval > kLongestBeatMs ? 1 : 0;
    return Merivo::ibi_t(interval, Merivo::ibi_t::kResampled, mark);
}

// Rounded shares of the levels that always add up to 100.
void levelShares(int mediumCount, int highCount, int n, int *low, int *medium, int *high)
{
    // n must not be zero; toDatabase skips a record without scores before it gets here.
    const double share = 1.0 / n;
    double m = double(float(mediumCount * 100.0 * share));
    double h = double(float(highCount * 100.0 * share));
    // Low is taken as the rest rather than counted, so levels that are neither medium nor high
    // land here. The clamps catch a tiny negative rest from the float rounding.
    double l = 100.0 - m - h;
    l = std::max(l, 0.0);
    m = std::max(m, 0.0);
    h = std::max(h, 0.0);
    int lr = int(l + 0.5);
    int mr = int(m + 0.5);
    int hr = int(h + 0.5);
    // Rounding can miss 100 by one, and low absorbs the difference if it has a share: 1 medium and
    // 1 high of 3 scores round to 33, 33, 33, so low becomes 34. Without a low share medium does
    // it: 1 medium and 7 high of 8 round to 13 and 88, so medium becomes 12.
    if (lr + mr + hr != 100) {
        if (lr != 0) {
            lr = 100 - mr - hr;
        } else if (mr != 0) {
            mr = 100 - hr;
            lr = 0;
        } else {
            // Reached when low and medium both round to 0: 1 low, 1 medium and 248 high of 250
            // give 99 for high, which is then set to 100.
            hr = hr != 0 ? 100 : 0;
            lr = 0;
            mr = 0;
        }
    }
    *low = lr;
    *medium = mr;
    *high = hr;
}

} // namespace

// Converts and stores the record at m_index and moves on by one whatever the outcome. The return
// value counts skipped and refused records too, so the caller can go on until it reaches the
// session count.
int Kyrona2TransferController::toDatabase(int *duplicates)
{
    static const char signature[] = "int Kyrona2TransferController::toDatabase(int *)";
    const qint64 current = now();
    auto *row = new Session(this);
    // Every record keeps a row, so the detail table lists each in its place.
    m_sessions.append(row);
    // The lists below are appended to, so beats or scores left from the previous record would run
    // into this one.
    m_primaryTable->reset();

    TagCCoreKYRV2INFO *dump = m_lastStatus ? m_lastStatus->dump : nullptr;
    TagCCoreKYRVSESSION *record =
        dump && m_index < dump->sessionCount ? &dump->sessions[m_index] : nullptr;
    if (!record || record->scoreCount == 0 || record->ibiCount == 0) {
        row->status = Session::Skipped;
    } else {
        ::Session &session = m_primaryTable->currentSession();
        row->storedStart = record->startTime;
        // A time ahead of the clock is pulled back to now. Zero or a negative value is an offset
        // from now: with now at 1,000,000, a stored -3600 gives 996,400. The raw value stays in
        // storedStart and ky2StartTime.
        qint64 start = record->startTime;
        if (start > 0)
            start = std::min(start, current);
        else
            start = current + start;
        row->start = QDateTime::fromSecsSinceEpoch(qint64(quint32(start)));
        session.ibiStartTime = time_t(row->start.toSecsSinceEpoch());
        session.zoneEPStartTime = session.ibiStartTime;

        // A leading zero would be marked as out of range, so the second beat stands in for it.
        // This changes the dump itself, not a copy.
        if (record->ibiCount >= 3 && record->ibis[0] == 0)
            record->ibis[0] = record->ibis[1];
        session.sampledIbi.reserve(record->ibiCount);
        for (int i = 0; i < record->ibiCount; ++i)
            session.sampledIbi.append(beatOf(record->ibis[i]));

        session.accumZoneScore.reserve(record->accumulatedScoreCount);
        for (int i = 0; i < record->accumulatedScoreCount; ++i)
            session.accumZoneScore.append(short(record->accumulatedScores[i] & 0xffff));

        session.entrainmentParameter.reserve(record->coherenceCount);
        for (int i = 0; i < record->coherenceCount; ++i)
            session.entrainmentParameter.append(record->coherences[i]);
        session.achievement = int(PrimaryTable::Gamification::CA(session.entrainmentParameter));
        session.avgCoherence = float(PrimaryTable::Gamification::CQ(session.entrainmentParameter));

        int mediumCount = 0;
        int highCount = 0;
        session.zoneScore.reserve(record->scoreCount);
        for (int i = 0; i < record->scoreCount; ++i) {
            const int level = record->scores[i];
            session.zoneScore.append(char(level & 0xff));
            if (level == 2)
                ++highCount;
            else if (level == 1)
                ++mediumCount;
        }
        // Provisional: the result of the store below turns it into NotStored or Duplicate where
        // needed.
        row->status = Session::Converted;
        levelShares(mediumCount, highCount, record->scoreCount, &row->low, &row->medium,
                    &row->high);
        session.pctMedium = float(row->medium);
        session.pctHigh = float(row->high);

        session.liveIbi.reserve(record->realIbiCount);
        for (int i = 0; i < record->realIbiCount; ++i) {
            session.liveIbi.append(beatOf(record->realIbis[i]));
            row->duration += record->realIbis[i];
        }
        if (record->artifactFlagCount != record->ibiCount) {
            Ky::error() << signature << "artifactflag cnt != sampled ibi cnt"
                        << record->artifactFlagCount << record->ibiCount;
            Ky::error() << signature << "real ibi cnt is" << record->realIbiCount;
        }

        // The duration is summed from the real beats in milliseconds, so that loop has to come
        // first: 90 beats of 1000 ms put the end 90 seconds after the start.
        session.ibiEndTime = session.ibiStartTime + row->duration / 1000;
        session.zoneEPEndTime = session.ibiEndTime;
        session.challengeLevel = record->challengeLevel;
        session.userId = m_userModel->userIdx2userId(m_userModel->currentIdx());

        session.pulseInterval = Merivo::ibi_t(0.0, Merivo::ibi_t::kResampled, 0);
        session.ibiInterval = Merivo::ibi_t(500.0, Merivo::ibi_t::kResampled, 0);
        session.entrainmentInterval = 1.0;
        session.ky2StartTime = time_t(record->startTime);
        session.ky2DevID = m_device.deviceId();
        const QString firmware =
            dump->firmwareVersion ? QString::fromLatin1(dump->firmwareVersion) : QString();
        session.ky2FWVer = firmware;
        DeviceDescription &description = session.deviceDescription;
        description.devType = 7;
        description.osType = 5;
        description.osVer = -1;
        description.devDescr = QStringLiteral("Kyrona2");
        description.osDescr = firmware;
        description.softwareType = 4;
        description.softwareVer = DeviceDescription::SoftwareVer();
        description.sensorType = 3;

        const SessionId id = m_primaryTable->toDatabase(true, true, false);
        if (id.isNull()) {
            ++m_notAdded;
            row->status = Session::NotStored;
        } else if (id == KyUuid::kDuplicateId()) {
            Ky::info() << "Duplicate session, not added" << row->start;
            ++m_duplicates;
            row->status = Session::Duplicate;
        } else {
            ++m_added;
        }
    }
    // The reload takes a turn of its own, so no turn holds both.
    const bool last = !dump || m_index + 1 >= dump->sessionCount;
    // Reloads are spaced out instead of following each record, but the last record asks for one
    // regardless of the spacing, so the final sessions show up.
    if (last || !m_sinceReload.isValid() || m_sinceReload.elapsed() >= kReloadSpacingMs) {
        QPointer<QWidget> window = m_window;
        Kyrona2TransferHost *host = m_host;
        PrimaryTable *table = m_primaryTable;
        // The lambda holds copies instead of this controller, and touches the host only while the
        // window exists.
        QTimer::singleShot(0, m_window.data(), [window, host, table] {
            if (window)
                host->transferStoredSessions(table);
        });
        m_sinceReload.start();
    }
    ++m_index;
    if (duplicates)
        *duplicates = m_duplicates;
    return m_index;
}
