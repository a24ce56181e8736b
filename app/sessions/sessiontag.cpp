/*
 * Writes a list of annotations as lines of text and reads such text back. The writer gives each
 * tag an index, a time and a title line, and a note block when there is a note. The reader keeps
 * two pieces of state, the tag being filled and whether a note is open, and stores a tag when the
 * next index line or the end of the text arrives. unstorableReason() lets a caller test a title
 * and a note before they are written.
 */
#include "sessiontag.h"

#include "kylog.h"

#include <QObject>
#include <QStringList>

#include <cmath>
#include <optional>

namespace {

const QString kHeader = QStringLiteral("TagRecords");
const QString kIndex = QStringLiteral("Idx");
const QString kMsecs = QStringLiteral("Msecs");
const QString kTitle = QStringLiteral("Title");
const QString kNoteBegin = QStringLiteral("NOTEBEGIN");
const QString kNoteEnd = QStringLiteral("}ENDNOTE");

// Cuts off instead of rounding: 1.2345 s becomes 1234 ms.
qint64 truncatedMilliseconds(double seconds)
{
    const double ms = std::trunc(seconds * 1000.0);
    // A time that cannot be an integer (not finite, out of range) writes 0
    // rather than an undefined conversion.
    if (!std::isfinite(ms) || std::fabs(ms) >= 9.2e18)
        return 0;
    return static_cast<qint64>(ms);
}

// The rest of a line after its first "=", empty when there is none.
QString keywordValue(const QString &line)
{
    // Only the first "=" separates, so "Title=a=b" gives the title "a=b".
    const int equals = line.indexOf(QLatin1Char('='));
    return equals < 0 ? QString() : line.mid(equals + 1);
}

} // namespace

QString SessionTag::convertToString(const QList<SessionTag> &tags)
{
    if (tags.isEmpty())
        return QString();
    // The count is for other readers of the text; convertFromString() skips this line and counts
    // nothing.
    QString text = kHeader + QStringLiteral(" Count=") + QString::number(tags.size()) + '\n';
    for (int i = 0; i < tags.size(); ++i) {
        const SessionTag &tag = tags.at(i);
        text += kIndex + '=' + QString::number(i) + '\n';
        text += kMsecs + '=' + QString::number(truncatedMilliseconds(tag.time)) + '\n';
        text += kTitle + '=' + tag.title + '\n';
        if (!tag.note.isEmpty())
            text += kNoteBegin + QStringLiteral("{\n") + tag.note + '\n' + kNoteEnd + '\n';
    }
    return text;
}

QList<SessionTag> SessionTag::convertFromString(const QString &text)
{
    QList<SessionTag> tags;
    if (text.isEmpty())
        return tags;

    // Empty parts are kept because a blank line inside a note belongs to its text.
    QStringList lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    // One closing pass with a line that is no keyword, as stored texts expect.
    lines.append(QString());

    std::optional<SessionTag> current;
    bool inNote = false;
    const auto tagError = [](int where) {
        Ky::warn() << "static QList<SessionTag> SessionTag::convertFromString(QString)"
                   << "Internal Tag error" << where;
    };

    bool firstNoteLine = false;
    for (const QString &line : qAsConst(lines)) {
        // Inside a note every line is text, whatever keyword it starts with.
        if (inNote) {
            if (line.startsWith(kNoteEnd)) {
                inNote = false;
                continue;
            }
            if (!current) {
                tagError(72);
                break;
            }
            if (!firstNoteLine)
                current->note += '\n';
            current->note += line;
            firstNoteLine = false;
            continue;
        }
        if (line.startsWith(kHeader))
            continue;
        if (line.startsWith(kIndex)) {
            // The index line closes the tag before it. Its number is not read: the order of the
            // lines alone gives the order of the tags.
            if (current)
                tags.append(*current);
            current = SessionTag();
            continue;
        }
        if (line.startsWith(kMsecs)) {
            if (!current) {
                tagError(54);
                break;
            }
            // Takes what stands between the "=" and the next space: "Msecs=1500 x" gives 1500,
            // stored as 1.5 s. Text that is no number gives 0.
            const QString value =
                line.section(QLatin1Char('='), 1, 1).section(QLatin1Char(' '), 0, 0);
            current->time = value.toLongLong() * 0.001;
            continue;
        }
        if (line.startsWith(kTitle)) {
            if (!current) {
                tagError(59);
                break;
            }
            current->title = keywordValue(line);
            continue;
        }
        if (line.startsWith(kNoteBegin)) {
            inNote = true;
            // A second note block for the same tag continues the first one on a new line.
            firstNoteLine = !current || current->note.isEmpty();
        }
    }
    // The last tag has no index line after it, so it is added here. The error exits above need an
    // empty `current`, which cannot occur after the first index line, so an error gives an empty
    // list.
    if (current)
        tags.append(*current);
    return tags;
}

QString SessionTag::unstorableReason(const QString &title, const QString &note)
{
    if (title.contains(QLatin1Char('\n')))
        return QObject::tr("The title must stay on one line.");
    const QStringList lines = note.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(kNoteEnd))
            return QObject::tr("A line of the note may not start with \"%1\".").arg(kNoteEnd);
    }
    return QString();
}
