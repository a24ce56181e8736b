/*
 * Declares the object that links toolbar, document and inspector, and the tab widget the
 * inspector's pages sit in. The constructor builds the toolbar model and the first pane, so both
 * exist before a slot can run. newInspector may replace the pane later, which makes earlier copies
 * of its pointers stale.
 */
#pragma once

#include "kyuuid.h"
#include "userclass.h"

#include <QObject>
#include <QPointer>
#include <QTabWidget>

class Document;
class Inspector;
class InspectorModel;
class QCloseEvent;
class QShowEvent;
class ToolbarUI;
class UserModel;

// The inspector's tab widget; tells when it is shown.
class MyTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    MyTabWidget(QWidget *parent, Document *document);
    Document *document() const { return m_document; }

signals:
    void hiding();
    void showing();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Document *m_document;
};

// Joins the window's toolbar model to the window, the user list and the
// inspector, and owns the inspector pane at the right of the graphs.
class ToolbarActions : public QObject
{
    Q_OBJECT
public:
    ToolbarActions(Document *document, UserModel *userModel, InspectorModel *inspectorModel);

    void newInspector();
    void setUserIdx(int index);
    void setChallenge(ChallengeLevel level);
    int challengeLevel();
    void cloudAvailable(bool available);
    void setZidezuzEnabled(bool enabled);
    void setInspectorTab(int index);
    void updateSession(SessionId id);
    void updateBreathTime(double seconds);
    void setInspectorCanBeShownState(bool allowed);

    bool isInspectorShown() const { return inspectorShown; }
    bool isInspectorAllowed() const { return inspectorAllowed; }

    // The tab to go back to when the "Hide" tab is chosen; onTabChange keeps it up to date.
    int previousTab = 0;
    ToolbarUI *toolbarUI = nullptr;
    Inspector *inspector = nullptr;
    // A QPointer because the holder is a child of the document's window, which can delete it
    // first; it then reads as null.
    QPointer<QWidget> paneHolder;
    MyTabWidget *tabWidget = nullptr;
    Document *document = nullptr;
    UserModel *userModel = nullptr;
    InspectorModel *inspectorModel = nullptr;

public slots:
    void updateUsers();
    void onInspectorClicked();
    void onTabChange(int index);
    void onLogin(bool ok, int kind, QString text, bool bReadOnly);
    void onHelpClicked();
    void onJournalClicked();
    void onNubeta();
    void onZidezuz();
    void onWebkitContent();
    void onUserChanged(int index);

private:
    // The user's choice, not what is on screen: it stays true while inspectorAllowed is false and
    // the pane is hidden.
    bool inspectorShown = false;
    bool inspectorAllowed = true;
};
