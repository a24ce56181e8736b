#pragma once

#include "inspectorstore.h"
#include "livedataobserver.h"
#include "session.h"
#include "sessionstoreservices.h"
#include "sessionvalues.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <QtEndian>

#include <chrono>
#include <functional>
#include <type_traits>

// The Session table of one database: its creation, column list and codecs,
// and the current session that recording, saving and loading work on.
class PrimaryTable : public QObject, public InspectorStore, public LiveDataObserver
{
    Q_OBJECT

public:
    using duration = std::chrono::duration<double>;

    // The scoring rules for a session's coherence values. No side effects.
    class Gamification
    {
    public:
        Gamification() = delete;
        // ln(1 + c); 0 for a negative, not-a-number or infinite value. With
        // round, half up to one decimal.
        static double coherenceScore(double c, bool round);
        static double coherenceAchievement(QVector<float> values);
        static double coherenceQuotient(QVector<float> values);
        static double CA(QVector<float> values);
        static int CAint(QVector<float> values);
        static double CQ(QVector<float> values);
        // CAint and CQ of one series, its scores summed once.
        struct Summary
        {
            int achievement;
            double quotient;
        };
        static Summary summary(const QVector<float> &values);
    };

    // Creates the Session table when the file has none. The controller's
    // services may be null where no document window exists (the database
    // upgrade, tools).
    PrimaryTable(QSqlDatabase *database, SessionStoreServices *controller,
                 QObject *parent = nullptr);
    ~PrimaryTable() override;

    Session &currentSession() { return m_session; }
    const Session &currentSession() const { return m_session; }
    QSqlDatabase *database() const { return m_database; }
    SessionStoreServices *controller() const { return m_controller; }
    InspectorModel *inspectorModel() const;

    // The wall clock of the recording sink, seconds since 1970; tests set
    // their own.
    void setClock(std::function<qint64()> clock);

    // The exact statements existing files were made with.
    static QString createTableStatement();
    static QString createIndexStatement();

    // The 45 columns that statements name, in table order; Endian is left
    // out so that inserts and copies keep it NULL.
    static QStringList fieldStringList();

    // prefix + name for each name, separator between them; an empty list
    // stands for fieldStringList().
    static QString fieldsString(const QString &prefix, const QString &separator,
                                const QStringList &names = QStringList());

    // The canonical spelling of a column of fieldStringList(), compared without
    // regard to case; a null string for a name the table does not have. Only
    // names that pass this check may reach statement text.
    static QString knownColumn(const QString &name);

    // Array columns: elements back to back in little-endian order, no header.
    // An empty series packs to a null value, stored as NULL.
    template <typename T, typename S = T>
    static QVariant convertToVariant(const QVector<T> &series);
    template <typename T, typename S = T>
    static QVector<T> convertBlobToVector(const QVariant &value);

    // Sets the named columns of the stored row id, value i to column i, and
    // stamps LastModified unless the caller writes it. Only ordinary stored
    // ids name a row; unknown column names are refused.
    static bool updateDatabase(const SessionId &id, const QStringList &columns,
                               const QList<QVariant> &values, QSqlDatabase *database);
    bool updateDatabase(SessionId id, QString column, QVariant value);

    // Loads the live row id into the current session.
    bool fromDatabase(SessionId id);

    // Saves the current session as a new row (Session::toDatabase with every
    // check).
    SessionId toDatabase(bool newId, bool stampDates, bool skipDuplicateCheck);

    // Queries. Column names are checked against the table's own list; ids are
    // bound. Reads consider live rows unless said otherwise.
    QVariant getSessionItem(QString column, SessionId id);
    QList<QVariant> getSessionItems(SessionId id, const QString &c1, const QString &c2 = QString(),
                                    const QString &c3 = QString(), const QString &c4 = QString(),
                                    const QString &c5 = QString(), const QString &c6 = QString(),
                                    const QString &c7 = QString(), const QString &c8 = QString(),
                                    const QString &c9 = QString(), const QString &c10 = QString(),
                                    const QString &c11 = QString(), const QString &c12 = QString(),
                                    const QString &c13 = QString(), const QString &c14 = QString(),
                                    const QString &c15 = QString(), const QString &c16 = QString(),
                                    const QString &c17 = QString());
    QList<QVariant> sessionItems(SessionId id, const QStringList &columns) override;
    QList<QList<QVariant>>
    getUserItems(UserId user, const QString &c1, const QString &c2 = QString(),
                 const QString &c3 = QString(), const QString &c4 = QString(),
                 const QString &c5 = QString(), const QString &c6 = QString(),
                 const QString &c7 = QString(), const QString &c8 = QString(),
                 const QString &c9 = QString());
    // One summary per live row into the owning controller's cache, with the
    // journal text linked to each session (session id text to entry text).
    void getSessionMetaData(const QMap<QString, QString> &journalBySession) override;
    bool haveSession(SessionId id, bool verbose);
    // Rows whose ValidStatus is set and not 1, deleted ones included.
    QStringList invalidSessions(UserId user);
    QList<SessionId> deletedSessions(UserId user) const;
    // Over every row of the user, deleted and invalid ones included.
    int getMaxAchievementForUser(UserId user) override;
    void getFirstAndLastForThisUser(UserId user, long &first, long &last) override;

    // Edits.
    void deleteSession(SessionId id);
    // Removes every Session row of the user and the user's row of User, all
    // or nothing. True when both went.
    bool deleteRecordsForUser(UserId user);
    // The same inside a transaction of the caller's, without a message;
    // `failure` takes the message text of the step that failed.
    bool deleteRecordsForUserIn(const UserId &user, QString *failure);
    void changeUuid(const UserId *newId, const UserId *oldId);
    bool removeTag(SessionId id, duration time);
    // Moves a stored session to another user as a new row with a new id and
    // a new journal entry; the old ones are flagged deleted. Works on a
    // record of its own, so a recording in progress is never touched. All or
    // nothing: false (reported) leaves the old row, its entry and the cache.
    bool reassignSession(SessionId id, UserId user);
    // Adds seconds to every time column of the row that is not 0, all
    // columns or none.
    bool resetDateTime(SessionId id, int seconds) override;

    // Copies a live session with its journal entry into another database for
    // one of its users: 0 copied, 1 failed, 2 that user already holds it.
    static int copyRecord(QSqlDatabase &source, QSqlDatabase &target, const SessionId id,
                          const UserId user, SessionStoreServices &targetController,
                          SessionStoreServices &sourceController);

public slots:
    // The recording sink: the document controller connects these to the
    // live data while a session is recorded.
    void reset();
    void onPpg(const QByteArray &batch, bool first) override;
    void onScore(int level, int accumulated, float coherence, float heartRate, int *power,
                 int timeMs) override;
    void onIbi(int interval, int artifact, int timeMs) override;
    void onRealIbi(int interval, int, int) override;

private:
    void createTable();
    qint64 now() const;

    QSqlDatabase *m_database;
    SessionStoreServices *m_controller;
    Session m_session;

    // Running figures of the recording.
    float m_levelCounts[3] = {0, 0, 0};
    int m_scoreCount = 0;
    double m_firstScoreTime = 0.0;
    std::function<qint64()> m_clock;
};

QDebug operator<<(QDebug stream, const PrimaryTable &table);

template <typename T, typename S>
QVariant PrimaryTable::convertToVariant(const QVector<T> &series)
{
    static_assert(std::is_same_v<S, short> || std::is_same_v<S, float>,
                  "Session array columns hold int16 or float32 elements");
    QByteArray bytes;
    if (series.isEmpty())
        return QVariant(bytes);
    bytes.resize(series.size() * int(sizeof(S)));
    char *out = bytes.data();
    for (const T &element : series) {
        S stored;
        if constexpr (std::is_same_v<T, Merivo::ibi_t>) {
            // Only the interval is kept: truncated to whole milliseconds, then
            // its low 16 bits, as the files written so far hold it.
            stored = static_cast<S>(static_cast<quint16>(
                static_cast<quint32>(SessionStore::truncatedIntInline(element.ibi))));
        } else {
            static_assert(std::is_same_v<T, S>, "plain series are stored as they are");
            stored = element;
        }
        qToLittleEndian<S>(stored, out);
        out += sizeof(S);
    }
    return QVariant(bytes);
}

template <typename T, typename S>
QVector<T> PrimaryTable::convertBlobToVector(const QVariant &value)
{
    static_assert(std::is_same_v<S, short> || std::is_same_v<S, float>,
                  "Session array columns hold int16 or float32 elements");
    const QByteArray bytes = value.toByteArray();
    const int count = bytes.size() / int(sizeof(S));
    QVector<T> series;
    series.reserve(count);
    const char *in = bytes.constData();
    for (int i = 0; i < count; ++i, in += sizeof(S)) {
        const S stored = qFromLittleEndian<S>(in);
        if constexpr (std::is_same_v<T, Merivo::ibi_t>) {
            series.append(Merivo::ibi_t(stored, Merivo::ibi_t::kResampled,
                                        Merivo::ibi_t::rangeArtifact(stored)));
        } else {
            static_assert(std::is_same_v<T, S>, "plain series are read as they are");
            series.append(stored);
        }
    }
    return series;
}
