#pragma once

#include "sessionrecord.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

class PrimaryTable;
class QSqlDatabase;
class QSqlQuery;

// A session record that knows the connection it is loaded from and saved to
// and the table object that holds it. Neither is owned.
class Session : public SessionRecord
{
public:
    explicit Session(QSqlDatabase *database = nullptr, PrimaryTable *table = nullptr)
        : database(database)
        , table(table)
    {}

    // Replaces the record with the live row id (DeleteFlag NULL, ValidStatus
    // 1). A missing row leaves the record reset and is no failure; a statement
    // that cannot run returns false and also leaves the record reset, so that
    // no caller goes on with the previous session's data.
    bool fromDatabase(SessionId id);

    // Why the live row id cannot be loaded because a sample column holds
    // more than the longest session the program records could, naming the
    // session; a null string when every column fits. Asked of the stored
    // sizes alone, before any column is read.
    static QString oversizedColumns(QSqlDatabase &database, const SessionId &id);

    // Saves the record as a new row. The result is the stored id, a null id
    // (nothing stored: no usable beat, or a failure) or the duplicate id (the
    // session was stored before). Unless skipChecks, the validity is decided
    // first when it is not yet, and a session found stored under another id
    // without a handheld id is re-keyed to this record's id, all or nothing.
    SessionId toDatabase(bool newId, bool stampDates, bool skipDuplicateCheck, bool skipChecks);
    // What a caller that read the sampled beats from their stored bytes
    // knows of them already: the SampledIBI and ArtifactFlag values of the
    // record's present sampledIbi, as they would be encoded from it, and
    // how many of its beats count (usableBeatCount).
    struct StoredBeats
    {
        QByteArray intervals;
        QByteArray artifacts;
        int usable = 0;
    };
    // The same through `insert`, a query prepared with insertStatement() on
    // this record's database, which a caller storing many rows prepares once;
    // `stored`, when given, stands for the encoding of sampledIbi.
    SessionId toDatabase(bool newId, bool stampDates, bool skipDuplicateCheck, bool skipChecks,
                         QSqlQuery *insert, const StoredBeats *stored = nullptr);
    static QString insertStatement();

    // Rewrites every column but the id of the stored row sessionId from the
    // record, LastModified included. True when the statement ran.
    bool update();

    // The value of one column of the live row id, or an invalid value.
    QVariant getSessionItem(QString column, SessionId id);

    // The low, medium and high shares as whole percentages that add up to
    // 100, from the stored medium and high percentages.
    static void levelPercentages(double pctMedium, double pctHigh, int &low, int &medium,
                                 int &high);

    // A beat that counts: not removed, and not marked unless accepted.
    static int usableBeatCount(const QVector<Merivo::ibi_t> &beats);

    QSqlDatabase *database;
    PrimaryTable *table;
    // Why the last toDatabase stored nothing because of the database; empty
    // after a save, and after a refusal of the session itself.
    QString writeError;

private:
    // Decides validStatus (and avgHRWithoutArtifacts) when it is still 0.
    void decideValidity();
    // The bound values of fieldStringList() in its order; forUpdate gives
    // the forms Session::update writes.
    QList<QVariant> columnValues(bool forUpdate, const StoredBeats *stored = nullptr) const;
    // Step of the save that finds the same session stored before. True when
    // the save ends here, with `result`.
    bool handleDuplicate(SessionId &result);
};
