// The session summary cache of a large database: loading 10,000 sessions
// beside the sqlite3 tool reading the same 21 columns of the same file in the
// same run, and listing one user's 10,000 sessions and 5,000 journal entries.
#include "benchqt.h"
#include "benchsqlite.h"
#include "inspectormodel.h"
#include "journalrecord.h"
#include "journaltable.h"
#include "primarytable.h"
#include "sessionstoreservices.h"
#include "usermodel.h"

#include <QApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSessions = 10000;
constexpr int kJournals = 5000;

// Stands in for the application window: PrimaryTable gets a pointer to it and can reach the
// current summary cache through inspectorModel(). That returns null until the first load(), and
// again while load() swaps caches.
class Services : public SessionStoreServices
{
public:
    Services()
        : users(nullptr)
    {}
    InspectorModel *inspectorModel() override { return model.get(); }
    QString userName(const UserId &) const override { return QString(); }
    void forceSync() override {}
    UserModel users;
    std::unique_ptr<InspectorModel> model;
};

// One database file of one user: sessions of half an hour each with their
// beat series, journal entries for half of them.
struct Store
{
    // Fills a new file in a temporary directory. No CREATE TABLE appears here, so the tables the
    // inserts need have to come from the PrimaryTable and JournalTable constructors, which is why
    // both run before prepare().
    Store()
    {
        path = dir.filePath(QStringLiteral("bench.kydb"));
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(path);
        db.open();
        table = std::make_unique<PrimaryTable>(&db, &services);
        JournalTable journals(&db);
        // One transaction around all the inserts. Without it SQLite would commit each row on its
        // own and wait for the disk each time, and the setup would take far longer.
        db.transaction();
        QSqlQuery insert(db);
        // :t0 and :t1 each occur three times but are bound once by name, so the created, pulse and
        // IBI times agree. ValidStatus is 1 because queryOnly() selects on it.
        insert.prepare(QStringLiteral(
            "INSERT INTO Session (SessionUuid, UserUuid, DateCreated, LastModified, "
            "PulseStartTime, PulseEndTime, IBIStartTime, IBIEndTime, ChallengeLevel, Achievement, "
            "AvgCoherence, DeviceTypeCode, OSTypeCode, OSVerCode, SoftwareTypeCode, "
            "SensorTypeCode, CoreModuleVersion, SensorVersion, SoftwareVer, DeviceDescr, OSDescr, "
            "PctMedium, PctHigh, AvgHRWithoutArtifacts, ValidStatus, SampledIBI) VALUES (:id, "
            ":user, :t0, :t1, :t0, :t1, :t0, :t1, 2, :ach, 1.7, 3, 6, -1, 2, 2, '3.1.0', '1.4', "
            "'2.1.7', 'ThinkPad T14', 'Debian GNU/Linux 12', 31.5, 22.25, 64, 1, :ibi)"));
        // The same 3,600 bytes go into each row, about 36 MB over the 10,000 sessions, so the file
        // has the bulk of a large database.
        const QByteArray ibi(3600, '\x03');
        for (int i = 0; i < kSessions; ++i) {
            const SessionId id = SessionId::create();
            // Multiplication and remainder come before the addition. Session 1 starts at
            // 1500007919, and the last, i = 9999, at 1500000000 + 79182081. The remainder changes
            // nothing until i reaches 25256, so for now starts ascend 7,919 s apart and the 1,800
            // s sessions do not overlap.
            const qint64 start = 1500000000 + qint64(i) * 7919 % 200000000;
            insert.bindValue(QStringLiteral(":id"), id.toString());
            insert.bindValue(QStringLiteral(":user"), user.toString());
            insert.bindValue(QStringLiteral(":t0"), start);
            insert.bindValue(QStringLiteral(":t1"), start + 1800);
            insert.bindValue(QStringLiteral(":ach"), i % 700);
            insert.bindValue(QStringLiteral(":ibi"), ibi);
            insert.exec();
            // The first 5,000 sessions get one entry each, linked by the session's id and dated
            // 100 s after its end (1,900 against 1,800).
            if (i < kJournals) {
                const JournalRecord entry(JournalId(QUuid::createUuid()), id, user, start + 1900,
                                          start + 1900, QStringLiteral("Peaceful"),
                                          QStringLiteral("Slow breathing after work. Calm."));
                entry.updateDatabase(db, true);
            }
        }
        db.commit();
    }
    // The cache and the table hold pointers to db, so they go before it closes. The member handle
    // is then replaced by an empty one, because Qt warns that a connection is still in use if
    // removeDatabase() runs while a handle to it exists.
    ~Store()
    {
        services.model.reset();
        table.reset();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    }

    // A fresh cache loaded from the file, as a window does when it opens it.
    // The previous cache goes first, outside what is measured.
    double load()
    {
        services.model.reset();
        const auto start = Clock::now();
        // Construction counts in the time as well as the reading. The new cache is in
        // services.model before fromDatabase() runs, so inspectorModel() already returns it during
        // the load.
        services.model = std::make_unique<InspectorModel>(&db, &services.users, nullptr, path);
        services.model->fromDatabase(table.get());
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    // Declared first and so destroyed last: the directory is removed once the database in it has
    // been closed.
    QTemporaryDir dir;
    QString path;
    QSqlDatabase db;
    Services services;
    std::unique_ptr<PrimaryTable> table;
    // Initialised before the constructor body runs, so the inserts there can use it. The listing
    // benchmarks ask for this same id.
    UserId user = UserId::temporaryUserId();
};

// Built on the first call and shared by the three benchmarks. They call it ahead of their loops,
// which keeps the filling out of the measured time.
Store &store()
{
    static Store s;
    return s;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The same rows through Qt's driver alone, every value fetched: what the
// cache adds on top of reading.
double queryOnly(QSqlDatabase &db)
{
    const auto start = Clock::now();
    QSqlQuery query(db);
    // Has to be set before exec(). It spares Qt from keeping the rows already read, which would
    // add to the time.
    query.setForwardOnly(true);
    query.exec(QStringLiteral("SELECT %1 FROM Session WHERE DeleteFlag IS NULL AND ValidStatus = 1")
                   .arg(QLatin1String(KyBench::summaryColumns())));
    int rows = 0;
    while (query.next()) {
        // The 21 has to match the number of columns in summaryColumns(). With a smaller number
        // some values would go unfetched and the comparison would no longer be even.
        for (int i = 0; i < 21; ++i)
            benchmark::DoNotOptimize(query.value(i));
        ++rows;
    }
    benchmark::DoNotOptimize(rows);
    return msSince(start);
}

// Each iteration runs all the readings in turn, so a slow spell of the machine tends to touch them
// alike. The benchmark's own time is that of load(); the others appear as counters.
void BM_FromDatabaseVsSqlite3(benchmark::State &state)
{
    Store &s = store();
    double model = 0;
    double tool = 0;
    double driver = 0;
    double opening = 0;
    double journalMap = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        driver += queryOnly(s.db);
        {
            const auto t0 = Clock::now();
            // The constructor and the query for linked entries are timed apart, to show how much
            // each costs.
            JournalTable journals(&s.db);
            opening += msSince(t0);
            const auto t1 = Clock::now();
            benchmark::DoNotOptimize(journals.getAllUserJournalsLinkedToSessions().size());
            journalMap += msSince(t1);
        }
        const double m = s.load();
        const double t = KyBench::sqlite3Read(s.path, &bytes);
        model += m;
        tool += t;
        // The library expects seconds and load() returns milliseconds: 250 ms is passed as 0.25.
        state.SetIterationTime(m / 1000.0);
        benchmark::DoNotOptimize(s.services.model->summaries.size());
    }
    const double runs = double(state.iterations());
    // The cache from the last load() is still held by the store, so it can be counted after the
    // loop.
    state.counters["sessions"] = double(s.services.model->summaries.size());
    state.counters["fromDatabase_ms"] = model / runs;
    state.counters["sqlite3_ms"] = tool / runs;
    // A quotient of the two sums, so it needs no division by runs: 1,500 ms against 500 ms in
    // total gives 3.
    state.counters["ratio"] = model / tool;
    state.counters["driver_only_ms"] = driver / runs;
    state.counters["journal_open_ms"] = opening / runs;
    state.counters["journal_map_ms"] = journalMap / runs;
    state.counters["sqlite3_bytes"] = double(bytes);
}
BENCHMARK(BM_FromDatabaseVsSqlite3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_ListSessions(benchmark::State &state)
{
    Store &s = store();
    // Loaded once ahead of the loop, so the listing alone is timed. The library may call this
    // function several times while it settles on an iteration count, and each call loads afresh.
    s.load();
    int listed = 0;
    for (auto _ : state) {
        // A new list each time, so every iteration pays for filling it from empty.
        QList<quint64> starts;
        const QList<KyUuid> ids =
            s.services.model->userSessionsOrJournals(s.user, InspectorModel::Sessions, &starts);
        listed = ids.size();
        benchmark::DoNotOptimize(starts.size());
    }
    state.counters["listed"] = listed;
}
BENCHMARK(BM_ListSessions)->Unit(benchmark::kMillisecond);

void BM_ListJournals(benchmark::State &state)
{
    Store &s = store();
    s.load();
    int listed = 0;
    for (auto _ : state) {
        const QList<KyUuid> ids =
            s.services.model->userSessionsOrJournals(s.user, InspectorModel::Journals);
        listed = ids.size();
    }
    state.counters["listed"] = listed;
}
BENCHMARK(BM_ListJournals)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return KyBench::runWithQt(argc, argv);
}
