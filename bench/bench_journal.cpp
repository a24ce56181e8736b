// The journal dialog with 2,000 entries of one user, half of them linked to
// stored sessions the summary cache holds: loading the list (reset) and
// walking it with J, one entry per step.
#include "inspectormodel.h"
#include "journal.h"
#include "journalhost.h"
#include "journalrecord.h"
#include "journaltable.h"
#include "primarytable.h"
#include "sessionstoreservices.h"
#include "usermodel.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEntries = 2000;

// Plays both roles at once: the host the Journal dialog talks to and the services PrimaryTable
// asks. The notifications do nothing, so no window's reaction to them enters the measured times.
class Window : public JournalHost, public SessionStoreServices
{
public:
    Window()
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(dir.filePath(QStringLiteral("journal.kydb")));
        db.open();
        UserClass::ConstMembers who;
        who.firstName = QStringLiteral("Ada");
        user = users.addUser(UserClass(who), false)->userId();
        // Makes the added user the current one in the model, the same user that owns the rows and
        // is later passed to the dialog.
        users.setCurrentIdx(users.Uuid2Idx(user));
        // Passing this from the constructor works because the members are already built and the
        // overrides of Window are in force once its body runs.
        table = std::make_unique<PrimaryTable>(&db, this);
        // Never used again: it is made for what its constructor does to the new file, and has to
        // come before the entries are written.
        JournalTable create(&db);
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral(
            "INSERT INTO Session (SessionUuid, UserUuid, DateCreated, LastModified, "
            "IBIStartTime, IBIEndTime, ChallengeLevel, ValidStatus) VALUES (:id, :user, :t0, "
            ":t1, :t0, :t1, 2, 1)"));
        for (int i = 0; i < kEntries; ++i) {
            // One day between entries; the last, i = 1999, falls at 1600000000 + 172713600. The
            // cast keeps the product from overflowing a 32-bit int, which would happen from i =
            // 24856.
            const qint64 start = 1600000000 + qint64(i) * 86400;
            // Stays default-constructed for odd i, which gives those entries no session. Even i
            // gives 1,000 linked ones.
            SessionId session;
            if (i % 2 == 0) {
                session = SessionId::create();
                insert.bindValue(QStringLiteral(":id"), session.toString());
                insert.bindValue(QStringLiteral(":user"), user.toString());
                insert.bindValue(QStringLiteral(":t0"), start);
                insert.bindValue(QStringLiteral(":t1"), start + 1800);
                insert.exec();
            }
            JournalRecord(
                JournalId(QUuid::createUuid()), session, user, start + 1900, start + 1900,
                QStringLiteral("Peaceful"),
                QStringLiteral("Entry %1. Slow breathing after work,\nthen a walk.").arg(i))
                .updateDatabase(db, true);
        }
        db.commit();
        // Comes after the inserts because they go straight to the database and bypass the cache,
        // which has to read them from there.
        model.fromDatabase(table.get());
    }
    // The dialog goes first, while the host it points to is still whole, then the table. The
    // handle has to be emptied before removeDatabase(), or Qt reports the connection as still in
    // use.
    ~Window() override
    {
        journal.reset();
        table.reset();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    }

    QWidget *journalParent() override { return &parent; }
    QSqlDatabase *journalDatabase() override { return &db; }
    UserModel *journalUsers() override { return &users; }
    InspectorModel *journalSummaries() override { return &model; }
    void journalAdded(const JournalRecord &) override {}
    void journalRemoved(const JournalRecord &) override {}
    void journalShowsSession(const SessionId &) override {}
    void journalSync() override {}
    void journalClosed() override {}
    void journalDestroyed() override {}

    InspectorModel *inspectorModel() override { return &model; }
    QString userName(const UserId &) const override { return QString(); }
    void forceSync() override {}

    QTemporaryDir dir;
    QSqlDatabase db;
    UserModel users{nullptr};
    // Takes the addresses of db and users, so it is declared after both and is destroyed before
    // them.
    InspectorModel model{&db, &users};
    std::unique_ptr<PrimaryTable> table;
    UserId user;
    QWidget parent;
    std::unique_ptr<Journal> journal;
};

// Made on first use, freed before the application object goes.
std::unique_ptr<Window> theWindow;

// Both benchmarks share this one window and dialog. The dialog is made once the window is
// complete, since it receives the window as its host.
Window &window()
{
    if (!theWindow) {
        theWindow = std::make_unique<Window>();
        Window &w = *theWindow;
        w.journal = std::make_unique<Journal>(&w, w.user, JournalId(), false, SessionId());
    }
    return *theWindow;
}

void BM_JournalReset(benchmark::State &state)
{
    Window &w = window();
    for (auto _ : state) {
        w.journal->reset(w.user, JournalId(), SessionId(), false);
        benchmark::DoNotOptimize(w.journal->entryWidgets().size());
    }
    state.counters["entries"] = double(w.journal->entryWidgets().size());
}
BENCHMARK(BM_JournalReset)->Unit(benchmark::kMillisecond)->Iterations(5);

// One iteration walks the whole list from the top; the figure per step is
// the counter.
void BM_JournalNextThroughAll(benchmark::State &state)
{
    Window &w = window();
    double worst = 0;
    double total = 0;
    int steps = 0;
    for (auto _ : state) {
        // Pausing keeps the reset out of the benchmark's own time, which then covers the walk.
        // Each walk needs the reset, or it would begin where the previous one stopped.
        state.PauseTiming();
        w.journal->reset(w.user, JournalId(), SessionId(), false);
        state.ResumeTiming();
        for (int i = 0; i < kEntries; ++i) {
            // Each step has its own clock reading, because the iteration time alone could not show
            // a single slow step.
            const auto start = Clock::now();
            w.journal->nextWidget();
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            worst = std::max(worst, ms);
            total += ms;
            ++steps;
        }
        benchmark::DoNotOptimize(w.journal->selectedWidget());
    }
    // Averages over all walks: 3 iterations of 2,000 steps make 6,000, so 1,200 ms in total would
    // give 0.2 ms. The worst value is the one slowest step of them all.
    state.counters["step_mean_ms"] = total / steps;
    state.counters["step_worst_ms"] = worst;
}
BENCHMARK(BM_JournalNextThroughAll)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Qt reads this when the application object is built, so it has to be set first. The offscreen
    // platform lets the widgets work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication takes the arguments it knows out of argv, then the benchmark library takes its
    // own. Whatever is left after both counts as unrecognised and ends the run.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // app is a local and ends with main, while a global would be destroyed later. Widgets must not
    // outlive the application object.
    theWindow.reset();
    return 0;
}
