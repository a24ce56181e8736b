#pragma once

class ClientTable;
class Inspector;
class Nubo;
class Progress;
class QWidget;
class UserModel;

// What the user form needs of the window it opens over: the window itself,
// the user list, user table and cloud client of its database, the progress
// page whose selection it clears, the inspector that shows the user, and the
// flag for a cloud user being added (-1 reads it, 0 clears, 1 sets; returns
// it). The document window fills it.
class UserFormHost
{
public:
    virtual ~UserFormHost() = default;

    virtual QWidget *windowWidget() = 0;
    virtual UserModel *getUserModel() = 0;
    virtual ClientTable *formClients() = 0;
    virtual Nubo *formCloud() = 0;
    virtual Progress *progress() = 0;
    virtual Inspector *formInspector() = 0;
    virtual bool formAddingNewUser(int value) = 0;
};
