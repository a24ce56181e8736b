#pragma once

#include "documentcontroller.h"
#include "documenthost.h"
#include "documentwindow.h"
#include "inspector.h"
#include "progress.h"
#include "progresshoststandin.h"
#include "sensorwindow.h"
#include "viewmode.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QWidget>

// A document window as the controller and the sensor manager see it: it
// records what reaches it. info and getViewmode serve both interfaces.
class WindowStandIn : public QWidget,
                      public DocumentWindow,
                      public SensorWindow,
                      public KyTest::ProgressHostStandIn
{
    Q_OBJECT
public:
    // There is no Document behind this window, so a caller that asks for one gets null.
    Document *document() override { return nullptr; }
    QWidget *windowWidget() override { return this; }
    void info(const QString &text, bool urgent) override { infos << qMakePair(text, urgent); }
    Viewmode *getViewmode() override { return &mode; }
    void sessionRequest(const SessionId &session, bool show) override
    {
        requested << qMakePair(session, show);
    }
    // Null until a test sets progressPage or mandalaWindow. Both are plain pointers that this
    // class does not delete.
    Progress *progress() override { return progressPage; }
    MandalaControl *mandala() override { return mandalaWindow; }
    void onWebkitContent() override { ++webContent; }
    void replaySession() override { ++replays; }
    void resetLayout() override { ++layoutResets; }
    void addJournal() override { ++addJournals; }
    void openJournal(const SessionId &session, bool edit) override
    {
        journalRequests << qMakePair(session, edit);
    }

    QObject *windowObject() override { return this; }
    // The run of the sensor does not reach this window.
    void onSensorStatusChange(int) override {}
    void onSensorError(int) override {}
    void StartSessionComplete(int) override {}
    void StopDeviceComplete(int) override {}
    DocumentController *getDocumentController() override { return controller; }
    // The same controller as above, here in its role as the sensor's holder.
    SensorHolder *getSensorHolder() override { return controller; }

    Viewmode mode;
    Progress *progressPage = nullptr;
    MandalaControl *mandalaWindow = nullptr;
    QList<QPair<QString, bool>> infos;
    QList<QPair<SessionId, bool>> requested;
    int webContent = 0;
    int addJournals = 0;
    int replays = 0;
    int layoutResets = 0;
    QList<QPair<SessionId, bool>> journalRequests;
};

class MandalaStandIn : public MandalaControl
{
public:
    void setChallenge(ChallengeLevel level) override { levels << level; }
    void sessionRequested(const SessionId &session, bool show) override
    {
        // The flag is written as a number: a request with show set ends in 1, one without it in 0.
        // Both kinds of call share one list, so their order can be checked too.
        calls << QStringLiteral("requested %1 %2").arg(session.toString()).arg(show);
    }
    void sessionSelected(const SessionId &session) override
    {
        calls << QStringLiteral("selected %1").arg(session.toString());
    }

    QList<ChallengeLevel> levels;
    QStringList calls;
};

// The application window's part, installed while it lives.
class HostStandIn : public DocumentHost
{
public:
    HostStandIn() { DocumentHost::install(this); }
    ~HostStandIn() override
    {
        // A newer host may have taken the slot: with A installed and then B, the end of A leaves B
        // in place. An earlier host is not put back.
        if (DocumentHost::instance() == this)
            DocumentHost::install(nullptr);
    }
    bool firstDocumentTasks() const override { return firstTasks; }
    void setFirstDocumentTasks(bool pending) override { firstTasks = pending; }
    void do_Update() override { ++updates; }
    void quitApplication() override { ++quits; }

    // Starts as pending, so the first document opened under this host still finds the
    // first-document tasks to do.
    bool firstTasks = true;
    int updates = 0;
    int quits = 0;
};

// An inspector that keeps the journal records it is told about.
class InspectorStandIn : public Inspector
{
    Q_OBJECT
public:
    using Inspector::Inspector;
    // Only the content is kept, so a test compares plain strings and needs no whole records.
    void onJournalAdded(const JournalRecord &record) override { added << record.content; }
    void onJournalRemoved(const JournalRecord &record) override { removed << record.content; }

    QStringList added;
    QStringList removed;
};
