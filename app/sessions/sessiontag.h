#pragma once

#include <QList>
#include <QString>

// One annotation of a session. The time comes first: the views find a tag by
// comparing it.
struct SessionTag
{
    double time = 0.0; // seconds from the session start
    QString title;     // one line
    QString note;      // may span several lines

    // The "TagRecords" text kept in the Tags column and sent to the cloud
    // service. The writer checks neither the title nor the note; texts that
    // break the format read back changed, as stored files always have.
    static QString convertToString(const QList<SessionTag> &tags);
    static QList<SessionTag> convertFromString(const QString &text);
    // Why the text form cannot hold this title and note (a line break in
    // the title, a note line that would end the note); empty when it can.
    static QString unstorableReason(const QString &title, const QString &note);
};
