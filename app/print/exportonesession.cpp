/*
 * Turns one stored session into a Session XML element, either as a DOM node or as text. write()
 * holds the one description of the element and its order and sends it to an ExportElementSink
 * through open(), text(), time() and close(). ExportDomSink builds nodes from these calls, while
 * ExportTextSink appends indented, escaped text and can hand it on in pieces. Calls of open() and
 * close() must pair up, since both sinks keep a stack of open elements.
 */
#include "exportonesession.h"

#include "journaltable.h"
#include "json.h"
#include "primarytable.h"
#include "session.h"
#include "sessiontag.h"

#include <QDateTime>
#include <QLocale>
#include <QTextCodec>

#include <cmath>

// --- sinks ---------------------------------------------------------------------

void ExportElementSink::time(const QString &name, qint64 seconds)
{
    // Readers of this file know the 32-bit clock: -1 reads as its last second.
    const QDateTime local =
        QDateTime::fromSecsSinceEpoch(qint64(quint32(seconds)), Qt::UTC).toLocalTime();
    // The content keeps the signed number and only the attribute goes through the 32-bit clock: -1
    // is written as -1, with a Formatted value for 4294967295 seconds, which is in February 2106
    // UTC.
    text(name, QString::number(seconds), QStringLiteral("Formatted"),
         QLocale::system().toString(local.date(), QLocale::ShortFormat) +
             QLocale::system().toString(local.time(), QStringLiteral(" hh:mm:ss ap")));
}

ExportDomSink::ExportDomSink(QDomDocument &document)
    : m_document(document)
{}

// The new element goes under the innermost open one, or becomes the root when none is open. A
// second element opened at top level would replace the first as root.
void ExportDomSink::open(const QString &name, const QString &attribute, const QString &value)
{
    QDomElement element = m_document.createElement(name);
    if (!attribute.isEmpty())
        element.setAttribute(attribute, value);
    if (m_open.isEmpty())
        m_root = element;
    else
        m_open.last().appendChild(element);
    // QDomElement is a handle to a shared node, so children added through this entry also appear
    // in the tree.
    m_open.append(element);
}

void ExportDomSink::close()
{
    // A close() without an open element is ignored.
    if (!m_open.isEmpty())
        m_open.removeLast();
}

void ExportDomSink::text(const QString &name, const QString &content, const QString &attribute,
                         const QString &value)
{
    // Complete in one call: the element is not put on the stack, so no close() may follow for it.
    QDomElement element = m_document.createElement(name);
    if (!attribute.isEmpty())
        element.setAttribute(attribute, value);
    element.appendChild(m_document.createTextNode(content));
    if (m_open.isEmpty())
        m_root = element;
    else
        m_open.last().appendChild(element);
}

namespace {

// Whether the character at i is one XML 1.0 has no place for: a control
// character other than tab, line feed and carriage return, a surrogate
// without its other half, U+FFFE or U+FFFF.
bool isForbidden(const QChar *d, int n, int i)
{
    const ushort c = d[i].unicode();
    if (c < 0x20)
        return c != 0x9 && c != 0xA && c != 0xD;
    if (c == 0xFFFE || c == 0xFFFF)
        return true;
    // Both halves look at their neighbour, so a proper pair such as D83D DE00 passes at either
    // position, while a half alone, also at the very start or end, is refused.
    if (d[i].isHighSurrogate())
        return i + 1 >= n || !d[i + 1].isLowSurrogate();
    if (d[i].isLowSurrogate())
        return i == 0 || !d[i - 1].isHighSurrogate();
    return false;
}

// `text` escaped as the serialiser escapes character data or, with
// `attribute`, an attribute value: besides the markup characters, carriage
// returns (and in attributes line feeds and tabs) become references, and so
// does every character the stream's codec cannot encode; characters XML
// forbids become U+FFFD.
void appendEscaped(QString *out, const QString &text, bool attribute)
{
    const QChar *d = text.constData();
    const int n = text.size();
    const QTextCodec *codec = nullptr;
    // Start of the stretch not yet copied. Plain characters are passed over and copied in one go
    // before the next replacement: for a<b, the a is copied at index 1, the entity follows, and
    // the b goes out with the tail.
    int from = 0;
    for (int i = 0; i < n; ++i) {
        const ushort c = d[i].unicode();
        // A greater-than sign gets its entity only after two closing brackets, a sequence XML does
        // not allow in character data; in a>b it stays.
        const char *entity = nullptr;
        bool reference = false;
        if (c == '<')
            entity = "&lt;";
        else if (attribute && c == '"')
            entity = "&quot;";
        else if (c == '&')
            entity = "&amp;";
        else if (c == '>' && i >= 2 && d[i - 1] == QLatin1Char(']') && d[i - 2] == QLatin1Char(']'))
            entity = "&gt;";
        else if (c == 0xD || (attribute && (c == 0xA || c == 0x9)))
            reference = true;
        else if (isForbidden(d, n, i)) {
            // XML cannot carry it, not even as a reference.
            out->append(d + from, i - from);
            out->append(QChar(QChar::ReplacementCharacter));
            // The forbidden character itself is skipped, as its replacement has just been written.
            from = i + 1;
            continue;
        } else if (c >= 0x80) {
            // Looked up at the first non-ASCII character only, so plain ASCII text never needs the
            // codec.
            if (!codec)
                codec = QTextCodec::codecForLocale();
            // isForbidden() has already sorted out lone halves, so a high surrogate here is sure
            // to have its partner at i + 1.
            const int length = d[i].isHighSurrogate() ? 2 : 1;
            if (codec && codec->canEncode(QStringView(d + i, length))) {
                // Steps over the second half of a pair, which would make no sense on its own.
                i += length - 1;
                continue;
            }
            reference = true;
        }
        if (!entity && !reference)
            continue;
        out->append(d + from, i - from);
        if (entity) {
            out->append(QLatin1String(entity));
        } else if (d[i].isHighSurrogate()) {
            // A pair becomes one reference to its full code point: D83D DE00 gives hexadecimal
            // 1f600.
            const uint code = QChar::surrogateToUcs4(d[i], d[i + 1]);
            *out += QLatin1String("&#x") + QString::number(code, 16) + QLatin1Char(';');
            // Moves past the low half as well, so that neither the loop nor the next stretch takes
            // it up again.
            ++i;
        } else {
            *out += QLatin1String("&#x") + QString::number(c, 16) + QLatin1Char(';');
        }
        from = i + 1;
    }
    // The tail after the last replacement, or the whole text when nothing had to be replaced.
    out->append(d + from, n - from);
}

} // namespace

ExportTextSink::ExportTextSink(QString *out, int depth)
    : m_out(out)
    , m_depth(depth)
{}

// One blank per level, taken from a shared string of 32. A depth of 70 appends 32, then 32 again,
// and the remaining 6 after the loop.
void ExportTextSink::indent(int depth)
{
    static const QString blanks(32, QLatin1Char(' '));
    for (; depth > blanks.size(); depth -= blanks.size())
        m_out->append(blanks);
    m_out->append(blanks.constData(), depth);
}

void ExportTextSink::endTag(const QString &name)
{
    *m_out += QLatin1String("</");
    *m_out += name;
    *m_out += QLatin1String(">\n");
}

// Leaves the tag without its closing bracket: text() adds it at once, while open() puts it off
// until it is known whether children follow.
void ExportTextSink::startTag(const QString &name, const QString &attribute, const QString &value)
{
    // A parent still waiting for its bracket gets it before the child's tag begins.
    finishPending();
    indent(m_depth + m_open.size());
    *m_out += QLatin1Char('<');
    *m_out += name;
    if (!attribute.isEmpty()) {
        *m_out += QLatin1Char(' ');
        *m_out += attribute;
        *m_out += QLatin1String("=\"");
        appendEscaped(m_out, value, true);
        *m_out += QLatin1Char('"');
    }
}

void ExportTextSink::finishPending()
{
    if (!m_pending)
        return;
    *m_out += QLatin1String(">\n");
    m_pending = false;
}

void ExportTextSink::open(const QString &name, const QString &attribute, const QString &value)
{
    startTag(name, attribute, value);
    // Put off because an element closed without children is written in the short, self-closing
    // form.
    m_pending = true;
    m_open.append(name);
}

void ExportTextSink::close()
{
    if (m_open.isEmpty())
        return;
    const QString name = m_open.takeLast();
    // Still pending means that nothing was written inside, so the short form ends the element and
    // no end tag follows.
    if (m_pending) {
        *m_out += QLatin1String("/>\n");
        m_pending = false;
        return;
    }
    // The name is already off the stack, so the count is the same as when startTag() indented the
    // opening tag and the two line up.
    indent(m_depth + m_open.size());
    endTag(name);
}

void ExportTextSink::text(const QString &name, const QString &content, const QString &attribute,
                          const QString &value)
{
    startTag(name, attribute, value);
    *m_out += QLatin1Char('>');
    // Content follows the tag directly, with no line break or indent, since added white space
    // would become part of the value.
    appendEscaped(m_out, content, false);
    endTag(name);
    // Done after a complete element, so a piece handed on never ends in the middle of a tag or an
    // escaped character.
    flushIfLarge();
}

void ExportTextSink::flushIfLarge()
{
    constexpr int kPiece = 1 << 20;
    // From 1048576 characters on, the callback is asked to take the text away. It has to empty the
    // buffer itself; otherwise it would be called again after each further element. After one
    // failure it is not called again, and the text just goes on gathering.
    if (m_flush && !m_failed && m_out->size() >= kPiece && !m_flush())
        m_failed = true;
}

// --- the session element -------------------------------------------------------

ExportOneSession::ExportOneSession(QSqlDatabase *database, QDomDocument *document,
                                   JournalTable *journalTable)
    : m_database(database)
    , m_document(document)
    , m_journalTable(journalTable)
{}

// The journal table is optional; without it title and comment come out empty. The element returned
// is not yet part of the document, so the caller has to insert it.
QDomElement ExportOneSession::getDOM(const SessionId &id, int ordinal)
{
    Session session(m_database);
    session.fromDatabase(id);
    const QString text = m_journalTable ? m_journalTable->contentBySessionId(id) : QString();
    return element(*m_document, session, text, ordinal);
}

QString ExportOneSession::getText(const SessionId &id, int ordinal)
{
    QString text;
    // With an empty callback nothing is flushed, and the whole element is gathered in the string.
    writeText(id, ordinal, &text, {});
    return text;
}

// Appends to *out and calls flush whenever a large piece has gathered. What was written after the
// last flush remains in *out, so the caller still has to store that rest.
bool ExportOneSession::writeText(const SessionId &id, int ordinal, QString *out,
                                 const std::function<bool()> &flush)
{
    Session session(m_database);
    session.fromDatabase(id);
    const QString journal = m_journalTable ? m_journalTable->contentBySessionId(id) : QString();
    // A session's element sits in a Client under the root.
    ExportTextSink sink(out, 2);
    sink.setFlush(flush);
    write(sink, session, journal, ordinal);
    return sink.flushed();
}

QString ExportOneSession::real(double value)
{
    return JSON::number(value);
}

namespace {

// Writes the number of values as an attribute ahead of the items. An empty list still gives its
// element, with number 0 and no children. The text argument turns one value into its content.
template <typename List, typename Text>
void addList(ExportElementSink &sink, const QString &name, const QString &item, const List &values,
             Text text)
{
    sink.open(name, QStringLiteral("number"), QString::number(values.size()));
    for (const auto &value : values)
        sink.text(item, text(value));
    sink.close();
}

} // namespace

QDomElement ExportOneSession::element(QDomDocument &document, const Session &s,
                                      const QString &journalText, int ordinal)
{
    ExportDomSink sink(document);
    write(sink, s, journalText, ordinal);
    return sink.root();
}

// The order of the calls is the order of the elements in the file, for both sinks. A field added
// here therefore shows up in the DOM and in the text alike.
void ExportOneSession::write(ExportElementSink &e, const Session &s, const QString &journalText,
                             int ordinal)
{
    e.open(QStringLiteral("Session"), QStringLiteral("Id"), QString::number(ordinal));
    e.text(QStringLiteral("TestRecID"), QString::number(ordinal));
    e.time(QStringLiteral("DateCreated"), qint64(s.dateCreated));
    e.time(QStringLiteral("LastModified"), qint64(s.lastModified));
    // Only a line feed after the first character separates title and comment.
    const int feed = journalText.indexOf(QLatin1Char('\n'));
    e.text(QStringLiteral("Title"), feed > 0 ? journalText.left(feed) : journalText);
    e.text(QStringLiteral("Comment"), feed > 0 ? journalText.mid(feed + 1) : QString());
    e.text(QStringLiteral("CoreModuleVersion"), s.deviceDescription.coreModuleVersion);
    e.text(QStringLiteral("SensorVersion"), s.deviceDescription.sensorVersion);
    e.text(QStringLiteral("ChallengeLevel"), QString::number(s.challengeLevel));
    e.time(QStringLiteral("PulseStartTime"), qint64(s.pulseStartTime));
    e.time(QStringLiteral("PulseEndTime"), qint64(s.pulseEndTime));
    e.time(QStringLiteral("IBIStartTime"), qint64(s.ibiStartTime));
    e.time(QStringLiteral("IBIEndTime"), qint64(s.ibiEndTime));
    e.time(QStringLiteral("ZoneEPStartTime"), qint64(s.zoneEPStartTime));
    e.time(QStringLiteral("ZoneEPEndTime"), qint64(s.zoneEPEndTime));
    e.text(QStringLiteral("PulseIntervalTime"), real(s.pulseInterval.ibi));
    e.text(QStringLiteral("IBIIntervalTime"), real(s.ibiInterval.ibi));
    // Scaled by 1000, unlike the two intervals above, which are written as stored: 5.0 becomes
    // 5000.
    e.text(QStringLiteral("EntrainmentIntervalTime"), real(s.entrainmentInterval * 1000.0));
    e.text(QStringLiteral("PctMedium"), real(double(s.pctMedium)));
    e.text(QStringLiteral("PctHigh"), real(double(s.pctHigh)));
    e.text(QStringLiteral("Achievement"), QString::number(quint32(s.achievement)));
    e.text(QStringLiteral("AvgCoherence"), real(double(s.avgCoherence)));
    e.text(QStringLiteral("Tags"), SessionTag::convertToString(s.tags));
    addList(e, QStringLiteral("Pulses"), QStringLiteral("Pulse"), s.pulse,
            [](short v) { return QString::number(v); });
    addList(e, QStringLiteral("AccumulatedZoneScores"), QStringLiteral("Score"), s.accumZoneScore,
            [](short v) { return QString::number(v); });
    // Whether plain char is signed depends on the platform. The cast makes a byte of FF read as -1
    // everywhere and not as 255 on some systems, and int makes it a number instead of a character.
    addList(e, QStringLiteral("ZoneScores"), QStringLiteral("Score"), s.zoneScore,
            [](char v) { return QString::number(int(static_cast<signed char>(v))); });
    addList(e, QStringLiteral("EntrainmentParameters"), QStringLiteral("Param"),
            s.entrainmentParameter, [](float v) { return real(double(v)); });
    // Goes through the same values as the list before, this time as the score computed from each,
    // so both lists have equal length and order.
    addList(
        e, QStringLiteral("CoherenceParameter"), QStringLiteral("CP"), s.entrainmentParameter,
        [](float v) { return real(PrimaryTable::Gamification::coherenceScore(double(v), false)); });
    // Live beats lose their fraction, cut towards zero: 812.9 becomes 812. The sampled beats below
    // keep theirs.
    addList(e, QStringLiteral("LiveIBIs"), QStringLiteral("LiveIBI"), s.liveIbi,
            [](const Merivo::ibi_t &b) { return QString::number(qint64(std::trunc(b.ibi))); });
    addList(e, QStringLiteral("SampledIBIs"), QStringLiteral("SampledIBI"), s.sampledIbi,
            [](const Merivo::ibi_t &b) { return real(b.ibi); });
    e.close();
}
