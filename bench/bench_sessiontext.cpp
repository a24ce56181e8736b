// The Edit menu's Copy of a stored 60-minute session (7,200 resampled
// beats, 720 scores): loading the session smoothed, as Copy does (the
// baseline), the text alone from the loaded data, and both, one Copy.

#include "benchqt.h"
#include "clienttable.h"
#include "documentcontroller.h"
#include "sessiondata.h"
#include "sessiontext.h"
#include "storedsessionfixture.h"
#include "userclass.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Over 3,600 s this is one beat every 0.5 s and one score every 5 s.
const KyTest::SessionShape kHour{3600, 7200, 720, 0, false, 1700000000};

struct HourDatabase
{
    HourDatabase()
    {
        const QString path = dir.filePath(QStringLiteral("hour.kydb"));
        {
            // This controller is destroyed at the end of the block, so it has let go of the path
            // before storeSession and then the lasting controller are given it.
            DocumentController setup(path, nullptr);
            UserClass::ConstMembers identity;
            identity.firstName = QStringLiteral("Ada");
            identity.lastName = QStringLiteral("Lovelace");
            identity.userId = UserId::temporaryUserId();
            setup.clientTable()->addUser(UserClass(identity));
        }
        id = KyTest::storeSession(path, [](Session &s) { KyTest::fillSession(s, kHour); });
        controller = std::make_unique<DocumentController>(path, nullptr);
    }

    // Members are destroyed in reverse order, so the controller goes before the temporary
    // directory, which removes its files when it goes.
    QTemporaryDir dir;
    SessionId id;
    std::unique_ptr<DocumentController> controller;
};

std::unique_ptr<HourDatabase> g_hour;

// The benchmarks call this ahead of their timed loops, so whichever runs first builds the database
// outside its measured time.
HourDatabase &hour()
{
    if (!g_hour)
        g_hour = std::make_unique<HourDatabase>();
    return *g_hour;
}

void BM_SetupSessionDataSmoothed(benchmark::State &state)
{
    HourDatabase &h = hour();
    for (auto _ : state) {
        SessionData data;
        h.controller->setupSessionData(h.id, data, true);
        benchmark::DoNotOptimize(data.hrv.beats.size());
    }
}
BENCHMARK(BM_SetupSessionDataSmoothed)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SessionTextOnly(benchmark::State &state)
{
    HourDatabase &h = hour();
    SessionData data;
    // Loaded once before the loop, so the timed rounds hold nothing but the text.
    h.controller->setupSessionData(h.id, data, true);
    for (auto _ : state) {
        const QString text = sessionClipboardText(data);
        benchmark::DoNotOptimize(text.size());
    }
}
BENCHMARK(BM_SessionTextOnly)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SessionCopy(benchmark::State &state)
{
    HourDatabase &h = hour();
    for (auto _ : state) {
        // Fresh data each round, as in the baseline, so the result can be set against the sum of
        // the other two.
        SessionData data;
        h.controller->setupSessionData(h.id, data, true);
        const QString text = sessionClipboardText(data);
        benchmark::DoNotOptimize(text.size());
    }
}
BENCHMARK(BM_SessionCopy)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    // Without this reset the database would live until static destruction, after main has
    // returned.
    return KyBench::runWithQt(argc, argv, [] { g_hour.reset(); });
}
