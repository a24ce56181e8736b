#pragma once

#include "kyuuid.h"

#include <QObject>
#include <QString>

class DocumentController;

// The cloud client of one open database. Only what its owner reaches exists
// so far: its signals and the sync request, which has nothing to do while
// no transport exists. Its Qt parent is the controller, which frees it.
class Nubo : public QObject
{
    Q_OBJECT
public:
    Nubo(DocumentController *controller, QObject *parent);

    DocumentController *controller() const { return m_controller; }

    // Requests a synchronisation pass now.
    void forceSync();
    // True unless the last request found the service unavailable.
    bool serverAvailable() const { return true; }
    // True while a sync pass still has sessions or journal entries waiting.
    bool isSyncing() const { return false; }

signals:
    void loginResult(bool ok, int kind, QString text, bool readOnly);
    void sessionAdded(UserId user, SessionId session);
    void sessionRemoved(UserId user, SessionId session);

public slots:
    void onUserChanged(int index);

private:
    DocumentController *m_controller;
};
