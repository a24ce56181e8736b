// Printing stored 60-minute sessions (7,200 resampled beats, 720 scores,
// tags): one session with every strip into a PDF, and the page count of
// 100 such sessions beside one loading pass over them (the baseline), both
// when the options dialog opens and after a click on a strip box.

#include "benchqt.h"
#include "clienttable.h"
#include "documentcontroller.h"
#include "primarytable.h"
#include "printdocument.h"
#include "printhost.h"
#include "session.h"
#include "sessiondata.h"
#include "storedsessionfixture.h"
#include "userclass.h"

#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Two beats a second and one score every 5 s over the hour. The constructor of HourDatabase copies
// this shape and moves the start for each session.
const KyTest::SessionShape kHour{3600, 7200, 720, 0, true, 1700000000};
constexpr int kSessions = 100;

// The window side of a job over a controller alone.
class ControllerHost : public PrintHost
{
public:
    explicit ControllerHost(DocumentController *controller)
        : m_controller(controller)
    {}
    QWidget *printWindow() override { return &m_window; }
    UserModel *printUsers() override { return &m_controller->userModel(); }
    PrimaryTable *printSessionTable() override { return m_controller->primaryTable(); }
    InspectorModel *printInspector() override { return m_controller->inspectorModel(); }
    // Goes through the same controller call that BM_SetupSessionDataPass times, so the page counts
    // can be set against that baseline.
    void loadSessionData(const SessionId &id, SessionData &data, bool filter) override
    {
        m_controller->setupSessionData(id, data, filter);
    }
    bool hrvTimeScaleCompressed() override { return true; }
    void toggleHrvTimeScale() override {}

private:
    // Borrowed: the controller has to outlive every job made with this host.
    DocumentController *m_controller;
    QWidget m_window;
};

// Writes the sessions with one controller and reads them with another. The writer's scope ends
// first, so the reader opens the file after the writer is gone and takes nothing over from its
// memory.
struct HourDatabase
{
    HourDatabase()
    {
        const QString path = dir.filePath(QStringLiteral("hours.kydb"));
        {
            DocumentController writer(path, nullptr);
            UserClass::ConstMembers identity;
            identity.firstName = QStringLiteral("Ada");
            identity.lastName = QStringLiteral("Lovelace");
            identity.userId = UserId::temporaryUserId();
            writer.clientTable()->addUser(UserClass(identity));
            for (int k = 0; k < kSessions; ++k) {
                Session &s = writer.primaryTable()->currentSession();
                KyTest::SessionShape shape = kHour;
                // Starts are two hours apart and sessions last one, which leaves an hour between
                // neighbours. The last, k = 99, starts at 1700712800.
                shape.start += k * 7200;
                KyTest::fillSession(s, shape);
                // Twelve tags five minutes apart, from 17 s to 11 * 300 + 17 = 3317 s, so all fall
                // within the hour.
                for (int t = 0; t < 12; ++t)
                    s.tags.append({t * 300.0 + 17, QStringLiteral("Tag %1").arg(t),
                                   QStringLiteral("a note\nover two lines")});
                ids << s.toDatabase(true, false, true, true);
            }
        }
        controller = std::make_unique<DocumentController>(path, nullptr);
    }

    // Each job owns a host of its own, while all share the controller. The strips are switched on
    // explicitly so the work measured does not hang on the default options.
    std::unique_ptr<PrintDocument> job(const QList<SessionId> &sessions) const
    {
        auto made = std::make_unique<PrintDocument>(
            std::make_unique<ControllerHost>(controller.get()), nullptr, sessions);
        made->setObjectName(QStringLiteral("BenchJob"));
        made->options.printHRV = true;
        made->options.printSpectrum = true;
        made->options.printACS = true;
        made->options.printRatios = true;
        made->options.printTags = true;
        made->printer.setOutputFormat(QPrinter::PdfFormat);
        // Every job names the same file in the temporary directory, so repeated prints do not pile
        // up.
        made->printer.setOutputFileName(dir.filePath(QStringLiteral("report.pdf")));
        return made;
    }

    // Declared before the controller and so destroyed after it, when the database file is no
    // longer in use.
    QTemporaryDir dir;
    QList<SessionId> ids;
    std::unique_ptr<DocumentController> controller;
};

// A pointer rather than a static object, so that main can have it freed at a chosen moment.
std::unique_ptr<HourDatabase> g_hours;

HourDatabase &hours()
{
    if (!g_hours)
        g_hours = std::make_unique<HourDatabase>();
    return *g_hours;
}

// Times a whole job: building it, counting pages, printing and destroying it.
void BM_PrintHourEveryStrip(benchmark::State &state)
{
    HourDatabase &h = hours();
    for (auto _ : state) {
        auto job = h.job({h.ids.first()});
        const int pages = job->pageCount();
        job->doPrint3();
        benchmark::DoNotOptimize(pages);
    }
}
BENCHMARK(BM_PrintHourEveryStrip)->Unit(benchmark::kMillisecond)->Iterations(5);

// One iteration loads all 100 sessions, each into an empty SessionData, the same set of sessions
// the page counts cover.
void BM_SetupSessionDataPass(benchmark::State &state)
{
    HourDatabase &h = hours();
    for (auto _ : state) {
        for (const SessionId &id : h.ids) {
            SessionData data;
            h.controller->setupSessionData(id, data, true);
            benchmark::DoNotOptimize(data.hrv.beats.size());
        }
    }
}
BENCHMARK(BM_SetupSessionDataPass)->Unit(benchmark::kMillisecond)->Iterations(3);

// The count the options dialog shows when it opens: it loads the records.
void BM_PageCountOpening(benchmark::State &state)
{
    HourDatabase &h = hours();
    for (auto _ : state) {
        // A new job in each iteration, so no records held by an earlier one can shorten the count.
        auto job = h.job(h.ids);
        benchmark::DoNotOptimize(job->pageCount());
    }
}
BENCHMARK(BM_PageCountOpening)->Unit(benchmark::kMillisecond)->Iterations(3);

// The count after a click on a strip box.
void BM_PageCountClick(benchmark::State &state)
{
    HourDatabase &h = hours();
    auto job = h.job(h.ids);
    // This first count does the loading ahead of the loop, leaving the recount to be timed.
    job->pageCount();
    for (auto _ : state) {
        // Flips the strip so that no two counts in a row have the same options. It starts switched
        // on, so ten iterations count five times without it and five times with it, and the figure
        // is the mean of both.
        job->options.printSpectrum = !job->options.printSpectrum;
        benchmark::DoNotOptimize(job->pageCount());
    }
}
BENCHMARK(BM_PageCountClick)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    // The callback drops the database, with its controller and temporary directory, rather than
    // leaving it to static destruction after main.
    return KyBench::runWithQt(argc, argv, [] { g_hours.reset(); });
}
