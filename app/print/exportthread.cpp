/*
 * Exports chosen sessions to one file on a background thread, as XML, JSON or plain lists of beat
 * intervals. The run() method opens its own connection, picks the format and passes a write
 * callback to writeFile(), which replaces the target only after both the callback and the commit
 * succeed. JSON and interval text are built whole in memory before the target is opened, while XML
 * goes out in pieces. The helpers share a database pointer that is set only while run() holds the
 * connection open, so they must be called from inside it.
 */
#include "exportthread.h"

#include "exportonesession.h"
#include "journaltable.h"

#include "json.h"
#include "kylog.h"
#include "nubo.h"
#include "session.h"

#include <QDateTime>
#include <QDomDocument>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QUuid>

#include <cerrno>
#include <cstring>

namespace {

// Any other mode gives XML, where the rrOnly flag has no effect.
constexpr int kJsonMode = 17;
constexpr int kFinished = -10;

} // namespace

ExportThread::ExportThread(const QSqlDatabase &database, Nubo *cloud, QString fileName,
                           QList<ExportUser> users, QList<int> chosenUsers,
                           QMap<int, QList<SessionId>> chosenSessions, int mode, bool rrOnly,
                           QString statistics, QObject *parent)
    : QThread(parent)
    , m_sourceConnection(database.connectionName())
    , m_cloud(cloud)
    , m_fileName(std::move(fileName))
    , m_users(std::move(users))
    , m_chosenUsers(std::move(chosenUsers))
    , m_chosenSessions(std::move(chosenSessions))
    , m_mode(mode)
    , m_rrOnlyFlag(rrOnly)
    , m_statistics(std::move(statistics))
{
    // Counted here rather than in run(), so total() is already valid before the thread starts.
    for (const QList<SessionId> &list : qAsConst(m_chosenSessions))
        m_total += list.size();
}

void ExportThread::run()
{
    // Qt keeps connections in a registry by name, and adding one under a name in use replaces it.
    // The UUID keeps two exports from colliding.
    const QString name =
        QStringLiteral("export-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool written = false;
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(m_sourceConnection, name);
        // Connect options take effect when the connection opens, so this has to come before
        // open().
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            emit exportFailed(m_fileName, db.lastError().text());
        } else {
            m_database = &db;
            m_doneCount = 0;
            if (m_mode == kJsonMode) {
                const QByteArray bytes = (m_rrOnlyFlag ? doRR() : doJSON()).toUtf8();
                written =
                    writeFile([&](QIODevice &file) { return file.write(bytes) == bytes.size(); });
            } else {
                written = writeFile([this](QIODevice &file) { return doXML(file); });
            }
            m_database = nullptr;
            db.close();
        }
    }
    // The block above has ended, so db is destroyed by now. Qt requires that no QSqlDatabase
    // handle still refers to a connection when it is removed by name.
    QSqlDatabase::removeDatabase(name);
    // Both failure paths have already emitted exportFailed, so a run ends with one of the two
    // signals and not both.
    if (written)
        emit progressValueChanged(kFinished);
}

bool ExportThread::writeFile(const std::function<bool(QIODevice &)> &write)
{
    // The target is replaced only by a complete file. Unbuffered, a short
    // write (a full disk) shows in the count instead of vanishing in a flush.
    QSaveFile file(m_fileName);
    // The order matters: a false from the callback stops the chain before commit(), so a partial
    // file is not put in place of the target.
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && write(file) && file.commit())
        return true;
    // A short write can make the callback return false without the file recording an error; the
    // system's errno text stands in then. It is read before cancelWriting() and the logging, which
    // could change it.
    const QString reason = file.error() == QFileDevice::NoError || file.errorString().isEmpty()
                               ? QString::fromLocal8Bit(std::strerror(errno))
                               : file.errorString();
    file.cancelWriting();
    Ky::warn() << "Export could not write" << m_fileName << reason;
    emit exportFailed(m_fileName, reason);
    return false;
}

bool ExportThread::load(const SessionId &id, Session &session)
{
    // The record must be pointed at this thread's connection before it loads, since a Qt
    // connection may be used only by the thread that created it.
    session.database = m_database;
    // A start time of 0 counts as not loaded even when fromDatabase() succeeds.
    if (session.fromDatabase(id) && session.ibiStartTime != 0)
        return true;
    Ky::warn() << "Export leaves out a session that no longer loads:" << id.toString();
    return false;
}

bool ExportThread::doXML(QIODevice &file)
{
    // Written one piece at a time, a user's fields and then each session, so
    // that only one session is held at once; the text sink writes what the
    // serialiser of the whole document would.
    if (m_chosenUsers.isEmpty()) {
        // With no users the root has no children, and the serialiser writes it as an empty-element
        // tag, which the fixed opening and closing text below would not match.
        QDomDocument document(QStringLiteral("KyronaDatabase"));
        document.appendChild(document.createElement(QStringLiteral("KyronaDatabase")));
        const QByteArray bytes = document.toByteArray(1);
        return file.write(bytes) == bytes.size();
    }
    QString text = QStringLiteral("<!DOCTYPE KyronaDatabase>\n<KyronaDatabase>\n");
    // Doubles as the flush callback for the session builder. The text is emptied before the write,
    // so a piece is not sent twice; a false result has to end the export.
    const auto put = [&file, &text] {
        const QByteArray bytes = text.toUtf8();
        text.clear();
        return file.write(bytes) == bytes.size();
    };
    JournalTable journal(m_database);
    for (int j = 0; j < m_chosenUsers.size(); ++j) {
        const int index = m_chosenUsers.at(j);
        const ExportUser user = m_users.value(index);
        const UserClass::ConstMembers &identity = user.identity;
        ExportTextSink sink(&text, 1);
        // Calls go through the base type because only its declarations carry the default
        // arguments; through the derived type the two-argument text() call would not compile.
        ExportElementSink &client = sink;
        // The Id is the position in the selection, not the index in the window's list: choosing
        // indexes 4 and 7 gives Ids 1 and 2.
        client.open(QStringLiteral("Client"), QStringLiteral("Id"), QString::number(j + 1));
        auto add = [&](const char *name, const QString &value) {
            client.text(QString::fromLatin1(name), value);
        };
        add("ClientRecID", QString::number(j + 1));
        add("FirstName", identity.firstName);
        add("LastName", identity.lastName);
        add("DOB", QString::number(identity.dateOfBirth));
        add("Sex", QString::number(identity.sex));
        add("Settings", user.settings);
        client.time(QStringLiteral("DateCreated"), qint64(identity.created));
        client.time(QStringLiteral("DateUpdated"), user.updated);
        add("DefaultChallengeLevel", QString::number(int(user.defaultChallenge)));
        add("Email", identity.email);
        add("SyncUuid", user.syncId);
        add("TimeCorrection", ExportOneSession::real(identity.timeCorrection));
        add("BRecent", QString::number(user.mostRecent ? 1 : 0));
        if (!put())
            return false;
        // No document is passed, as only the text form is used here.
        ExportOneSession builder(m_database, nullptr, &journal);
        const QList<SessionId> sessions = m_chosenSessions.value(index);
        for (int k = 0; k < sessions.size(); ++k) {
            if (!builder.writeText(sessions.at(k), k + 1, &text, put) || !put())
                return false;
            // Emitted before the increment, so three sessions report 0, 1 and 2.
            emit progressValueChanged(m_doneCount);
            ++m_doneCount;
        }
        // The closing tag stays in the buffer and goes out with the next user's fields or with the
        // final put().
        client.close();
    }
    text += QStringLiteral("</KyronaDatabase>\n");
    return put();
}

QString ExportThread::doJSON()
{
    QString text = QStringLiteral("{\n\t\"export\":[\n");
    for (int j = 0; j < m_chosenUsers.size(); ++j) {
        const int index = m_chosenUsers.at(j);
        if (j > 0)
            text += QLatin1Char(',');
        text += QStringLiteral("\t{\n\t\"user\":");
        JSON::appendIndented(&text, m_users.value(index).record);
        text += QStringLiteral(",\n\t\"sessions\":[");
        int written = 0;
        for (const SessionId &id : m_chosenSessions.value(index)) {
            // Declared inside the loop so that no field of the previous session carries over.
            Session session;
            if (!load(id, session))
                continue;
            // Without a cloud object the record stays empty and the session is skipped, so the
            // user's sessions array is empty but still valid.
            const QString record =
                m_cloud ? m_cloud->sessionRecordFor(session, true, QString(), m_statistics)
                        : QString();
            if (record.isEmpty())
                continue;
            // Counts records written, not sessions visited. If the first of three fails to load,
            // the second gets no comma and the third gets one.
            if (written++ > 0)
                text += QLatin1Char(',');
            text += QStringLiteral("\n\t");
            JSON::appendIndented(&text, record);
        }
        text += QStringLiteral("\n\t]}");
    }
    text += QStringLiteral("\n]}");
    return text;
}

QString ExportThread::doRR()
{
    QString text;
    for (const int index : qAsConst(m_chosenUsers)) {
        for (const SessionId &id : m_chosenSessions.value(index))
            text += rr(id);
    }
    return text;
}

// One heading line with name, local start time and beat count, then one interval per line. A
// session that does not load adds nothing, not even its heading.
QString ExportThread::rr(const SessionId &id)
{
    Session session;
    if (!load(id, session))
        return QString();
    QString text = QStringLiteral("--") + nameOf(session.userId) + QStringLiteral(" at ") +
                   QDateTime::fromSecsSinceEpoch(qint64(session.ibiStartTime))
                       .toLocalTime()
                       .toString(Qt::TextDate) +
                   QLatin1Char(' ') + QString::number(session.liveIbi.size()) +
                   QStringLiteral(" points\n");
    for (const Merivo::ibi_t &beat : qAsConst(session.liveIbi)) {
        // Six significant digits: 812.5 is written as 812.5, and 812.34567 as 812.346.
        text += QString::number(beat.ibi, 'g', 6);
        text += QLatin1Char('\n');
    }
    return text;
}

// Looks up the session's own user id rather than the selection's index; an id not in the list
// gives an empty name.
QString ExportThread::nameOf(const UserId &id) const
{
    for (const ExportUser &user : m_users) {
        if (user.id == id)
            return user.displayName;
    }
    return QString();
}
