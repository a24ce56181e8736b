#pragma once

#include "kyuuid.h"

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class JournalTable;
class QSqlDatabase;
class Session;

// Where the elements of the XML export go: a document under construction,
// or straight into text.
class ExportElementSink
{
public:
    virtual ~ExportElementSink() = default;

    // Opens an element that holds elements; `close` ends the last one open.
    virtual void open(const QString &name, const QString &attribute = QString(),
                      const QString &value = QString()) = 0;
    virtual void close() = 0;
    // An element holding `content` as character data.
    virtual void text(const QString &name, const QString &content,
                      const QString &attribute = QString(), const QString &value = QString()) = 0;

    // A time: its count of seconds, with its readable local form.
    void time(const QString &name, qint64 seconds);
};

// Builds the elements in a document; the first element opened is the root.
class ExportDomSink : public ExportElementSink
{
public:
    explicit ExportDomSink(QDomDocument &document);
    void open(const QString &name, const QString &attribute, const QString &value) override;
    void close() override;
    void text(const QString &name, const QString &content, const QString &attribute,
              const QString &value) override;
    QDomElement root() const { return m_root; }

private:
    QDomDocument &m_document;
    QDomElement m_root;
    QList<QDomElement> m_open;
};

// Appends the text that QtXml's serialiser writes for the same elements
// with an indentation of 1, the first element opened at `depth`, so a file
// can be written piece by piece without holding its document.
class ExportTextSink : public ExportElementSink
{
public:
    ExportTextSink(QString *out, int depth);
    // Hands the text on to `flush` whenever it grows past a piece's size, so
    // that no list of samples is held whole; `flush` writes the text out and
    // empties it, false when it could not.
    void setFlush(std::function<bool()> flush) { m_flush = std::move(flush); }
    // False once a flush failed.
    bool flushed() const { return !m_failed; }
    void open(const QString &name, const QString &attribute, const QString &value) override;
    void close() override;
    void text(const QString &name, const QString &content, const QString &attribute,
              const QString &value) override;

private:
    void startTag(const QString &name, const QString &attribute, const QString &value);
    void endTag(const QString &name);
    void indent(int depth);
    // The start tag of the last element opened is ended by its first child
    // or, without one, as an empty-element tag.
    void finishPending();
    void flushIfLarge();

    QString *m_out;
    int m_depth;
    bool m_pending = false;
    QList<QString> m_open;
    std::function<bool()> m_flush;
    bool m_failed = false;
};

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
    // The same element, as text at the depth a session has in the file.
    QString getText(const SessionId &id, int ordinal);
    // The same text appended to `out` and handed to `flush` in pieces (see
    // ExportTextSink::setFlush); false when a flush failed.
    bool writeText(const SessionId &id, int ordinal, QString *out,
                   const std::function<bool()> &flush);

    // The element of a record at hand with its journal text.
    static QDomElement element(QDomDocument &document, const Session &session,
                               const QString &journalText, int ordinal);
    // The Session element's children in their order, into `sink`.
    static void write(ExportElementSink &sink, const Session &session, const QString &journalText,
                      int ordinal);
    static QString real(double value);

private:
    QSqlDatabase *m_database;
    QDomDocument *m_document;
    JournalTable *m_journalTable;
};
