#pragma once

#include "sessionstoreservices.h"
#include "usermodel.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

class ClientTable;
class Document;
class PrimaryTable;

// Everything of one open database that belongs to the file rather than to
// the screen: the connection, the table objects built on it and the user
// list. It owns the connection and the table objects and frees them with
// itself.
class DocumentController : public QObject, public SessionStoreServices
{
    Q_OBJECT
public:
    // Opens the database at `path` (also the connection's name) and builds
    // its table objects; the window may be null where none exists yet.
    DocumentController(const QString &path, Document *document);
    ~DocumentController() override;

    // False when the connection could not be opened; the controller then
    // has no table objects.
    bool isOpen() const { return m_clientTable != nullptr; }
    QString path() const { return m_path; }

    Document *document() const { return m_document; }
    UserModel &userModel() { return m_userModel; }
    ClientTable *clientTable() const { return m_clientTable; }
    PrimaryTable *primaryTable() const { return m_primaryTable; }
    QSqlDatabase *database() { return &m_database; }

    // What the session store asks of its controller. The summary cache and
    // the cloud client come with the inspector and the sync: none yet.
    InspectorModel *inspectorModel() override { return nullptr; }
    QString userName(const UserId &user) const override { return m_userModel.getName(user); }
    void forceSync() override {}

private:
    Document *m_document;
    UserModel m_userModel;
    ClientTable *m_clientTable = nullptr;
    QString m_path;
    QSqlDatabase m_database;
    PrimaryTable *m_primaryTable = nullptr;
};
