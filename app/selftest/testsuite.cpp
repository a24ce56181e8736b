#include "testsuite.h"

#include <QSqlDatabase>

Testsuite::Testsuite(Document *document, QSqlDatabase &)
    : QDialog(nullptr)
    , m_document(document)
{
    setObjectName(QStringLiteral("Testsuite"));
    setWindowTitle(tr("Testsuite"));
    setAttribute(Qt::WA_DeleteOnClose);
    show();
}
