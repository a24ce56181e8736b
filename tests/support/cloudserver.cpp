/*
 * Answers HTTPS requests on the loopback address from a temporary SQLite database, which both the
 * request handlers and the public helper methods read and write. A connection passes through the
 * TLS handshake, then its bytes are gathered into whole requests, logged, and handed to respond().
 * There a fault or a queued scripted answer can take the place of, or alter, what serve() computes
 * from the database. write() sends the result and closes the connection. start() has to come
 * before host() or installSites(), because the port is known only once the server listens.
 */
#include "cloudserver.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QSslSocket>
#include <QTimer>
#include <QUuid>

namespace KyTest {

namespace {

// Checked only while the blank line that ends the headers has not arrived; the body is not
// measured against it.
constexpr int kHeaderLimit = 64 * 1024;

// Used for the API key and for log-in tokens, so the text has to stay free of characters that
// would split a URL path.
QString randomText(int length)
{
    // 26 letters and 10 digits make 36 characters. bounded(36) yields 0 to 35, so the terminating
    // NUL at index 36 is not picked.
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    for (int i = 0; i < length; ++i)
        out += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(36)]);
    return out;
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Text that is not JSON, or whose top level is not an object, gives an empty object. Callers rely
// on this: an empty record means "not found", and a request without a usable body simply has no
// fields.
QJsonObject parseObject(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// Gives the phrase for the status line. A status without a case of its own still gets a word, so
// the line keeps its three parts.
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// Opens the database under a connection name of its own, since Qt keeps connections in a
// process-wide table by name and two servers sharing one would replace each other's. The temporary
// directory is new each time, so the tables are always created from nothing.
CloudServer::CloudServer(const TestCertificates &certificates, QObject *parent)
    : QTcpServer(parent)
    , m_cert(certificates.certificate())
    , m_key_(certificates.key())
    , m_key(randomText(32))
{
    m_connection = QStringLiteral("cloudserver-") + newUuid();
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(m_dir.filePath(QStringLiteral("cloud.sqlite")));
    m_db.open();
    QSqlQuery query(m_db);
    query.exec(QStringLiteral("CREATE TABLE accounts (id TEXT PRIMARY KEY, email TEXT, password "
                              "TEXT, token TEXT, readonly INTEGER, record TEXT, updated INTEGER, "
                              "lastsync INTEGER)"));
    // Sessions and journal entries share this table and are told apart by kind. The id alone is
    // the primary key, so a session and a journal entry cannot exist under the same id.
    query.exec(QStringLiteral("CREATE TABLE items (id TEXT PRIMARY KEY, kind TEXT, user TEXT, "
                              "lastmodified INTEGER, deleted INTEGER, record TEXT)"));
}

// The order matters: removeDatabase() expects no QSqlDatabase object to refer to the connection
// any more, so the member is first replaced with an empty one. The file is closed here too, before
// m_dir is destroyed and deletes the directory.
CloudServer::~CloudServer()
{
    close();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

// Port 0 lets the system pick a free port, so several servers can run side by side.
bool CloudServer::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

// Before start() has succeeded serverPort() is 0, and the text would name port 0.
QString CloudServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(serverPort());
}

// Call it after start(), as the port is written into the file. The normal and the staging entries
// get the same values, so either choice leads to this server.
bool CloudServer::installSites(const QString &dataFolder) const
{
    QDir().mkpath(dataFolder);
    QSettings sites(dataFolder + QStringLiteral("/sites.ini"), QSettings::IniFormat);
    sites.setValue(QStringLiteral("Cloud/Host"), host());
    sites.setValue(QStringLiteral("Cloud/StagingHost"), host());
    sites.setValue(QStringLiteral("Cloud/ApiKey"), m_key);
    sites.setValue(QStringLiteral("Cloud/StagingApiKey"), m_key);
    // Writes the values out now, so that another reader of the file finds them and status()
    // reflects a failed write.
    sites.sync();
    return sites.status() == QSettings::NoError;
}

// Inserts the account without a token, so calls that need one are refused until user/login issues
// it. The id is the table's only key and a repeated email is not rejected here; user/write looks
// for one before it calls this.
CloudServer::Account CloudServer::addAccount(const QString &email, const QString &password,
                                             bool readOnly)
{
    Account account;
    account.id = newUuid();
    account.email = email;
    account.password = password;
    account.readOnly = readOnly;
    account.first = QStringLiteral("Cloud");
    account.last = email.section(QLatin1Char('@'), 0, 0);
    account.updated = 1700000000;
    // Email and update time are left out of this JSON because they have columns of their own;
    // userRecord() merges them back in.
    QJsonObject record{{QStringLiteral("FirstName"), account.first},
                       {QStringLiteral("LastName"), account.last},
                       {QStringLiteral("DOB"), 19800101},
                       {QStringLiteral("Gender"), 1},
                       {QStringLiteral("DateCreated"), 1690000000},
                       {QStringLiteral("DefaultChallengeLevel"), 2}};
    QSqlQuery query(m_db);
    // The values follow the column order of the CREATE TABLE statement. The literal '' is the
    // empty token and the final 0 is lastsync.
    query.prepare(QStringLiteral("INSERT INTO accounts VALUES (?, ?, ?, '', ?, ?, ?, 0)"));
    query.addBindValue(account.id);
    query.addBindValue(email);
    query.addBindValue(password);
    query.addBindValue(readOnly ? 1 : 0);
    query.addBindValue(QString::fromUtf8(compact(record)));
    query.addBindValue(account.updated);
    query.exec();
    return account;
}

// Finds an account by email without regard to case; SQLite's lower() folds ASCII letters by
// default. An empty id in the result means that there is no such account. The first and last names
// are not filled in, as they live in the JSON record.
CloudServer::Account CloudServer::account(const QString &email) const
{
    Account account;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT id, email, password, token, readonly, updated FROM "
                                 "accounts WHERE lower(email) = lower(?)"));
    query.addBindValue(email);
    if (query.exec() && query.next()) {
        account.id = query.value(0).toString();
        account.email = query.value(1).toString();
        account.password = query.value(2).toString();
        account.token = query.value(3).toString();
        account.readOnly = query.value(4).toInt() != 0;
        account.updated = query.value(5).toLongLong();
    }
    return account;
}

// Changes only the column. The value still reaches clients, because userRecord() takes DateUpdated
// from there.
void CloudServer::setAccountUpdated(const QString &email, qint64 updated)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("UPDATE accounts SET updated = ? WHERE lower(email) = lower(?)"));
    query.addBindValue(updated);
    query.addBindValue(email);
    query.exec();
}

// Builds the same record for the same arguments, with no randomness, so a test can compare what
// comes back. Times are in seconds and beat intervals in milliseconds.
QJsonObject CloudServer::sessionRecord(const QString &sessionId, qint64 start, int beats,
                                       qint64 lastModified)
{
    QJsonArray sampled;
    QJsonArray live;
    QJsonArray flags;
    QJsonArray accumulated;
    QJsonArray levels;
    QJsonArray entrainment;
    double elapsed = 0;
    for (int i = 0; i < beats; ++i) {
        // Stays within 800 to 1099 ms and varies from beat to beat: i = 1 gives 837, i = 8 gives
        // 1096, and i = 9 wraps round to 833.
        const int interval = 800 + (i * 37) % 300;
        sampled.append(interval);
        live.append(interval);
        flags.append(0);
        elapsed += interval / 1000.0;
        // One score entry per five beats, starting with the first. Ten beats give entries for i =
        // 0 and i = 5: accumulated 0 and 1, levels 0 and 2, entrainment 1.5 and 2.75.
        if (i % 5 == 0) {
            accumulated.append(i / 5);
            levels.append(i % 3);
            entrainment.append(1.5 + (i % 7) * 0.25);
        }
    }
    // The end times drop the fraction of a second: ten beats add up to 9.365 s, so the session
    // ends at start + 9.
    return QJsonObject{
        {QStringLiteral("SessionUuid"), sessionId},
        {QStringLiteral("LocalDate"), 20261226},
        {QStringLiteral("DateCreated"), start},
        {QStringLiteral("LastModified"), lastModified},
        {QStringLiteral("DevType"), 3},
        {QStringLiteral("OSType"), 6},
        {QStringLiteral("OSVer"), 1},
        {QStringLiteral("DevDescr"), QStringLiteral("Pulse sensor")},
        {QStringLiteral("OSDescr"), QStringLiteral("Linux")},
        {QStringLiteral("SoftwareType"), 1},
        {QStringLiteral("SoftwareVer"), QStringLiteral("3.6.1")},
        {QStringLiteral("SensorType"), 2},
        {QStringLiteral("CoreModuleVersion"), QStringLiteral("1.0")},
        {QStringLiteral("SensorVersion"), QStringLiteral("2.0")},
        {QStringLiteral("ChallengeLevel"), 2},
        {QStringLiteral("IBIStartTime"), start},
        {QStringLiteral("IBIEndTime"), start + qint64(elapsed)},
        {QStringLiteral("ZoneEPStartTime"), start + 5},
        {QStringLiteral("ZoneEPEndTime"), start + qint64(elapsed)},
        {QStringLiteral("Latitude"), 0},
        {QStringLiteral("Longitude"), 0},
        {QStringLiteral("SampledIBI"), sampled},
        {QStringLiteral("LiveIBI"), live},
        {QStringLiteral("ArtifactFlag"), flags},
        {QStringLiteral("AccumZoneScore"), accumulated},
        {QStringLiteral("ZoneScore"), levels},
        {QStringLiteral("EntrainmentParameter"), entrainment},
        {QStringLiteral("Achievement"), beats / 5},
        {QStringLiteral("AvgCoherence"), 2.5},
        {QStringLiteral("PctMedium"), 40},
        {QStringLiteral("PctHigh"), 30},
    };
}

// Stores the record under its own SessionUuid, replacing a row with that id. A replaced row also
// takes the new deleted value, so storing with the default brings a deleted session back, and it
// moves to the end of the rowid order that the lists use.
void CloudServer::putSession(const QString &userId, const QJsonObject &record, bool deleted)
{
    QJsonObject stored = record;
    // The token belongs to the request, not to the session; left in, it would be handed out again
    // by later reads.
    stored.remove(QStringLiteral("Token"));
    stored.remove(QStringLiteral("Statistics"));
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO items VALUES (?, 'session', ?, ?, ?, ?)"));
    query.addBindValue(stored.value(QStringLiteral("SessionUuid")).toString());
    query.addBindValue(userId);
    // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53. A missing
    // LastModified is stored as 0.
    query.addBindValue(qint64(stored.value(QStringLiteral("LastModified")).toDouble()));
    query.addBindValue(deleted ? 1 : 0);
    query.addBindValue(QString::fromUtf8(compact(stored)));
    query.exec();
}

// Works as putSession() does, but takes the id from JournalUuid and files the row as a journal
// entry.
void CloudServer::putJournal(const QString &userId, const QJsonObject &record, bool deleted)
{
    QJsonObject stored = record;
    stored.remove(QStringLiteral("Token"));
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO items VALUES (?, 'journal', ?, ?, ?, ?)"));
    query.addBindValue(stored.value(QStringLiteral("JournalUuid")).toString());
    query.addBindValue(userId);
    query.addBindValue(qint64(stored.value(QStringLiteral("LastModified")).toDouble()));
    query.addBindValue(deleted ? 1 : 0);
    query.addBindValue(QString::fromUtf8(compact(stored)));
    query.exec();
}

// Looks up by id alone, ignoring kind and the deleted flag. It therefore finds journal entries and
// deleted records as well, and serve() depends on both. An unknown id gives an empty object.
QJsonObject CloudServer::session(const QString &sessionId) const
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT record FROM items WHERE id = ?"));
    query.addBindValue(sessionId);
    return query.exec() && query.next() ? parseObject(query.value(0).toByteArray()) : QJsonObject();
}

QJsonObject CloudServer::journal(const QString &journalId) const
{
    return session(journalId);
}

// The second bound value switches the filter off: with 1 the bracket is true for each row, with 0
// only rows not deleted pass.
QStringList CloudServer::sessionIds(const QString &userId, bool withDeleted) const
{
    QStringList ids;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT id FROM items WHERE kind = 'session' AND user = ? AND "
                                 "(deleted = 0 OR ?) ORDER BY rowid"));
    query.addBindValue(userId);
    query.addBindValue(withDeleted ? 1 : 0);
    if (query.exec()) {
        while (query.next())
            ids << query.value(0).toString();
    }
    return ids;
}

QStringList CloudServer::journalIds(const QString &userId) const
{
    QStringList ids;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT id FROM items WHERE kind = 'journal' AND user = ? AND "
                                 "deleted = 0 ORDER BY rowid"));
    query.addBindValue(userId);
    if (query.exec()) {
        while (query.next())
            ids << query.value(0).toString();
    }
    return ids;
}

// False for an unknown id as well as for a live one, so it does not tell whether the record
// exists. It works for journal ids too.
bool CloudServer::isDeleted(const QString &sessionId) const
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT deleted FROM items WHERE id = ?"));
    query.addBindValue(sessionId);
    return query.exec() && query.next() && query.value(0).toInt() != 0;
}

// Replaces whatever fault the route had, including its remaining count. With times at 0 the entry
// has no effect.
void CloudServer::setFault(const QString &route, Fault fault, int delayMs, int times)
{
    m_faults.insert(route, FaultEntry{fault, delayMs, times});
}

// Answers queue up per route and are used in the order they were added, one per request. When the
// queue is empty the route goes back to serve().
void CloudServer::script(const QString &route, const QByteArray &resource, const QByteArray &body)
{
    m_scripted[route].append(Scripted{resource, body});
}

// Counts requests since the last clearLog(), including those that a fault left unanswered, because
// logging comes before the fault is applied.
int CloudServer::count(const QString &route) const
{
    int n = 0;
    for (const Logged &entry : m_log)
        n += entry.route == route ? 1 : 0;
    return n;
}

// Takes the raw connection over from QTcpServer to put TLS on it. acceptTls() is given the address
// of the counter that failedHandshakes() returns, and requests are read only if it hands back a
// socket.
void CloudServer::incomingConnection(qintptr handle)
{
    if (QSslSocket *socket = acceptTls(this, handle, m_cert, m_key_, &m_failedHandshakes))
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequest(socket); });
}

// One readyRead may bring part of a request or more than one. Unfinished bytes are kept in a
// property on the socket, so each connection has its own buffer that goes away with it, and the
// loop takes out as many whole requests as are there.
void CloudServer::readRequest(QSslSocket *socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    for (;;) {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer.size() > kHeaderLimit)
                socket->abort();
            break;
        }
        // Splitting at the newline leaves a carriage return on the lines; the trimmed() calls
        // below remove it.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        // Stays 0 without a Content-Length header, or with one that is not a number, and the
        // request then counts as having no body.
        int length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon > 0 && lines.at(i).left(colon).trimmed().toLower() == "content-length")
                length = lines.at(i).mid(colon + 1).trimmed().toInt();
        }
        // The 4 is the blank-line marker itself. With end at 100 and a length of 20, the request
        // is whole once 124 bytes are there; until then everything stays in the buffer for the
        // next call.
        if (buffer.size() < end + 4 + length)
            break;
        // The request line holds method, path and version. value() gives empty text for a missing
        // part, so a malformed line ends up as an unknown route instead of an index out of range.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        Logged request;
        request.method = first.value(0);
        request.path = QString::fromUtf8(first.value(1));
        request.raw = buffer.mid(end + 4, length);
        request.body = parseObject(request.raw);
        buffer = buffer.mid(end + 4 + length);
        QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // "api", "v1", then the route's two words and the tail.
        parts = parts.mid(2);
        // For /api/v1/session/read/K/U/I the route is "session/read" and the tail is K, U, I: the
        // key, the user and the item that serve() picks out by position.
        request.route = parts.mid(0, 2).join(QLatin1Char('/'));
        request.tail = parts.mid(2);
        // Logged before answering, so hung and dropped requests show up too. A slot connected
        // directly to the signal runs before respond() looks for a fault, and can still set one
        // for this very request.
        m_log.append(request);
        emit requestLogged(request.route);
        respond(socket, request);
    }
    socket->setProperty("buffer", buffer);
}

// Faults fall into two groups. Hang, Drop and Html500 return before anything is served, so the
// database is untouched and a scripted answer stays queued. The others let the request take full
// effect and change only the reply or its timing.
void CloudServer::respond(QSslSocket *socket, const Logged &request)
{
    FaultEntry fault;
    auto found = m_faults.find(request.route);
    if (found != m_faults.end() && found->times != 0) {
        // The entry is copied before it is counted down. With times at 2 the first two requests
        // get the fault and the third finds 0; a negative count is not lowered and so lasts until
        // it is replaced or cleared.
        fault = *found;
        if (found->times > 0)
            --found->times;
    }
    switch (fault.fault) {
    case Hang:
        return;
    case Drop:
        socket->abort();
        return;
    case Html500: {
        Answer answer;
        answer.status = 500;
        answer.contentType = "text/html";
        answer.body = "<html><body><h1>500 Internal Server Error</h1></body></html>";
        write(socket, answer);
        return;
    }
    default:
        break;
    }
    Answer answer;
    auto scripted = m_scripted.find(request.route);
    if (scripted != m_scripted.end() && !scripted->isEmpty()) {
        // A scripted answer goes out with the default status 200 and JSON content type. serve() is
        // skipped altogether, so neither the key nor the token is checked and nothing is stored.
        const Scripted next = scripted->takeFirst();
        answer.resource = next.resource;
        answer.body = next.body;
    } else {
        answer = serve(request);
    }
    if (fault.fault == InvalidJson)
        answer.body = "{\"Response\": \"Session Found\", oops";
    else if (fault.fault == UnknownResource)
        answer.resource = "SomethingElse";
    // The answer is already computed and its changes stored; only the sending waits. The socket
    // may be deleted meanwhile, which the QPointer detects, and with this object as the timer's
    // context nothing fires after the server is gone.
    if (fault.fault == Delay) {
        QPointer<QSslSocket> guarded(socket);
        QTimer::singleShot(fault.delayMs, this, [this, guarded, answer] {
            if (guarded)
                write(guarded, answer);
        });
        return;
    }
    write(socket, answer);
}

// Sends one answer and ends the connection. X-Resource carries the reply name and is left out when
// there is none, as with the error page, a refused key or an unknown route.
void CloudServer::write(QSslSocket *socket, const Answer &answer)
{
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
    out += "Content-Type: " + answer.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    if (!answer.resource.isEmpty())
        out += "X-Resource: " + answer.resource + "\r\n";
    out += "Connection: close\r\n\r\n" + answer.body;
    socket->write(out);
    // Closes only after the pending bytes are written; abort() would throw them away.
    socket->disconnectFromHost();
}

// Builds a reply with status 200. Refusals such as "Invalid Token" use it too, so a client has to
// read Response to learn the outcome, not the HTTP status.
CloudServer::Answer CloudServer::object(const QByteArray &resource, const QJsonObject &body) const
{
    Answer answer;
    answer.resource = resource;
    answer.body = compact(body);
    return answer;
}

// An account with no token matches nothing. Without that test, a logged-out account would accept a
// request that carries no Token, since both sides would be empty text.
bool CloudServer::tokenMatches(const QString &user, const QJsonObject &body) const
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT token FROM accounts WHERE id = ?"));
    query.addBindValue(user);
    if (!query.exec() || !query.next())
        return false;
    const QString token = query.value(0).toString();
    return !token.isEmpty() && token == body.value(QStringLiteral("Token")).toString();
}

// Joins the stored JSON with the columns kept outside it. The columns win, so the email and update
// time are current. An unknown id gives an empty object.
QJsonObject CloudServer::userRecord(const QString &user) const
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT email, record, updated, token, readonly FROM accounts "
                                 "WHERE id = ?"));
    query.addBindValue(user);
    if (!query.exec() || !query.next())
        return QJsonObject();
    QJsonObject record = parseObject(query.value(1).toByteArray());
    record.insert(QStringLiteral("Email"), query.value(0).toString());
    record.insert(QStringLiteral("DateUpdated"), query.value(2).toLongLong());
    return record;
}

// Works out the service's own answer and makes the changes the request asks for. The checks run in
// a fixed order: the status route needs no key, everything after it does, the user routes check
// the account each in its own way, and what remains needs a matching token.
CloudServer::Answer CloudServer::serve(const Logged &request)
{
    const QString &route = request.route;
    const QJsonObject &body = request.body;
    if (route == QLatin1String("service/status"))
        return object("ServiceStatus", {{QStringLiteral("Response"), "Service Available"}});
    // value() gives empty text when the path has no key, so such a request is refused like one
    // with a wrong key.
    if (request.tail.value(0) != m_key) {
        Answer refused;
        refused.status = 403;
        refused.body = compact({{QStringLiteral("Response"), "Invalid API Key"}});
        return refused;
    }
    const QString user = request.tail.value(1);
    const QString item = request.tail.value(2);
    QSqlQuery query(m_db);

    if (route == QLatin1String("user/exists")) {
        // The field is lower-case "email" on this route and "Email" on the others; JSON keys are
        // case-sensitive.
        const Account found = account(body.value(QStringLiteral("email")).toString());
        if (found.id.isEmpty())
            return object("UserExists", {{QStringLiteral("Response"), "Not Found"}});
        return object("UserExists", {{QStringLiteral("Response"), "User Exists"},
                                     {QStringLiteral("Email"), found.email}});
    }
    if (route == QLatin1String("user/login")) {
        Account found = account(body.value(QStringLiteral("Email")).toString());
        // An unknown email and a wrong password get the same reply.
        if (found.id.isEmpty() ||
            found.password != body.value(QStringLiteral("Password")).toString())
            return object("UserLogin", {{QStringLiteral("Response"), "Invalid Login"}});
        // A token still in force is handed out again, so a second log-in does not shut out a
        // client that is already logged in.
        if (found.token.isEmpty()) {
            found.token = randomText(40);
            query.prepare(QStringLiteral("UPDATE accounts SET token = ? WHERE id = ?"));
            query.addBindValue(found.token);
            query.addBindValue(found.id);
            query.exec();
        }
        QJsonObject reply = userRecord(found.id);
        reply.insert(QStringLiteral("Response"), "Login Successful");
        reply.insert(QStringLiteral("UserUuid"), found.id);
        reply.insert(QStringLiteral("Token"), found.token);
        reply.insert(QStringLiteral("TokenType"), found.readOnly ? "ReadOnly" : "ReadWrite");
        return object("UserLogin", reply);
    }
    if (route == QLatin1String("user/write")) {
        const QString email = body.value(QStringLiteral("Email")).toString();
        if (email.isEmpty() || body.value(QStringLiteral("Password")).toString().isEmpty())
            return object("UserWrite", {{QStringLiteral("Response"), "Missing Required Data"}});
        if (!account(email).id.isEmpty())
            return object("UserWrite", {{QStringLiteral("Response"), "User Exists"}});
        Account made = addAccount(email, body.value(QStringLiteral("Password")).toString());
        made.token = randomText(40);
        // addAccount() stored a fixed update time and no token. Both are set here before
        // userRecord() reads the row, so the reply shows the client's own DateUpdated.
        query.prepare(QStringLiteral("UPDATE accounts SET token = ?, updated = ? WHERE id = ?"));
        query.addBindValue(made.token);
        query.addBindValue(qint64(body.value(QStringLiteral("DateUpdated")).toDouble()));
        query.addBindValue(made.id);
        query.exec();
        QJsonObject reply = userRecord(made.id);
        reply.insert(QStringLiteral("Response"), "User Created");
        reply.insert(QStringLiteral("UserUuid"), made.id);
        reply.insert(QStringLiteral("Token"), made.token);
        return object("UserWrite", reply);
    }
    if (route == QLatin1String("user/logout")) {
        if (!tokenMatches(user, body))
            return object("UserLogout", {{QStringLiteral("Response"), "Invalid Token"}});
        // With the token emptied, tokenMatches() refuses this user until the next log-in creates a
        // new one.
        query.prepare(QStringLiteral("UPDATE accounts SET token = '' WHERE id = ?"));
        query.addBindValue(user);
        query.exec();
        return object("UserLogout", {{QStringLiteral("Response"), "Logout Successful"},
                                     {QStringLiteral("UserUuid"), user}});
    }
    if (route == QLatin1String("user/read")) {
        if (!tokenMatches(user, body))
            return object("UserRead", {{QStringLiteral("Response"), "Invalid Token"}});
        const QString type = body.value(QStringLiteral("RequestType")).toString();
        if (type == QLatin1String("full")) {
            QJsonObject reply = userRecord(user);
            reply.insert(QStringLiteral("Response"), "User Found");
            return object("UserRead", reply);
        }
        // Any type other than "full" and "listjournal" lists sessions.
        const bool journals = type == QLatin1String("listjournal");
        QJsonArray ids;
        QJsonArray times;
        // Journal entries deleted elsewhere are listed, so that the deletion
        // travels; deleted sessions are not.
        query.prepare(QStringLiteral("SELECT id, lastmodified FROM items WHERE kind = ? AND user "
                                     "= ? AND (deleted = 0 OR kind = 'journal') ORDER BY rowid"));
        query.addBindValue(journals ? "journal" : "session");
        query.addBindValue(user);
        query.exec();
        // The two arrays run in parallel: the time at an index belongs to the id at the same
        // index.
        while (query.next()) {
            ids.append(query.value(0).toString());
            times.append(query.value(1).toLongLong());
        }
        return object(
            "UserRead",
            {{QStringLiteral("Response"), "List Found"},
             {QStringLiteral("UserUuid"), user},
             {journals ? QStringLiteral("JournalUuids") : QStringLiteral("SessionUuids"), ids},
             {QStringLiteral("LastModified"), times}});
    }
    if (route == QLatin1String("user/update")) {
        // Comes before the token check so that an unknown user gets "Request Failed";
        // tokenMatches() is false for such a user too and would hide the difference.
        if (account(userRecord(user).value(QStringLiteral("Email")).toString()).id.isEmpty())
            return object("UserUpdate", {{QStringLiteral("Response"), "Request Failed"}});
        if (!tokenMatches(user, body))
            return object("UserUpdate", {{QStringLiteral("Response"), "Invalid Token"}});
        // A body with LastSync is a separate kind of update: it stores that one time, answers
        // under its own reply name and leaves the profile and its update time alone.
        if (body.contains(QStringLiteral("LastSync"))) {
            query.prepare(QStringLiteral("UPDATE accounts SET lastsync = ? WHERE id = ?"));
            query.addBindValue(qint64(body.value(QStringLiteral("LastSync")).toDouble()));
            query.addBindValue(user);
            query.exec();
            return object("LastSync", {{QStringLiteral("Response"), "LastSync Updated"},
                                       {QStringLiteral("UserUuid"), user}});
        }
        QJsonObject record = userRecord(user);
        // Only these fields are taken from the body, and the rest, such as DateCreated, is kept. A
        // field missing from the body is removed from the record, because inserting an undefined
        // value into a QJsonObject deletes the key.
        for (const char *key : {"FirstName", "LastName", "DOB", "Gender", "DefaultChallengeLevel"})
            record.insert(QLatin1String(key), body.value(QLatin1String(key)));
        // userRecord() added these two from their columns; they are taken out again so that the
        // JSON does not hold a second copy.
        record.remove(QStringLiteral("Email"));
        record.remove(QStringLiteral("DateUpdated"));
        query.prepare(QStringLiteral("UPDATE accounts SET record = ?, updated = ? WHERE id = ?"));
        query.addBindValue(QString::fromUtf8(compact(record)));
        query.addBindValue(qint64(body.value(QStringLiteral("DateUpdated")).toDouble()));
        query.addBindValue(user);
        query.exec();
        return object("UserUpdate", {{QStringLiteral("Response"), "User Updated"},
                                     {QStringLiteral("UserUuid"), user}});
    }

    // From here sessions and journal entries share the code, with noun and idKey making the
    // difference. A route that is neither counts as a session at first and reaches the 404 at the
    // end only with a matching token.
    const bool journal = route.startsWith(QLatin1String("journal/"));
    const QByteArray noun = journal ? "Journal" : "Session";
    const QString idKey = journal ? QStringLiteral("JournalUuid") : QStringLiteral("SessionUuid");
    if (!tokenMatches(user, body))
        return object(noun + (route.endsWith(QLatin1String("read")) ? "Read" : "Write"),
                      {{QStringLiteral("Response"), "Invalid Token"}});
    // Completes a stored record for reading with the user from the path, which the table keeps in
    // a column. Journal entries also carry their deleted state, as their list includes deleted
    // ones.
    auto withOwner = [&](const QString &id) {
        QJsonObject record = session(id);
        record.insert(QStringLiteral("UserUuid"), user);
        if (journal)
            record.insert(QStringLiteral("DeleteFlag"), isDeleted(id));
        return record;
    };
    if (route.endsWith(QLatin1String("/write"))) {
        const QString id = body.value(idKey).toString();
        if (id.isEmpty())
            return object(noun + "Write", {{QStringLiteral("Response"), "Missing Required Data"}});
        // Must precede the duplicate check: session() finds deleted records as well, so a deleted
        // id would otherwise be reported as a duplicate.
        if (isDeleted(id))
            return object(noun + "Write",
                          {{QStringLiteral("Response"), QString::fromLatin1("Flagged " + noun)},
                           {idKey, id}});
        if (!session(id).isEmpty())
            return object(noun + "Write",
                          {{QStringLiteral("Response"), QString::fromLatin1("Duplicate " + noun)}});
        if (journal)
            putJournal(user, body);
        else
            putSession(user, body);
        return object(noun + "Write",
                      {{QStringLiteral("Response"), QString::fromLatin1(noun + " Created")}});
    }
    if (route.endsWith(QLatin1String("/update"))) {
        if (body.value(QStringLiteral("DeleteFlag")).toInt() == 1) {
            // Only marks the row. The record remains, so a later write with this id is answered as
            // flagged, and a deleted journal entry can still be listed and read.
            query.prepare(QStringLiteral("UPDATE items SET deleted = 1 WHERE id = ?"));
            query.addBindValue(item);
            query.exec();
        } else {
            QJsonObject record = body;
            // The id from the path overrides one in the body. The body then replaces the whole
            // stored record instead of being merged into it, and a record that did not exist is
            // created.
            record.insert(idKey, item);
            if (journal)
                putJournal(user, record);
            else
                putSession(user, record);
        }
        return object(noun + "Update",
                      {{QStringLiteral("Response"), QString::fromLatin1(noun + " Updated")}});
    }
    if (route.endsWith(QLatin1String("/read"))) {
        // A session read without an item in the path is a batch. The ids come as one
        // comma-separated string, so "a,,b" asks for a and b; unknown ids are skipped, and the
        // reply may be shorter than the request.
        if (!journal && item.isEmpty()) {
            QJsonArray records;
            for (const QString &id : body.value(QStringLiteral("SessionUuids"))
                                         .toString()
                                         .split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                if (!session(id).isEmpty())
                    records.append(withOwner(id));
            }
            // Built by hand because the body is a JSON array, which object() does not take; there
            // is no Response field either.
            Answer answer;
            answer.resource = "SessionReadBatch";
            answer.body = QJsonDocument(records).toJson(QJsonDocument::Compact);
            return answer;
        }
        // The deleted flag is not consulted, so a deleted record can still be read by its id.
        if (session(item).isEmpty())
            return object(noun + "Read", {{QStringLiteral("Response"), "Missing Required Data"}});
        QJsonObject record = withOwner(item);
        record.insert(QStringLiteral("Response"), QString::fromLatin1(noun + " Found"));
        return object(noun + "Read", record);
    }
    Answer unknown;
    unknown.status = 404;
    unknown.contentType = "text/plain";
    unknown.body = "no such route";
    return unknown;
}

} // namespace KyTest
