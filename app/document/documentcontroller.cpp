#include "documentcontroller.h"

#include "clienttable.h"
#include "kymsgbox.h"
#include "primarytable.h"

#include <QSqlError>

DocumentController::DocumentController(const QString &path, Document *document)
    : m_document(document)
    , m_userModel(this)
    , m_path(path)
{
    setObjectName(QStringLiteral("Document Controller"));

    m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_path);
    m_database.setDatabaseName(m_path);
    if (!m_database.open()) {
        KyMsgBox::warning(nullptr, QString(),
                          tr("Unable to open database connection ") +
                              m_database.lastError().driverText(),
                          KyMsgBox::Ok);
        return;
    }

    m_primaryTable = new PrimaryTable(&m_database, this);
    m_clientTable = new ClientTable(&m_userModel, this, &m_database);
    // The inspector's cache loads the users with its sessions; until the
    // window has one, the controller loads them itself.
    m_clientTable->fromDatabase();
    connect(&m_userModel, &UserModel::updateUserSignal, m_clientTable, &ClientTable::onUpdateUser);
}

DocumentController::~DocumentController()
{
    // The table objects hold the connection by address: they go first, then
    // the connection, which is removed by name once no handle is left.
    delete m_primaryTable;
    delete m_clientTable;
    m_database.close();
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_path);
}
