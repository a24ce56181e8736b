// A Session row of any column values (NULL, integers, reals, texts, blobs)
// through everything that reads and writes it: the load, the summaries,
// the save as a new row and the rewrite of the stored row.

#include "fuzzsupport.h"

#include "inspectormodel.h"
#include "primarytable.h"
#include "session.h"
#include "sessionstoreservices.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace {

// What PrimaryTable needs from its surroundings, cut down to a real InspectorModel on the same
// database; user names are empty and a forced sync does nothing.
class Services : public SessionStoreServices
{
public:
    explicit Services(QSqlDatabase *database)
        : model(database)
    {}
    InspectorModel *inspectorModel() override { return &model; }
    QString userName(const UserId &) const override { return QString(); }
    void forceSync() override {}

    InspectorModel model;
};

QSqlDatabase *g_database = nullptr;
Services *g_services = nullptr;
PrimaryTable *g_table = nullptr;
QStringList g_columns;
QString g_insert;

const QString kRowId = QStringLiteral("10000000-0000-0000-0000-000000000001");

// The first byte modulo 6 picks the type, so 9 gives a text with its own length byte. Once the
// input is used up that byte reads 0, and the remaining columns become NULL.
QVariant columnValue(KyFuzz::Input &input)
{
    switch (input.take<uint8_t>() % 6) {
    case 0:
        return QVariant();
    case 1:
        return QVariant(qlonglong(input.take<int64_t>()));
    case 2:
        return QVariant(input.take<double>());
    case 3:
        return QVariant(QString::fromUtf8(QByteArray::fromStdString(input.shortText())));
    case 4:
        // Two bytes give the length, at most 4095: 5000 becomes 904. If less input is left, the
        // blob is shorter.
        return QVariant(QByteArray::fromStdString(input.text(input.take<uint16_t>() % 4096)));
    default:
        // Small numbers, where the codes and flags lie.
        return QVariant(int(input.take<int8_t>()));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    KyFuzz::initQt(argc, argv);
    g_database = new QSqlDatabase(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE")));
    g_database->setDatabaseName(QStringLiteral(":memory:"));
    // g_table then stays null, which makes each run return at once.
    if (!g_database->open())
        return 0;
    g_services = new Services(g_database);
    g_table = new PrimaryTable(g_database, g_services);
    g_columns = PrimaryTable::fieldStringList();
    QStringList marks;
    for (const QString &column : qAsConst(g_columns))
        marks << QLatin1Char(':') + column;
    // Columns A and B would give "INSERT INTO Session (A,B) VALUES (:A,:B)". Named marks let
    // single columns be bound again by name.
    g_insert = QStringLiteral("INSERT INTO Session (%1) VALUES (%2)")
                   .arg(g_columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!g_table)
        return 0;
    KyFuzz::Input input(data, size);
    QSqlQuery clear(*g_database);
    // The in-memory database lives as long as its connection, so rows of the previous input would
    // still be there.
    clear.exec(QStringLiteral("DELETE FROM Session"));

    QSqlQuery insert(*g_database);
    if (!insert.prepare(g_insert))
        return 0;
    for (const QString &column : qAsConst(g_columns))
        insert.bindValue(QLatin1Char(':') + column, columnValue(input));
    // Mostly a live row that the loaders find.
    if (!(input.take<uint8_t>() & 1)) {
        // Binding a name again replaces the fuzzed value. An exhausted input reads 0 in the test
        // above, so short inputs get the live row too.
        insert.bindValue(QStringLiteral(":SessionUuid"), kRowId);
        insert.bindValue(QStringLiteral(":ValidStatus"), 1);
        insert.bindValue(QStringLiteral(":DeleteFlag"), QVariant());
    }
    if (!insert.exec())
        return 0;
    insert.finish();

    const SessionId id{KyUuid(kRowId)};
    // The model outlives the input, so what it holds of the previous row is dropped before the new
    // one is read.
    g_services->model.summaries.clear();
    g_services->model.sessionOwner.clear();
    g_services->model.fromDatabase(g_table);
    Session &session = g_table->currentSession();
    if (!g_table->fromDatabase(id))
        return 0;
    g_table->getSessionItem(QStringLiteral("AvgCoherence"), id);
    session.update();
    g_table->toDatabase(true, true, false);
    // Reads the table after the save, this time over the entries already in the model.
    g_services->model.fromDatabase(g_table);
    return 0;
}
