#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class QSqlQuery;
class QSqlRecord;

// The most a stored session's sample columns may hold: what twelve times the
// longest recording adds to each per second, plus 64 KiB. A row past it is
// no session this program could have recorded, and is refused before its
// columns are read; the sizes are asked of the row alone (length() of a BLOB
// reads its size from the row, not its pages).
class SampleBound
{
public:
    // A legacy row holds each element of its series in 4 bytes.
    enum class Layout
    {
        Current,
        Legacy
    };
    // What the refused session would have been read for, for its message.
    enum class Purpose
    {
        Load,
        Check,
        Convert
    };

    // Every sample column of the layout.
    explicit SampleBound(Layout layout = Layout::Current);
    // Only those that `table` has: an older table may lack some.
    SampleBound(Layout layout, const QSqlRecord &table);

    bool isSampleColumn(const QString &name) const;
    // An SQL condition, true for a row with a sample column past its bound.
    QString exceeded() const;
    // The stored sizes as a select list, in the order over() reads them.
    QString sizes() const;
    // The columns past their bound in a row whose sizes() begin at place
    // `first`; each is logged with the session's name.
    QStringList over(const QSqlQuery &row, int first, const QString &session) const;

    // The message that names a refused session: its start (seconds since
    // the epoch), its name and the columns that hold too much.
    static QString refusal(Purpose purpose, qint64 start, const QString &session,
                           const QStringList &columns);

private:
    struct Column
    {
        const char *name;
        qint64 limit;
    };
    std::vector<Column> m_columns;
};
