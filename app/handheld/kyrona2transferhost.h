#pragma once

class ClientTable;
class PrimaryTable;
class QString;
class QVariant;
class QWidget;
class UserId;
class UserModel;
class Viewmode;

// What the handheld transfer needs of the window it opens over: the window,
// its view state (which tells the cloud client that a transfer is open), the
// session table, user list and user table the sessions and the device's user
// go to, the window's settings and log folder, and the window's part when a user is chosen
// or a batch of sessions is stored. The document window fills it.
class Kyrona2TransferHost
{
public:
    virtual ~Kyrona2TransferHost() = default;

    virtual QWidget *windowWidget() = 0;
    virtual Viewmode *getViewmode() = 0;
    virtual PrimaryTable *primaryTable() = 0;
    virtual UserModel *getUserModel() = 0;
    virtual ClientTable *transferClients() = 0;
    virtual QVariant transferSetting(const QString &key) = 0;
    virtual void storeTransferSetting(const QString &key, const QVariant &value) = 0;
    // Where the transfer's logs go unless a test sets a folder of its own.
    virtual QString transferLogFolder() = 0;
    // The user the device took as its own becomes the window's current user.
    virtual void transferSyncsUser(const UserId &user) = 0;
    // The user assigned to the device is shown as the toolbar's user.
    virtual void transferShowsUser(int index) = 0;
    // Sessions were stored through `table`: what shows them reloads.
    virtual void transferStoredSessions(PrimaryTable *table) = 0;
};
