#pragma once

#include "journalrecord.h"
#include "kyuuid.h"

#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QString>

class InspectorModel;
class QTabWidget;
class UserModel;

// The inspector's journal line: a click asks for the journal entry of the
// session shown (true when it is to be opened for editing).
class InspectorJournalLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void journalPressed(SessionId session, bool edit);
};

// The inspector side panel of a document window, with its User and Session
// tabs. So far only its outline exists: the two journal controls the
// window connects to, the session it shows and the operations its callers
// reach, which have nothing to show yet.
class Inspector : public QObject
{
    Q_OBJECT
public:
    Inspector(UserModel *users, InspectorModel *summaries, QTabWidget *tabs);
    ~Inspector() override;

    QPushButton *createJournalButton() const { return m_createJournal; }
    InspectorJournalLabel *journalLabel() const { return m_journalLabel; }
    SessionId selectedSession() const { return m_session; }

    virtual void showUserPanel() {}
    virtual void onSessionChanged(const SessionId &session) { m_session = session; }
    virtual void setUserId() {}
    virtual void update() {}
    virtual void updateBreathTime(double) {}

signals:
    void breathReset();

public slots:
    virtual void onLogin(bool, int, QString, bool) {}
    virtual void onJournalAdded(const JournalRecord &) {}
    virtual void onJournalRemoved(const JournalRecord &) {}

private:
    UserModel *m_users;
    InspectorModel *m_summaries;
    QPushButton *m_createJournal;
    InspectorJournalLabel *m_journalLabel;
    SessionId m_session;
};
