#pragma once

#include "kyuuid.h"
#include "progressview.h"

#include <QList>
#include <QWidget>

class QLabel;

// The progress page of a document window. So far it holds its history view
// and the user whose history it shows.
class Progress : public QWidget
{
    Q_OBJECT
public:
    explicit Progress(QWidget *parent = nullptr);
    // The cloud status panel and its two status lines, hidden while the
    // page is out of view.
    QWidget *statusPanelWidget() const { return m_statusPanel; }
    QLabel *statusLabel() const { return m_statusText; }
    QLabel *infoLabel() const { return m_infoText; }

    ProgressView *progressView() const { return m_view; }
    UserId currentUser() const { return m_user; }
    bool isCloudAvailable() const { return m_cloudAvailable; }
    bool isLoggedIn() const { return m_loggedIn; }
    bool isReadOnly() const { return m_readOnly; }

public slots:
    void onUserChanged(UserId user) { m_user = user; }
    void cloudAvailable(bool available) { m_cloudAvailable = available; }
    void onLogin(bool loggedIn, int, QString, bool readOnly)
    {
        m_loggedIn = loggedIn;
        m_readOnly = readOnly;
    }
    // The stored sessions changed under the page: its selection no longer
    // holds. The history view reads them again once it exists.
    void reset() { m_view->unSelectAll(); }

private:
    ProgressView *m_view;
    QWidget *m_statusPanel;
    QLabel *m_statusText;
    QLabel *m_infoText;
    UserId m_user;
    bool m_cloudAvailable = false;
    bool m_loggedIn = false;
    bool m_readOnly = false;
};
