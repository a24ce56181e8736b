#pragma once

#include "journaltable.h"
#include "kyuuid.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

#include <memory>

class ClientTable;
class ExportThread;
class Nubo;
class PrimaryTable;
class QSqlDatabase;
class QTreeWidgetItem;
class UserModel;

namespace Ui {
class Export;
}

// The export window of one database: the user ticks sessions of the users
// and writes them to one file, JSON or beat intervals (17) or XML (16).
class ExportClass : public QWidget
{
    Q_OBJECT
public:
    ExportClass(QSqlDatabase *database, PrimaryTable *sessionTable, ClientTable *clientTable,
                const UserModel &userModel, Nubo *cloud, int mode, QString title, QWidget *parent);
    // Waits for a running export: it reads nothing of the window after this.
    ~ExportClass() override;

    int mode() const { return m_mode; }
    QSqlDatabase *database() const { return m_database; }
    QString fileName() const { return m_fileName; }
    ExportThread *exportThread() const { return m_exportThread.get(); }

public slots:
    void doRaise();
    void onUserStateChanged(int state);
    void onExportClicked();
    void onCancel();
    void onProgressValueChanged(int value);

private slots:
    void onExportFailed(const QString &path, const QString &reason);

private:
    void exportEnded();

    QSqlDatabase *m_database;
    std::unique_ptr<Ui::Export> m_ui;
    const UserModel *m_userModel;
    PrimaryTable *m_sessionTable;
    ClientTable *m_clientTable;
    JournalTable m_journalTable;
    Nubo *m_cloud;
    QTreeWidgetItem *m_rootItem = nullptr;
    QList<QTreeWidgetItem *> m_userItems;
    std::unique_ptr<ExportThread> m_exportThread;
    QString m_fileName;
    QList<int> m_chosenUsers;
    QMap<int, QList<SessionId>> m_chosenSessions;
    int m_mode;
};
