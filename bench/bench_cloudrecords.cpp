// The cloud records: the text of a 60-minute session beside QJsonDocument's
// writing of the same values, and the sync list decisions at 10,000 and
// 100,000 items per side.

#include "nubo.h"
#include "session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

void sixtyMinutes(Session &s)
{
    s.reset();
    s.sessionId = SessionId::create();
    s.ibiStartTime = 1766750400;
    s.ibiEndTime = s.ibiStartTime + 3600;
    s.dateCreated = s.ibiStartTime;
    s.lastModified = s.ibiStartTime + 10;
    for (int i = 0; i < 7200; ++i) {
        const double interval = 750 + (i * 53) % 400 + 0.5;
        s.sampledIbi.append(Merivo::ibi_t(interval, 1, 0));
        s.liveIbi.append(Merivo::ibi_t(interval, 0, 0));
    }
    for (int i = 0; i < 720; ++i) {
        s.accumZoneScore.append(short(i));
        s.zoneScore.append(char(i % 3));
        s.entrainmentParameter.append(1.0f + float(i % 40) / 8);
    }
}

QJsonObject sameValues(const Session &s)
{
    QJsonArray sampled;
    QJsonArray live;
    QJsonArray flags;
    for (const Merivo::ibi_t &beat : s.sampledIbi) {
        sampled.append(beat.ibi);
        flags.append(int(beat.artifact));
    }
    for (const Merivo::ibi_t &beat : s.liveIbi)
        live.append(beat.ibi);
    QJsonArray accumulated;
    QJsonArray levels;
    QJsonArray entrainment;
    for (int i = 0; i < s.accumZoneScore.size(); ++i) {
        accumulated.append(s.accumZoneScore.at(i));
        levels.append(int(s.zoneScore.at(i)));
        entrainment.append(double(s.entrainmentParameter.at(i)));
    }
    return QJsonObject{{QStringLiteral("SessionUuid"), s.sessionId.toString()},
                       {QStringLiteral("IBIStartTime"), qint64(s.ibiStartTime)},
                       {QStringLiteral("IBIEndTime"), qint64(s.ibiEndTime)},
                       {QStringLiteral("SampledIBI"), sampled},
                       {QStringLiteral("LiveIBI"), live},
                       {QStringLiteral("ArtifactFlag"), flags},
                       {QStringLiteral("AccumZoneScore"), accumulated},
                       {QStringLiteral("ZoneScore"), levels},
                       {QStringLiteral("EntrainmentParameter"), entrainment}};
}

void BM_SessionRecord(benchmark::State &state)
{
    Nubo cloud(nullptr, nullptr);
    Session session;
    sixtyMinutes(session);
    const QJsonObject object = sameValues(session);
    double ours = 0;
    double theirs = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const QString text = cloud.toJSON(session, true);
        const double once = clock.nsecsElapsed() * 1e-9;
        ours += once;
        clock.start();
        const QByteArray reference = QJsonDocument(object).toJson(QJsonDocument::Compact);
        theirs += clock.nsecsElapsed() * 1e-9;
        bytes = text.size();
        benchmark::DoNotOptimize(reference);
        state.SetIterationTime(once);
    }
    state.counters["toJSON_ms"] = 1000 * ours / double(state.iterations());
    state.counters["QJsonDocument_ms"] = 1000 * theirs / double(state.iterations());
    state.counters["ratio"] = ours / theirs;
    state.counters["chars"] = double(bytes);
}

// The two lists of a decision at `perSide` entries a side: half of each side
// is on the other one too, with another time.
struct ListPair
{
    QVector<SessionJournalAndModDate> local;
    QVector<SessionJournalAndModDate> server;
};

ListPair listPair(int perSide)
{
    ListPair lists;
    lists.local.reserve(perSide);
    lists.server.reserve(perSide);
    for (int i = 0; i < perSide; ++i) {
        const QUuid shared = QUuid::createUuid();
        lists.local.append({KyUuid(i % 2 ? QUuid::createUuid() : shared), 1000 + i, false});
        lists.server.append(
            {KyUuid(i % 2 ? QUuid::createUuid() : shared), 1000 + i + (i % 4 ? 1 : -1), false});
    }
    return lists;
}

// One decision into fresh sync lists, the output lists included.
double resetListsSeconds(const ListPair &lists)
{
    Nubo::SyncSessionData data(nullptr);
    QElapsedTimer clock;
    clock.start();
    data.sessions.resetLists(false, lists.local, lists.server, {});
    const double elapsed = clock.nsecsElapsed() * 1e-9;
    benchmark::DoNotOptimize(data.sessions.total);
    return elapsed;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void BM_ResetLists(benchmark::State &state)
{
    // Three pairs of lists of each size, decided in turn: a processor that
    // meets the same short lists again and again learns the outcomes of
    // their branches, which it cannot do for long ones.
    constexpr int kPairs = 3;
    std::vector<ListPair> small;
    std::vector<ListPair> large;
    for (int pair = 0; pair < kPairs; ++pair) {
        small.push_back(listPair(10000));
        large.push_back(listPair(100000));
    }
    // The first decision of each size also grows the thread's working memory.
    resetListsSeconds(small.front());
    resetListsSeconds(large.front());
    // The sizes take turns, so that both meet the same machine load and a
    // heap and caches just used by the other size; each size's figure is its
    // best decision, the median beside it.
    constexpr int kTurns = 12;
    std::vector<double> smallTimes;
    std::vector<double> largeTimes;
    for (auto _ : state) {
        double largeTime = 0;
        for (int turn = 0; turn < kTurns; ++turn) {
            smallTimes.push_back(resetListsSeconds(small[std::size_t(turn % kPairs)]));
            largeTimes.push_back(resetListsSeconds(large[std::size_t(turn % kPairs)]));
            largeTime += largeTimes.back();
        }
        state.SetIterationTime(largeTime / kTurns);
    }
    const double smallBest = *std::min_element(smallTimes.begin(), smallTimes.end());
    const double largeBest = *std::min_element(largeTimes.begin(), largeTimes.end());
    state.counters["at_10000_ms"] = smallBest * 1000;
    state.counters["at_100000_ms"] = largeBest * 1000;
    state.counters["ratio"] = largeBest / smallBest;
    state.counters["median_ratio"] = median(largeTimes) / median(smallTimes);
}

} // namespace

BENCHMARK(BM_SessionRecord)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResetLists)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
