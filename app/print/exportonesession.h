#pragma once

#include "kyuuid.h"

#include <QDomDocument>
#include <QDomElement>
#include <QObject>
#include <QString>

class JournalTable;
class QSqlDatabase;
class Session;

// Builds the XML element of one stored session for the export, in the
// export thread's document from the thread's own connection.
class ExportOneSession : public QObject
{
    Q_OBJECT
public:
    ExportOneSession(QSqlDatabase *database, QDomDocument *document, JournalTable *journalTable);

    // A new, unattached Session element for the stored session; a session
    // that no longer loads gives the element of an empty record.
    QDomElement getDOM(const SessionId &id, int ordinal);

    // The element of a record at hand with its journal text.
    static QDomElement element(QDomDocument &document, const Session &session,
                               const QString &journalText, int ordinal);

    // Appends <name>text</name> to parent.
    static void addText(QDomDocument &document, QDomElement &parent, const QString &name,
                        const QString &text);
    // The same for a time, with its readable local form.
    static void addTime(QDomDocument &document, QDomElement &parent, const QString &name,
                        qint64 seconds);
    static QString real(double value);

private:
    QSqlDatabase *m_database;
    QDomDocument *m_document;
    JournalTable *m_journalTable;
};
