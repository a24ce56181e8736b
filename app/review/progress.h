#pragma once

#include "kyuuid.h"

#include <QList>
#include <QWidget>

// The history of the progress page. So far only its selection of sessions
// exists; until the history view does, callers set it.
class ProgressView : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressView(QWidget *parent = nullptr);

    QList<SessionId> getSelectedSessions() const { return m_selected; }
    void setSelectedSessions(const QList<SessionId> &sessions) { m_selected = sessions; }
    void unSelectAll() { m_selected.clear(); }

private:
    QList<SessionId> m_selected;
};

// The progress page of a document window. So far it holds its history view
// and the user whose history it shows.
class Progress : public QWidget
{
    Q_OBJECT
public:
    explicit Progress(QWidget *parent = nullptr);

    ProgressView *progressView() const { return m_view; }
    UserId currentUser() const { return m_user; }

public slots:
    void onUserChanged(UserId user) { m_user = user; }

private:
    ProgressView *m_view;
    UserId m_user;
};
