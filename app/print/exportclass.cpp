#include "exportclass.h"

ExportClass::ExportClass(QSqlDatabase *database, PrimaryTable *sessions, ClientTable *users,
                         const UserModel &userModel, Nubo *cloud, int mode, QString title,
                         QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_database(database)
    , m_sessions(sessions)
    , m_users(users)
    , m_userModel(userModel)
    , m_cloud(cloud)
    , m_mode(mode)
{
    setObjectName(QStringLiteral("ExportClass"));
    setWindowTitle(title);
}
