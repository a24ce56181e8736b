#pragma once

#include <QDialog>

class Document;
class QSqlDatabase;

// The self-test dialog over a document window's database connection. So
// far it only opens; the script runner comes with the diagnostics.
class Testsuite : public QDialog
{
    Q_OBJECT
public:
    // Creates and opens the dialog; it deletes itself when closed.
    Testsuite(Document *document, QSqlDatabase &database);

    Document *document() const { return m_document; }

private:
    Document *m_document;
};
