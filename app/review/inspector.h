#pragma once

#include "inspectorlabels.h"
#include "journalrecord.h"
#include "kyuuid.h"

#include <QDateTime>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTabWidget>
#include <QWidget>

#include <functional>
#include <memory>

class InspectorHost;
class InspectorModel;
class QPushButton;
class Ui_Session;
class Ui_User;
class UserModel;

// The inspector side panel of a document window: a "User" page with the
// current user and a "Session" page with the session in view, both pages of
// the window's inspector tab widget. Every figure comes from the summary
// cache and the user list; the panel never queries the database itself.
class Inspector : public QWidget
{
    Q_OBJECT
public:
    // Builds the panel at once. The tab widget may be null where no window
    // hosts the panel; the pages then belong to the panel alone.
    Inspector(UserModel *users, InspectorModel *summaries, QTabWidget *tabs);
    ~Inspector() override;

    // The window whose view mode says whether a recording runs; null until
    // the window is known (then nothing counts as recording).
    void setHost(InspectorHost *host) { m_host = host; }
    // The wall clock the date change measures its limits against.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QDateTime now() const;

    QPushButton *createJournalButton() const { return m_journalButton; }
    InspectorJournalLabel *journalLabel() const { return m_journalLabel; }
    InspectorDateLabel *dateLabel() const { return m_dateLabel; }
    KyLabel *lockLabel() const { return m_lockLabel; }
    QWidget *sessionPage() const { return m_sessionPage; }
    QWidget *userPage() const { return m_userPage; }
    QTabWidget *tabs() const { return m_tabs; }
    InspectorModel *summaries() const { return m_summaries; }
    SessionId selectedSession() const { return m_session; }

    // Refreshes the first and last session dates.
    void update();
    void updateFirstLastSession();
    void updateBreathTime(double seconds);
    void setReadOnly();
    // Plain entry text, or a null text for a session without journal.
    void setJournal(const QString &text);

    // A null date-time when no session is in view.
    QDateTime getSessionDateTime();
    // Moves the session in view to start at newStart, in the table first;
    // false (and nothing moved) when the table refused.
    bool resetSessionTimes(const QDateTime &newStart);
    // The Session page's date and time labels for a start and duration.
    void showSessionTimes(const QDateTime &start, qint64 durationSeconds);

signals:
    void breathReset();

public slots:
    void onCloseInspectorDrawerButton();
    void setup();
    void changeDateTime();
    void on_uiSessionAddJournal();
    void setUserId();
    void onSessionChanged(SessionId session);
    void showUserPanel();

    virtual void onLogin(bool ok, int kind, QString text, bool readOnly);
    virtual void onJournalAdded(const JournalRecord &record);
    virtual void onJournalRemoved(const JournalRecord &record);

private:
    bool isRecording() const;
    bool currentUserReadOnly() const;

    UserModel *m_users;
    InspectorModel *m_summaries;
    QPointer<QTabWidget> m_tabs;
    InspectorHost *m_host = nullptr;
    std::function<QDateTime()> m_clock;
    std::unique_ptr<Ui_Session> m_sessionForm;
    std::unique_ptr<Ui_User> m_userForm;
    QPointer<QWidget> m_sessionPage;
    QPointer<QWidget> m_userPage;
    KyLabel *m_lockLabel = nullptr;
    InspectorJournalLabel *m_journalLabel = nullptr;
    InspectorDateLabel *m_dateLabel = nullptr;
    QPushButton *m_journalButton = nullptr;
    QRect m_nameGeometry;
    SessionId m_session;
};
