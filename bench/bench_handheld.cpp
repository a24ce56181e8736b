// The handheld transfer's conversion of 200 one-hour records into stored
// sessions of a real document window, one record per event-loop turn as the
// dialog runs it, beside the session store's own save of the same sessions
// in the same run: the longest turn, the total, and their ratio.
#include "clienttable.h"
#include "document.h"
#include "documentcontroller.h"
#include "fakeapplicationwindow.h"
#include "kyrona2transfercontroller.h"
#include "primarytable.h"
#include "sensormanager.h"
#include "signalwait.h"
#include "userclass.h"

#include "drivers/kyrv2info.h"

#include <QApplication>
#include <QDateTime>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRecords = 200;
constexpr int kSamples = 7200; // an hour of resampled beats, one per 500 ms
// At the constant 800 ms the dump gives each live beat, 4,500 beats make 3,600,000 ms, the same
// hour that the 7,200 resampled values cover.
constexpr int kLiveBeats = 4500;

// The parsed dump of a handheld holding the records, as the device core
// hands it out.
struct Dump
{
    // Fills the device structures with pointers into this object's own vectors. Those vectors must
    // not be resized afterwards, and a copied Dump would still point into the original's buffers.
    Dump()
    {
        const char *firmware = "2.14b";
        // Six characters are the five of the version text and its terminating zero, which fit the
        // eight of the array.
        std::copy(firmware, firmware + 6, version);
        info.firmwareVersion = version;
        info.sessionCount = kRecords;
        raw.assign(64, ' ');
        info.rawDump = raw.data();
        info.rawLength = raw.size();
        records.resize(kRecords);
        arrays.resize(kRecords);
        for (int r = 0; r < kRecords; ++r) {
            Arrays &a = arrays[size_t(r)];
            for (int i = 0; i < kSamples; ++i) {
                // Values run from 800 to 1099. Record 0 starts 800, 837, 874, and record 1 starts
                // 811, so no two records hold the same series.
                a.ibis.push_back(800 + (i * 37 + r * 11) % 300);
                a.flags.push_back(0);
                // The level changes every 50 samples, which is 25 s, and cycles through 0, 1 and
                // 2.
                a.levels.push_back((i / 50 + r) % 3);
                a.accumulated.push_back(i / 3);
                a.coherence.push_back(float(1.0 + (i % 150) * 0.01));
            }
            for (int i = 0; i < kLiveBeats; ++i)
                a.live.push_back(800);
            TagCCoreKYRVSESSION &s = records[size_t(r)];
            s = TagCCoreKYRVSESSION{};
            // Start times lie 86,400 s apart, so the one-hour records neither overlap nor share a
            // start.
            s.startTime = 1500000000 + int64_t(r) * 86400;
            s.challengeLevel = 2;
            s.realIbiCount = kLiveBeats;
            s.realIbis = a.live.data();
            s.ibiCount = kSamples;
            s.ibis = a.ibis.data();
            s.artifactFlagCount = kSamples;
            s.artifactFlags = a.flags.data();
            s.scoreCount = kSamples;
            s.scores = a.levels.data();
            s.accumulatedScoreCount = kSamples;
            s.accumulatedScores = a.accumulated.data();
            s.coherenceCount = kSamples;
            s.coherences = a.coherence.data();
        }
        info.sessions = records.data();
    }

    // Owns the sample buffers that one device record points to.
    struct Arrays
    {
        std::vector<int32_t> ibis, live, levels, accumulated;
        std::vector<uint8_t> flags;
        std::vector<float> coherence;
    };
    char version[8] = {};
    std::vector<uint8_t> raw;
    std::vector<TagCCoreKYRVSESSION> records;
    std::vector<Arrays> arrays;
    TagCCoreKYRV2INFO info{};
};

// A handheld that answers every step at once and hands out the dump.
class InstantHandheld : public SensorManager::TransferSteps
{
public:
    // Keeps the pointer without owning the dump, which must outlive the transfer.
    explicit InstantHandheld(TagCCoreKYRV2INFO *dump)
        : m_dump(dump)
    {}
    int syncStart(Merivo::CCore::SyncStat::State step) override
    {
        return step == Merivo::CCore::SyncStat::kRequestStoredSessions ? 0 : 1;
    }
    // Reports completion with the whole dump on every call, so no device time enters the figures
    // and both conversions of a run read the same records.
    Merivo::CCore::SyncStat syncContinue() override
    {
        Merivo::CCore::SyncStat stat;
        stat.percent = 100;
        stat.dump = m_dump;
        return stat;
    }
    std::vector<int> syncDevId() override { return std::vector<int>(16, 0x42); }
    int setDevId(char *) override { return 1; }
    int close(int) override { return 1; }

private:
    TagCCoreKYRV2INFO *m_dump;
};

// Creates the database with one user, then opens a document window on it. The caller owns the
// returned window.
Document *openWindow(KyTest::FakeApplicationWindow &app, const QString &path)
{
    {
        // The inner scope destroys this controller before the window opens the same file.
        DocumentController controller(path, nullptr);
        UserClass::ConstMembers who;
        who.firstName = QStringLiteral("Ada");
        who.lastName = QStringLiteral("Lovelace");
        who.userId = UserId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        controller.clientTable()->addUser(UserClass(who, QString(), true, QString(), 0, QString(),
                                                    false, 1, UserClass::CloudSynced, QString(),
                                                    0));
    }
    // The guarded pointer turns null if the window is deleted while events run, and that also ends
    // the wait below.
    QPointer<Document> window = new Document(nullptr, path);
    app.addDocument(window);
    KyTest::waitUntil([&] { return !window || (window->isVisible() && !window->isConstructing()); },
                      30000);
    // The window's own start-up timers run before the measured turns.
    QTest::qWait(500);
    return window;
}

void BM_HandheldConversion(benchmark::State &state)
{
    // Built once and kept until exit, since the sample arrays alone take about 28 MB (140,400
    // bytes for each of 200 records).
    static Dump dump;
    KyTest::FakeApplicationWindow app;
    InstantHandheld handheld(&dump.info);
    SensorManager::getInstance()->setTransferSteps(&handheld);
    double longestTurnMs = 0;
    double conversionMs = 0;
    double storeOnlyMs = 0;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Declared before the windows, so the directory is removed only after they have been
        // destroyed.
        QTemporaryDir dir;
        std::unique_ptr<Document> window(
            openWindow(app, dir.filePath(QStringLiteral("convert%1.kydb").arg(run))));
        auto controller = std::make_unique<Kyrona2TransferController>(window.get());
        controller->getDeviceId(nullptr);
        // The spy must exist before getSessions starts the transfer, or an early signal would be
        // missed.
        QSignalSpy done(SensorManager::getInstance(), &SensorManager::ky2SyncDone);
        controller->getSessions(false);
        KyTest::waitForCount(done, 1, 10000);
        int count = 0;
        controller->parseSessions(&count);
        state.ResumeTiming();

        // One record per turn, as the dialog queues them.
        double total = 0;
        double longest = 0;
        int processed = 0;
        int duplicates = 0;
        // toDatabase returns the running number of records handled, and the loop ends once that
        // reaches the parsed count.
        while (processed < count) {
            const auto t0 = Clock::now();
            processed = controller->toDatabase(&duplicates);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            // What else the records queued (the views' reload) runs in the
            // turns between them, and counts as well.
            const auto t1 = Clock::now();
            QCoreApplication::processEvents();
            const double between =
                std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
            total += ms + between;
            // The record and the events after it compete separately for the longest turn, while
            // the total takes both: 12 ms and 9 ms add 21 to the total but offer 12 as the
            // longest.
            longest = std::max({longest, ms, between});
            // Setting the variable to any value prints the turns over 20 ms. Printing comes after
            // both clock readings, so it does not enter the counters.
            if (qEnvironmentVariableIsSet("KY_BENCH_TRACE") && std::max(ms, between) > 20)
                std::fprintf(stderr, "turn %d record %.1f ms, between %.1f ms\n", processed, ms,
                             between);
        }
        state.PauseTiming();
        // SkipWithError does not leave the loop body, so the rest of this iteration still runs.
        if (controller->added() != kRecords)
            state.SkipWithError("not every record was stored");
        // The controller was given the window's pointer, so it goes first.
        controller.reset();
        window.reset();

        // The store's own save of the same sessions, converted beforehand.
        std::unique_ptr<Document> baseline(
            openWindow(app, dir.filePath(QStringLiteral("store%1.kydb").arg(run))));
        PrimaryTable *table = baseline->controller.primaryTable();
        std::vector<::Session> sessions;
        {
            Kyrona2TransferController converter(baseline.get());
            converter.getDeviceId(nullptr);
            QSignalSpy again(SensorManager::getInstance(), &SensorManager::ky2SyncDone);
            converter.getSessions(false);
            KyTest::waitForCount(again, 1, 10000);
            converter.parseSessions(&count);
            // Converted into the record, not stored: a clone per record.
            for (int r = 0; r < count; ++r) {
                converter.toDatabase(&duplicates);
                // The conversion leaves its result in the table's current session, which the next
                // record overwrites, hence the copy at each step.
                sessions.push_back(table->currentSession());
            }
        }
        // Clears rows the conversion may have left, so that the timed saves start with an empty
        // Session table.
        QSqlQuery wipe(*baseline->controller.database());
        wipe.exec(QStringLiteral("DELETE FROM Session"));
        double store = 0;
        for (const ::Session &s : sessions) {
            // Copies only the SessionRecord part. What Session adds to it stays as the table's own
            // object has it, and the copying is outside the clock.
            static_cast<SessionRecord &>(table->currentSession()) = s;
            const auto t0 = Clock::now();
            table->toDatabase(true, true, false);
            store += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        }
        baseline.reset();
        // The timer has to be running again here, because the next iteration begins by pausing it.
        state.ResumeTiming();
        longestTurnMs = std::max(longestTurnMs, longest);
        conversionMs += total;
        storeOnlyMs += store;
        ++run;
    }
    // The manager outlives this function but the handheld is a local, so its pointer is withdrawn.
    SensorManager::getInstance()->setTransferSteps(nullptr);
    state.counters["longest_turn_ms"] = longestTurnMs;
    state.counters["conversion_ms"] = conversionMs / run;
    state.counters["store_only_ms"] = storeOnlyMs / run;
    // The ratio of the sums equals that of the means: 900 ms and 600 ms over three runs give 300,
    // 200 and 1.5.
    state.counters["ratio"] = conversionMs / storeOnlyMs;
}
BENCHMARK(BM_HandheldConversion)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when the application object is constructed, so this must come
    // first. Offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
