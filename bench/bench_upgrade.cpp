// The database upgrade: the conversion of a large legacy file beside the
// sqlite3 tool's plain copy of the same rows, and the longest event-loop
// turn of the revision upgrade's background rescoring.

#include "legacyfixture.h"
#include "preferencesmodel.h"
#include "primarytable.h"
#include "session.h"
#include "syntheticbeats.h"
#include "upgradedatabase.h"
#include "upgradedatabasedialog.h"
#include "upgraderevision.h"
#include "usersettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace LegacyFixture;

namespace {

// Sessions of 20 minutes, spread over 20 users; the rows are one template
// multiplied inside SQLite so that the script stays small.
bool makeLegacy(const QString &path, int sessions, int users)
{
    // The 10 given to layout and insert is also what BM_LegacyConversion hands the dialog, so
    // change them together. The script is one transaction, which spares SQLite a commit per
    // statement.
    QString script = QStringLiteral("BEGIN;\n") + layout(10);
    // The ids run from 1 to users without gaps, because the multiplied rows below pick their
    // client as 1 + i % users.
    for (int i = 1; i <= users; ++i) {
        Client client;
        client.id = i;
        client.firstName = QStringLiteral("User%1").arg(i);
        client.email = QStringLiteral("user%1@example.org").arg(i);
        script += insert(client);
    }
    // The template lasts 1,200 s: 2,400 beats are one every 0.5 s, and 240 zone values are one
    // every 5 s.
    Row row;
    row.seconds = 1200;
    row.beats = repeated(1000, 2400);
    row.zones = repeated(1, 240);
    row.accumulated = repeated(5, 240);
    row.ratios = repeated(150, 240);
    row.title = QStringLiteral("template");
    script += insert(row, 10);
    // The join relies on the template being the only row in PrimaryData: n counts 1 to sessions -
    // 1, so 10,000 sessions are the template plus 9,999 copies. The first row of n comes out
    // whatever the limit, so sessions has to be at least 2. Copies start 2,000 s apart, which
    // leaves 800 s between sessions of 1,200 s. With 20 users, i = 19 goes to client 20 and i = 20
    // to client 1. The lone percent sign is SQL's modulo; arg() fills only the numbered places.
    script += QStringLiteral(
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                  "INSERT INTO PrimaryData (ClientRecID, DateCreated, Title, Comment, "
                  "CoreModuleVersion, SensorVersion, ChallengeLevel, IBIStartTime, IBIEndTime, "
                  "ZoneEPStartTime, ZoneEPEndTime, IBIIntervalTime, EntrainmentIntervalTime, "
                  "SampledIBI, AccumZoneScore, ZoneScore, EntrainmentParameter, PctMedium, "
                  "PctHigh) SELECT 1 + i % %2, DateCreated + i * 2000, Title || i, Comment, "
                  "CoreModuleVersion, SensorVersion, ChallengeLevel, IBIStartTime + i * 2000, "
                  "IBIEndTime + i * 2000, ZoneEPStartTime + i * 2000, ZoneEPEndTime + i * 2000, "
                  "IBIIntervalTime, EntrainmentIntervalTime, SampledIBI, AccumZoneScore, "
                  "ZoneScore, EntrainmentParameter, PctMedium, PctHigh FROM PrimaryData, n;\n")
                  .arg(sessions - 1)
                  .arg(users);
    return sqlite3Script(path, script + QStringLiteral("COMMIT;\n"));
}

double seconds(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() * 1e-9;
}

void BM_LegacyConversion(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kyrona.kydb"));
    if (!makeLegacy(path, int(state.range(0)), 20)) {
        state.SkipWithError("fixture");
        return;
    }
    double converted = 0;
    double copied = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        {
            // Host and dialog live in a block of their own, so their teardown counts as conversion
            // time and is over before the copy starts.
            Host host(path);
            UpgradeDatabaseDialog dialog(&host, 10);
            if (dialog.exec() != UpgradeDatabaseDialog::kConverted)
                state.SkipWithError("conversion");
        }
        converted = seconds(clock);

        // The same rows copied by the sqlite3 tool into a new file.
        const QString copy = dir.filePath(QStringLiteral("copy.db"));
        // A copy left by an earlier round would make CREATE TABLE fail.
        QFile::remove(copy);
        clock.restart();
        // CREATE TABLE AS SELECT carries over the rows but no indexes or constraints, which keeps
        // this a plain copy to compare with.
        if (!sqlite3Script(path, QStringLiteral("ATTACH '%1' AS c;\nBEGIN;\n"
                                                "CREATE TABLE c.Client AS SELECT * FROM Client;\n"
                                                "CREATE TABLE c.PrimaryData AS SELECT * FROM "
                                                "PrimaryData;\nCOMMIT;\n")
                                     .arg(copy)))
            state.SkipWithError("sqlite3 copy");
        copied = seconds(clock);
        // Only the conversion is reported as the iteration's time; the copy shows up in the
        // counters alone.
        state.SetIterationTime(converted);
    }
    state.counters["conversion_s"] = converted;
    state.counters["sqlite3_copy_s"] = copied;
    state.counters["ratio"] = copied > 0 ? converted / copied : 0;
}

// Revision 1 with `sessions` one-hour sessions of the USB stick sensor.
bool makeRevisionOne(const QString &path, int sessions)
{
    const QString name = QStringLiteral("bench fixture");
    bool ok = true;
    {
        // The block ends the life of the handle, the table and the sessions before removeDatabase,
        // which needs a connection nobody uses any more.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        ok = database.open();
        PrimaryTable table(&database, nullptr);
        QSqlQuery(database).exec(QStringLiteral("create table RevisionTable (Revision INTEGER)"));
        QSqlQuery(database).exec(QStringLiteral("insert into RevisionTable values (1)"));
        // One transaction around all the sessions; otherwise SQLite would commit each insert
        // separately.
        database.transaction();
        const std::vector<Merivo::ibi_t> beats = KyTest::breathingBeats(3600, 950, 80, 0.1);
        const UserId user(QStringLiteral("11111111-1111-4111-8111-111111111111"));
        // The first session that fails to store ends the loop, and the false result makes the
        // benchmark skip.
        for (int i = 0; ok && i < sessions; ++i) {
            Session session(&database, &table);
            session.userId = user;
            session.sessionId = SessionId::create();
            session.challengeLevel = 2;
            // Starts are 4,000 s apart and sessions 3,600 s long, so 400 s lie between one and the
            // next.
            session.ibiStartTime = 1500000000 + i * 4000;
            session.ibiEndTime = session.ibiStartTime + 3600;
            // Intervals are cut to whole numbers, 950.7 to 950, while type and artifact stay as
            // generated.
            for (const Merivo::ibi_t &beat : beats)
                session.liveIbi << Merivo::ibi_t(std::trunc(beat.ibi), beat.type, beat.artifact);
            session.sampledIbi = {Merivo::ibi_t(1000, 1, 0)};
            session.achievement = -1; // every row is rewritten
            session.deviceDescription.sensorType = 2;
            session.validStatus = 1;
            ok = !session.toDatabase(false, false, true, true).isNull();
        }
        database.commit();
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

void BM_RevisionTurn(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kyrona.kydb"));
    if (!makeRevisionOne(path, int(state.range(0)))) {
        state.SkipWithError("fixture");
        return;
    }
    double longest = 0;
    double walk = 0;
    for (auto _ : state) {
        Host host(path);
        // The connection is named after the path, and removeDatabase below has to use the same
        // name.
        host.database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), path);
        host.database.setDatabaseName(path);
        host.database.open();
        // Each round starts from revision 1 again, whatever the round before left in the table.
        QSqlQuery(host.database).exec(QStringLiteral("update RevisionTable set Revision = 1"));
        QElapsedTimer clock;
        clock.start();
        // The QPointer turns null once the upgrade object is destroyed. Nothing in this function
        // deletes it, so the wait below ends only when that happens from within the event loop.
        QPointer<UpgradeRevision> upgrade = new UpgradeRevision(&host, {32, 1});
        // A 0 ms timer beside the walk: the gaps between its shots are the
        // event-loop turns the walk takes.
        QTimer probe;
        QElapsedTimer turn;
        turn.start();
        QObject::connect(&probe, &QTimer::timeout, [&]() {
            // If the walk holds the event loop for 12 ms, the next shot comes 12 ms late:
            // 12,000,000 ns times 1e-6 gives 12.
            longest = std::max(longest, turn.nsecsElapsed() * 1e-6);
            turn.restart();
        });
        probe.start(0);
        while (upgrade)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        walk = seconds(clock);
        host.database.close();
        // The host outlives this point, so its handle is replaced by an empty one; otherwise it
        // would still refer to the connection being removed.
        host.database = QSqlDatabase();
        QSqlDatabase::removeDatabase(path);
        state.SetIterationTime(walk);
    }
    state.counters["longest_turn_ms"] = longest;
    state.counters["walk_s"] = walk;
}

} // namespace

// One iteration, because the legacy file is made once before the loop and a second round would
// start from what the first left at the path.
BENCHMARK(BM_LegacyConversion)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_RevisionTurn)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    // Qt picks its platform when the application object is built, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PreferencesModel prefs;
    UserSettings::install(&prefs);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The preferences are a local of main, so they are uninstalled before they go out of scope.
    UserSettings::install(nullptr);
    return 0;
}
