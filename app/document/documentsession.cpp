// The session in view: what a choice in the progress history shows, and how
// the strip, the inspector and the journal follow the session in view.
#include "document.h"
#include "inspector.h"
#include "journal.h"
#include "statusandcontrol.h"
#include "toolbaractions.h"
#include "toolbarui.h"

void Document::sessionRequest(const SessionId &session, bool replay)
{
    setSessionInView(session);
    if (statusAndControl)
        statusAndControl->sessionSelected(session);
    if (replay) {
        if (statusAndControl)
            statusAndControl->setButtonSet(0);
        viewmode.turnOnReplaying();
        replaySession(ReplayDrawAll);
        if (toolbarActions && toolbarActions->toolbarUI)
            toolbarActions->toolbarUI->tabClicked(ToolbarUI::SessionTab);
        return;
    }
    if (!toolbarActions)
        return;
    // The inspector opens for the session: a pane already open stays open.
    if (!toolbarActions->isInspectorShown())
        toolbarActions->onInspectorClicked();
    // The second tab, the session's (the first is the user's).
    toolbarActions->setInspectorTab(1);
    toolbarActions->updateSession(session);
}

void Document::setSessionInView(SessionId session)
{
    if (constructing)
        return;
    m_sessionInView = session;
    viewmode.setSessionId(session);
    if (statusAndControl)
        statusAndControl->setValuesForSession(session);
    if (Inspector *inspector = controller.inspector())
        inspector->onSessionChanged(session);
    if (journal && journal->isVisible() && !viewmode.isRecording())
        journal->close();
}

SessionId Document::getSessionInView()
{
    if (Inspector *inspector = controller.inspector())
        return inspector->selectedSession();
    return m_sessionInView;
}
