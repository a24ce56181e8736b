/*
 * Rescores stored sessions after an upgrade and then records the new revision in the file. The
 * constructor decides whether there is work, counts the sessions and calls doBackup, which copies
 * the file and opens the query that upgradeOneSession walks, one row per event-loop turn. Each row
 * is loaded through the PrimaryTable, recomputed in memory by RescoreOneSession and written back
 * only if its scores changed. The object ends itself with deleteLater, so it must live on the
 * heap, and its destructor writes the revision, but only when m_done is set and abandon() was not
 * called.
 */
#include "upgraderevision.h"

#include "backup.h"
#include "clienttable.h"
#include "core/ccore.h"
#include "kylog.h"
#include "kymsgbox.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "primarytable.h"
#include "session.h"
#include "upgradedatabase.h"
#include "upgradehost.h"
#include "usersettings.h"

#include <QSqlError>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>

namespace {

constexpr int kUsbStickSensor = 2;

// The artifact mark is worked out afresh from the interval alone, so a mark stored with the beat
// has no influence on the new scores.
Merivo::ibi_t scoredBeat(double interval, int type)
{
    return Merivo::ibi_t(interval, type, Merivo::ibi_t::rangeArtifact(interval));
}

// Rounds halves up, 33.5 to 34 and 33.4 to 33. The lower bound catches a remainder that
// floating-point subtraction leaves slightly below 0.
int roundedShare(double value)
{
    return int(std::max(0.0, value) + 0.5);
}

} // namespace

// Changes the record in memory only; writing it is up to the caller. The core is local, so no
// scoring state passes from one session to the next.
void RescoreOneSession::rescore(Session *session)
{
    Merivo::CCore core;
    core.openForCalcOnly(Merivo::ChallengeLevels(session->challengeLevel),
                         Merivo::kApplyArtifactPolicy);
    session->zoneScore.clear();
    session->accumZoneScore.clear();
    session->entrainmentParameter.clear();
    int medium = 0;
    int high = 0;
    Merivo::ScoreResult result;
    // A beat that yields no valid result adds nothing, so the three lists grow in step, one entry
    // per score event. Events of other levels than 1 and 2 count only through the list size, and
    // achievement ends as the value of the last event.
    auto score = [&](const Merivo::ibi_t &beat) {
        if (!core.addIbiToObtainNextScore(beat, result) || !result.valid)
            return;
        session->zoneScore.append(char(result.level));
        if (result.level == 2)
            ++high;
        else if (result.level == 1)
            ++medium;
        session->entrainmentParameter.append(float(result.coherenceRatio));
        session->accumZoneScore.append(short(result.accumulatedScore));
        session->achievement = int(result.achievement);
    };
    if (!session->liveIbi.isEmpty()) {
        session->sampledIbi.clear();
        Merivo::ResampleBatch batch;
        // The resampled beats are rebuilt from the live ones, starting at the second. One live
        // beat can give several points or none, so the batch is drained before the next beat goes
        // in.
        for (int i = 1; i < session->liveIbi.size(); ++i) {
            core.liveToResample(scoredBeat(session->liveIbi.at(i).ibi, Merivo::ibi_t::kLive), false,
                                batch);
            Merivo::IBI2CPoint<Merivo::ibi_t> point;
            while (batch.nextPoint(point)) {
                session->sampledIbi.append(point.value);
                score(point.value);
            }
        }
    } else {
        const QVector<Merivo::ibi_t> beats = session->sampledIbi;
        for (const Merivo::ibi_t &beat : beats)
            score(scoredBeat(beat.ibi, Merivo::ibi_t::kResampled));
    }

    const int n = session->entrainmentParameter.size();
    int m = 0;
    int h = 0;
    shares(medium, high, n, m, h);
    session->pctMedium = float(m);
    session->pctHigh = float(h);
    session->avgCoherence = n == 0 ? 0.0f : float(session->achievement / n);
}

// With 3 medium and 5 high of 8 events the shares 37.5 and 62.5 round to 38 and 63; low is 0, so
// medium becomes 100 - 63 = 37. With 4 medium and 992 high of 1000 they round to 0 and 99, low to
// 0, and high is raised to 100. For n = 0 both stay 0.
void RescoreOneSession::shares(int mediumCount, int highCount, int n, int &medium, int &high)
{
    medium = 0;
    high = 0;
    int low = 0;
    if (n > 0) {
        medium = roundedShare(mediumCount * 100.0 / n);
        high = roundedShare(highCount * 100.0 / n);
        low = roundedShare(100.0 - mediumCount * 100.0 / n - highCount * 100.0 / n);
    }
    if (low == 0 && medium + high != 100) {
        if (medium != 0)
            medium = 100 - high;
        else if (high != 0)
            high = 100;
    }
}

UpgradeRevision::UpgradeRevision(UpgradeHost *host, std::tuple<int, int> versionAndRevision)
    : m_host(host)
    , m_versionAndRevision(versionAndRevision)
{
    m_start.start();
    if (versionAndRevision != std::make_tuple(UpgradeDatabase::kCurrentVersion, 1)) {
        // The repairs of the layout check were all these revisions needed.
        m_done = true;
        deleteLater();
        return;
    }
    // Users with read-only access are collected first, because selectSessions leaves their
    // sessions out of both the count and the walk.
    if (PreferencesModel *settings = UserSettings::store()) {
        const QVariantMap tokens = settings->get(PrefStrings::USER_TOKEN_MAP).toMap();
        for (auto it = tokens.cbegin(); it != tokens.cend(); ++it) {
            bool readOnly = false;
            ClientTable::getCloudToken(UserId(it.key()), &readOnly);
            if (readOnly)
                m_readOnlyUsers << it.key();
        }
    }
    QSqlQuery count(*m_host->upgradeConnection());
    // m_done is still false here, so the destructor leaves the stored revision alone.
    if (!selectSessions(count, true)) {
        deleteLater();
        return;
    }
    if (count.next())
        m_total = count.value(0).toInt();
    count.finish();
    doBackup();
}

// The query and the table go first, so no walk is open when the revision is written. The views are
// reloaded even after a walk that did not finish, since some sessions may already have new scores.
UpgradeRevision::~UpgradeRevision()
{
    stop();
    if (m_abandoned || !m_host)
        return;
    if (m_done) {
        QSqlQuery update(*m_host->upgradeConnection());
        QString statement = QStringLiteral("Update RevisionTable set revision = ") +
                            QString::number(UpgradeDatabase::kCurrentRevision);
        bool ok = update.exec(statement);
        // A table without its row would read as an old revision at every
        // opening: it gets the row.
        if (ok && update.numRowsAffected() == 0) {
            statement = QStringLiteral("Insert into RevisionTable (Revision) values (") +
                        QString::number(UpgradeDatabase::kCurrentRevision) + QLatin1Char(')');
            ok = update.exec(statement);
        }
        if (!ok)
            Ky::error() << "SQL command failed:" << update.lastError().text() << statement;
    }
    Ky::info() << "Revision update done. " << m_count << "sessions updated. "
               << m_start.elapsed() / 1000 << "seconds.";
    m_host->reloadAfterRescoring();
}

void UpgradeRevision::abandon()
{
    m_abandoned = true;
    stop();
}

// May run twice, from abandon() and again from the destructor: the pointers are null after the
// first time. A timer still pending then finds no table and returns.
void UpgradeRevision::stop()
{
    m_query.finish();
    m_query = QSqlQuery();
    delete m_rescore;
    m_rescore = nullptr;
    delete m_table;
    m_table = nullptr;
}

// Count and walk share one condition, so m_total fits the rows visited. Two read-only users give
// "not in (?, ?)", with the values bound in list order; without such users the clause is left out.
bool UpgradeRevision::selectSessions(QSqlQuery &query, bool countOnly)
{
    QStringList marks;
    for (int i = 0; i < m_readOnlyUsers.size(); ++i)
        marks << QStringLiteral("?");
    QString statement = countOnly ? QStringLiteral("select count(*) from Session")
                                  : QStringLiteral("select SessionUuid from Session");
    statement += QStringLiteral(" where SensorTypeCode = %1").arg(kUsbStickSensor);
    if (!marks.isEmpty())
        statement += QStringLiteral(" and UserUuid not in (%1)").arg(marks.join(", "));
    bool ok = query.prepare(statement);
    for (const QString &user : m_readOnlyUsers)
        query.addBindValue(user);
    ok = ok && query.exec();
    if (!ok) {
        Ky::error() << "SQL command failed:" << query.lastError().text() << statement
                    << m_host->upgradePath();
    }
    return ok;
}

void UpgradeRevision::doBackup()
{
    // The copy must not keep what the database itself drops.
    ClientTable::blankStoredPasswords(*m_host->upgradeConnection());
    {
        Backup backup(m_host->upgradePath());
        if (backup.exec() == -1) {
            // Without a copy nothing is rescored, and the user hears why once:
            // the stored scores stay and the revision is recorded.
            KyMsgBox::warning(nullptr, QString(),
                              tr("The scores of the USB sensor sessions were not recomputed, "
                                 "because the database could not be backed up first.\n%1")
                                  .arg(backup.failure()),
                              KyMsgBox::Ok);
            m_done = true;
            deleteLater();
            return;
        }
    }
    Ky::info() << "Revision update requires rescoring of all USB sensor sessions.";
    Ky::info() << "This will take place in the background.";
    m_query = QSqlQuery(*m_host->upgradeConnection());
    if (!selectSessions(m_query, false)) {
        deleteLater();
        return;
    }
    m_rescore = new RescoreOneSession;
    m_table = new PrimaryTable(m_host->upgradeConnection(), m_host->upgradeStoreServices());
    // Returning to the event loop between sessions keeps the window responsive during a long walk.
    QTimer::singleShot(0, this, &UpgradeRevision::upgradeOneSession);
}

void UpgradeRevision::upgradeOneSession()
{
    if (!m_table || m_abandoned)
        return;
    if (!m_query.next()) {
        m_query.finish();
        m_done = true;
        deleteLater();
        return;
    }
    UpgradeDatabase::logTenth(++m_visited, m_total, "Revision update sessions visited:");
    // Where an interrupted walk stopped, for whoever reads the log after a crash.
    Ky::debug() << "Revision update visits session" << m_visited << "of" << m_total;
    const SessionId id(KyUuid(m_query.value(0).toString()));
    m_table->fromDatabase(id);
    Session &session = m_table->currentSession();
    // A row that failed to load, or left another record current, is passed over and not counted.
    if (session.validStatus == 1 && session.sessionId == id) {
        ++m_count;
        // rescore overwrites these fields, so the old values are kept for the comparison. The
        // stored shares lose their fraction here: 33.5 counts as 33, and a new share of 33 is no
        // change.
        const int achievement = session.achievement;
        const int medium = int(session.pctMedium);
        const int high = int(session.pctHigh);
        m_rescore->rescore(&session);
        // Without score events there is nothing to replace the stored ones.
        const bool scored = !session.entrainmentParameter.isEmpty();
        if (scored && (session.achievement != achievement || session.pctMedium != medium ||
                       session.pctHigh != high)) {
            QByteArray zones = session.zoneScore;
            PrimaryTable::updateDatabase(
                id,
                {QStringLiteral("Achievement"), QStringLiteral("AvgCoherence"),
                 QStringLiteral("EntrainmentParameter"), QStringLiteral("ZoneScore"),
                 QStringLiteral("AccumZoneScore"), QStringLiteral("PctMedium"),
                 QStringLiteral("PctHigh")},
                {QVariant(uint(session.achievement)), QVariant(session.avgCoherence),
                 PrimaryTable::convertToVariant<float>(session.entrainmentParameter),
                 QVariant(zones), PrimaryTable::convertToVariant<short>(session.accumZoneScore),
                 QVariant(session.pctMedium), QVariant(session.pctHigh)},
                m_host->upgradeConnection());
        }
    }
    QTimer::singleShot(0, this, &UpgradeRevision::upgradeOneSession);
}
