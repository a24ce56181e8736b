// The progress page of a large database: opening the file (users and the
// summary cache) and drawing the page (1100 x 690, reset, first paint),
// beside the sqlite3 tool reading the same 21 columns of the same file in
// the same run; and a scroll across the whole chart and back.
#include "benchqt.h"
#include "benchsqlite.h"
#include "documentcontroller.h"
#include "documentwindow.h"
#include "inspectormodel.h"
#include "primarytable.h"
#include "progress.h"
#include "progresshoststandin.h"
#include "progressitems.h"
#include "usermodel.h"
#include "viewmode.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSessions = 10000;
constexpr int kOfOneUser = 9000;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Resident memory in kilobytes.
double residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field of statm counts resident pages, and the factor takes a page as 4 kB: 25,000
    // pages give 100,000. An unreadable or short file gives 0.
    return fields.size() > 1 ? fields.at(1).toDouble() * 4.0 : 0;
}

// The window as the page and the controller see it.
class Window : public QWidget, public KyTest::ProgressHostStandIn, public DocumentWindow
{
public:
    Window() { mode.setWidget(Viewmode::ProgressView); }
    QWidget *windowWidget() override { return this; }
    Viewmode *getViewmode() override { return &mode; }
    Document *document() override { return nullptr; }
    void info(const QString &, bool) override {}
    void sessionRequest(const SessionId &, bool) override {}
    Progress *progress() override { return page; }
    MandalaControl *mandala() override { return nullptr; }
    void onWebkitContent() override {}
    void replaySession() override {}
    void resetLayout() override {}
    void addJournal() override {}
    void openJournal(const SessionId &, bool) override {}

    Viewmode mode;
    // Null until Opened::draw has finished building the page, so progress() returns null while the
    // controller opens the file and while the page's own constructor runs. Opened's destructor
    // deletes it.
    Progress *page = nullptr;
};

// One database file: two users, 9,000 sessions of the first and 1,000 of
// the second, each with a short beat series.
struct Store
{
    Store()
    {
        path = dir.filePath(QStringLiteral("progress.kydb"));
        // The controller lays the file out; the rows go in afterwards.
        {
            // The temporary controller is destroyed at the end of this statement, before the
            // second connection to the file opens.
            DocumentController(path, nullptr);
        }
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        db.open();
        // One transaction holds all the inserts; without it SQLite would commit each of the 10,000
        // session rows on its own, and filling the file would take far longer.
        db.transaction();
        QSqlQuery users(db);
        users.prepare(QStringLiteral("INSERT INTO User (UserUuid, FirstName, LastName, "
                                     "DateCreated, BRecent) VALUES (:id, :first, 'Berg', :t, 0)"));
        for (const auto &[id, first] : {std::make_pair(main, QStringLiteral("Ann")),
                                        std::make_pair(other, QStringLiteral("Bo"))}) {
            users.bindValue(QStringLiteral(":id"), id.toString());
            users.bindValue(QStringLiteral(":first"), first);
            users.bindValue(QStringLiteral(":t"), first == QLatin1String("Ann") ? 1 : 2);
            users.exec();
        }
        QSqlQuery insert(db);
        // :t0 and :t1 each stand in three columns, and one bound value fills all three, so a
        // session's pulse and IBI times equal its creation and modification times.
        insert.prepare(QStringLiteral(
            "INSERT INTO Session (SessionUuid, UserUuid, DateCreated, LastModified, "
            "PulseStartTime, PulseEndTime, IBIStartTime, IBIEndTime, ChallengeLevel, Achievement, "
            "AvgCoherence, DeviceTypeCode, OSTypeCode, OSVerCode, SoftwareTypeCode, "
            "SensorTypeCode, CoreModuleVersion, SensorVersion, SoftwareVer, DeviceDescr, OSDescr, "
            "PctMedium, PctHigh, AvgHRWithoutArtifacts, ValidStatus, SampledIBI) VALUES (:id, "
            ":user, :t0, :t1, :t0, :t1, :t0, :t1, :level, :ach, :coh, 3, 6, -1, 2, 2, '3.1.0', "
            "'1.4', '2.1.7', 'ThinkPad T14', 'Debian GNU/Linux 12', :med, :high, 64, 1, :ibi)"));
        const QByteArray ibi(240, '\x03');
        for (int i = 0; i < kSessions; ++i) {
            // Starts lie 3600 apart and sessions last 600, so no two overlap, whichever user they
            // belong to. The last one, i = 9999, starts at 1535996400.
            const qint64 start = 1500000000 + qint64(i) * 3600;
            insert.bindValue(QStringLiteral(":id"), SessionId::create().toString());
            // Indexes ending in 9 go to the second user: 9, 19, up to 9999, which makes 1,000.
            // Both users' sessions are thus spread over the whole range of dates.
            insert.bindValue(QStringLiteral(":user"), (i % 10 == 9 ? other : main).toString());
            insert.bindValue(QStringLiteral(":t0"), start);
            insert.bindValue(QStringLiteral(":t1"), start + 600);
            insert.bindValue(QStringLiteral(":level"), 1 + i % 4);
            insert.bindValue(QStringLiteral(":ach"), i % 700);
            // Runs from 0.5 to 7.4 in steps of 0.1, then starts again every 70 sessions.
            insert.bindValue(QStringLiteral(":coh"), 0.5 + (i % 70) / 10.0);
            // Medium reaches at most 49 and high at most 39, so their sum stays at or below 88 and
            // the two percentages never exceed 100.
            insert.bindValue(QStringLiteral(":med"), double(i % 50));
            insert.bindValue(QStringLiteral(":high"), double(i % 40));
            insert.bindValue(QStringLiteral(":ibi"), ibi);
            insert.exec();
        }
        db.commit();
        db.close();
        // removeDatabase wants no QSqlDatabase handle left on the connection, so this one is
        // replaced by an invalid handle first.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    }

    QTemporaryDir dir;
    QString path;
    UserId main = UserId::temporaryUserId();
    UserId other = UserId::temporaryUserId();
};

// The file is filled on the first call and then shared by both benchmarks. They call this before
// their loops, which keeps the filling out of the measured time. The temporary folder goes when
// the static is destroyed at exit.
Store &store()
{
    static Store s;
    return s;
}

// A window with the file open and its page shown for the big user.
struct Opened
{
    explicit Opened(const Store &s)
    {
        window.resize(1100, 690);
        controller = std::make_unique<DocumentController>(s.path, &window);
        // The window gets a plain pointer; ownership stays with the unique_ptr.
        window.controller = controller.get();
        UserModel &users = controller->userModel();
        // Selects the user with 9,000 sessions. This comes before draw(), which hands the same
        // user model to the page.
        users.setCurrentIdx(users.Uuid2Idx(s.main));
    }
    void draw()
    {
        scene = std::make_unique<MyGraphicsScene>(&window);
        // The page resets itself while it is built.
        window.page = new Progress(&window, scene.get(), &controller->userModel(), true);
        // grab() renders at once, without the window being on screen, so the first paint falls
        // inside the time the caller takes around draw().
        image = window.grab().toImage();
    }
    // The summary cache alone, loaded afresh from the open file: what the
    // window's opening adds beyond the file checks (the two users are two
    // rows).
    double cache()
    {
        const auto start = Clock::now();
        InspectorModel model(controller->database(), nullptr, nullptr, controller->path());
        model.fromDatabase(controller->primaryTable());
        benchmark::DoNotOptimize(model.summaries.size());
        // The time is taken while the model still exists, so destroying it is not counted.
        return msSince(start);
    }
    ~Opened()
    {
        // The page goes first, since it was built on the scene and the controller's user model. If
        // draw() never ran, the pointer is null and the delete does nothing.
        delete window.page;
        scene.reset();
        controller.reset();
    }

    // Declared first, so destroyed last: the controller and the scene were both given its address.
    Window window;
    std::unique_ptr<DocumentController> controller;
    std::unique_ptr<MyGraphicsScene> scene;
    QImage image;
};

void BM_OpenAndDrawVsSqlite3(benchmark::State &state)
{
    const Store &s = store();
    double open = 0;
    double cache = 0;
    double draw = 0;
    double tool = 0;
    int shown = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        Opened opened(s);
        const double o = msSince(t0);
        const auto t1 = Clock::now();
        opened.draw();
        const double d = msSince(t1);
        // Runs after both timings are taken, while the window still has the file open.
        const double t = KyBench::sqlite3Read(s.path);
        cache += opened.cache();
        open += o;
        draw += d;
        tool += t;
        shown = opened.window.page->progressView()->ctx().count;
        // The library wants seconds: 120 ms to open and 80 ms to draw are reported as 0.2. The
        // sqlite3 and cache readings stay out of it.
        state.SetIterationTime((o + d) / 1000.0);
    }
    const double runs = double(state.iterations());
    state.counters["sessions_in_chart"] = shown;
    state.counters["open_ms"] = open / runs;
    state.counters["draw_ms"] = draw / runs;
    state.counters["sqlite3_ms"] = tool / runs;
    state.counters["cache_ms"] = cache / runs;
    // Sums serve as well as averages here, because the number of runs cancels out. Totals of 600
    // and 400 ms against 500 ms give 2.0, twice the tool's time.
    state.counters["ratio"] = (open + draw) / tool;
    state.counters["ratio_cache_draw"] = (cache + draw) / tool;
}
BENCHMARK(BM_OpenAndDrawVsSqlite3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Scrolls across the whole chart one view at a time, each step drawn, then
// back to the start: the items and the memory the scroll adds, and that the
// way back adds none.
void BM_ScrollAcrossAndBack(benchmark::State &state)
{
    const Store &s = store();
    double items = 0;
    double backItems = 0;
    double memory = 0;
    double steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Held by pointer so that it can be destroyed below while the clock is stopped, not at the
        // end of the loop body.
        auto opened = std::make_unique<Opened>(s);
        opened->draw();
        ProgressView *view = opened->window.page->progressView();
        view->setRedrawDelay(0);
        QScrollBar *bar = view->horizontalScrollBar();
        // Counted after the first paint, so what the opening view needs is not charged to the
        // scroll.
        const int before = view->scene()->items().size();
        const double kb = residentKb();
        state.ResumeTiming();
        int n = 0;
        // The maximum is read again at each step, so a range that grows while scrolling is still
        // followed to its end. With a maximum of 2500 and a width of 1000 the stops are 0, 1000
        // and 2000, and the line after the loop covers the rest.
        for (int value = 0; value <= bar->maximum(); value += view->viewport()->width(), ++n) {
            bar->setValue(value);
            QCoreApplication::processEvents();
            view->viewport()->grab();
        }
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        const int across = view->scene()->items().size();
        for (int value = bar->maximum(); value >= 0; value -= view->viewport()->width()) {
            bar->setValue(value);
            // The way back handles events but grabs nothing, so only the steps across are
            // explicitly drawn.
            QCoreApplication::processEvents();
        }
        bar->setValue(0);
        QCoreApplication::processEvents();
        state.PauseTiming();
        items += across - before;
        // Zero when the way back adds nothing, negative when the scene has dropped items
        // meanwhile. With 300 items before, 2100 across and 2100 at the end, the two counts are
        // 1800 and 0.
        backItems += view->scene()->items().size() - across;
        memory += residentKb() - kb;
        steps += n;
        opened.reset();
        // The library expects a running clock when an iteration ends.
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    state.counters["steps"] = steps / runs;
    state.counters["items_added_across"] = items / runs;
    state.counters["items_added_back"] = backItems / runs;
    state.counters["resident_kb_added"] = memory / runs;
}
BENCHMARK(BM_ScrollAcrossAndBack)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    return KyBench::runWithQt(argc, argv);
}
