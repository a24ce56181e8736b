#include "exportonesession.h"

#include "journaltable.h"
#include "primarytable.h"
#include "session.h"
#include "sessiontag.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

ExportOneSession::ExportOneSession(QSqlDatabase *database, QDomDocument *document,
                                   JournalTable *journalTable)
    : m_database(database)
    , m_document(document)
    , m_journalTable(journalTable)
{}

QDomElement ExportOneSession::getDOM(const SessionId &id, int ordinal)
{
    Session session(m_database);
    session.fromDatabase(id);
    const QString text = m_journalTable ? m_journalTable->contentBySessionId(id) : QString();
    return element(*m_document, session, text, ordinal);
}

QString ExportOneSession::real(double value)
{
    return QString::number(value, 'g', 6);
}

void ExportOneSession::addText(QDomDocument &document, QDomElement &parent, const QString &name,
                               const QString &text)
{
    QDomElement child = document.createElement(name);
    child.appendChild(document.createTextNode(text));
    parent.appendChild(child);
}

void ExportOneSession::addTime(QDomDocument &document, QDomElement &parent, const QString &name,
                               qint64 seconds)
{
    QDomElement child = document.createElement(name);
    // Readers of this file know the 32-bit clock: -1 reads as its last second.
    const QDateTime local =
        QDateTime::fromSecsSinceEpoch(qint64(quint32(seconds)), Qt::UTC).toLocalTime();
    child.setAttribute(
        QStringLiteral("Formatted"),
        QLocale::system().toString(local.date(), QLocale::ShortFormat) +
            QLocale::system().toString(local.time(), QStringLiteral(" hh:mm:ss ap")));
    child.appendChild(document.createTextNode(QString::number(seconds)));
    parent.appendChild(child);
}

namespace {

template <typename List, typename Text>
void addList(QDomDocument &document, QDomElement &parent, const QString &name, const QString &item,
             const List &values, Text text)
{
    QDomElement list = document.createElement(name);
    list.setAttribute(QStringLiteral("number"), QString::number(values.size()));
    for (const auto &value : values)
        ExportOneSession::addText(document, list, item, text(value));
    parent.appendChild(list);
}

} // namespace

QDomElement ExportOneSession::element(QDomDocument &document, const Session &s,
                                      const QString &journalText, int ordinal)
{
    QDomElement e = document.createElement(QStringLiteral("Session"));
    e.setAttribute(QStringLiteral("Id"), QString::number(ordinal));
    addText(document, e, QStringLiteral("TestRecID"), QString::number(ordinal));
    addTime(document, e, QStringLiteral("DateCreated"), qint64(s.dateCreated));
    addTime(document, e, QStringLiteral("LastModified"), qint64(s.lastModified));
    // Only a line feed after the first character separates title and comment.
    const int feed = journalText.indexOf(QLatin1Char('\n'));
    addText(document, e, QStringLiteral("Title"), feed > 0 ? journalText.left(feed) : journalText);
    addText(document, e, QStringLiteral("Comment"),
            feed > 0 ? journalText.mid(feed + 1) : QString());
    addText(document, e, QStringLiteral("CoreModuleVersion"),
            s.deviceDescription.coreModuleVersion);
    addText(document, e, QStringLiteral("SensorVersion"), s.deviceDescription.sensorVersion);
    addText(document, e, QStringLiteral("ChallengeLevel"), QString::number(s.challengeLevel));
    addTime(document, e, QStringLiteral("PulseStartTime"), qint64(s.pulseStartTime));
    addTime(document, e, QStringLiteral("PulseEndTime"), qint64(s.pulseEndTime));
    addTime(document, e, QStringLiteral("IBIStartTime"), qint64(s.ibiStartTime));
    addTime(document, e, QStringLiteral("IBIEndTime"), qint64(s.ibiEndTime));
    addTime(document, e, QStringLiteral("ZoneEPStartTime"), qint64(s.zoneEPStartTime));
    addTime(document, e, QStringLiteral("ZoneEPEndTime"), qint64(s.zoneEPEndTime));
    addText(document, e, QStringLiteral("PulseIntervalTime"), real(s.pulseInterval.ibi));
    addText(document, e, QStringLiteral("IBIIntervalTime"), real(s.ibiInterval.ibi));
    addText(document, e, QStringLiteral("EntrainmentIntervalTime"),
            real(s.entrainmentInterval * 1000.0));
    addText(document, e, QStringLiteral("PctMedium"), real(double(s.pctMedium)));
    addText(document, e, QStringLiteral("PctHigh"), real(double(s.pctHigh)));
    addText(document, e, QStringLiteral("Achievement"), QString::number(quint32(s.achievement)));
    addText(document, e, QStringLiteral("AvgCoherence"), real(double(s.avgCoherence)));
    addText(document, e, QStringLiteral("Tags"), SessionTag::convertToString(s.tags));
    addList(document, e, QStringLiteral("Pulses"), QStringLiteral("Pulse"), s.pulse,
            [](short v) { return QString::number(v); });
    addList(document, e, QStringLiteral("AccumulatedZoneScores"), QStringLiteral("Score"),
            s.accumZoneScore, [](short v) { return QString::number(v); });
    addList(document, e, QStringLiteral("ZoneScores"), QStringLiteral("Score"), s.zoneScore,
            [](char v) { return QString::number(int(static_cast<signed char>(v))); });
    addList(document, e, QStringLiteral("EntrainmentParameters"), QStringLiteral("Param"),
            s.entrainmentParameter, [](float v) { return real(double(v)); });
    addList(document, e, QStringLiteral("CoherenceParameter"), QStringLiteral("CP"),
            s.entrainmentParameter, [](float v) {
                return real(PrimaryTable::Gamification::coherenceScore(double(v), false));
            });
    addList(document, e, QStringLiteral("LiveIBIs"), QStringLiteral("LiveIBI"), s.liveIbi,
            [](const Merivo::ibi_t &b) { return QString::number(qint64(std::trunc(b.ibi))); });
    addList(document, e, QStringLiteral("SampledIBIs"), QStringLiteral("SampledIBI"), s.sampledIbi,
            [](const Merivo::ibi_t &b) { return real(b.ibi); });
    return e;
}
