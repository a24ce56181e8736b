// The export of 1,000 ten-minute sessions (1,200 resampled beats, 120
// scores, no pulse wave) as JSON and as XML by the export thread, beside
// loading the same sessions on a read-only connection of the thread's kind
// alone (the baseline), in one run. The counters give the fastest run's time
// over the baseline's or the JSON's fastest (the machine is shared, and the
// fastest run is the one least disturbed), the file size and the peak
// resident set.

#include "benchqt.h"
#include "clienttable.h"
#include "documentcontroller.h"
#include "exportthread.h"
#include "nubo.h"
#include "peakmemory.h"
#include "session.h"
#include "storedsessionfixture.h"
#include "usermodel.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kSessions = 1000;

struct ExportDatabase
{
    ExportDatabase()
    {
        path = dir.filePath(QStringLiteral("export.kydb"));
        controller = std::make_unique<DocumentController>(path, nullptr);
        UserClass::ConstMembers identity;
        identity.firstName = QStringLiteral("Ada");
        identity.lastName = QStringLiteral("Lovelace");
        identity.email = QStringLiteral("ada@example.org");
        identity.userId = UserId::temporaryUserId();
        controller->clientTable()->addUser(UserClass(identity));
        controller->clientTable()->fromDatabase();
        const UserModel &model = controller->userModel();
        const UserId user = model.userIdx2userId(0);
        KyTest::storeSessions(controller->database(), user, kSessions);
        QSqlQuery query(*controller->database());
        query.exec(QStringLiteral("select SessionUuid from Session order by IBIStartTime"));
        while (query.next())
            ids << SessionId(KyUuid(query.value(0).toString()));
        ExportUser copy;
        copy.id = user;
        copy.displayName = model.getFirstAndLastNameOrEmail(0);
        copy.identity = model.userAt(0)->identity();
        copy.record = controller->cloud()->userToJSON(user, Nubo::ReqUserWrite, false);
        users << copy;
    }

    // One export as the dialog starts it, waited for; the file's size.
    qint64 exportAs(int mode, const QString &file)
    {
        ExportThread thread(*controller->database(), controller->cloud(), dir.filePath(file), users,
                            {0}, {{0, ids}}, mode, false, controller->cloud()->usageStatistics());
        thread.start();
        thread.wait();
        return QFileInfo(dir.filePath(file)).size();
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<DocumentController> controller;
    QList<SessionId> ids;
    QList<ExportUser> users;
};

std::unique_ptr<ExportDatabase> g_db;
double g_loadSeconds = 0;
double g_jsonSeconds = 0;

ExportDatabase &database()
{
    if (!g_db)
        g_db = std::make_unique<ExportDatabase>();
    return *g_db;
}

void BM_LoadOnOwnConnection(benchmark::State &state)
{
    ExportDatabase &db = database();
    KyBench::resetPeak();
    double seconds = 1e9;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        {
            QSqlDatabase own = QSqlDatabase::cloneDatabase(
                db.controller->database()->connectionName(), QStringLiteral("bench-load"));
            own.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            own.open();
            for (const SessionId &id : qAsConst(db.ids)) {
                Session session;
                session.database = &own;
                session.fromDatabase(id);
                benchmark::DoNotOptimize(session.sampledIbi.size());
            }
            own.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-load"));
        seconds = std::min(seconds, clock.nsecsElapsed() / 1e9);
    }
    g_loadSeconds = seconds;
    state.counters["peak_MiB"] = KyBench::peakKiB() / 1024.0;
}
BENCHMARK(BM_LoadOnOwnConnection)->Unit(benchmark::kMillisecond)->Iterations(5);

// Times exports in `mode`; the fastest run's seconds, with the file size and
// the peak in the counters.
double timeExport(benchmark::State &state, int mode, const QString &file)
{
    ExportDatabase &db = database();
    KyBench::resetPeak();
    double seconds = 1e9;
    qint64 size = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        size = db.exportAs(mode, file);
        seconds = std::min(seconds, clock.nsecsElapsed() / 1e9);
    }
    state.counters["file_MiB"] = double(size) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = KyBench::peakKiB() / 1024.0;
    return seconds;
}

void BM_ExportJson(benchmark::State &state)
{
    g_jsonSeconds = timeExport(state, 17, QStringLiteral("all.json"));
    state.counters["x_load"] = g_loadSeconds > 0 ? g_jsonSeconds / g_loadSeconds : 0;
}
BENCHMARK(BM_ExportJson)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExportXml(benchmark::State &state)
{
    const double xml = timeExport(state, 16, QStringLiteral("all.xml"));
    state.counters["x_json"] = g_jsonSeconds > 0 ? xml / g_jsonSeconds : 0;
}
BENCHMARK(BM_ExportXml)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return KyBench::runWithQt(argc, argv, [] { g_db.reset(); });
}
