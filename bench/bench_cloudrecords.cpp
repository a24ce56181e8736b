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

double resetListsSeconds(int perSide)
{
    QVector<SessionJournalAndModDate> local;
    QVector<SessionJournalAndModDate> server;
    local.reserve(perSide);
    server.reserve(perSide);
    // Half of each side is on the other one too, with another time.
    for (int i = 0; i < perSide; ++i) {
        const QUuid shared = QUuid::createUuid();
        local.append({KyUuid(i % 2 ? QUuid::createUuid() : shared), 1000 + i, false});
        server.append(
            {KyUuid(i % 2 ? QUuid::createUuid() : shared), 1000 + i + (i % 4 ? 1 : -1), false});
    }
    // The best of three decisions on fresh lists: the first one also pays
    // for the heap's first touch of its pages.
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        Nubo::SyncSessionData data(nullptr);
        QElapsedTimer clock;
        clock.start();
        data.sessions.resetLists(false, local, server, {});
        const double elapsed = clock.nsecsElapsed() * 1e-9;
        benchmark::DoNotOptimize(data.sessions.total);
        best = round == 0 ? elapsed : std::min(best, elapsed);
    }
    return best;
}

void BM_ResetLists(benchmark::State &state)
{
    double small = 0;
    double large = 0;
    for (auto _ : state) {
        small = resetListsSeconds(10000);
        large = resetListsSeconds(100000);
        state.SetIterationTime(large);
    }
    state.counters["at_10000_ms"] = small * 1000;
    state.counters["at_100000_ms"] = large * 1000;
    state.counters["ratio"] = large / small;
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
