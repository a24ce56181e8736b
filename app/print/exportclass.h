#pragma once

#include <QString>
#include <QWidget>

class ClientTable;
class Nubo;
class PrimaryTable;
class QSqlDatabase;
class UserModel;

// The export window of one database. Only the window exists so far, titled
// as its caller asks and keeping what it was made for; the export itself
// comes with the printing and export subsystem.
class ExportClass : public QWidget
{
    Q_OBJECT
public:
    ExportClass(QSqlDatabase *database, PrimaryTable *sessions, ClientTable *users,
                const UserModel &userModel, Nubo *cloud, int mode, QString title, QWidget *parent);

    int mode() const { return m_mode; }
    QSqlDatabase *database() const { return m_database; }

private:
    QSqlDatabase *m_database;
    PrimaryTable *m_sessions;
    ClientTable *m_users;
    const UserModel &m_userModel;
    Nubo *m_cloud;
    int m_mode;
};
