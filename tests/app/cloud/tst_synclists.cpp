// The sync list decisions on lists large enough to be matched bucket by
// bucket, against the rules applied one entry at a time.
#include "nubo.h"

#include <QHash>
#include <QRandomGenerator>
#include <QtTest>

namespace {

using Entries = QVector<SessionJournalAndModDate>;

struct Decided
{
    Entries upload;
    Entries download;
};

// The decision rules, plainly: a repeated id counts with its later entry.
Decided reference(const Entries &kept, const Entries &local, const Entries &server, bool readOnly)
{
    QHash<QUuid, int> onServer;
    QHash<QUuid, int> here;
    for (int i = 0; i < server.size(); ++i)
        onServer.insert(server.at(i).id, i);
    for (int i = 0; i < local.size(); ++i)
        here.insert(local.at(i).id, i);
    Decided out;
    out.upload = kept;
    out.download = kept;
    for (const SessionJournalAndModDate &l : local) {
        const auto found = onServer.constFind(l.id);
        if (found == onServer.constEnd()) {
            if (l.lastModified != 0)
                out.upload.append({KyUuid(l.id), l.lastModified, false});
            continue;
        }
        const SessionJournalAndModDate &s = server.at(found.value());
        if (l.lastModified == 0 || l.lastModified == s.lastModified)
            continue;
        if (l.lastModified > s.lastModified)
            out.upload.append({KyUuid(l.id), l.lastModified, true});
        else
            out.download.append({KyUuid(s.id), s.lastModified, true});
    }
    for (const SessionJournalAndModDate &s : server) {
        if (!here.contains(s.id) && s.lastModified != 0)
            out.download.append({KyUuid(s.id), s.lastModified, false});
    }
    if (readOnly)
        out.upload.clear();
    return out;
}

QString describe(const SessionJournalAndModDate &e)
{
    return e.id.toString() + QLatin1Char('/') + QString::number(e.lastModified) +
           (e.update ? QLatin1String(" update") : QLatin1String(" new"));
}

QStringList describe(const Entries &entries)
{
    QStringList out;
    out.reserve(entries.size());
    for (const SessionJournalAndModDate &e : entries)
        out << describe(e);
    return out;
}

} // namespace

class TstSyncLists : public QObject
{
    Q_OBJECT
private slots:
    void matchesTheRules_data();
    void matchesTheRules();
};

void TstSyncLists::matchesTheRules_data()
{
    QTest::addColumn<int>("localCount");
    QTest::addColumn<int>("serverCount");
    QTest::addColumn<bool>("readOnly");
    // One entry in this many takes the id of an earlier entry of its list
    // (0: none).
    QTest::addColumn<int>("repeatOneIn");
    QTest::newRow("empty") << 0 << 0 << false << 0;
    QTest::newRow("nothing here") << 0 << 300 << false << 0;
    QTest::newRow("nothing there") << 300 << 0 << false << 0;
    QTest::newRow("small") << 40 << 50 << false << 20;
    QTest::newRow("a few buckets") << 6000 << 7000 << false << 20;
    QTest::newRow("many buckets") << 70000 << 65000 << false << 20;
    QTest::newRow("many buckets, read-only") << 70000 << 65000 << true << 20;
    QTest::newRow("one-sided sizes") << 90000 << 200 << false << 0;
    // Every entry of a list has one id: all of them fall into one bucket.
    QTest::newRow("one id per list") << 30000 << 30000 << false << 1;
}

void TstSyncLists::matchesTheRules()
{
    QFETCH(int, localCount);
    QFETCH(int, serverCount);
    QFETCH(bool, readOnly);
    QFETCH(int, repeatOneIn);
    QRandomGenerator random(quint32(localCount * 31 + serverCount));
    // Ids on both sides with equal, earlier and later times, ids on one
    // side, entries without a time, and (with repeats) ids listed more than
    // once in one list with another time.
    QVector<QUuid> shared;
    for (int i = 0; i < std::max(localCount, serverCount) / 2; ++i)
        shared << QUuid::createUuid();
    auto time = [&random]() {
        const int pick = int(random.bounded(10));
        return pick == 0 ? qint64(0) : qint64(1700000000 + random.bounded(40));
    };
    auto fill = [&](int count) {
        Entries out;
        for (int i = 0; i < count; ++i) {
            QUuid id = !shared.isEmpty() && random.bounded(2)
                           ? shared.at(int(random.bounded(quint32(shared.size()))))
                           : QUuid::createUuid();
            if (repeatOneIn > 0 && !out.isEmpty() && random.bounded(repeatOneIn) == 0)
                id = out.at(int(random.bounded(quint32(out.size())))).id;
            out.append({KyUuid(id), time(), random.bounded(2) == 1});
        }
        return out;
    };
    const Entries local = fill(localCount);
    const Entries server = fill(serverCount);
    // An interrupted pass left an entry on each list.
    const Entries kept = {{KyUuid(QUuid::createUuid()), 5, true}};

    Nubo::SyncSessionData data(nullptr);
    data.sessions.uploadList = kept;
    data.sessions.downloadList = kept;
    data.sessions.resetLists(readOnly, local, server, {QStringLiteral("gone")});
    const Decided expected = reference(kept, local, server, readOnly);

    QCOMPARE(describe(data.sessions.uploadList), describe(expected.upload));
    QCOMPARE(describe(data.sessions.downloadList), describe(expected.download));
    QCOMPARE(data.sessions.total, expected.upload.size() + expected.download.size());
    QCOMPARE(data.sessions.remaining, data.sessions.total);
    QCOMPARE(data.sessions.deleteList, QVector<QString>{QStringLiteral("gone")});

    // Decided again on the same thread, after other lists: the same lists.
    Nubo::SyncSessionData again(nullptr);
    again.sessions.resetLists(readOnly, local, server, {});
    const Decided fresh = reference({}, local, server, readOnly);
    QCOMPARE(describe(again.sessions.uploadList), describe(fresh.upload));
    QCOMPARE(describe(again.sessions.downloadList), describe(fresh.download));
}

QTEST_GUILESS_MAIN(TstSyncLists)
#include "tst_synclists.moc"
