// The document window's journal dialog: opening it for a session, what the
// dialog reports back, and freeing it after it closed.
#include "document.h"

#include "journal.h"
#include "journalrecord.h"
#include "journaltable.h"

#include <QTimer>

void Document::addJournal_triggered()
{
    aJournal(getSessionInView(), true);
}

// Without create the call works as a toggle: a visible dialog hides, and a hidden one is refilled
// for the current user and shown again. With create an existing dialog gives way to a new one.
// With no current user nothing opens.
void Document::aJournal(SessionId session, bool create)
{
    UserModel &users = controller.userModel();
    const UserId user = users.userIdx2userId(users.currentIdx());
    if (user.isNull())
        return;
    if (journal && create)
        delete journal; // its destructor saves and forgets it
    // Relies on the pointer being null after the delete above; otherwise the call would end in the
    // toggle and no new dialog would be built.
    if (journal) {
        if (journal->isVisible()) {
            journal->hide();
        } else {
            journal->reset(user, JournalId(), session, create);
            journal->show();
        }
        return;
    }
    if (session.isNull() && viewmode.sessionId().kind() == SessionId::StoredSession)
        session = viewmode.sessionId();
    // Stays a null id unless the session is a stored one and a database is open.
    JournalId entry;
    if (session.kind() == SessionId::StoredSession && controller.database())
        entry = JournalTable(controller.database()).getJournal(session).journalId;
    journal = new Journal(this, user, entry, create, session);
    journal->show();
    controller.setJournal(journal);
    if (viewmode.isRecording() || viewmode.isReplaying())
        journal->setViewSessionEnabled(false);
}

void Document::journalAdded(const JournalRecord &record)
{
    controller.onJournalAdded(record);
}

void Document::journalRemoved(const JournalRecord &record)
{
    controller.onJournalRemoved(record);
}

void Document::journalShowsSession(const SessionId &session)
{
    controller.setFocusToSession(session);
}

void Document::journalClosed()
{
    setMenuEnabled(MenuJournal, true);
    // Deleting from a timer, not here, lets the dialog finish its own close handling first.
    QTimer::singleShot(200, this, &Document::deleteJournalOnClose);
}

void Document::journalDestroyed()
{
    // The controller was handed the same pointer in aJournal, so both are cleared together.
    journal = nullptr;
    controller.setJournal(nullptr);
}

void Document::deleteJournalOnClose()
{
    // Opened again within the delay: the dialog is in use.
    if (journal && !journal->isVisible())
        delete journal;
}
