#pragma once

#include <QString>

class QSqlDatabase;
class SessionStoreServices;

// What the conversion and the revision upgrade need of the document that
// opens the database. The document controller implements it; the upgrade
// classes never see the window or the controller themselves.
class UpgradeHost
{
public:
    virtual ~UpgradeHost() = default;

    // The database file being opened.
    virtual QString upgradePath() const = 0;
    // The open connection of the database; null while it is not open yet.
    virtual QSqlDatabase *upgradeConnection() = 0;
    // What the session store asks of the owner of a table object; may be null.
    virtual SessionStoreServices *upgradeStoreServices() = 0;
    // GUI thread: the window takes its default layout after a conversion.
    virtual void resetLayoutAfterConversion() = 0;
    // GUI thread: the views read the rescored sessions again.
    virtual void reloadAfterRescoring() = 0;
};
