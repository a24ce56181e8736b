/*
 * Builds PrimaryTable objects on SQLite databases opened through SessionDb and compares what they
 * create, store and log with exact expected texts, bytes and rows. The constructor of PrimaryTable
 * creates the table and its index, so a test that needs a view, an older table or a taken index
 * name puts it into the database before constructing the object. Update tests then write through
 * updateDatabase() and read single values back with plain SQL. The codec and column list tests
 * call static functions and mostly need no database. A dialog responder lives from init() to
 * cleanup(), so a message box that a test did not expect fails that test.
 */
#include "dialogresponder.h"
#include "messagecapture.h"
#include "primarytable.h"
#include "sessiondb.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using Merivo::ibi_t;

// The Session table as existing files hold it: schema, column lists, the
// array codecs and the column update, checked on real SQLite files.
class TstSessionTable : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void createsSchemaAndIndex();
    void existingTableInAnotherCaseIsLeftAlone();
    void creationFailureIsShown();
    void indexFailureIsLoggedAndTableUsable();
    void columnLists();

    void beatCodec_data();
    void beatCodec();
    void plainCodecsAreLittleEndian();
    void shortValuesReadWholeElementsOnly_data();
    void shortValuesReadWholeElementsOnly();
    void emptySeriesStoredAsNullFlagsAsEmptyBlob();

    void updateStampsLastModified();
    void updateWritesGivenLastModified_data();
    void updateWritesGivenLastModified();
    void updateRefusesFixedIds_data();
    void updateRefusesFixedIds();
    void updateRefusesUnknownColumns_data();
    void updateRefusesUnknownColumns();
    void updateFailureIsLogged();

private:
    // Made anew in init() and dropped in cleanup(), so boxes seen in one test or data row are not
    // counted in the next.
    std::unique_ptr<KyTest::DialogResponder> m_boxes;
};

namespace {

// Compared character by character, so spacing, letter case and type names all matter. It has 46
// columns, one more than the field list: Endian is in the schema but is not among the names that
// PrimaryTable reads and writes.
const char kExpectedCreate[] =
    "Create TABLE Session (SessionUuid Text, UserUuid Text, DateCreated INTEGER, "
    "LastModified INTEGER, CoreModuleVersion TEXT, SensorVersion TEXT, DeviceTypeCode INT, "
    "OSTypeCode INT, OSVerCode INT, DeviceDescr TEXT, OSDescr TEXT, SoftwareTypeCode INT, "
    "SoftwareVer TEXT, SensorTypeCode INT, ChallengeLevel INTEGER, PulseStartTime INTEGER, "
    "PulseEndTime INTEGER, IBIStartTime INTEGER, IBIEndTime INTEGER, ZoneEPStartTime INTEGER, "
    "ZoneEPEndTime INTEGER, PulseIntervalTime FLOAT, IBIIntervalTime INTEGER, "
    "EntrainmentIntervalTime INTEGER, Pulse BLOB, SampledIBI BLOB, LiveIBI BLOB, "
    "ArtifactFlag BLOB, AccumZoneScore BLOB, ZoneScore BLOB, EntrainmentParameter BLOB, "
    "PctMedium FLOAT(4), PctHigh FLOAT(4), Endian INTEGER, Tags BLOB, ky2Starttime INTEGER, "
    "ky2DevID TEXT, ky2FWVer TEXT, PowerSpectrum BLOB, DeleteFlag INTEGER, ValidStatus INTEGER, "
    "AvgHRWithoutArtifacts INTEGER, Latitude FLOAT, Longitude FLOAT, Achievement INTEGER, "
    "AvgCoherence FLOAT, PRIMARY KEY (SessionUuid) ); ";

// The field list in order, each name with a colon before it. The spelling ky2StartTime differs
// from ky2Starttime in the schema, which works because SQLite ignores case in column names.
const char kExpectedPlaceholders[] =
    ":SessionUuid, :UserUuid, :DateCreated, :LastModified, :CoreModuleVersion, :SensorVersion, "
    ":DeviceTypeCode, :OSTypeCode, :OSVerCode, :DeviceDescr, :OSDescr, :SoftwareTypeCode, "
    ":SoftwareVer, :SensorTypeCode, :ChallengeLevel, :PulseStartTime, :PulseEndTime, "
    ":IBIStartTime, :IBIEndTime, :ZoneEPStartTime, :ZoneEPEndTime, :PulseIntervalTime, "
    ":IBIIntervalTime, :EntrainmentIntervalTime, :Pulse, :SampledIBI, :LiveIBI, :ArtifactFlag, "
    ":AccumZoneScore, :ZoneScore, :EntrainmentParameter, :PctMedium, :PctHigh, :Tags, "
    ":ky2StartTime, :ky2DevID, :ky2FWVer, :PowerSpectrum, :DeleteFlag, :ValidStatus, "
    ":AvgHRWithoutArtifacts, :Latitude, :Longitude, :Achievement, :AvgCoherence";

// The comparison with name is case-sensitive, unlike SQLite's own lookup of tables, so "session"
// and "Session" are told apart here.
QString schemaText(SessionDb &db, const QString &type, const QString &name)
{
    return db
        .scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = :type AND name = :name"),
                {{QStringLiteral(":type"), type}, {QStringLiteral(":name"), name}})
        .toString();
}

// Later checks rely on these values: Tags "old", Achievement 7 and LastModified 1000 show that a
// refused update left the row alone, and 1000 is far too old to be mistaken for a fresh time
// stamp.
SessionId storedRow(SessionDb &db, const QString &tags = QStringLiteral("old"))
{
    const SessionId id = SessionId::create();
    db.insertRow({{QStringLiteral("SessionUuid"), id.toString()},
                  {QStringLiteral("LastModified"), 1000},
                  {QStringLiteral("Tags"), tags},
                  {QStringLiteral("Achievement"), 7},
                  {QStringLiteral("ValidStatus"), 1}});
    return id;
}

// The column goes into the statement as text because SQL can't bind a column name. This also lets
// callers pass an expression such as hex(Pulse) or typeof(Pulse), while the id is bound as a
// value.
QVariant columnOf(SessionDb &db, const SessionId &id, const QString &column)
{
    return db.scalar(QStringLiteral("SELECT %1 FROM Session WHERE SessionUuid = :id").arg(column),
                     {{QStringLiteral(":id"), id.toString()}});
}

// Builds the expected bytes without the codec under test, low byte first. A negative number gives
// its two's complement: -25536 is 0x9C40 in 16 bits and becomes 40 9C.
QByteArray int16le(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values) {
        bytes += char(v & 0xff);
        bytes += char((v >> 8) & 0xff);
    }
    return bytes;
}

} // namespace

// Runs before each test function and each data row, so the responder is in place before a
// PrimaryTable constructor can open a box.
void TstSessionTable::init()
{
    m_boxes = std::make_unique<KyTest::DialogResponder>();
}

void TstSessionTable::cleanup()
{
    // Read before the reset, since the count goes away with the responder. A box that the test
    // announced with answer() is not counted as unexpected.
    QCOMPARE(m_boxes->unexpectedCount(), 0);
    m_boxes.reset();
}

// Checks the statement twice, as PrimaryTable returns it and as SQLite has stored it, and then
// that opening the same database again is harmless to the schema.
void TstSessionTable::createsSchemaAndIndex()
{
    SessionDb db;
    PrimaryTable table(db.connection(), nullptr);
    QCOMPARE(table.objectName(), QStringLiteral("PrimaryTable"));
    QCOMPARE(table.createTableStatement(), QString::fromLatin1(kExpectedCreate));

    // SQLite keeps the statement as given, but for the leading keywords in
    // upper case and without the final "; ".
    QString stored = QString::fromLatin1(kExpectedCreate);
    // Two characters go at the end, the semicolon and the space; the 12 characters replaced at the
    // start are "Create TABLE".
    stored.chop(2);
    stored.replace(0, 12, QStringLiteral("CREATE TABLE"));
    QCOMPARE(schemaText(db, QStringLiteral("table"), QStringLiteral("Session")), stored);
    // Here too SQLite normalizes the leading keywords only: the statement is sent as "Create
    // Index", and the lower case "on" further along survives.
    QCOMPARE(schemaText(db, QStringLiteral("index"), QStringLiteral("ValidStatusIndex")),
             QStringLiteral("CREATE INDEX ValidStatusIndex on Session(ValidStatus)"));
    QVERIFY(m_boxes->seen().isEmpty());
    // The current session is tied to this connection and this table object from construction on,
    // before any row exists.
    QCOMPARE(table.currentSession().database, db.connection());
    QCOMPARE(table.currentSession().table, &table);

    // A second table object on the same file changes nothing.
    const QString schema = QStringLiteral("SELECT group_concat(name || ':' || ifnull(sql, ''), "
                                          "'|') FROM sqlite_master");
    // The text primary key gives the table an automatic index whose sql is NULL. Without ifnull()
    // its joined text would be NULL too, and group_concat() would skip that entry.
    const QString before = db.scalar(schema).toString();
    PrimaryTable again(db.connection(), nullptr);
    QCOMPARE(db.scalar(schema).toString(), before);
    QVERIFY(m_boxes->seen().isEmpty());
}

// SQLite would reject a second table whose name differs in case only, so the constructor has to
// find the existing one regardless of case. A case-sensitive search would end in a failed creation
// and a message box.
void TstSessionTable::existingTableInAnotherCaseIsLeftAlone()
{
    SessionDb db;
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE session (SessionUuid Text, Tags BLOB)")));
    PrimaryTable table(db.connection(), nullptr);
    QCOMPARE(schemaText(db, QStringLiteral("table"), QStringLiteral("session")),
             QStringLiteral("CREATE TABLE session (SessionUuid Text, Tags BLOB)"));
    // A count of one also proves that no index was attempted with success: this table has no
    // ValidStatus column, and without a primary key it has no automatic index either.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master")).toInt(), 1);
    QVERIFY(m_boxes->seen().isEmpty());
}

void TstSessionTable::creationFailureIsShown()
{
    SessionDb db;
    // A view is not among the connection's tables, but takes the name.
    QVERIFY(db.exec(QStringLiteral("CREATE VIEW Session AS SELECT 1 AS x")));
    // Has to come before the constructor, because the box opens and is answered while the
    // constructor runs.
    m_boxes->answer(QMessageBox::Ok);
    PrimaryTable table(db.connection(), nullptr);
    QCOMPARE(m_boxes->seen().size(), 1);
    const QString text = m_boxes->seen().first().text;
    // The box passes on SQLite's own error text, so only its characteristic part is compared.
    QVERIFY2(text.contains(QStringLiteral("already exists")), qPrintable(text));
    QVERIFY(m_boxes->seen().first().isMessageBox);
    QCOMPARE(m_boxes->seen().first().parent, nullptr);
    // After the failed creation no index may be left in the database.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index'"))
                 .toInt(),
             0);
}

// Index names are unique within a whole SQLite database, not per table, so an index of that name
// on Other blocks the one for Session. Unlike a failed table creation this is only logged, as rows
// can be stored and found without the index.
void TstSessionTable::indexFailureIsLoggedAndTableUsable()
{
    SessionDb db;
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE Other (ValidStatus INTEGER)")));
    QVERIFY(db.exec(QStringLiteral("CREATE INDEX ValidStatusIndex ON Other(ValidStatus)")));
    // Starts just before the constructor, so the count of warnings covers what construction logs.
    KyTest::MessageCapture capture;
    PrimaryTable table(db.connection(), nullptr);
    QVERIFY(m_boxes->seen().isEmpty());
    QCOMPARE(capture.count(QtWarningMsg), 1);
    const QString line = capture.lines().first().text;
    // The pattern ends before the closing quote, which leaves room for text that the database
    // driver adds after "already exists".
    QVERIFY2(line.contains(QStringLiteral(
                 "Error creating ValidStatusIndex on Session(ValidStatus) \"index ValidStatusIndex "
                 "already exists")),
             qPrintable(line));
    QVERIFY(
        line.contains(QStringLiteral("\"Create Index ValidStatusIndex on Session(ValidStatus)\"")));
    QVERIFY(line.endsWith(QStringLiteral("ignored")));
    // The new row also fills ValidStatus, the column whose index is missing.
    const SessionId id = storedRow(db);
    QCOMPARE(columnOf(db, id, QStringLiteral("Achievement")).toInt(), 7);
}

void TstSessionTable::columnLists()
{
    const QStringList names = PrimaryTable::fieldStringList();
    QCOMPARE(names.size(), 45);
    QVERIFY(!names.contains(QStringLiteral("Endian"), Qt::CaseInsensitive));
    QCOMPARE(names.first(), QStringLiteral("SessionUuid"));
    QCOMPARE(names.last(), QStringLiteral("AvgCoherence"));
    QCOMPARE(PrimaryTable::fieldsString(QStringLiteral(":"), QStringLiteral(", ")),
             QString::fromLatin1(kExpectedPlaceholders));
    // Removing the colons from the expected text works because they occur in it only as prefixes.
    QCOMPARE(PrimaryTable::fieldsString(QString(), QStringLiteral(", ")),
             QString::fromLatin1(kExpectedPlaceholders).remove(':'));
    // A list given as third argument replaces the full field list and keeps its own order: Tags
    // comes before Pulse here, though the table has them the other way round.
    QCOMPARE(PrimaryTable::fieldsString(QStringLiteral("s."), QStringLiteral(" AND "),
                                        {QStringLiteral("Tags"), QStringLiteral("Pulse")}),
             QStringLiteral("s.Tags AND s.Pulse"));
    // The lookup ignores case but returns the spelling of the field list, not the one passed in.
    QCOMPARE(PrimaryTable::knownColumn(QStringLiteral("KY2STARTTIME")),
             QStringLiteral("ky2StartTime"));
    // A null string means that the name is not in the field list, even where the schema has such a
    // column.
    QVERIFY(PrimaryTable::knownColumn(QStringLiteral("Endian")).isNull());
}

// The interval is cut to an int, clamped where it does not fit, and its low 16 bits are stored as
// a short. 40000 becomes 40000 - 65536 = -25536. The largest int, 0x7FFFFFFF, leaves 0xFFFF, which
// is -1; the smallest, 0x80000000, leaves 0. Infinity gives 0 rather than the clamped -1. The mark
// follows from the stored number: 0 from 333 to 2000, both included, and 1 outside, so 332.9 is
// marked because it was stored as 332.
void TstSessionTable::beatCodec_data()
{
    QTest::addColumn<double>("interval");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("mark");
    QTest::newRow("812.9 truncated") << 812.9 << 812 << 0;
    QTest::newRow("40000 wraps") << 40000.0 << -25536 << 1;
    QTest::newRow("333") << 333.0 << 333 << 0;
    QTest::newRow("2000") << 2000.0 << 2000 << 0;
    QTest::newRow("332") << 332.0 << 332 << 1;
    QTest::newRow("2001") << 2001.0 << 2001 << 1;
    QTest::newRow("332.9 truncated below the bound") << 332.9 << 332 << 1;
    QTest::newRow("negative truncates toward zero") << -12.7 << -12 << 1;
    QTest::newRow("not finite") << qInf() << 0 << 1;
    QTest::newRow("not a number") << qQNaN() << 0 << 1;
    QTest::newRow("largest int, truncated") << 2147483647.9 << -1 << 1;
    QTest::newRow("above the int range, clamped") << 3e9 << -1 << 1;
    QTest::newRow("below the int range, clamped") << -3e9 << 0 << 1;
    QTest::newRow("just below the smallest int") << -2147483648.5 << 0 << 1;
    QTest::newRow("just above the smallest int") << -2147483647.5 << 1 << 1;
}

void TstSessionTable::beatCodec()
{
    QFETCH(double, interval);
    QFETCH(int, stored);
    QFETCH(int, mark);
    // Type and mark of the source beat are not stored.
    const QVariant packed =
        PrimaryTable::convertToVariant<ibi_t, short>({ibi_t(900, 0, 0), ibi_t(interval, 2, 3)});
    // Two bytes per beat in the order given; 900 is 0x0384 and comes first as 84 03.
    QCOMPARE(packed.toByteArray(), int16le({900, stored}));
    const QVector<ibi_t> back = PrimaryTable::convertBlobToVector<ibi_t, short>(packed);
    QCOMPARE(back.size(), 2);
    // The fraction and any higher bits are lost for good, so the value read equals the stored
    // short and not the original interval.
    QCOMPARE(back.at(1).ibi, double(stored));
    // Reading sets the type to 1 whatever was packed; the source beats had 0 and 2.
    QCOMPARE(back.at(1).type, 1);
    QCOMPARE(int(back.at(1).artifact), mark);
    QCOMPARE(back.at(0).type, 1);
}

void TstSessionTable::plainCodecsAreLittleEndian()
{
    const QVariant shorts = PrimaryTable::convertToVariant<short>({1, -2, 0x1234});
    // The length is passed because the text holds zero bytes, at which a plain C string would end.
    // -2 is 0xFFFE and so reads fe ff.
    QCOMPARE(shorts.toByteArray(), QByteArray("\x01\x00\xfe\xff\x34\x12", 6));
    QCOMPARE(PrimaryTable::convertBlobToVector<short>(shorts), QVector<short>({1, -2, 0x1234}));

    const QVariant floats = PrimaryTable::convertToVariant<float>({1.0f, -2.5f});
    // 1.0f is 0x3F800000 and -2.5f is 0xC0200000, each written from its lowest byte up.
    QCOMPARE(floats.toByteArray(), QByteArray("\x00\x00\x80\x3f\x00\x00\x20\xc0", 8));
    QCOMPARE(PrimaryTable::convertBlobToVector<float>(floats), QVector<float>({1.0f, -2.5f}));
}

// The expected counts are the byte count divided by the element size, rounded down: 7 bytes hold
// three shorts of two bytes and one float of four, with the rest ignored.
void TstSessionTable::shortValuesReadWholeElementsOnly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("shorts");
    QTest::addColumn<int>("floats");
    QTest::newRow("7 bytes") << QByteArray(7, '\x01') << 3 << 1;
    QTest::newRow("3 bytes") << QByteArray(3, '\x01') << 1 << 0;
    QTest::newRow("1 byte") << QByteArray(1, '\x01') << 0 << 0;
    QTest::newRow("empty") << QByteArray() << 0 << 0;
}

void TstSessionTable::shortValuesReadWholeElementsOnly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, shorts);
    QFETCH(int, floats);
    QCOMPARE(PrimaryTable::convertBlobToVector<short>(bytes).size(), shorts);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    QCOMPARE((PrimaryTable::convertBlobToVector<ibi_t, short>(bytes).size()), shorts);
    QCOMPARE(PrimaryTable::convertBlobToVector<float>(bytes).size(), floats);
    // Only the row of 7 bytes gets here. Its third short comes from the fifth and sixth byte, and
    // the seventh is not mixed in.
    if (shorts == 3)
        QCOMPARE(PrimaryTable::convertBlobToVector<short>(bytes).last(), short(0x0101));
}

// An empty series is written as SQL NULL, but empty artifact flags as a blob of length zero. Both
// look like an empty byte array once read into Qt, so typeof() asks SQLite for the stored type.
void TstSessionTable::emptySeriesStoredAsNullFlagsAsEmptyBlob()
{
    SessionDb db;
    PrimaryTable table(db.connection(), nullptr);
    const SessionId id = SessionId::create();
    QVERIFY(db.insertRow(
        {{QStringLiteral("SessionUuid"), id.toString()},
         {QStringLiteral("Pulse"), PrimaryTable::convertToVariant<short>({})},
         {QStringLiteral("SampledIBI"), PrimaryTable::convertToVariant<ibi_t, short>({})},
         {QStringLiteral("EntrainmentParameter"), PrimaryTable::convertToVariant<float>({})},
         {QStringLiteral("ArtifactFlag"), SessionRecord::createArtifactsFromSampled({})},
         {QStringLiteral("AccumZoneScore"), PrimaryTable::convertToVariant<short>({5})}}));
    for (const char *column : {"Pulse", "SampledIBI", "EntrainmentParameter"})
        QCOMPARE(columnOf(db, id, QStringLiteral("typeof(%1)").arg(column)).toString(),
                 QStringLiteral("null"));
    QCOMPARE(columnOf(db, id, QStringLiteral("typeof(ArtifactFlag)")).toString(),
             QStringLiteral("blob"));
    QCOMPARE(columnOf(db, id, QStringLiteral("length(ArtifactFlag)")).toInt(), 0);
    // The one filled series shows that the NULLs come from being empty and not from the codec as
    // such: 5 is stored as 05 00.
    QCOMPARE(columnOf(db, id, QStringLiteral("hex(AccumZoneScore)")).toString(),
             QStringLiteral("0500"));
    // Reading accepts NULL and gives an empty vector, so the difference in storage does not reach
    // the caller.
    QVERIFY(PrimaryTable::convertBlobToVector<short>(columnOf(db, id, QStringLiteral("Pulse")))
                .isEmpty());
}

void TstSessionTable::updateStampsLastModified()
{
    SessionDb db;
    PrimaryTable table(db.connection(), nullptr);
    const SessionId id = storedRow(db);
    // A second row shows that the update is limited to the id given.
    const SessionId other = storedRow(db);
    // Stamps are whole seconds, so the time is taken on both sides of the call and the stored
    // value may equal either end.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QVERIFY(table.updateDatabase(id, QStringLiteral("Tags"), QStringLiteral("new")));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(columnOf(db, id, QStringLiteral("Tags")).toString(), QStringLiteral("new"));
    const qint64 stamped = columnOf(db, id, QStringLiteral("LastModified")).toLongLong();
    QVERIFY(stamped >= before && stamped <= after);
    QCOMPARE(columnOf(db, id, QStringLiteral("Achievement")).toInt(), 7);
    QCOMPARE(columnOf(db, other, QStringLiteral("Tags")).toString(), QStringLiteral("old"));
    QCOMPARE(columnOf(db, other, QStringLiteral("LastModified")).toInt(), 1000);

    // The static form takes the connection as an argument and pairs columns with values by
    // position. An integer, a float and a blob go through one statement here.
    QVERIFY(PrimaryTable::updateDatabase(
        id, {QStringLiteral("Achievement"), QStringLiteral("PctHigh"), QStringLiteral("Pulse")},
        {42, 12.5, PrimaryTable::convertToVariant<short>({3})}, db.connection()));
    QCOMPARE(columnOf(db, id, QStringLiteral("Achievement")).toInt(), 42);
    QCOMPARE(columnOf(db, id, QStringLiteral("PctHigh")).toDouble(), 12.5);
    QCOMPARE(columnOf(db, id, QStringLiteral("hex(Pulse)")).toString(), QStringLiteral("0300"));
}

void TstSessionTable::updateWritesGivenLastModified_data()
{
    QTest::addColumn<QString>("column");
    QTest::newRow("exact case") << "LastModified";
    // Column names are case-insensitive; the caller's value wins all the same.
    QTest::newRow("lower case") << "lastmodified";
}

void TstSessionTable::updateWritesGivenLastModified()
{
    QFETCH(QString, column);
    SessionDb db;
    PrimaryTable table(db.connection(), nullptr);
    const SessionId id = storedRow(db);
    // When the caller names LastModified no current time is added. In the lower case row a
    // case-sensitive check would miss the name and put the same column into the statement twice.
    QVERIFY(PrimaryTable::updateDatabase(id, {column, QStringLiteral("Tags")},
                                         {123456, QStringLiteral("t")}, db.connection()));
    QCOMPARE(columnOf(db, id, QStringLiteral("LastModified")).toInt(), 123456);
    QCOMPARE(columnOf(db, id, QStringLiteral("Tags")).toString(), QStringLiteral("t"));
}

// These ids stand for fixed kinds of session and not for a stored one, so an update through them
// has to be refused before the database is touched.
void TstSessionTable::updateRefusesFixedIds_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("null") << "00000000-0000-0000-0000-000000000000";
    QTest::newRow("current") << "04000000-0000-0000-0000-000000000000";
    QTest::newRow("recording") << "02000000-0000-0000-0000-000000000000";
    QTest::newRow("duplicate") << "03000000-0000-0000-0000-000000000000";
}

void TstSessionTable::updateRefusesFixedIds()
{
    QFETCH(QString, text);
    SessionDb db;
    PrimaryTable table(db.connection(), nullptr);
    // A row that carries the fixed id all the same must stay untouched.
    QVERIFY(db.insertRow({{QStringLiteral("SessionUuid"), text},
                          {QStringLiteral("Tags"), QStringLiteral("old")},
                          {QStringLiteral("LastModified"), 1000}}));
    const SessionId id{KyUuid(text)};
    // Makes sure that the text was parsed into a fixed id; otherwise the refusal below could have
    // another cause.
    QVERIFY(id.kind() != SessionId::StoredSession);
    // The row inserted above would match this id, so false can't merely mean that no row was
    // found.
    QVERIFY(!table.updateDatabase(id, QStringLiteral("Tags"), QStringLiteral("new")));
    QCOMPARE(columnOf(db, id, QStringLiteral("Tags")).toString(), QStringLiteral("old"));
    QCOMPARE(columnOf(db, id, QStringLiteral("LastModified")).toInt(), 1000);
}

// Column names become part of the statement text, so each must match one entry of the field list
// as a whole and occur once, ignoring case. The values column says how many values to pass, which
// lets the last two rows break the rule that both lists have equal length.
void TstSessionTable::updateRefusesUnknownColumns_data()
{
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<int>("values");
    QTest::newRow("unknown") << QStringList{"Tags", "Mood"} << 2;
    QTest::newRow("endian is not written") << QStringList{"Endian"} << 1;
    QTest::newRow("statement text") << QStringList{"Tags = 'x', Achievement"} << 1;
    QTest::newRow("named twice") << QStringList{"Tags", "TAGS"} << 2;
    QTest::newRow("fewer values") << QStringList{"Tags", "Achievement"} << 1;
    QTest::newRow("more values") << QStringList{"Tags"} << 2;
}

void TstSessionTable::updateRefusesUnknownColumns()
{
    QFETCH(QStringList, columns);
    QFETCH(int, values);
    SessionDb db;
    PrimaryTable table(db.connection(), nullptr);
    const SessionId id = storedRow(db);
    KyTest::MessageCapture capture;
    // The value 9 differs from what storedRow() wrote, so even a partial write would show in the
    // checks below.
    const QList<QVariant> given = QVector<QVariant>(values, QVariant(9)).toList();
    QVERIFY(!PrimaryTable::updateDatabase(id, columns, given, db.connection()));
    QCOMPARE(capture.count(QStringLiteral("Can't update Session table")), 1);
    QCOMPARE(capture.count(QtCriticalMsg), 1);
    // The update is all or nothing: in the row with "Tags" and "Mood" the valid column stays
    // unwritten as well, and LastModified is not stamped.
    QCOMPARE(columnOf(db, id, QStringLiteral("Tags")).toString(), QStringLiteral("old"));
    QCOMPARE(columnOf(db, id, QStringLiteral("Achievement")).toInt(), 7);
    QCOMPARE(columnOf(db, id, QStringLiteral("LastModified")).toInt(), 1000);
}

// Latitude is in the field list and so passes the name check; it is SQLite that rejects the
// statement, because this table lacks the column.
void TstSessionTable::updateFailureIsLogged()
{
    SessionDb db;
    // An older layout that lacks the column the caller names.
    QVERIFY(
        db.exec(QStringLiteral("CREATE TABLE Session (SessionUuid Text, LastModified INTEGER)")));
    PrimaryTable table(db.connection(), nullptr);
    const SessionId id = SessionId::create();
    QVERIFY(db.insertRow(
        {{QStringLiteral("SessionUuid"), id.toString()}, {QStringLiteral("LastModified"), 1000}}));
    KyTest::MessageCapture capture;
    QVERIFY(!table.updateDatabase(id, QStringLiteral("Latitude"), 1.5));
    // The log holds the statement itself. It shows that the stamp is added after the caller's
    // columns and that values are bound by name.
    QCOMPARE(capture.count(QStringLiteral("Can't update Session table \"UPDATE Session SET "
                                          "Latitude = :Latitude, LastModified = :LastModified")),
             1);
    QCOMPARE(columnOf(db, id, QStringLiteral("LastModified")).toInt(), 1000);
}

// The message boxes of PrimaryTable need an application object with a GUI, which this macro
// creates.
QTEST_MAIN(TstSessionTable)
#include "tst_sessiontable.moc"
