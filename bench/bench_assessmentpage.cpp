// The assessment page of a user with 1,000 stored results of each kind:
// rebuilding the list (refresh), which reloads both history lists and makes
// both cards with a button per result and the history graph.
#include "assessmenthost.h"
#include "assessmentrecord.h"
#include "assessmenttable.h"
#include "benchqt.h"
#include "kyassessment.h"
#include "usermodel.h"
#include "viewmode.h"

#include <QSqlDatabase>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Host stores twice this many records, the two kinds taking turns, so each kind ends up with
// 1,000.
constexpr int kResultsPerKind = 1000;

// Stands in for the application around the page: it owns the database, the user list and the view
// mode, and returns null for the window, controller and strip.
class Host : public KyAssess::AssessmentHost
{
public:
    // Order matters here: the user is added and made current first because every record is stored
    // under that user's id, and the table is created before the first insert.
    Host()
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(dir.filePath(QStringLiteral("assess.kydb")));
        db.open();
        UserClass::ConstMembers who;
        who.firstName = QStringLiteral("Ada");
        who.dateOfBirth = 19750315;
        who.sex = UserClass::Female;
        const UserId user = users.addUser(UserClass(who), false)->userId();
        users.setCurrentIdx(users.Uuid2Idx(user));
        KyAssess::AssessmentTable::createTable(db);
        const QVector<Merivo::ibi_t> beats(70, Merivo::ibi_t(1000, Merivo::ibi_t::kLive, 0));
        // One transaction holds all 2,000 inserts; otherwise SQLite would commit each one
        // separately and the setup would take far longer.
        db.transaction();
        for (int i = 0; i < 2 * kResultsPerKind; ++i) {
            Merivo::Assessment measures;
            // Even i gives deep breathing and odd i gives HRV, so both histories spread over the
            // same period, one record an hour: i = 1999 lies about 83 days after i = 0.
            measures.type = i % 2 ? Merivo::kAssessmentHrv : Merivo::kAssessmentDeepBreathing;
            measures.mhrr = 10 + i % 17;
            const KyAssess::AssessmentRecord record(
                nullptr, measures, QDateTime::fromSecsSinceEpoch(1600000000 + qint64(i) * 3600),
                SessionId::create(), beats, 3, 50, 1);
            KyAssess::AssessmentTable::toDatabase(record, db, user);
        }
        db.commit();
    }

    QWidget *assessmentWindow() override { return nullptr; }
    DocumentController *assessmentController() override { return nullptr; }
    QSqlDatabase *assessmentDatabase() override { return &db; }
    UserModel *assessmentUsers() override { return &users; }
    StatusAndControl *assessmentStrip() override { return nullptr; }
    Viewmode *assessmentViewmode() override { return &mode; }
    void assessmentLeave() override {}
    void connectUserSwitched(QObject *, std::function<void()>) override {}
    void lockAssessment(int) override {}

    QTemporaryDir dir;
    QSqlDatabase db;
    UserModel users{nullptr};
    Viewmode mode;
};

// Kept between calls of the benchmark function. The page holds a pointer to the host, so it must
// be destroyed first.
std::unique_ptr<Host> host;
std::unique_ptr<KyAssess::KyAssessment> page;

void BM_AssessmentPageRefresh(benchmark::State &state)
{
    // The costly filling of the database happens on the first call only and stays outside the
    // timed loop.
    if (!host) {
        host = std::make_unique<Host>();
        page = std::make_unique<KyAssess::KyAssessment>(host.get());
        page->resize(1100, 700);
    }
    for (auto _ : state)
        page->view.refresh();
    state.counters["buttons"] =
        double(page->table.oneMinuteDeepItems.size() + page->table.hrvItems.size());
}
BENCHMARK(BM_AssessmentPageRefresh)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return KyBench::runWithQt(argc, argv, [] {
        // The page goes before its host, and the host before the connection is removed, because Qt
        // requires that no QSqlDatabase copy, such as Host::db, is still in use by then.
        page.reset();
        host.reset();
        QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    });
}
