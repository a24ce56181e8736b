// The first sync pass of a database against the stand-in cloud service:
// 1,000 ten-minute sessions to download and 1,000 to upload, step delays set
// to 0. Beside it, in the same run, the same downloaded records inserted
// through the session store alone, and the process's peak resident memory.

#include "cloudfixture.h"
#include "documentcontroller.h"
#include "peakmemory.h"
#include "primarytable.h"
#include "session.h"
#include "signalwait.h"
#include "usermodel.h"
#include "usersettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

constexpr int kTenMinuteBeats = 700;

using KyBench::peakKiB;

// The downloaded records, stored through the session store as a new session
// is: the baseline the pass's storing is held against.
double storeThroughSessionStore(CloudFixture &f, const UserId &user, const QStringList &ids)
{
    PrimaryTable *table = f.controller()->primaryTable();
    QElapsedTimer clock;
    double elapsed = 0;
    for (const QString &id : ids) {
        const QJsonObject record = f.server.session(id);
        Session &s = table->currentSession();
        s.reset();
        s.sessionId = SessionId(KyUuid(QUuid::createUuid()));
        s.userId = user;
        s.ibiStartTime = time_t(record.value(QStringLiteral("IBIStartTime")).toDouble()) + 7;
        s.ibiEndTime = time_t(record.value(QStringLiteral("IBIEndTime")).toDouble()) + 7;
        s.lastModified = time_t(record.value(QStringLiteral("LastModified")).toDouble());
        for (const QJsonValue beat : record.value(QStringLiteral("SampledIBI")).toArray())
            s.sampledIbi.append(Merivo::ibi_t(beat.toDouble(), 1, 0));
        s.liveIbi = s.sampledIbi;
        clock.start();
        table->toDatabase(false, false, false);
        elapsed += clock.nsecsElapsed() * 1e-9;
    }
    return elapsed;
}

// One first pass: `downloads` sessions on the service, `uploads` here. The
// elapsed time, or a negative one when the pass did not finish whole.
double firstPass(CloudFixture &f, int downloads, int uploads, UserId *user, QStringList *remote)
{
    f.cloud()->setStepDelays(0, 0, 0);
    UserClass *account = f.addLoggedInUser(QStringLiteral("bench@x.org"));
    if (!account)
        return -1;
    const UserId id = account->userId();
    *user = id;
    for (int i = 0; i < downloads; ++i) {
        const QString sid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        *remote << sid;
        f.server.putSession(id.toString(),
                            KyTest::CloudServer::sessionRecord(sid, 1600000000 + i * 1000,
                                                               kTenMinuteBeats, 1600100000));
    }
    for (int i = 0; i < uploads; ++i)
        f.addLocalSession(id, 1650000000 + i * 1000, kTenMinuteBeats, 1650100000);
    f.log.clear();
    QElapsedTimer clock;
    clock.start();
    f.cloud()->forceSync();
    const bool done = f.waitForPass(600000);
    const double elapsed = clock.nsecsElapsed() * 1e-9;
    if (!done || f.localSessions(id) != downloads + uploads ||
        f.server.sessionIds(id.toString()).size() != downloads + uploads)
        return -1;
    return elapsed;
}

void BM_FirstPass(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        double downloadOnly = 0;
        {
            CloudFixture f;
            UserId id;
            QStringList remote;
            downloadOnly = f.isValid() ? firstPass(f, count, 0, &id, &remote) : -1;
        }
        CloudFixture f;
        UserId id;
        QStringList remote;
        const double pass = f.isValid() ? firstPass(f, count, count, &id, &remote) : -1;
        if (pass < 0 || downloadOnly < 0) {
            state.SkipWithError("the pass did not finish whole");
            return;
        }
        state.SetIterationTime(pass);
        const double baseline = storeThroughSessionStore(f, id, remote);
        state.counters["pass_s"] = pass;
        state.counters["download_only_pass_s"] = downloadOnly;
        state.counters["store_baseline_s"] = baseline;
        state.counters["download_pass_per_baseline"] = downloadOnly / baseline;
        state.counters["peak_MB"] = peakKiB() / 1024.0;
    }
}

} // namespace

BENCHMARK(BM_FirstPass)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
