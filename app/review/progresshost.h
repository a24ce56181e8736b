#pragma once

#include "kyuuid.h"

#include <QList>
#include <QtGlobal>

#include <functional>

class InspectorModel;
class Nubo;
class PrimaryTable;
class QWidget;
class UserModel;
class Viewmode;

// What the progress page needs of the document window that shows it. The
// document window implements it; windowWidget, getViewmode, getUserModel,
// primaryTable and resetMenuStates have the signatures of the window's other
// interfaces, so one override serves them all.
class ProgressHost
{
public:
    virtual ~ProgressHost() = default;

    // The window: parent of the page and of its questions, and the sender of
    // the signals copy() and paste() of the Edit menu.
    virtual QWidget *windowWidget() = 0;
    virtual Viewmode *getViewmode() = 0;
    virtual UserModel *getUserModel() = 0;
    virtual PrimaryTable *primaryTable() = 0;
    virtual InspectorModel *progressInspectorModel() = 0;
    // Null when the database has no cloud client.
    virtual Nubo *progressCloud() = 0;
    virtual void resetMenuStates() = 0;
    // The window's usual height, which the status panel's layout compares
    // with.
    virtual int progressDefaultHeight() = 0;

    // Remembers sessions of this window for a paste into another database.
    virtual void setSessionClipboard(const QList<SessionId> &sessions, const UserId &user) = 0;
    // Copies the remembered sessions into this window's database for `user`.
    virtual void pasteSessionClipboard(const UserId &user) = 0;
    // Deletes the page and its scene and builds it again in the other date
    // order. Called from the event loop, never from the page's own handler.
    virtual void toggleProgressDateOrder() = 0;
    // Connects the current local user to a cloud account.
    virtual void setUpCloudForCurrentUser() = 0;
    // Opens the preferences where the cloud log-in is.
    virtual void openCloudLogin() = 0;
    // Hands the Edit menu's Copy and Paste of the window to `copy` and
    // `paste` for as long as `receiver` lives; a window without them hands
    // on nothing.
    virtual void connectClipboardCommands(QObject *receiver, std::function<void()> copy,
                                          std::function<void()> paste)
    {
        Q_UNUSED(receiver)
        Q_UNUSED(copy)
        Q_UNUSED(paste)
    }
};
