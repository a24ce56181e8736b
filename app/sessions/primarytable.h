#pragma once

#include "session.h"
#include "sessionvalues.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <QtEndian>

#include <type_traits>

class DocumentController;

// The Session table of one database: its creation, column list and codecs,
// and the current session that recording, saving and loading work on.
class PrimaryTable : public QObject
{
    Q_OBJECT

public:
    // Creates the Session table when the file has none. The controller may be
    // null where no document window exists (the database upgrade, tests).
    PrimaryTable(QSqlDatabase *database, DocumentController *controller, QObject *parent = nullptr);
    ~PrimaryTable() override;

    Session &currentSession() { return m_session; }
    const Session &currentSession() const { return m_session; }
    QSqlDatabase *database() const { return m_database; }
    DocumentController *controller() const { return m_controller; }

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

private:
    void createTable();

    QSqlDatabase *m_database;
    DocumentController *m_controller;
    Session m_session;
};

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
                static_cast<quint32>(SessionStore::truncatedInt(element.ibi))));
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
