#include "samplebound.h"

#include "kylog.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <iterator>
#include <limits>

namespace {

// The sample columns with what one second of recording adds to each, at
// most, in elements of the current layout's width: the sensor's pulse wave
// (about 391 samples a second), the beats on their 2 Hz grid with a mark
// each, live beats (4 a second is 240 per minute), at most one score per
// grid point with its level, accumulated score and ratio; and in characters,
// the spectrum text (65 bins of up to 11 characters per grid point) and the
// tags' text.
struct SampleColumn
{
    const char *name;
    qint64 elementsPerSecond;
    int elementBytes; // 0: a text, the same in every layout
};
constexpr SampleColumn kSampleColumns[] = {
    {"Pulse", 400, 2},
    {"SampledIBI", 2, 2},
    {"ArtifactFlag", 2, 1},
    {"LiveIBI", 4, 2},
    {"AccumZoneScore", 2, 2},
    {"ZoneScore", 2, 1},
    {"EntrainmentParameter", 2, 4},
    {"PowerSpectrum", 2 * 800, 0},
    {"Tags", 1024, 0},
};
// A recording stops at the session-length setting's top, 60 minutes; a
// stored session may be twelve times that (a handheld's, another
// version's) before a column counts as no session's, and a column may
// always hold 64 KiB.
constexpr qint64 kLongestSeconds = 12 * 60 * 60;
constexpr qint64 kSlackBytes = 64 * 1024;
constexpr int kLegacyElementBytes = 4;

qint64 limitOf(const SampleColumn &column, SampleBound::Layout layout)
{
    const int width = column.elementBytes == 0                ? 1
                      : layout == SampleBound::Layout::Legacy ? kLegacyElementBytes
                                                              : column.elementBytes;
    return column.elementsPerSecond * width * kLongestSeconds + kSlackBytes;
}

} // namespace

SampleBound::SampleBound(Layout layout)
{
    for (const SampleColumn &column : kSampleColumns)
        m_columns.push_back({column.name, limitOf(column, layout)});
}

SampleBound::SampleBound(Layout layout, const QSqlRecord &table)
{
    for (const SampleColumn &column : kSampleColumns) {
        if (table.contains(QLatin1String(column.name)))
            m_columns.push_back({column.name, limitOf(column, layout)});
    }
}

bool SampleBound::isSampleColumn(const QString &name) const
{
    for (const Column &column : m_columns) {
        if (name.compare(QLatin1String(column.name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString SampleBound::exceeded() const
{
    // A NULL column has no length: it counts as empty, so that the
    // condition is never NULL itself.
    QStringList tests;
    for (const Column &column : m_columns)
        tests << QStringLiteral("ifnull(length(%1), 0) > %2")
                     .arg(QLatin1String(column.name))
                     .arg(column.limit);
    return tests.isEmpty()
               ? QStringLiteral("0")
               : QLatin1Char('(') + tests.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

QString SampleBound::sizes() const
{
    QStringList sizes;
    for (const Column &column : m_columns)
        sizes << QStringLiteral("length(%1)").arg(QLatin1String(column.name));
    return sizes.isEmpty() ? QStringLiteral("0") : sizes.join(QLatin1Char(','));
}

QStringList SampleBound::over(const QSqlQuery &row, int first, const QString &session) const
{
    QStringList over;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const qint64 bytes = row.value(first + int(i)).toLongLong();
        if (bytes > m_columns[i].limit) {
            over << QLatin1String(m_columns[i].name);
            Ky::error() << "Session" << session << "refused:" << m_columns[i].name << "holds"
                        << bytes << "bytes";
        }
    }
    return over;
}

QString SampleBound::refusal(Purpose purpose, qint64 start, const QString &session,
                             const QStringList &columns)
{
    // A start read from a file may be any number; in milliseconds it must
    // still fit.
    constexpr qint64 kLatest = std::numeric_limits<qint64>::max() / 1000;
    const QString when = QLocale::system().toString(
        QDateTime::fromSecsSinceEpoch(qBound(-kLatest, start, kLatest)).toLocalTime(),
        QLocale::ShortFormat);
    const QString names = columns.join(QStringLiteral(", "));
    switch (purpose) {
    case Purpose::Check:
        return QObject::tr("The session of %1 (%2) was not checked: its %3 hold more than any "
                           "session this program records.")
            .arg(when, session, names);
    case Purpose::Convert:
        return QObject::tr("The session of %1 (%2) was left out: its %3 hold more than any "
                           "session this program records.")
            .arg(when, session, names);
    case Purpose::Load:
        break;
    }
    return QObject::tr("The session of %1 (%2) cannot be loaded: its %3 hold more than any "
                       "session this program records.")
        .arg(when, session, names);
}
