/*
 * Copies recorded sessions from one open database to another. setSessionClipboard() stores the
 * source window, the session ids and a user on the private object; pasteSessionClipboard() reads
 * them back and has PrimaryTable copy each record between the two controllers' databases. Only ids
 * are held, so the source window must still be open when a paste runs.
 */
#include "sessionclipboard.h"

#include "document.h"
#include "documentcontroller.h"
#include "kymsgbox.h"
#include "kyronaprivate.h"
#include "kyronaqt.h"
#include "primarytable.h"

void kyronaQt::setSessionClipboard(Document *source, const QList<SessionId> &sessions,
                                   const UserId &user)
{
    // Built before the old clipboard is deleted, because the arguments may refer to the old one's
    // own list.
    auto *copied = new SessionClipboard(source, sessions, user);
    delete d->sessionClipboard;
    d->sessionClipboard = copied;
    // Every paste command follows the new clipboard.
    for (Document *doc : documents())
        doc->resetMenuStates();
}

void kyronaQt::pasteSessionClipboard(Document *target, const UserId &user)
{
    const QString title = tr("Copy and Paste Sessions Between Databases");
    SessionClipboard *clipboard = d->sessionClipboard;
    if (!clipboard) {
        KyMsgBox::warning(nullptr, QString(), title + "\n" + tr("No sessions copied yet."));
        return;
    }
    // Windows are compared by pointer; a null target gets the same message.
    if (!target || clipboard->source == target) {
        KyMsgBox::warning(nullptr, QString(),
                          title + "\n" + tr("Cannot copy to the same document"));
        return;
    }
    DocumentController *from = clipboard->source->getDocumentController();
    DocumentController *to = target->getDocumentController();
    // Later sessions are still copied after a failure; only the last failure
    // is reported, once for the whole paste.
    int failure = 0;
    for (const SessionId &id : clipboard->sessions) {
        const int result =
            PrimaryTable::copyRecord(*from->database(), *to->database(), id, user, *to, *from);
        // A success does not clear an earlier failure: results 2, 0 leave 2, while 2, 1 leave 1.
        if (result != 0)
            failure = result;
    }
    if (failure == 1)
        KyMsgBox::warning(nullptr, QString(),
                          tr("Copy Record Problem: There was a problem copying the session"));
    else if (failure == 2)
        KyMsgBox::warning(nullptr, QString(), tr("Duplicate Session: Copy session failed"));
}

unsigned int kyronaQt::sessionsInClipboard() const
{
    return d->sessionClipboard ? unsigned(d->sessionClipboard->sessions.size()) : 0;
}
